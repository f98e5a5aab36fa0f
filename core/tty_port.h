// TtyPort: the serial-port interface over an open terminal descriptor (a
// serial tty or a pty). Line settings map onto termios; a descriptor without
// modem lines reports carrier present and ignores DTR.
#pragma once

#include <termios.h>

#include <atomic>

#include "core/serial_port.h"

class TtyPort : public SerialPort {
 public:
  // Does not take ownership of fd.
  explicit TtyPort(int fd) : fd_(fd) {}
  int fd() const { return fd_.load(std::memory_order_acquire); }
  // A descriptor whose poll should end a read early (for example the
  // receive thread's pause wake-up); -1 for none. A read it ends returns 0.
  void set_wake_fd(int fd) { wake_fd_ = fd; }
  // A write gives up (returning what it wrote, or -1) when the device took
  // nothing and its output queue did not shrink for this many
  // milliseconds; 0 waits for ever (the default).
  void set_write_stall_ms(int ms) { write_stall_ms_ = ms; }
  // The read time-out of ReadWakeable, in hundredths of a second.
  void set_read_timeout_cs(int cs) { read_timeout_cs_ = cs; }
  int read_timeout_cs() const { return read_timeout_cs_; }

  int Read(uint8_t* buf, int n, int timeout_cs) override;
  int ReadWakeable(uint8_t* buf, int n, int wake_fd) override;
  int Write(const uint8_t* buf, int n) override;
  void FlushInput() override;
  void FlushOutput() override;
  int RxCount() override;
  int TxCount() override;
  bool Carrier() override;
  void SetDtr(bool on) override;
  void Break(uint32_t ms, Clock& clock) override;
  ModemLines GetModemLines() override { return ReadModemLines(fd_); }
  void SetRts(bool on) override { SetModemLine(fd_, kLineRts, on); }
  LineSettings GetLine() override;
  void SetLine(const LineSettings& line) override;
  FlowControl GetFlow() override;
  void SetFlow(const FlowControl& flow) override;
  bool GetIgnoreBreak() override;
  void SetIgnoreBreak(bool on) override;

 protected:
  // A port that owns its descriptor switches it here.
  void set_fd(int fd) { fd_.store(fd, std::memory_order_release); }
  // Read on the descriptor alone: the first byte within timeout_cs, ended
  // early (returning 0) by a readable wake_fd.
  int ReadFd(uint8_t* buf, int n, int timeout_cs, int wake_fd);

 private:
  std::atomic<int> fd_;
  std::atomic<int> wake_fd_{-1};
  std::atomic<int> write_stall_ms_{0};
  std::atomic<int> read_timeout_cs_{kDefaultReadTimeoutCs};
};

// The framing and rate of LineSettings in a termios structure, and back.
// (A Linux pty forces 8 bits without parity whatever it is given, so these
// are what tests check for the other framings.)
void ApplyLineSettings(struct termios& t, const LineSettings& line);
LineSettings LineSettingsFrom(const struct termios& t);

// termios speed constant for a bit rate, or 0 when there is none.
unsigned BaudConstant(uint32_t baud);
uint32_t BaudFromConstant(unsigned constant);
