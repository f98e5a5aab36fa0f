#include "transfer/kermit_quoting.h"

#include "transfer/kermit_packet.h"

namespace kermit {

bool ValidPrefix(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

size_t EncodeData(const Quoting& q, const uint8_t* src, size_t n, std::vector<uint8_t>& out, size_t capacity) {
  size_t taken = 0;
  uint8_t piece[4];
  while (taken < n) {
    uint8_t c = src[taken];
    int len = 0;
    if (q.qbin && (c & 0x80)) {
      piece[len++] = q.qbin;
      c &= 0x7F;
    }
    const uint8_t c7 = c & 0x7F;
    if (c7 < 32 || c7 == 127) {
      piece[len++] = q.qctl;
      piece[len++] = static_cast<uint8_t>(c ^ 64);
    } else if (c7 == q.qctl || (q.qbin && c7 == q.qbin)) {
      piece[len++] = q.qctl;
      piece[len++] = c;
    } else {
      piece[len++] = c;
    }
    if (out.size() + len > capacity) break;
    out.insert(out.end(), piece, piece + len);
    ++taken;
  }
  return taken;
}

void DecodeData(const Quoting& q, const uint8_t* src, size_t n, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < n) {
    uint8_t high = 0;
    uint8_t c = src[i++];
    if (q.qbin && c == q.qbin) {
      if (i >= n) return;
      high = 0x80;
      c = src[i++];
    }
    if (c == q.qctl) {
      if (i >= n) return;
      c = src[i++];
      const uint8_t c7 = c & 0x7F;
      if ((c7 >= 64 && c7 <= 95) || c7 == 63) c = Ctl(c);
    }
    out.push_back(static_cast<uint8_t>(c | high));
  }
}

}  // namespace kermit
