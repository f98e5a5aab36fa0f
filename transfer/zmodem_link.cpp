/*
 * Moves bytes between the serial port and the ZMODEM layers, and turns frame codes and markers
 * into display text. Reads drain one buffer and come to the slow path only when it is empty; that
 * path first flushes batched output, so the peer is not left waiting for data still held here.
 * Escape-all is kept in the shared memory object, from which the next link starts.
 */
#include "transfer/zmodem_link.h"

ZmodemMemory zmodem_memory;

namespace {

constexpr size_t kReadBuffer = 16384;

const char* const kFrameNames[] = {
    "ZRQINIT", "ZRINIT", "ZSINIT", "ZACK",       "ZFILE",  "ZSKIP",  "ZNAK",
    "ZABORT",  "ZFIN",   "ZRPOS",  "ZDATA",      "ZEOF",   "ZFERR",  "ZCRC",
    "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND", "ZSTDERR", "xxxxx"};

const char* LengthKind(const ZLink& z) { return z.variable_headers ? "Variable" : "Fixed"; }

}  // namespace

const char* ZFrameName(int type) {
  switch (type) {
    case ZERROR: return "ERROR";
    case ZTIMEOUT: return "TIMEOUT";
    case ZCARRIER_LOST: return "No Carrier Detect";
    case ZGARBAGE: return "Retrying ZRPOS";
    default: break;
  }
  // Negative codes were handled above; the last entry serves types outside 0 to 19.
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

void ZShowFrameStatus(ZLink& z, const char* name) {
  std::string text = name;
  text += ' ';
  text += LengthKind(z);
  z.ShowStatus(text);
}

ZLink::ZLink(SerialPort& p, Clock& c, ZmodemMemory& m) : port(p), clock(c), memory(m) {
  rbuf_.resize(kReadBuffer);
  sbuf_.reserve(4 * ZMAX_SUBPACKET + 64);
  escape_all = memory.escape_all.load();
}

void ZLink::ShowStatus(std::string_view text) {
  if (text == last_status_) return;
  last_status_.assign(text);
  if (status) status(text);
}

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
  // Urgent bytes join what is already batched, so they cannot overtake it on the wire.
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
  Flush();
  // Long waits go in one-second slices so a cancel is noticed promptly.
  int left = tenths < 1 ? 1 : tenths;
  for (;;) {
    int slice_cs = (left > 10 ? 10 : left) * 10;
    if (deadline_ms != 0) {
      uint64_t now = clock.NowMs();
      if (now >= deadline_ms) {
        rpos_ = rend_ = 0;
        return ZTIMEOUT;
      }
      // Rounds up: 4 ms left gives 1 cs, not a zero wait.
      uint64_t until_cs = (deadline_ms - now + 9) / 10;
      if (until_cs < static_cast<uint64_t>(slice_cs)) slice_cs = static_cast<int>(until_cs);
    }
    // Back to tenths, rounded up, so even a 1 cs slice takes 1 off `left` and the loop ends.
    int slice = (slice_cs + 9) / 10;
    int r = port.Read(rbuf_.data(), static_cast<int>(rbuf_.size()), slice_cs);
    if (r > 0) {
      // Byte 0 is returned now but stays in the buffer, so Unread can step back to it.
      rpos_ = 1;
      rend_ = static_cast<size_t>(r);
      return rbuf_[0];
    }
    rpos_ = rend_ = 0;
    if (r < 0) return ZCARRIER_LOST;
    // Checked only after an empty read, so bytes that arrived before the drop are still delivered.
    if (monitor_dcd && !port.Carrier()) return ZCARRIER_LOST;
    left -= slice;
    if (left <= 0 || Cancelled()) return ZTIMEOUT;
  }
}

void ZWriteRaw(ZLink& z, const uint8_t* data, size_t n) { z.Send(data, n, false); }
