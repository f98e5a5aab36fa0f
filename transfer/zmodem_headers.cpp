/*
 * Builds, sends and finds ZMODEM headers in their hex and binary forms, with fixed or variable
 * length. The two builders do the framing, the check and the escaping, and leave the check kind in
 * packet_crc for the subpackets that follow; the send functions add the status text, the output
 * and the clearing of stale input. ZReadHeader skips garbage until a header starts, lets the
 * reader for that form verify it, and ends in HeaderFound, which updates the link, or in
 * HeaderSearchFailed, which only reports.
 */
#include "transfer/zmodem_headers.h"

#include <cstring>

#include "transfer/crc.h"
#include "transfer/zmodem_escape.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case digits are refused like any other byte
}

// Hex-header reading: 7-bit bytes, flow control dropped, CR, LF and ZDLE
// returned; other control bytes dropped in escape-all mode.
int ReadHex7(ZLink& z) {
  for (;;) {
    int c = ZReadByte(z, z.read_timeout);
    if (c < 0) return c;
    c &= 0x7F;
    switch (c) {
      case XON: case XOFF: continue;
      case '\r': case '\n': case ZDLE: return c;
      default:
        if (z.escape_all && !(c & 0x60)) continue;
        return c;
    }
  }
}

// Two lower-case hex digits; a byte, or a negative code.
int ReadHexByte(ZLink& z) {
  int a = ReadHex7(z);
  if (a < 0) return a;
  int b = ReadHex7(z);
  if (b < 0) return b;
  int hi = HexValue(a), lo = HexValue(b);
  if (hi < 0 || lo < 0) return ZERROR;
  return hi << 4 | lo;
}

void PutHex(std::vector<uint8_t>& out, uint8_t b) {
  out.push_back(static_cast<uint8_t>(kHexDigits[b >> 4]));
  out.push_back(static_cast<uint8_t>(kHexDigits[b & 15]));
}

// Maps a non-data result of ZReadDataByte inside a header.
int HeaderByteFailure(int c) {
  if (c == kGotCan) return ZCAN;
  if (c == ZTIMEOUT || c == ZCARRIER_LOST) return c;
  return ZERROR;
}

// The type, data and check of a binary header (kinds 16 and 32 bit).
int ReadBinaryHeader(ZLink& z, int len, bool crc32, uint8_t* type, uint8_t* hdr) {
  // The caller must have limited len to ZMAX_HEADER_DATA, as ZReadHeader does, or the loop would
  // run past this buffer.
  uint8_t raw[1 + ZMAX_HEADER_DATA + 4];
  int total = 1 + len + (crc32 ? 4 : 2);
  for (int i = 0; i < total; ++i) {
    int c = ZReadDataByte(z);
    if (c & ~0xFF) return HeaderByteFailure(c);
    raw[i] = static_cast<uint8_t>(c);
  }
  // Running the CRC over data and check together gives a constant for an intact header: 0 with 16
  // bits, kCrc32Residue with 32. Type and data are handed out only after that.
  bool good = crc32 ? Crc32Update(raw, static_cast<size_t>(total), 0xFFFFFFFFu) == kCrc32Residue
                    : Crc16XmodemUpdate(raw, static_cast<size_t>(total), 0) == 0;
  if (!good) {
    z.ShowStatus("Bad CRC");
    return ZERROR;
  }
  *type = raw[0];
  std::memcpy(hdr, raw + 1, static_cast<size_t>(len));
  return 0;
}

int ReadHexHeader(ZLink& z, int len, uint8_t* type, uint8_t* hdr) {
  uint8_t raw[1 + ZMAX_HEADER_DATA + 2];
  int total = 1 + len + 2;
  for (int i = 0; i < total; ++i) {
    int c = ReadHexByte(z);
    if (c < 0) return c;
    raw[i] = static_cast<uint8_t>(c);
  }
  if (Crc16XmodemUpdate(raw, static_cast<size_t>(total), 0) != 0) {
    z.ShowStatus("Bad CRC");
    return ZERROR;
  }
  // The line ending after the check: CR (possibly with bit 7) then LF.
  int c = ZReadByte(z, 1);
  if (c == '\r' || c == 0x8D) ZReadByte(z, 1);
  *type = raw[0];
  std::memcpy(hdr, raw + 1, static_cast<size_t>(len));
  return 0;
}

}  // namespace

// Least significant byte first whatever the machine: 0x0001E240 becomes 40 E2 01 00.
void ZStorePosition(uint8_t hdr[4], uint32_t pos) {
  hdr[0] = static_cast<uint8_t>(pos);
  hdr[1] = static_cast<uint8_t>(pos >> 8);
  hdr[2] = static_cast<uint8_t>(pos >> 16);
  hdr[3] = static_cast<uint8_t>(pos >> 24);
}

uint32_t ZHeaderPosition(const uint8_t hdr[4]) {
  return static_cast<uint32_t>(hdr[0]) | static_cast<uint32_t>(hdr[1]) << 8 |
         static_cast<uint32_t>(hdr[2]) << 16 | static_cast<uint32_t>(hdr[3]) << 24;
}

// Cuts len to ZMAX_HEADER_DATA, and data must hold that many bytes. A fixed header with 4 data
// bytes takes 4 lead-in characters, 14 hex digits for type, data and check, CR, LF and usually
// XON, 21 bytes in all.
std::vector<uint8_t> ZBuildHexHeader(ZLink& z, int len, int type, const uint8_t* data) {
  if (len > ZMAX_HEADER_DATA) len = ZMAX_HEADER_DATA;
  std::vector<uint8_t> out;
  out.reserve(24 + 2 * static_cast<size_t>(len));
  out.push_back(ZPAD);
  out.push_back(ZPAD);
  out.push_back(ZDLE);
  if (z.variable_headers) {
    out.push_back('b');
    PutHex(out, static_cast<uint8_t>(len));
  } else {
    out.push_back(ZHEX);
  }
  uint8_t raw[1 + ZMAX_HEADER_DATA];
  raw[0] = static_cast<uint8_t>(type);
  std::memcpy(raw + 1, data, static_cast<size_t>(len));
  // Covers type and data only; the length digits of the variable form are left out, as on the
  // reading side.
  uint16_t crc = Crc16XmodemUpdate(raw, static_cast<size_t>(len) + 1, 0);
  for (int i = 0; i <= len; ++i) PutHex(out, raw[i]);
  PutHex(out, static_cast<uint8_t>(crc >> 8));
  PutHex(out, static_cast<uint8_t>(crc));
  out.push_back('\r');
  out.push_back(0x8A);  // LF with bit 7: survives a line that strips nothing
  if (type != ZFIN && type != ZACK) out.push_back(XON);
  z.last_sent_ = out.back();
  // Data sent after a hex header use the 16-bit check, even if send_crc asks for a longer one.
  z.packet_crc = ZCrc16;
  return out;
}

std::vector<uint8_t> ZBuildBinaryHeader(ZLink& z, int len, int type, const uint8_t* data) {
  if (len > ZMAX_HEADER_DATA) len = ZMAX_HEADER_DATA;
  static const uint8_t kIndicator[3] = {ZBIN, ZBIN32, ZBINR32};
  int kind = z.send_crc;
  std::vector<uint8_t> out;
  out.reserve(2 + 2 * (2 + static_cast<size_t>(len) + 4) + 1);
  out.push_back(ZPAD);
  out.push_back(ZDLE);
  // send_crc is used as an index and must be one of the three kinds, whose values have to follow
  // the order of the array.
  uint8_t ind = kIndicator[kind];
  uint8_t raw[2 + ZMAX_HEADER_DATA + 4];
  size_t n = 0;
  if (z.variable_headers) {
    out.push_back(static_cast<uint8_t>(ind | 0x20));  // lower case
  } else {
    out.push_back(ind);
  }
  // Has to come before the first ZEncodeByte call, which decides on a CR by the byte sent before
  // it.
  z.last_sent_ = out.back();
  uint8_t enc[2];
  if (z.variable_headers) {
    // The length is escaped like data but stays outside the check.
    size_t k = ZEncodeByte(z, static_cast<uint8_t>(len), enc);
    out.insert(out.end(), enc, enc + k);
  }
  raw[n++] = static_cast<uint8_t>(type);
  std::memcpy(raw + n, data, static_cast<size_t>(len));
  n += static_cast<size_t>(len);
  if (kind == ZCrc16) {
    uint16_t crc = Crc16XmodemUpdate(raw, n, 0);
    raw[n++] = static_cast<uint8_t>(crc >> 8);
    raw[n++] = static_cast<uint8_t>(crc);
  } else {
    // Sent complemented and low byte first, so that the receiver's CRC over the whole header ends
    // in the fixed residue.
    uint32_t crc = ~Crc32Update(raw, n, 0xFFFFFFFFu);
    for (int i = 0; i < 4; ++i) raw[n++] = static_cast<uint8_t>(crc >> (8 * i));
  }
  uint8_t encoded[2 * sizeof raw];
  size_t k = ZEncodeBytes(z, raw, n, encoded);
  out.insert(out.end(), encoded, encoded + k);
  z.packet_crc = kind;
  return out;
}

void ZSendHexHeader(ZLink& z, int len, int type, const uint8_t* data) {
  ZShowFrameStatus(z, ZFrameName(type));
  std::vector<uint8_t> out = ZBuildHexHeader(z, len, type, data);
  z.Send(out.data(), out.size(), false);
  // Whatever was read ahead is stale now, except while data keep streaming
  // after our acknowledgement of a ZCRCQ subpacket.
  if (type != ZACK) z.DiscardBuffer();
}

void ZSendBinaryHeader(ZLink& z, int len, int type, const uint8_t* data) {
  ZShowFrameStatus(z, ZFrameName(type));
  std::vector<uint8_t> out = ZBuildBinaryHeader(z, len, type, data);
  // Only ZDATA may stay in the batch, as its data come right behind; the other types leave at once
  // and take queued output with them.
  z.Send(out.data(), out.size(), type == ZDATA);
  if (type != ZDATA && type != ZACK) z.DiscardBuffer();
}

void ZSendHexPosition(ZLink& z, int type, uint32_t pos) {
  uint8_t h[4];
  ZStorePosition(h, pos);
  ZSendHexHeader(z, 4, type, h);
}

void ZSendBinaryPosition(ZLink& z, int type, uint32_t pos) {
  uint8_t h[4];
  ZStorePosition(h, pos);
  ZSendBinaryHeader(z, 4, type, h);
}

namespace {

// The end of a search that found a header: the link takes its position,
// length and check kind.
int HeaderFound(ZLink& z, const uint8_t* hdr, uint8_t type, int len, int kind, bool variable) {
  z.rx_header_len = len;
  z.rx_pos = ZHeaderPosition(hdr);
  z.rx_kind = kind;
  z.memory.header_seen = true;
  // A good variable header switches the link over: the builders then answer in the same form, and
  // ZReadHeader counts fixed headers as garbage.
  if (variable && type <= 22) z.variable_headers = true;
  if (type == ZNAK || type == ZCAN) z.ShowStatus(ZFrameName(type));
  return type;
}

// The end of a search that found no header.
int HeaderSearchFailed(ZLink& z, int result) {
  // ZCAN has to be named here because, unlike the other failure codes, it is a positive frame
  // type.
  if (result < 0 || result == ZCAN) z.ShowStatus(ZFrameName(result));
  return result;
}

}  // namespace

// Returns the frame type, or a negative code or ZCAN when the search fails. hdr is zeroed first,
// so positions from headers shorter than 4 bytes read as if padded with zeros.
int ZReadHeader(ZLink& z, uint8_t hdr[ZMAX_HEADER_DATA]) {
  std::memset(hdr, 0, ZMAX_HEADER_DATA);
  long garbage = static_cast<long>(z.garbage_window) + static_cast<long>(z.baud);
  int cancels = 5;
  bool lower = false;
  uint8_t type = 0;
  int kind = ZCrc16;
  int len = 4;
  for (;;) {
    int c = ZReadByte(z, z.read_timeout);
    bool is_garbage = false;
    if (c == ZTIMEOUT || c == ZCARRIER_LOST) return HeaderSearchFailed(z, c);
    if (c == ZPAD || c == (ZPAD | 0x80)) {
      cancels = 5;
      // A sender may put several pad characters before ZDLE, so the whole row is skipped. The
      // first may carry bit 7, and ReadHex7 strips it from the rest.
      do c = ReadHex7(z);
      while (c == ZPAD);
      if (c == ZTIMEOUT || c == ZCARRIER_LOST) return HeaderSearchFailed(z, c);
      if (c != ZDLE) {
        is_garbage = true;
      } else {
        int ind = ReadHex7(z);
        if (ind == ZTIMEOUT || ind == ZCARRIER_LOST) return HeaderSearchFailed(z, ind);
        lower = false;
        len = 4;
        switch (ind) {
          case ZBIN: case ZHEX: case ZBIN32: case ZBINR32:
            if (z.variable_headers) is_garbage = true;
            break;
          case 'a': case 'c': case 'd': {
            int l = ZReadDataByte(z);
            if (l & ~0xFF) return HeaderSearchFailed(z, HeaderByteFailure(l));
            len = l;
            lower = true;
            break;
          }
          case 'b': {
            int l = ReadHexByte(z);
            if (l < 0) return HeaderSearchFailed(z, l);
            len = l;
            lower = true;
            break;
          }
          default:
            is_garbage = true;
            break;
        }
        // A length byte can be as high as 255; testing it here protects the fixed buffers of both
        // readers.
        if (!is_garbage && len > ZMAX_HEADER_DATA) is_garbage = true;
        if (!is_garbage) {
          int r;
          switch (ind | 0x20) {
            case 'a': kind = ZCrc16; r = ReadBinaryHeader(z, len, false, &type, hdr); break;
            case 'c': kind = ZCrc32; r = ReadBinaryHeader(z, len, true, &type, hdr); break;
            case 'd': kind = ZRle32; r = ReadBinaryHeader(z, len, true, &type, hdr); break;
            default: kind = ZCrc16; r = ReadHexHeader(z, len, &type, hdr); break;
          }
          // A damaged header ends the search with ZERROR instead of being skipped as garbage,
          // which lets the caller ask for a repeat.
          if (r < 0 || r == ZCAN) return HeaderSearchFailed(z, r);
          return HeaderFound(z, hdr, type, len, kind, lower);
        }
      }
    } else if (c == CAN) {
      // Counts down from five over CANs that may arrive with pauses between them; a quiet line
      // after one keeps the count, while garbage or a pad character sets it back to five.
      if (--cancels <= 0) return HeaderSearchFailed(z, ZCAN);
      int d = ZReadByte(z, 1);
      if (d == ZTIMEOUT) continue;
      if (d == ZCARRIER_LOST) return HeaderSearchFailed(z, d);
      if (d == ZCRCW) {
        int e = ZReadByte(z, 1);
        // CAN and ZCRCW together end a data subpacket, and its sender then waits for us. Silence
        // at this point therefore returns early, without another full timeout.
        if (e == ZTIMEOUT || e == ZCARRIER_LOST) return HeaderSearchFailed(z, ZERROR);
        is_garbage = true;
      } else if (d == CAN) {
        if (--cancels <= 0) return HeaderSearchFailed(z, ZCAN);
        continue;
      } else {
        is_garbage = true;
      }
    } else {
      is_garbage = true;
    }
    if (is_garbage) {
      // One unit is spent per failed attempt, so a line that delivers only noise cannot hold the
      // search for ever.
      if (--garbage <= 0) return HeaderSearchFailed(z, ZGARBAGE);
      cancels = 5;
    }
  }
}

