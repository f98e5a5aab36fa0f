// Kermit packets on the wire: the printable-number encoding, the three
// block checks, building a packet (classic or long form) and reading one
// back a character at a time.
//
//   MARK LEN SEQ TYPE [LENX1 LENX2 HCHECK] DATA CHECK EOL
//
// LEN counts what follows it up to and including the block check. A LEN of
// tochar(0) announces the long form, whose length is LENX1 * 95 + LENX2,
// guarded by its own one-character header checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transfer/byte_reader.h"

namespace kermit {

constexpr uint8_t kMark = 0x01;
constexpr int kClassicMaxLen = 94;    // the largest LEN value of a classic packet
constexpr int kLongMaxLen = 9024;     // LENX1 * 95 + LENX2 at most
constexpr int kMaxCheckLength = 3;
constexpr int kMaxDataLength = kLongMaxLen;  // a received data field never exceeds this

constexpr uint8_t ToChar(int x) { return static_cast<uint8_t>(x + 32); }
constexpr int UnChar(uint8_t c) { return static_cast<int>(c) - 32; }
constexpr uint8_t Ctl(uint8_t c) { return static_cast<uint8_t>(c ^ 64); }

// Block check types 1 (6-bit checksum), 2 (12-bit checksum) and 3
// (CRC-16/KERMIT), as the CHKT field names them.
constexpr int CheckLength(int type) { return type == 3 ? 3 : type == 2 ? 2 : 1; }
// The one-character checksum of type 1 (also the long form's header check).
uint8_t Checksum1(const uint8_t* p, size_t n);
// Appends the block check of `type` over p[0..n) as printable characters.
void AppendCheck(std::vector<uint8_t>& out, const uint8_t* p, size_t n, int type);

// The wire form of one packet from MARK to EOL (padding and parity are the
// sender's business). The long form is used when the data does not fit a
// classic packet; the caller keeps the data within what the peer accepts.
std::vector<uint8_t> BuildPacket(char type, int seq, const uint8_t* data, size_t n, int check_type, uint8_t eol);

// A packet read from the line.
struct Packet {
  char type = 0;
  int seq = 0;
  std::vector<uint8_t> data;
};

enum class ReadResult : uint8_t {
  kPacket,   // a whole packet with a good check
  kNothing,  // time-out or cancel before a whole packet
  kBad,      // a damaged packet: wrong check, impossible length
  kGone,     // the line is gone (device closed, hang-up)
};

// Reads packets through a ByteReader. A MARK anywhere in a packet starts it
// over. In 7-bit mode every byte is masked to 7 bits first.
class PacketReader {
 public:
  PacketReader(ByteReader& bytes, bool seven_bit) : bytes_(bytes), seven_bit_(seven_bit) {}

  // The block check expected of received packets.
  void set_check_type(int type) { check_type_ = type; }
  int check_type() const { return check_type_; }
  // Whether the long form is accepted, and the longest one (LENX value).
  void set_long_limit(int max_len) { long_limit_ = max_len; }

  // Waits up to `timeout_s` seconds for each character.
  ReadResult Read(int timeout_s, Packet& out);

 private:
  int Next(int timeout_s);

  ByteReader& bytes_;
  bool seven_bit_;
  int check_type_ = 1;
  int long_limit_ = 0;
  std::vector<uint8_t> raw_;
};

}  // namespace kermit
