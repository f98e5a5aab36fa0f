// BytePort: the byte stream that protocol engines and the receive loop run
// over. One engine serves the real tty, a pty in tests, an in-memory faulty
// pipe and the line simulator.
#pragma once

#include <cstdint>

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

class BytePort {
 public:
  virtual ~BytePort() = default;

  // Waits at most timeout_cs hundredths of a second for the first byte, then
  // returns what is there, up to n bytes: the count, 0 on time-out, or -1
  // when the device is gone (hang-up, error) or the port is closed.
  virtual int Read(uint8_t* buf, int n, int timeout_cs) = 0;
  // Writes all n bytes (blocking as flow control asks); returns the count
  // written or -1.
  virtual int Write(const uint8_t* buf, int n) = 0;
  virtual void FlushInput() = 0;
  virtual void FlushOutput() = 0;
  // Bytes received and not yet read.
  virtual int RxCount() = 0;
  // Carrier detect; a device without modem lines reports carrier present.
  virtual bool Carrier() = 0;
  virtual LineSettings GetLine() = 0;
  virtual void SetLine(const LineSettings& line) = 0;
  // Ports without handshakes (pipes, simulators) keep the defaults.
  virtual FlowControl GetFlow() { return {}; }
  virtual void SetFlow(const FlowControl&) {}

  // One byte, or -1 on time-out, -2 when the device is gone.
  int ReadByte(int timeout_cs) {
    uint8_t b;
    int r = Read(&b, 1, timeout_cs);
    return r == 1 ? b : (r == 0 ? -1 : -2);
  }
  int WriteByte(uint8_t b) { return Write(&b, 1); }
};
