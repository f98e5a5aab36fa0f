// The data field of Kermit's F, D and E packets: control characters, DEL and
// the prefix characters themselves are sent behind the control quote, and
// on a 7-bit link a byte with bit 7 set is sent as the 8th-bit prefix and
// its low seven bits. With a repeat prefix agreed, a run of one byte goes
// as the prefix, the run's length and the byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kermit {

struct Quoting {
  uint8_t qctl = '#';
  // The 8th-bit prefix in use; 0 when bytes go as they are.
  uint8_t qbin = 0;
  // The repeat prefix in use; 0 when runs go byte by byte.
  uint8_t rept = 0;
  // Sending on an 8-bit line: only the control characters that a line,
  // a modem or a terminal driver may act on go behind the quote (as
  // C-Kermit's cautious default does); the others go as they are, which
  // any receiver takes, since it decodes by the quote and not by the
  // characters between.
  bool cautious = false;
  // Sending a text file: each line feed goes as carriage return and line
  // feed, the common line end of the link.
  bool text = false;
};

// Encodes bytes of src[0..n) into `out` (appended) while the field stays
// within `capacity` characters; a byte (or a run) is never split. Returns
// the number of source bytes taken.
size_t EncodeData(const Quoting& q, const uint8_t* src, size_t n, std::vector<uint8_t>& out, size_t capacity);

// Decodes a received field, appending the bytes to `out`. A prefix at the
// very end of the field (nothing after it) is dropped.
void DecodeData(const Quoting& q, const uint8_t* src, size_t n, std::vector<uint8_t>& out);

// Whether a character may serve as a prefix (QBIN, REPT): printable and not
// a letter or digit.
bool ValidPrefix(uint8_t c);

// Whether the cautious encoding sends control character `c` (bit 7
// included) behind the quote.
bool CautiousPrefixed(uint8_t c);

// The longest run one repeat count carries.
constexpr int kMaxRepeat = 94;

}  // namespace kermit
