#include "transfer/zmodem_escape.h"

namespace {

// How a byte goes out: 0 as it is; 1 always escaped; 2 escaped only right
// after "@" (so a modem never sees "@" CR, the Telenet escape).
struct EscapeTables {
  uint8_t plain[256];
  uint8_t all[256];
  constexpr EscapeTables() : plain(), all() {
    for (int c = 0; c < 256; ++c) {
      if (c & 0x60) continue;
      all[c] = 1;
      switch (c) {
        case ZDLE: case DLE: case XON: case XOFF: case 0x90: case 0x91: case 0x93:
          plain[c] = 1;
          break;
        case '\r': case 0x8D:
          plain[c] = 2;
          break;
        default:
          break;
      }
    }
  }
};
constexpr EscapeTables kEscape;

inline const uint8_t* EscapeTable(const ZLink& z) { return z.escape_all ? kEscape.all : kEscape.plain; }

}  // namespace

size_t ZRleEncode(const uint8_t* in, size_t n, uint8_t* out) {
  size_t o = 0;
  size_t i = 0;
  while (i < n) {
    uint8_t b = in[i];
    size_t run = 1;
    while (i + run < n && in[i + run] == b && run < 127) ++run;
    if (run == 1) {
      out[o++] = b;
      // A lone "~" is written as "~" 0x40, the escaped literal that every
      // decoder reads, also when it is the whole subpacket.
      if (b == ZRESC) out[o++] = 0x40;
    } else if (run == 2 && b != ZRESC) {
      out[o++] = b;
      out[o++] = b;
    } else if (b == ' ' && run <= 34) {
      out[o++] = ZRESC;
      out[o++] = static_cast<uint8_t>(0x1D + run);
    } else {
      out[o++] = ZRESC;
      out[o++] = static_cast<uint8_t>(0x40 + run);
      out[o++] = b;
    }
    i += run;
  }
  return o;
}

int ZReadDataByte(ZLink& z) {
  int c;
  for (;;) {
    c = ZReadByte(z, z.read_timeout);
    if (c < 0) return c;
    if (c & 0x60) return c;
    if (c == ZDLE) break;
    if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80)) continue;
    if (z.escape_all) continue;  // the sender escapes every control byte
    return c;
  }
  // After ZDLE: four more CANs in a row are a cancel.
  int cans = 1;
  for (;;) {
    c = ZReadByte(z, z.read_timeout);
    if (c < 0) return c;
    if (c == CAN) {
      if (++cans >= 5) return kGotCan;
      continue;
    }
    switch (c) {
      case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW:
        return kGotMarker | c;
      case ZRUB0: return 0x7F;
      case ZRUB1: return 0xFF;
      case XON: case XOFF: case XON | 0x80: case XOFF | 0x80:
        continue;
      default:
        if (z.escape_all && !(c & 0x60)) continue;
        if ((c & 0x60) == 0x40) return c ^ 0x40;
        z.ShowStatus("Bad escape");
        return ZERROR;
    }
  }
}

size_t ZEncodeByte(ZLink& z, uint8_t c, uint8_t* out) { return ZEncodeBytes(z, &c, 1, out); }

size_t ZEncodeBytes(ZLink& z, const uint8_t* in, size_t n, uint8_t* out) {
  const uint8_t* table = EscapeTable(z);
  uint8_t last = z.last_sent_;
  uint8_t* o = out;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = in[i];
    uint8_t how = table[c];
    if (how == 0 || (how == 2 && (last & 0x7F) != '@')) {
      *o++ = c;
      last = c;
    } else {
      *o++ = ZDLE;
      last = static_cast<uint8_t>(c ^ 0x40);
      *o++ = last;
    }
  }
  z.last_sent_ = last;
  return static_cast<size_t>(o - out);
}

void ZSendByte(ZLink& z, uint8_t c) {
  uint8_t out[2];
  size_t n = ZEncodeByte(z, c, out);
  z.Send(out, n, false);
}

