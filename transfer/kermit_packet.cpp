/*
 * Builds packets and reads them back, with AppendCheck serving both directions: the reader
 * recomputes the check over the raw characters and compares. A block check covers everything after
 * MARK up to the check itself. PacketReader collects a packet in raw_ and fills the caller's
 * Packet only once the check matches. It starts with the one-character check and no long form, so
 * negotiated values must be set before packets that use them arrive.
 */
#include "transfer/kermit_packet.h"

#include "transfer/crc.h"

namespace kermit {

namespace {
uint32_t Sum(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return s;
}
// Negative, so that neither can be mistaken for a received byte.
constexpr int kTimedOut = -1;
constexpr int kLineGone = -2;
}  // namespace

uint8_t Checksum1(const uint8_t* p, size_t n) {
  uint32_t s = Sum(p, n) & 0xFFF;
  // Folds bits 6 and 7 into the low six: a sum of 0x1C5 adds 3 to give 0x1C8, whose low six bits
  // are 8, sent as "(".
  return ToChar(static_cast<int>((s + ((s & 0xC0) >> 6)) & 0x3F));
}

void AppendCheck(std::vector<uint8_t>& out, const uint8_t* p, size_t n, int type) {
  if (type == 3) {
    // The 16 bits go as 4, 6 and 6: 0xABCD becomes 10, 47 and 13.
    uint16_t crc = Crc16KermitUpdate(p, n);
    out.push_back(ToChar((crc >> 12) & 0x0F));
    out.push_back(ToChar((crc >> 6) & 0x3F));
    out.push_back(ToChar(crc & 0x3F));
  } else if (type == 2) {
    uint32_t s = Sum(p, n) & 0xFFF;
    out.push_back(ToChar((s >> 6) & 0x3F));
    out.push_back(ToChar(s & 0x3F));
  } else {
    out.push_back(Checksum1(p, n));
  }
}

std::vector<uint8_t> BuildPacket(char type, int seq, const uint8_t* data, size_t n, int check_type, uint8_t eol) {
  const int check_len = CheckLength(check_type);
  std::vector<uint8_t> out;
  out.reserve(n + 12);
  out.push_back(kMark);
  // LEN also counts SEQ and TYPE, so with a one-character check 91 data characters are the most
  // that fit.
  const size_t classic_len = n + 2 + check_len;
  if (classic_len <= kClassicMaxLen) {
    out.push_back(ToChar(static_cast<int>(classic_len)));
    out.push_back(ToChar(seq & 63));
    out.push_back(static_cast<uint8_t>(type));
  } else {
    // The long length leaves out SEQ and TYPE: 100 data characters and a three-character check
    // make 103, sent as 1 and 8.
    const size_t ext = n + check_len;
    out.push_back(ToChar(0));
    out.push_back(ToChar(seq & 63));
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(ToChar(static_cast<int>(ext / 95)));
    out.push_back(ToChar(static_cast<int>(ext % 95)));
    out.push_back(Checksum1(out.data() + 1, 5));
  }
  out.insert(out.end(), data, data + n);
  // The pointer leads into out itself, which works because AppendCheck finishes its sum or CRC
  // before its first push_back can move the storage.
  AppendCheck(out, out.data() + 1, out.size() - 1, check_type);
  out.push_back(eol);
  return out;
}

int PacketReader::Next(int timeout_s) {
  int c = bytes_.ReadByte(timeout_s);
  if (c < 0) return bytes_.LineGone() ? kLineGone : kTimedOut;
  return seven_bit_ ? (c & 0x7F) : c;
}

ReadResult PacketReader::Read(int timeout_s, Packet& out) {
  auto fail = [](int c) { return c == kLineGone ? ReadResult::kGone : ReadResult::kNothing; };
  int c;
  // Skips line noise and the previous packet's EOL, which is never read as part of a packet. The
  // time-out runs per character, so noise prolongs the wait.
  do {
    c = Next(timeout_s);
    if (c < 0) return fail(c);
  } while (c != kMark);

restart:
  raw_.clear();
  // LEN, SEQ, TYPE.
  for (int i = 0; i < 3; ++i) {
    c = Next(timeout_s);
    if (c < 0) return fail(c);
    // Encoded data carries MARK only in quoted form, so a bare one means a new packet began and
    // the old one was cut short.
    if (c == kMark) goto restart;
    raw_.push_back(static_cast<uint8_t>(c));
  }
  // A Send-Init (and a retransmission of it after the switch) always
  // carries the one-character check.
  const int check_type = raw_[2] == 'S' ? 1 : check_type_;
  const int check_len = CheckLength(check_type);
  int len = UnChar(raw_[0]);
  int data_len;
  // With a limit of 0 a zero LEN takes the classic branch, where data_len turns negative and the
  // packet is rejected.
  if (len == 0 && long_limit_ > 0) {
    for (int i = 0; i < 3; ++i) {
      c = Next(timeout_s);
      if (c < 0) return fail(c);
      if (c == kMark) goto restart;
      raw_.push_back(static_cast<uint8_t>(c));
    }
    // Checked before the length is used, so a damaged length does not make the reader wait for
    // characters that never come.
    if (Checksum1(raw_.data(), 5) != raw_[5]) return ReadResult::kBad;
    const int ext = UnChar(raw_[3]) * 95 + UnChar(raw_[4]);
    if (UnChar(raw_[3]) < 0 || UnChar(raw_[3]) > 94 || UnChar(raw_[4]) < 0 || UnChar(raw_[4]) > 94 ||
        ext > long_limit_)
      return ReadResult::kBad;
    data_len = ext - check_len;
  } else {
    if (len < 0 || len > kClassicMaxLen) return ReadResult::kBad;
    data_len = len - 2 - check_len;
  }
  // Too short for its own block check: nothing of it is stored.
  if (data_len < 0) return ReadResult::kBad;
  const int seq = UnChar(raw_[1]);
  if (seq < 0 || seq > 63) return ReadResult::kBad;

  // Data starts at 3 in a classic packet and at 6 in a long one.
  const size_t header = raw_.size();
  for (int i = 0; i < data_len + check_len; ++i) {
    c = Next(timeout_s);
    if (c < 0) return fail(c);
    if (c == kMark) goto restart;
    raw_.push_back(static_cast<uint8_t>(c));
  }
  const size_t body = raw_.size() - check_len;
  std::vector<uint8_t> check;
  AppendCheck(check, raw_.data(), body, check_type);
  for (int i = 0; i < check_len; ++i)
    if (check[i] != raw_[body + i]) return ReadResult::kBad;

  out.type = static_cast<char>(raw_[2]);
  out.seq = seq;
  out.data.assign(raw_.begin() + static_cast<std::ptrdiff_t>(header), raw_.begin() + static_cast<std::ptrdiff_t>(body));
  return ReadResult::kPacket;
}

}  // namespace kermit
