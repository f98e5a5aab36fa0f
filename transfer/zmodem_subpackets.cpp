#include "transfer/zmodem_subpackets.h"

#include <cstring>

#include "transfer/crc.h"
#include "transfer/zmodem_escape.h"

namespace {

// A subpacket read ended without its end marker: a cancel, a time-out, a
// lost carrier, or a garbled byte (c as ZReadDataByte returned it).
int SubpacketFailure(ZLink& z, int kind, int c) {
  if (c == kGotCan) {
    if (kind != ZCrc16) z.ShowStatus("Sender Canceled");
    return ZCAN;
  }
  if (c == ZTIMEOUT) {
    z.ShowStatus("TIMEOUT");
    if (kind != ZCrc16 && z.Cancelled()) return ZCAN;
    return ZTIMEOUT;
  }
  if (c == ZCARRIER_LOST) {
    z.ShowStatus(ZFrameName(ZCARRIER_LOST));
    return ZCARRIER_LOST;
  }
  z.ShowStatus(kind == ZRle32 ? "Bad data subpacket" : "Garbled subpacket");
  return ZERROR;
}

// True when a CRC-16 subpacket holds an end marker followed by a valid
// check of the bytes before it: two subpackets joined because the escape
// in front of the first marker was lost. The CRC-16 register is back at
// zero after a subpacket and its check, so such a pair passes the check
// as a whole.
bool LooksJoined(const uint8_t* buf, int n) {
  uint16_t crc = 0;
  for (int k = 0; k + 2 < n; ++k) {
    crc = Crc16XmodemUpdate(buf + k, 1, crc);
    uint8_t b = buf[k];
    if (b < ZCRCE || b > ZCRCW) continue;
    if ((static_cast<uint16_t>(buf[k + 1] << 8) | buf[k + 2]) == crc) return true;
  }
  return false;
}

}  // namespace

size_t ZBuildData(ZLink& z, const uint8_t* buf, size_t len, uint8_t marker, std::vector<uint8_t>& out) {
  int kind = z.packet_crc;
  std::vector<uint8_t> rle;
  const uint8_t* src = buf;
  size_t n = len;
  if (kind == ZRle32) {
    rle.resize(2 * len + 2);
    n = ZRleEncode(buf, len, rle.data());
    src = rle.data();
  }
  out.resize(2 * n + 16);
  size_t o = ZEncodeBytes(z, src, n, out.data());
  out[o++] = ZDLE;
  out[o++] = marker;
  z.last_sent_ = marker;
  uint8_t check[4];
  size_t cn;
  if (kind == ZCrc16) {
    uint16_t crc = Crc16XmodemUpdate(src, n, 0);
    crc = Crc16XmodemUpdate(&marker, 1, crc);
    check[0] = static_cast<uint8_t>(crc >> 8);
    check[1] = static_cast<uint8_t>(crc);
    cn = 2;
  } else {
    uint32_t crc = Crc32Update(src, n, 0xFFFFFFFFu);
    crc = ~Crc32Update(&marker, 1, crc);
    for (int i = 0; i < 4; ++i) check[i] = static_cast<uint8_t>(crc >> (8 * i));
    cn = 4;
  }
  o += ZEncodeBytes(z, check, cn, out.data() + o);
  if (marker == ZCRCW) out[o++] = XON;
  out.resize(o);
  return o;
}

void ZSendData(ZLink& z, const uint8_t* buf, size_t len, uint8_t marker) {
  ZShowFrameStatus(z, ZMarkerName(marker));
  size_t n = ZBuildData(z, buf, len, marker, z.sbuf_);
  if (marker == ZCRCW) z.DiscardBuffer();
  // Only subpackets after which the frame streams on may wait in the batch.
  z.Send(z.sbuf_.data(), n, marker == ZCRCG);
}

int ZReadData(ZLink& z, uint8_t* buf, int max) {
  const int kind = z.rx_kind;
  z.rx_count = 0;
  int n = 0;
  uint32_t crc32 = 0xFFFFFFFFu;  // RLE kind: over the encoded bytes as they come
  int rle_state = 0;             // 0 plain, 1 after "~", 2 waiting for the run byte
  int rle_count = 0;
  const char* too_long = kind == ZCrc16 ? "Garbled subpacket" : "Subpacket too long";
  for (;;) {
    if (z.Cancelled()) return ZCAN;
    int c;
    if (kind != ZRle32) {
      // Fast path: data bytes straight from the read buffer; flow control
      // dropped on the way; anything else goes the slow way.
      const uint8_t* cls = z.escape_all ? kZReceive.all : kZReceive.plain;
      const uint8_t* p = z.rbuf_.data() + z.rpos_;
      const uint8_t* end = z.rbuf_.data() + z.rend_;
      while (p < end) {
        uint8_t b = *p;
        uint8_t k = cls[b];
        if (k == 1) break;
        ++p;
        if (k == 2) continue;
        if (n >= max) {
          z.rpos_ = static_cast<size_t>(p - z.rbuf_.data());
          z.ShowStatus(too_long);
          return ZERROR;
        }
        buf[n++] = b;
      }
      z.rpos_ = static_cast<size_t>(p - z.rbuf_.data());
      c = ZReadDataByte(z);
      if (c >= 0 && c <= 0xFF) {
        if (n >= max) {
          z.ShowStatus(too_long);
          return ZERROR;
        }
        buf[n++] = static_cast<uint8_t>(c);
        continue;
      }
    } else {
      c = ZReadDataByte(z);
      if (c >= 0 && c <= 0xFF) {
        uint8_t e = static_cast<uint8_t>(c);
        crc32 = Crc32Update(&e, 1, crc32);
        switch (rle_state) {
          case 0:
            if (e == ZRESC) {
              rle_state = 1;
            } else {
              if (n >= max) {
                z.ShowStatus(too_long);
                return ZERROR;
              }
              buf[n++] = e;
            }
            break;
          case 1:
            if (e >= 0x20 && e <= 0x3F) {
              int run = e - 0x1D;
              if (n + run > max) {
                z.ShowStatus(too_long);
                return ZERROR;
              }
              std::memset(buf + n, ' ', static_cast<size_t>(run));
              n += run;
              rle_state = 0;
            } else if (e == 0x40 || e == 0x01) {
              // 0x01 is how some senders close a subpacket of one lone "~".
              if (n >= max) {
                z.ShowStatus(too_long);
                return ZERROR;
              }
              buf[n++] = ZRESC;
              rle_state = 0;
            } else if (e > 0x40) {
              rle_count = e - 0x40;
              rle_state = 2;
            } else {
              z.ShowStatus(too_long);
              return ZERROR;
            }
            break;
          default:
            if (n + rle_count > max) {
              z.ShowStatus(too_long);
              return ZERROR;
            }
            std::memset(buf + n, e, static_cast<size_t>(rle_count));
            n += rle_count;
            rle_state = 0;
            break;
        }
        continue;
      }
    }

    if (c >= 0 && (c & kGotMarker)) {
      uint8_t marker = static_cast<uint8_t>(c & 0xFF);
      if (kind == ZRle32 && rle_state != 0) {
        z.ShowStatus("Bad data subpacket");
        return ZERROR;
      }
      int check_len = kind == ZCrc16 ? 2 : 4;
      uint8_t check[4];
      for (int i = 0; i < check_len; ++i) {
        int d = ZReadDataByte(z);
        if (d & ~0xFF) return SubpacketFailure(z, kind, d);
        check[i] = static_cast<uint8_t>(d);
      }
      bool good;
      if (kind == ZCrc16) {
        uint16_t crc = Crc16XmodemUpdate(buf, static_cast<size_t>(n), 0);
        crc = Crc16XmodemUpdate(&marker, 1, crc);
        good = Crc16XmodemUpdate(check, 2, crc) == 0;
      } else {
        uint32_t crc = kind == ZRle32 ? crc32 : Crc32Update(buf, static_cast<size_t>(n), 0xFFFFFFFFu);
        crc = Crc32Update(&marker, 1, crc);
        good = Crc32Update(check, 4, crc) == kCrc32Residue;
      }
      if (!good) {
        z.ShowStatus("Bad CRC");
        return ZERROR;
      }
      if (kind == ZCrc16) {
        // Legitimate data shows the pattern by chance about once in 16
        // million bytes; sent again unchanged it is taken, while a join
        // from a lost escape does not repeat itself.
        uint16_t id = static_cast<uint16_t>(check[0] << 8 | check[1]);
        bool repeat = z.rx_joined_len == n && z.rx_joined_crc == id;
        z.rx_joined_len = -1;
        if (!repeat && LooksJoined(buf, n)) {
          z.rx_joined_len = n;
          z.rx_joined_crc = id;
          z.ShowStatus("Bad CRC");
          return ZERROR;
        }
      }
      z.rx_count = n;
      ZShowFrameStatus(z, ZMarkerName(marker));
      return marker;
    }

    return SubpacketFailure(z, kind, c);
  }
}

