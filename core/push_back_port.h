// PushBackPort: a SerialPort over another one, with room for bytes that a
// reader took from the line but that belong to someone else. A protocol
// that ends in the middle of what the host sent next hands the rest back
// with PushBack; the next reads (the receive thread's) return it first, so
// the terminal and its triggers see the host's bytes in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/serial_port.h"

// The held bytes themselves, for any port that hands back (PushBackPort, the
// program's port).
class PushBackBuffer {
 public:
  // The bytes go in front of anything still held: data read after earlier
  // pushed-back bytes is never handed back before them.
  void PushBack(const uint8_t* data, int n);
  int Held() const { return static_cast<int>(held_.load(std::memory_order_acquire)); }
  // Up to n held bytes into buf; 0 when none are held (one atomic load).
  int Take(uint8_t* buf, int n) {
    return held_.load(std::memory_order_acquire) == 0 ? 0 : TakeSlow(buf, n);
  }
  void Clear();

 private:
  int TakeSlow(uint8_t* buf, int n);

  std::atomic<size_t> held_{0};
  std::mutex mutex_;
  std::vector<uint8_t> bytes_;  // oldest first
};

class PushBackPort : public SerialPort {
 public:
  explicit PushBackPort(SerialPort& line) : line_(line) {}

  void PushBack(const uint8_t* data, int n) override { held_.PushBack(data, n); }
  int Held() const { return held_.Held(); }

  int Read(uint8_t* buf, int n, int timeout_cs) override {
    int got = held_.Take(buf, n);
    return got > 0 ? got : line_.Read(buf, n, timeout_cs);
  }
  int ReadWakeable(uint8_t* buf, int n, int wake_fd) override {
    int got = held_.Take(buf, n);
    return got > 0 ? got : line_.ReadWakeable(buf, n, wake_fd);
  }
  int Write(const uint8_t* buf, int n) override { return line_.Write(buf, n); }
  // Held bytes are received input: a flush drops them too.
  void FlushInput() override {
    held_.Clear();
    line_.FlushInput();
  }
  void FlushOutput() override { line_.FlushOutput(); }
  int RxCount() override { return Held() + line_.RxCount(); }
  int TxCount() override { return line_.TxCount(); }
  bool Carrier() override { return line_.Carrier(); }
  void SetDtr(bool on) override { line_.SetDtr(on); }
  void Break(uint32_t ms, Clock& clock) override { line_.Break(ms, clock); }
  ModemLines GetModemLines() override { return line_.GetModemLines(); }
  void SetRts(bool on) override { line_.SetRts(on); }
  LineSettings GetLine() override { return line_.GetLine(); }
  void SetLine(const LineSettings& line) override { line_.SetLine(line); }
  FlowControl GetFlow() override { return line_.GetFlow(); }
  void SetFlow(const FlowControl& flow) override { line_.SetFlow(flow); }
  bool GetIgnoreBreak() override { return line_.GetIgnoreBreak(); }
  void SetIgnoreBreak(bool on) override { line_.SetIgnoreBreak(on); }
  void SetBinaryMode(bool on) override { line_.SetBinaryMode(on); }

 private:
  SerialPort& line_;
  PushBackBuffer held_;
};
