// SerialPort: the one interface to a serial line. The receive loop, the
// protocol engines and the user interface all run over it; the tty (and a
// pty in tests), the in-memory test lines and the virtual modem implement it.
#pragma once

#include <cstdint>

#include "core/clock.h"
#include "core/modem_lines.h"

// Line framing with the setup record's encodings.
struct LineSettings {
  uint32_t baud = 1200;
  char parity = 'N';      // 'N' 'E' 'O' 'M' 'S'
  uint16_t data_bits = 8; // 5 to 8
  uint16_t stop_bits = 1; // 1 one, 2 two, 3 one and a half
  bool operator==(const LineSettings&) const = default;
};

// The handshakes in force on the line.
struct FlowControl {
  bool hardware = false;  // RTS/CTS
  bool xon_xoff = false;  // automatic XON/XOFF both ways
  bool operator==(const FlowControl&) const = default;
};

// How long a break condition is held.
constexpr uint32_t kBreakMs = 300;

class SerialPort {
 public:
  // The read time-out of a line that has none configured, in hundredths.
  static constexpr int kDefaultReadTimeoutCs = 101;

  virtual ~SerialPort() = default;

  // Waits at most timeout_cs hundredths of a second for the first byte, then
  // returns what is there, up to n bytes: the count, 0 on time-out, or -1
  // when the device is gone (hang-up, error) or the port is closed.
  virtual int Read(uint8_t* buf, int n, int timeout_cs) = 0;
  // As Read, with the read time-out the line is configured with; a readable
  // wake_fd (-1: none) ends the wait early and the read returns 0. Lines
  // that are not descriptors wait their time-out instead.
  virtual int ReadWakeable(uint8_t* buf, int n, int wake_fd) {
    (void)wake_fd;
    return Read(buf, n, kDefaultReadTimeoutCs);
  }
  // Writes all n bytes (blocking as flow control asks); returns the count
  // written or -1.
  virtual int Write(const uint8_t* buf, int n) = 0;
  // Hands back bytes read from the line that belong to its next reader:
  // a line with a push-back buffer (PushBackPort) returns them first on
  // the next reads; one without drops them, as a purge of the input would.
  virtual void PushBack(const uint8_t* data, int n) {
    (void)data;
    (void)n;
  }
  virtual void FlushInput() = 0;
  virtual void FlushOutput() = 0;
  // Bytes received and not yet read; bytes written and not yet sent.
  virtual int RxCount() = 0;
  virtual int TxCount() = 0;

  // Carrier detect; a device without modem lines reports carrier present.
  virtual bool Carrier() = 0;
  // Raises or drops DTR (a line without modem lines ignores it).
  virtual void SetDtr(bool on) = 0;
  // Holds a break condition for ms milliseconds of `clock`.
  virtual void Break(uint32_t ms, Clock& clock) = 0;
  // The modem lines as the device reports them (none known on a line
  // without them), and RTS raised or dropped (ignored there).
  virtual ModemLines GetModemLines() { return {}; }
  virtual void SetRts(bool on) { (void)on; }

  virtual LineSettings GetLine() = 0;
  virtual void SetLine(const LineSettings& line) = 0;
  // Ports without handshakes (pipes, simulators) keep the defaults.
  virtual FlowControl GetFlow() { return {}; }
  virtual void SetFlow(const FlowControl&) {}
  // Whether the driver drops break conditions instead of passing them on
  // (termios IGNBRK); a binary transfer sets it so the tty driver can take
  // its fast receive path. Ports without a driver keep false.
  virtual bool GetIgnoreBreak() { return false; }
  virtual void SetIgnoreBreak(bool) {}
  // Binary line mode of the packet protocols: on keeps the line settings
  // and switches to 8-N-1 at the same rate; off puts them
  // back. Switching on twice keeps the first saved settings.
  virtual void SetBinaryMode(bool on);

  // One byte, or -1 on time-out, -2 when the device is gone.
  int ReadByte(int timeout_cs) {
    uint8_t b;
    int r = Read(&b, 1, timeout_cs);
    return r == 1 ? b : (r == 0 ? -1 : -2);
  }
  int WriteByte(uint8_t b) { return Write(&b, 1); }

 private:
  bool binary_ = false;
  LineSettings saved_line_;
};
