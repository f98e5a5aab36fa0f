/*
 * Turns headers and data subpackets into ZMODEM wire bytes and back, and runs the link's own input
 * and output buffers. Going out, a header must be built first: it sets packet_crc, from which
 * ZBuildData picks the check and the run-length step for the subpackets behind it. ZEncodeBytes
 * escapes the bytes, carrying last_sent_ from call to call, and Send writes or batches them.
 * Coming in, ZReadHeader hunts for a header and leaves its kind in rx_kind, and ZReadData then
 * decodes and checks a subpacket by that kind. A read that finds its buffer empty flushes queued
 * output first.
 */
#include "transfer/zmodem_frames.h"

#include <array>
#include <cstring>

#include "transfer/transfer.h"

// State that outlasts a single ZLink: a link built on this memory starts with the escape_all
// stored here, and a header found through it sets header_seen.
ZmodemMemory zmodem_memory;

namespace {

constexpr size_t kReadBuffer = 16384;
constexpr char kHexDigits[] = "0123456789abcdef";

const char* const kFrameNames[] = {
    "ZRQINIT", "ZRINIT", "ZSINIT", "ZACK",       "ZFILE",  "ZSKIP",  "ZNAK",
    "ZABORT",  "ZFIN",   "ZRPOS",  "ZDATA",      "ZEOF",   "ZFERR",  "ZCRC",
    "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND", "ZSTDERR", "xxxxx"};

// The byte table t[0], and t[1..7] for eight bytes a step ("slicing by
// eight"): t[k][b] is the CRC of b followed by k zero bytes.
struct Crc32Table {
  uint32_t t[8][256];
  constexpr Crc32Table() : t() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    // Each table is the one before it advanced by one more zero byte, so t[0] must be complete
    // first and k must rise; any other order would read entries still zero.
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};
constexpr Crc32Table kCrc32;

// How a received byte is taken outside an escape: 0 data, 1 ZDLE, 2 dropped
// (flow control always; every control byte in escape-all mode).
struct ReceiveTables {
  uint8_t plain[256];
  uint8_t all[256];
  constexpr ReceiveTables() : plain(), all() {
    for (int c = 0; c < 256; ++c) {
      // Bytes with either bit of 0x60 set are not control bytes and keep class 0; what passes is
      // 0x00-0x1F and 0x80-0x9F.
      if (c & 0x60) continue;
      all[c] = 2;
      if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80)) plain[c] = 2;
    }
    // Must follow the loop, which has just put ZDLE in class 2 of the escape-all table; left
    // there, escapes and end markers would be dropped unseen.
    plain[ZDLE] = all[ZDLE] = 1;
  }
};
constexpr ReceiveTables kReceive;

// How a byte goes out: 0 as it is; 1 always escaped; 2 escaped only right
// after "@" (so a modem never sees "@" CR, the Telenet escape).
struct EscapeTables {
  uint8_t plain[256];
  uint8_t all[256];
  constexpr EscapeTables() : plain(), all() {
    for (int c = 0; c < 256; ++c) {
      // Only 0x00-0x1F and 0x80-0x9F can need escaping. XOR with 0x40 moves them to 0x40-0x5F and
      // 0xC0-0xDF, the range ZReadDataByte takes back.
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

const char* LengthKind(const ZLink& z) { return z.variable_headers ? "Variable" : "Fixed"; }

void ShowFrameStatus(ZLink& z, const char* name) {
  std::string text = name;
  text += ' ';
  text += LengthKind(z);
  z.ShowStatus(text);
}

// Maps a non-data result of ZReadDataByte inside a header.
int HeaderByteFailure(int c) {
  if (c == kGotCan) return ZCAN;
  if (c == ZTIMEOUT || c == ZCARRIER_LOST) return c;
  return ZERROR;
}

// The type, data and check of a binary header (kinds 16 and 32 bit).
int ReadBinaryHeader(ZLink& z, int len, bool crc32, uint8_t* type, uint8_t* hdr) {
  // Room for the longest header only, so len must not exceed ZMAX_HEADER_DATA; ZReadHeader refuses
  // larger lengths before calling.
  uint8_t raw[1 + ZMAX_HEADER_DATA + 4];
  int total = 1 + len + (crc32 ? 4 : 2);
  for (int i = 0; i < total; ++i) {
    int c = ZReadDataByte(z);
    // A bit above the low eight means this is no data byte: a negative code, an end marker or
    // kGotCan. An end marker has no place in a header and becomes ZERROR.
    if (c & ~0xFF) return HeaderByteFailure(c);
    raw[i] = static_cast<uint8_t>(c);
  }
  // The check bytes are run through the CRC too. An undamaged header then leaves a fixed value, 0
  // for 16 bits and kCrc32Residue for 32, so the received check is never assembled and compared.
  bool good = crc32 ? Crc32Update(raw, static_cast<size_t>(total), 0xFFFFFFFFu) == kCrc32Residue
                    : Crc16Update(raw, static_cast<size_t>(total), 0) == 0;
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
  if (Crc16Update(raw, static_cast<size_t>(total), 0) != 0) {
    z.ShowStatus("Bad CRC");
    return ZERROR;
  }
  // The line ending after the check: CR (possibly with bit 7) then LF.
  int c = ZReadByte(z, 1);
  // The header has already passed its check, so a missing or different line ending is no error;
  // the one byte read to find out is consumed.
  if (c == '\r' || c == 0x8D) ZReadByte(z, 1);
  *type = raw[0];
  std::memcpy(hdr, raw + 1, static_cast<size_t>(len));
  return 0;
}

}  // namespace

const char* ZFrameName(int type) {
  switch (type) {
    case ZERROR: return "ERROR";
    case ZTIMEOUT: return "TIMEOUT";
    case ZCARRIER_LOST: return "No Carrier Detect";
    case ZGARBAGE: return "Retrying ZRPOS";
    default: break;
  }
  // The last entry, "xxxxx", stands for types outside 0..19, which keeps the index inside the
  // table.
  if (type >= 0 && type < 20) return kFrameNames[type];
  return kFrameNames[20];
}

const char* ZMarkerName(int marker) {
  switch (marker) {
    case ZCRCE: return "ZCRCE";
    case ZCRCG: return "ZCRCG";
    case ZCRCQ: return "ZCRCQ";
    case ZCRCW: return "ZCRCW";
    default: return "";
  }
}

// Takes and returns the raw register, with no inversion at either end, so a CRC can be continued
// over several buffers. Callers start with 0xFFFFFFFF and complement the result themselves before
// sending it.
uint32_t Crc32Update(const uint8_t* buf, size_t len, uint32_t crc) {
  const auto& t = kCrc32.t;
  while (len >= 8) {
    uint32_t lo = crc ^ (static_cast<uint32_t>(buf[0]) | static_cast<uint32_t>(buf[1]) << 8 |
                         static_cast<uint32_t>(buf[2]) << 16 | static_cast<uint32_t>(buf[3]) << 24);
    // The first byte of the eight has seven more behind it and so uses t[7], the last uses t[0].
    // Only the first four mix with the old register, which is 32 bits wide. Building lo by shifts
    // makes the result independent of the machine's byte order.
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][buf[4]] ^
          t[2][buf[5]] ^ t[1][buf[6]] ^ t[0][buf[7]];
    buf += 8;
    len -= 8;
  }
  for (size_t i = 0; i < len; ++i) crc = t[0][(crc ^ buf[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Scans runs of up to 127 equal bytes and picks the shortest form for each. Five "A" become "~"
// 0x45 "A", and a run of 200 is split into 127 and 73. The worst case is isolated "~" bytes, each
// of which doubles.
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

ZLink::ZLink(BytePort& p, Clock& c, ZmodemMemory& m) : port(p), clock(c), memory(m) {
  rbuf_.resize(kReadBuffer);
  sbuf_.reserve(4 * ZMAX_SUBPACKET + 64);
  escape_all = memory.escape_all.load();
}

// Repeats of the last text are swallowed, so a stream of equal subpackets calls the status
// callback once. The text is remembered even when no callback is set.
void ZLink::ShowStatus(std::string_view text) {
  if (text == last_status_) return;
  last_status_.assign(text);
  if (status) status(text);
}

// Writes both copies: the link's own for the coding that follows, and the memory's for links built
// on it later.
void ZLink::SetEscapeAll(bool on) {
  escape_all = on;
  memory.escape_all = on;
}

bool ZLink::InputWaiting() { return Buffered() > 0 || port.RxCount() > 0; }

void ZLink::Send(const uint8_t* data, size_t n, bool may_wait) {
  if (may_wait && batch_limit > 0) {
    obuf_.insert(obuf_.end(), data, data + n);
    if (obuf_.size() >= batch_limit) Flush();
    return;
  }
  // Output that may not wait still has to follow what is queued, so it joins the batch and the
  // whole goes out in one write; writing it directly would overtake the earlier bytes.
  if (!obuf_.empty()) {
    obuf_.insert(obuf_.end(), data, data + n);
    Flush();
    return;
  }
  port.Write(data, static_cast<int>(n));
}

void ZLink::Flush() {
  if (obuf_.empty()) return;
  port.Write(obuf_.data(), static_cast<int>(obuf_.size()));
  obuf_.clear();
}

int ZLink::ReadByteSlow(int tenths) {
  // Queued output must leave before we wait, or both ends could sit waiting for each other.
  Flush();
  // Long waits go in one-second slices so a cancel is noticed promptly.
  int left = tenths < 1 ? 1 : tenths;
  for (;;) {
    int slice = left > 10 ? 10 : left;
    // The port's timeout is ten units per tenth of a second. A wait of 25 tenths becomes reads of
    // 100, 100 and 50, with the carrier and the cancel flag looked at after each empty one.
    int r = port.Read(rbuf_.data(), static_cast<int>(rbuf_.size()), slice * 10);
    if (r > 0) {
      // The first byte is handed back here, so the read position starts at 1 and the rest stays
      // buffered for later reads.
      rpos_ = 1;
      rend_ = static_cast<size_t>(r);
      return rbuf_[0];
    }
    rpos_ = rend_ = 0;
    if (r < 0) return ZCARRIER_LOST;
    if (monitor_dcd && !port.Carrier()) return ZCARRIER_LOST;
    left -= slice;
    // A cancel comes back as ZTIMEOUT too; a caller that must tell them apart has to ask
    // Cancelled() itself, as ZReadData does.
    if (left <= 0 || Cancelled()) return ZTIMEOUT;
  }
}

int ZReadDataByte(ZLink& z) {
  int c;
  for (;;) {
    c = ZReadByte(z, z.read_timeout);
    if (c < 0) return c;
    // Bytes that are not control bytes have no special meaning outside an escape, so the common
    // case leaves first.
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
    // ZDLE and CAN are the same byte value, so the ZDLE that brought us here is the first of the
    // five. Flow control dropped between CANs does not reset the count.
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
        // Undoes the sender's XOR: ZDLE 0x58 gives 0x18. Markers and the two rubout codes lie
        // outside this range and were dealt with above.
        if ((c & 0x60) == 0x40) return c ^ 0x40;
        z.ShowStatus("Bad escape");
        return ZERROR;
    }
  }
}

size_t ZEncodeByte(ZLink& z, uint8_t c, uint8_t* out) { return ZEncodeBytes(z, &c, 1, out); }

// Input and output must not overlap, since one input byte can yield two. Starting from last_sent_
// lets an "@" that ended the previous call still force a CR that opens this one to be escaped.
size_t ZEncodeBytes(ZLink& z, const uint8_t* in, size_t n, uint8_t* out) {
  const uint8_t* table = EscapeTable(z);
  uint8_t last = z.last_sent_;
  uint8_t* o = out;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = in[i];
    uint8_t how = table[c];
    // For "@" CR the output is "@" ZDLE 0x4D, while CR after another character goes out bare. The
    // mask makes "@" with bit 7 set count as well.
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

void ZWriteRaw(ZLink& z, const uint8_t* data, size_t n) { z.Send(data, n, false); }

// Lowest byte first, so position 0x00012345 is stored as 45 23 01 00; ZHeaderPosition reads it
// back in the same order.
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
  // The check covers the type and the data but not the length digits of a variable header;
  // ReadHexHeader computes it over the same bytes.
  uint16_t crc = Crc16Update(raw, static_cast<size_t>(len) + 1, 0);
  for (int i = 0; i <= len; ++i) PutHex(out, raw[i]);
  PutHex(out, static_cast<uint8_t>(crc >> 8));
  PutHex(out, static_cast<uint8_t>(crc));
  out.push_back('\r');
  out.push_back(0x8A);  // LF with bit 7: survives a line that strips nothing
  if (type != ZFIN && type != ZACK) out.push_back(XON);
  z.last_sent_ = out.back();
  // Subpackets behind a hex header carry the 16-bit check whatever send_crc says; ZReadHeader
  // likewise records ZCrc16 for this form.
  z.packet_crc = ZCrc16;
  return out;
}

std::vector<uint8_t> ZBuildBinaryHeader(ZLink& z, int len, int type, const uint8_t* data) {
  if (len > ZMAX_HEADER_DATA) len = ZMAX_HEADER_DATA;
  // Indexed by send_crc, so the order must match the values of the check kinds, and send_crc must
  // be 0, 1 or 2.
  static const uint8_t kIndicator[3] = {ZBIN, ZBIN32, ZBINR32};
  int kind = z.send_crc;
  std::vector<uint8_t> out;
  out.reserve(2 + 2 * (2 + static_cast<size_t>(len) + 4) + 1);
  out.push_back(ZPAD);
  out.push_back(ZDLE);
  uint8_t ind = kIndicator[kind];
  uint8_t raw[2 + ZMAX_HEADER_DATA + 4];
  size_t n = 0;
  if (z.variable_headers) {
    out.push_back(static_cast<uint8_t>(ind | 0x20));  // lower case
  } else {
    out.push_back(ind);
  }
  // The indicator is written without the encoder, so last_sent_ is set by hand before the encoder
  // looks at it.
  z.last_sent_ = out.back();
  uint8_t enc[2];
  if (z.variable_headers) {
    size_t k = ZEncodeByte(z, static_cast<uint8_t>(len), enc);
    out.insert(out.end(), enc, enc + k);
  }
  raw[n++] = static_cast<uint8_t>(type);
  std::memcpy(raw + n, data, static_cast<size_t>(len));
  n += static_cast<size_t>(len);
  if (kind == ZCrc16) {
    uint16_t crc = Crc16Update(raw, n, 0);
    raw[n++] = static_cast<uint8_t>(crc >> 8);
    raw[n++] = static_cast<uint8_t>(crc);
  } else {
    // The 32-bit check is sent complemented and lowest byte first, the form that leaves
    // kCrc32Residue at the receiver. The 16-bit one goes highest byte first, which leaves 0.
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
  ShowFrameStatus(z, ZFrameName(type));
  std::vector<uint8_t> out = ZBuildHexHeader(z, len, type, data);
  z.Send(out.data(), out.size(), false);
  // Whatever was read ahead is stale now, except while data keep streaming
  // after our acknowledgement of a ZCRCQ subpacket.
  if (type != ZACK) z.DiscardBuffer();
}

void ZSendBinaryHeader(ZLink& z, int len, int type, const uint8_t* data) {
  ShowFrameStatus(z, ZFrameName(type));
  std::vector<uint8_t> out = ZBuildBinaryHeader(z, len, type, data);
  // A ZDATA header may wait in the batch because its subpackets follow it; other types go out now,
  // with whatever was queued before them.
  z.Send(out.data(), out.size(), type == ZDATA);
  // Input is kept after ZDATA as well, since the receiver may break into the stream with a header
  // such as ZRPOS, which must not be thrown away.
  if (type != ZDATA && type != ZACK) z.DiscardBuffer();
}

// Uses the check kind set by the last header built. For ZRle32 the data are run-length encoded
// first, and the CRC is taken over that encoded form, before ZDLE escaping. Returns the length,
// which is also the size of out.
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
  // Worst case is 2 * n for the data, 2 for the marker, 8 for a fully escaped 32-bit check and 1
  // for XON, so 16 spare bytes suffice.
  out.resize(2 * n + 16);
  size_t o = ZEncodeBytes(z, src, n, out.data());
  out[o++] = ZDLE;
  out[o++] = marker;
  z.last_sent_ = marker;
  uint8_t check[4];
  size_t cn;
  if (kind == ZCrc16) {
    uint16_t crc = Crc16Update(src, n, 0);
    // The end marker is part of the check, so a marker damaged into another one is caught by the
    // receiver.
    crc = Crc16Update(&marker, 1, crc);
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
  ShowFrameStatus(z, ZMarkerName(marker));
  size_t n = ZBuildData(z, buf, len, marker, z.sbuf_);
  // ZCRCW makes the receiver answer before more is sent, so input read before this subpacket goes
  // out cannot be that answer.
  if (marker == ZCRCW) z.DiscardBuffer();
  // Only subpackets after which the frame streams on may wait in the batch.
  z.Send(z.sbuf_.data(), n, marker == ZCRCG);
}

int ZReadHeader(ZLink& z, uint8_t hdr[ZMAX_HEADER_DATA]) {
  // A header shorter than four bytes leaves zeros behind it, so rx_pos, which is taken from the
  // first four, is well defined.
  std::memset(hdr, 0, ZMAX_HEADER_DATA);
  // Each failed attempt costs one unit, and the allowance grows with the line speed. With a window
  // of 1400 and 9600 baud, the 11000th failure returns ZGARBAGE.
  long garbage = static_cast<long>(z.garbage_window) + static_cast<long>(z.baud);
  int cancels = 5;
  int result;
  bool lower = false;
  uint8_t type = 0;
  int kind = ZCrc16;
  int len = 4;
  for (;;) {
    int c = ZReadByte(z, z.read_timeout);
    bool is_garbage = false;
    if (c == ZTIMEOUT || c == ZCARRIER_LOST) {
      result = c;
      goto done;
    }
    if (c == ZPAD || c == (ZPAD | 0x80)) {
      cancels = 5;
      do c = ReadHex7(z);
      while (c == ZPAD);
      if (c == ZTIMEOUT || c == ZCARRIER_LOST) {
        result = c;
        goto done;
      }
      if (c != ZDLE) {
        is_garbage = true;
      } else {
        int ind = ReadHex7(z);
        if (ind == ZTIMEOUT || ind == ZCARRIER_LOST) {
          result = ind;
          goto done;
        }
        lower = false;
        len = 4;
        switch (ind) {
          case ZBIN: case ZHEX: case ZBIN32: case ZBINR32:
            // Once the link uses variable headers, a fixed one is counted as garbage.
            if (z.variable_headers) is_garbage = true;
            break;
          case 'a': case 'c': case 'd': {
            int l = ZReadDataByte(z);
            if (l & ~0xFF) {
              result = HeaderByteFailure(l);
              goto done;
            }
            len = l;
            lower = true;
            break;
          }
          case 'b': {
            int l = ReadHexByte(z);
            if (l < 0) {
              result = l;
              goto done;
            }
            len = l;
            lower = true;
            break;
          }
          default:
            is_garbage = true;
            break;
        }
        // The length comes off the line and may be up to 255, so it has to be checked before the
        // readers fill their fixed buffers.
        if (!is_garbage && len > ZMAX_HEADER_DATA) is_garbage = true;
        if (!is_garbage) {
          int r;
          switch (ind | 0x20) {
            case 'a': kind = ZCrc16; r = ReadBinaryHeader(z, len, false, &type, hdr); break;
            case 'c': kind = ZCrc32; r = ReadBinaryHeader(z, len, true, &type, hdr); break;
            case 'd': kind = ZRle32; r = ReadBinaryHeader(z, len, true, &type, hdr); break;
            default: kind = ZCrc16; r = ReadHexHeader(z, len, &type, hdr); break;
          }
          // ZCAN is a positive frame type, unlike the other failures, so it needs its own test; a
          // header that was read well gives 0.
          if (r < 0 || r == ZCAN) {
            result = r;
            goto done;
          }
          result = type;
          goto good;
        }
      }
    } else if (c == CAN) {
      // Five CANs without garbage between them are a cancel. The count goes 4 for the first, 3 for
      // the one read right after it, then 2 and 1 for the next pair, and the fifth ends the
      // search. Silence after a CAN keeps the count.
      if (--cancels <= 0) {
        result = ZCAN;
        goto done;
      }
      int d = ZReadByte(z, 1);
      if (d == ZTIMEOUT) continue;
      if (d == ZCARRIER_LOST) {
        result = d;
        goto done;
      }
      // ZDLE ZCRCW is the tail of a data subpacket whose sender now waits for a reply. If the line
      // then falls quiet, ZERROR is returned at once instead of sitting out read_timeout.
      if (d == ZCRCW) {
        int e = ZReadByte(z, 1);
        if (e == ZTIMEOUT || e == ZCARRIER_LOST) {
          result = ZERROR;
          goto done;
        }
        is_garbage = true;
      } else if (d == CAN) {
        if (--cancels <= 0) {
          result = ZCAN;
          goto done;
        }
        continue;
      } else {
        is_garbage = true;
      }
    } else {
      is_garbage = true;
    }
    if (is_garbage) {
      if (--garbage <= 0) {
        result = ZGARBAGE;
        goto done;
      }
      cancels = 5;
    }
  }

good:
  z.rx_header_len = len;
  z.rx_pos = ZHeaderPosition(hdr);
  z.rx_kind = kind;
  z.memory.header_seen = true;
  if (lower && type <= 22) z.variable_headers = true;
  if (result == ZNAK || result == ZCAN) z.ShowStatus(ZFrameName(result));
  return result;

done:
  if (result < 0 || result == ZCAN) z.ShowStatus(ZFrameName(result));
  return result;
}

// Reads one subpacket into buf, at most max bytes. Returns its end marker once the check is good,
// otherwise ZCAN or a negative code; rx_count stays 0 unless the check passed, though buf may
// already have been written.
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
      const uint8_t* cls = z.escape_all ? kReceive.all : kReceive.plain;
      const uint8_t* p = z.rbuf_.data() + z.rpos_;
      const uint8_t* end = z.rbuf_.data() + z.rend_;
      while (p < end) {
        uint8_t b = *p;
        uint8_t k = cls[b];
        // ZDLE is left in the buffer for ZReadDataByte, which has to see it to decode the escape.
        // That call also refills an empty buffer.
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
      // The position must be stored before the slow call, or the bytes just copied would be read a
      // second time.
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
        // The check covers the encoded bytes, which are not kept, so the CRC has to run along with
        // the decoding.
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
              // Reverses the short form for spaces: 0x20 stands for 3 and 0x3F for 34.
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
              // 0x45 announces five copies of the next byte. Codes up to 0xFF are accepted, so a
              // run may be as long as 191, more than ZRleEncode produces.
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
      // A marker inside an unfinished "~" sequence means bytes were lost, so the subpacket is
      // refused before its check is read.
      if (kind == ZRle32 && rle_state != 0) {
        z.ShowStatus("Bad data subpacket");
        return ZERROR;
      }
      int check_len = kind == ZCrc16 ? 2 : 4;
      uint8_t check[4];
      for (int i = 0; i < check_len; ++i) {
        int d = ZReadDataByte(z);
        if (d & ~0xFF) {
          c = d;
          goto failure;
        }
        check[i] = static_cast<uint8_t>(d);
      }
      bool good;
      if (kind == ZCrc16) {
        uint16_t crc = Crc16Update(buf, static_cast<size_t>(n), 0);
        crc = Crc16Update(&marker, 1, crc);
        good = Crc16Update(check, 2, crc) == 0;
      } else {
        uint32_t crc = kind == ZRle32 ? crc32 : Crc32Update(buf, static_cast<size_t>(n), 0xFFFFFFFFu);
        crc = Crc32Update(&marker, 1, crc);
        good = Crc32Update(check, 4, crc) == kCrc32Residue;
      }
      if (!good) {
        z.ShowStatus("Bad CRC");
        return ZERROR;
      }
      z.rx_count = n;
      ShowFrameStatus(z, ZMarkerName(marker));
      return marker;
    }

  failure:
    if (c == kGotCan) {
      if (kind != ZCrc16) z.ShowStatus("Sender Canceled");
      return ZCAN;
    }
    if (c == ZTIMEOUT) {
      z.ShowStatus("TIMEOUT");
      // ReadByteSlow reports a cancel as a timeout, so for the 32-bit kinds the flag is asked
      // again here.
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
}

// Clears both places where input can wait, the port and the link's read-ahead; either one alone
// would leave stale bytes to be read.
void ZPurgeInput(ZLink& z) {
  z.port.FlushInput();
  z.DiscardBuffer();
}

void ZCancel(ZLink& z) {
  static const uint8_t kSeq[20] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN,
                                   8,   8,   8,   8,   8,   8,   8,   8,   8,   8};
  // Queued data go first, so that the cancel is not held up behind them. The sequence is written
  // straight to the port because escaping would alter the CANs. Ten are twice what a reader here
  // needs, and the backspaces wipe them from a plain terminal.
  z.DropOutput();
  z.port.Write(kSeq, sizeof kSeq);
  z.DiscardBuffer();
}
