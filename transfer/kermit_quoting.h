// The data field of Kermit's F, D and E packets: control characters, DEL and
// the prefix characters themselves are sent behind the control quote, and
// on a 7-bit link a byte with bit 7 set is sent as the 8th-bit prefix and
// its low seven bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kermit {

struct Quoting {
  uint8_t qctl = '#';
  // The 8th-bit prefix in use; 0 when bytes go as they are.
  uint8_t qbin = 0;
};

// Encodes bytes of src[0..n) into `out` (appended) while the field stays
// within `capacity` characters; a byte is never split. Returns the number
// of source bytes taken.
size_t EncodeData(const Quoting& q, const uint8_t* src, size_t n, std::vector<uint8_t>& out, size_t capacity);

// Decodes a received field, appending the bytes to `out`. A prefix at the
// very end of the field (nothing after it) is dropped.
void DecodeData(const Quoting& q, const uint8_t* src, size_t n, std::vector<uint8_t>& out);

// Whether a character may serve as a prefix (QBIN, REPT): printable and not
// a letter or digit.
bool ValidPrefix(uint8_t c);

}  // namespace kermit
