// A byte port for the ZMODEM fuzz targets: hands out the fuzzer's bytes in
// pieces whose sizes come from the input itself, swallows writes, and
// answers every read after the end at once with a time-out, so a reader
// waiting for more can never stall the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/serial_port.h"
#include "core/clock.h"

class FuzzSerialPort : public SerialPort {
 public:
  FuzzSerialPort(const uint8_t* data, size_t size, uint8_t piece_seed)
      : data_(data), size_(size), piece_(piece_seed | 1) {}
  int Read(uint8_t* buf, int n, int) override {
    if (pos_ >= size_ || n <= 0) return 0;
    // Pieces of 1 to 64 bytes, varying with the seed, so boundaries fall
    // everywhere.
    piece_ = static_cast<uint8_t>(piece_ * 37 + 11);
    size_t take = 1 + piece_ % 64;
    if (take > static_cast<size_t>(n)) take = static_cast<size_t>(n);
    if (take > size_ - pos_) take = size_ - pos_;
    std::memcpy(buf, data_ + pos_, take);
    pos_ += take;
    return static_cast<int>(take);
  }
  int Write(const uint8_t*, int n) override {
    spoken_ = true;
    return n;
  }
  void FlushInput() override {}
  void FlushOutput() override {}
  // The sender's bytes count as arrived only once we have said something,
  // so a receiver's start-up drain leaves them in place.
  int RxCount() override { return spoken_ ? static_cast<int>(size_ - pos_) : 0; }
  bool Carrier() override { return true; }
  int TxCount() override { return 0; }
  void SetDtr(bool) override {}
  void Break(uint32_t ms, Clock& clock) override { clock.SleepMs(ms); }
  LineSettings GetLine() override { return LineSettings{}; }
  void SetLine(const LineSettings&) override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint8_t piece_;
  bool spoken_ = false;
};

// Time that moves only when slept on.
class FuzzClock : public Clock {
 public:
  uint64_t NowMs() override { return now_; }
  void SleepMs(uint32_t ms) override { now_ += ms; }
  int64_t WallSeconds() override { return static_cast<int64_t>(now_ / 1000); }

 private:
  uint64_t now_ = 0;
};
