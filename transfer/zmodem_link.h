// ZMODEM link layer: the frame types, result codes and special bytes, and
// ZLink, the buffered, checked access to the line that every other layer
// (escaping, headers, subpackets, the session, receiver and sender) works
// on. It does no I/O of its own beyond the SerialPort it is given.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/serial_port.h"
#include "core/clock.h"

// Frame types (the header's type byte).
enum ZFrameType : int {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
  ZSTDERR = 19,
};

// Negative results of the readers.
constexpr int ZERROR = -1;         // bad check, bad escape, garbled
constexpr int ZTIMEOUT = -2;
constexpr int ZCARRIER_LOST = -3;  // carrier dropped (or the device went away)
constexpr int ZGARBAGE = -4;       // garbage budget used up: "Retrying ZRPOS"

// Special bytes.
constexpr uint8_t ZPAD = '*';
constexpr uint8_t ZDLE = 0x18;  // also CAN
constexpr uint8_t CAN = 0x18;
constexpr uint8_t DLE = 0x10;
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
constexpr uint8_t ZCRCE = 'h';  // end of frame, no answer
constexpr uint8_t ZCRCG = 'i';  // frame goes on, no answer
constexpr uint8_t ZCRCQ = 'j';  // frame goes on, ZACK expected
constexpr uint8_t ZCRCW = 'k';  // end of frame, answer expected
constexpr uint8_t ZRUB0 = 'l';  // stands for 0x7F
constexpr uint8_t ZRUB1 = 'm';  // stands for 0xFF
constexpr uint8_t ZRESC = '~';  // run-length escape

// Frame indicators (upper case fixed length, lower case variable length).
constexpr uint8_t ZBIN = 'A';
constexpr uint8_t ZHEX = 'B';
constexpr uint8_t ZBIN32 = 'C';
constexpr uint8_t ZBINR32 = 'D';

// Check kinds of binary headers and data subpackets.
enum ZCrcKind : int { ZCrc16 = 0, ZCrc32 = 1, ZRle32 = 2 };

constexpr int ZMAX_HEADER_DATA = 16;  // variable headers carry at most 16 bytes
constexpr int ZMAX_SUBPACKET = 1024;

// Name of a frame type or reader result, as the Msg field shows it.
const char* ZFrameName(int type);
// "ZCRCE" ... "ZCRCW" for an end marker, "" otherwise.
const char* ZMarkerName(int marker);

// State that outlives a session: escape-all stays on once a peer asked for
// it, and the wait for an offer is longer once any ZMODEM header was seen.
struct ZmodemMemory {
  std::atomic<bool> escape_all{false};
  std::atomic<bool> header_seen{false};
};
// The program's one instance.
extern ZmodemMemory zmodem_memory;

// Buffered, checked access to the line for one ZMODEM session.
struct ZLink {
  ZLink(SerialPort& port, Clock& clock, ZmodemMemory& memory = zmodem_memory);

  SerialPort& port;
  Clock& clock;
  ZmodemMemory& memory;
  // Msg field text; repeated identical texts are shown once.
  std::function<void(std::string_view)> status;
  // The user's cancel flag (may be null).
  const std::atomic<uint16_t>* cancel = nullptr;
  bool monitor_dcd = false;
  uint32_t baud = 115200;

  bool variable_headers = false;
  int send_crc = ZCrc16;     // kind of binary headers we send
  // Subpackets we send are checked as the last header we sent; those we
  // read as the last header we read. (One shared kind would make our hex
  // ZACK in the middle of a CRC-32 frame switch the frame's reading to
  // CRC-16.)
  int packet_crc = ZCrc16;
  bool escape_all = false;
  int read_timeout = 200;    // tenths of a second
  // A time of `clock` (NowMs) that no read waits past: a read that finds
  // the buffer empty then times out. 0: reads wait their own time-outs.
  uint64_t deadline_ms = 0;
  int garbage_window = 1400;

  uint32_t rx_pos = 0;     // position of the last header read
  int rx_header_len = 0;   // data bytes of the last header read
  int rx_count = 0;        // data bytes of the last subpacket read
  int rx_kind = ZCrc16;    // check kind of the last header read: of subpackets read
  // A CRC-16 subpacket refused as two joined by a lost escape (its length
  // and check); the same subpacket sent again is taken (see ZReadData).
  int rx_joined_len = -1;
  uint16_t rx_joined_crc = 0;

  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed) != 0; }
  void ShowStatus(std::string_view text);
  // Turns escape-all on or off here and in the session memory.
  void SetEscapeAll(bool on);

  // Unread bytes in the read buffer.
  size_t Buffered() const { return rend_ - rpos_; }
  // Bytes waiting in the read buffer or the driver.
  bool InputWaiting();
  void DiscardBuffer() { rpos_ = rend_ = 0; }
  // Hands the byte just read back to the buffer.
  void Unread() {
    if (rpos_ > 0) --rpos_;
  }

  // Output. Data subpackets and ZDATA headers collect in a buffer of up to
  // batch_limit bytes (0: every piece written at once), so a fast line gets
  // few large writes; everything else goes out at once, and the buffer is
  // written before any wait for input.
  size_t batch_limit = 0;
  void Send(const uint8_t* data, size_t n, bool may_wait);
  void Flush();
  // Unsent data are stale (the receiver asked for another position).
  void DropOutput() { obuf_.clear(); }

  // Internal: refills the read buffer; returns a byte or a negative code.
  int Refill(int tenths);
  int ReadByteSlow(int tenths);

  std::vector<uint8_t> rbuf_;
  size_t rpos_ = 0;
  size_t rend_ = 0;
  std::vector<uint8_t> sbuf_;  // one encoded subpacket or header
  std::vector<uint8_t> obuf_;  // output waiting for a batch
  uint8_t last_sent_ = 0;      // last byte put on the wire by the encoder
  std::string last_status_;
};

// Next raw byte: from the read buffer, refilling it from the port (bursts
// of what is waiting, else one wait of `tenths`). Returns the byte,
// ZTIMEOUT or ZCARRIER_LOST.
inline int ZReadByte(ZLink& z, int tenths) {
  if (z.rpos_ < z.rend_) return z.rbuf_[z.rpos_++];
  return z.ReadByteSlow(tenths);
}

// Shows "<name> Fixed" or "<name> Variable" (the header length kind in
// use) in the Msg field.
void ZShowFrameStatus(ZLink& z, const char* name);

// Writes bytes as they are (after anything batched before them).
void ZWriteRaw(ZLink& z, const uint8_t* data, size_t n);
