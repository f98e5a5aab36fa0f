#include "transfer/kermit_quoting.h"

#include <algorithm>
#include <array>

#include "transfer/kermit_packet.h"

namespace kermit {

namespace {

// The control characters the cautious encoding still quotes: NUL, the
// packet mark, the interrupt and end-of-file keys, line ends, the shifts,
// DLE, XON and XOFF, NAK, CAN, EM, SUB, the file, group and record
// separators; in the upper half the ones 8-bit terminals and modems act on
// (IND, NEL, SS2 and friends, CSI, ST, OSC, PM), and 255 (telnet's IAC).
constexpr std::array<bool, 256> CautiousTable() {
  std::array<bool, 256> t{};
  for (int c : {0, 1, 3, 4, 10, 13, 14, 15, 16, 17, 19, 21, 24, 25, 26, 28, 29, 30, 129, 131, 132, 138, 141, 144, 145,
                147, 149, 154, 156, 157, 158, 255})
    t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kCautious = CautiousTable();

// One byte's encoding (without a repeat count): at most 3 characters.
int EncodeOne(const Quoting& q, uint8_t c, uint8_t* piece) {
  int len = 0;
  const bool control = (c & 0x7F) < 32 || (c & 0x7F) == 127;
  const bool quote_control = control && (!q.cautious || q.qbin || kCautious[c]);
  if (q.qbin && (c & 0x80)) {
    piece[len++] = q.qbin;
    c &= 0x7F;
  }
  const uint8_t c7 = c & 0x7F;
  if (quote_control) {
    piece[len++] = q.qctl;
    piece[len++] = static_cast<uint8_t>(c ^ 64);
  } else if (!control && (c7 == q.qctl || (q.qbin && c7 == q.qbin) || (q.rept && c7 == q.rept))) {
    piece[len++] = q.qctl;
    piece[len++] = c;
  } else {
    piece[len++] = c;
  }
  return len;
}

}  // namespace

bool ValidPrefix(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

bool CautiousPrefixed(uint8_t c) { return kCautious[c]; }

size_t EncodeData(const Quoting& q, const uint8_t* src, size_t n, std::vector<uint8_t>& out, size_t capacity) {
  size_t taken = 0;
  uint8_t piece[8];
  while (taken < n) {
    const uint8_t c = src[taken];
    int len;
    size_t run = 1;
    if (q.text && c == '\n') {
      len = EncodeOne(q, '\r', piece);
      len += EncodeOne(q, '\n', piece + len);
    } else {
      len = EncodeOne(q, c, piece);
      if (q.rept) {
        const size_t most = std::min(n - taken, static_cast<size_t>(kMaxRepeat));
        while (run < most && src[taken + run] == c) ++run;
        // A count costs two characters: used when it saves some.
        if (run * static_cast<size_t>(len) > static_cast<size_t>(len) + 2) {
          for (int i = len - 1; i >= 0; --i) piece[i + 2] = piece[i];
          piece[0] = q.rept;
          piece[1] = ToChar(static_cast<int>(run));
          len += 2;
        } else {
          run = 1;
        }
      }
    }
    if (out.size() + static_cast<size_t>(len) > capacity) break;
    out.insert(out.end(), piece, piece + len);
    taken += run;
  }
  return taken;
}

void DecodeData(const Quoting& q, const uint8_t* src, size_t n, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < n) {
    uint8_t high = 0;
    uint8_t c = src[i++];
    int count = 1;
    if (q.rept && c == q.rept) {
      if (i + 1 >= n) return;
      count = UnChar(src[i++] & 0x7F);
      if (count < 0) count = 0;
      c = src[i++];
    }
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
    out.insert(out.end(), static_cast<size_t>(count), static_cast<uint8_t>(c | high));
  }
}

}  // namespace kermit
