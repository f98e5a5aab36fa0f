// An in-memory full-duplex line for engine tests: two SerialPort ends joined
// by queues, with optional faults on what each end writes (dropped,
// corrupted and inserted bytes, or a cut line) and time-outs that run
// faster than real time by a fixed factor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>

#include "core/serial_port.h"
#include "core/clock.h"

namespace zmtest {

struct Faults {
  double drop = 0;     // chance per byte of losing it
  double corrupt = 0;  // chance per byte of one flipped bit
  double insert = 0;   // chance per byte of a random byte before it
  uint32_t seed = 1;
};

class ByteQueue {
 public:
  void Push(const uint8_t* data, int n);
  // Waits up to `wait` for the first byte; returns the count (0: none).
  int Pop(uint8_t* buf, int n, std::chrono::milliseconds wait);
  int Size();
  void Clear();
  uint64_t pushed() const { return pushed_; }

 private:
  static constexpr size_t kCapacity = 16384;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<uint8_t> bytes_;
  uint64_t pushed_ = 0;
};

class PipeEnd : public SerialPort {
 public:
  PipeEnd(ByteQueue& in, ByteQueue& out, int time_divisor) : in_(in), out_(out), divisor_(time_divisor) {}
  void SetFaults(const Faults& f);
  // After this many more bytes written, everything further is lost.
  void CutAfter(uint64_t bytes) { cut_after_ = bytes; }

  int Read(uint8_t* buf, int n, int timeout_cs) override;
  int Write(const uint8_t* buf, int n) override;
  void FlushInput() override { in_.Clear(); }
  void FlushOutput() override {}
  int RxCount() override { return in_.Size(); }
  bool Carrier() override { return true; }
  int TxCount() override { return 0; }
  void SetDtr(bool) override {}
  // A break is held for its time and counted; no byte shows it.
  void Break(uint32_t ms, Clock& clock) override {
    ++breaks_;
    clock.SleepMs(ms);
  }
  int breaks() const { return breaks_; }
  LineSettings GetLine() override { return line_; }
  void SetLine(const LineSettings& line) override { line_ = line; }

 private:
  ByteQueue& in_;
  ByteQueue& out_;
  int divisor_;
  Faults faults_;
  bool faulty_ = false;
  std::mt19937 rng_{1};
  uint64_t cut_after_ = UINT64_MAX;
  uint64_t written_ = 0;
  int breaks_ = 0;
  LineSettings line_{115200, 'N', 8, 1};
};

// Two ends joined back to back.
struct Pipe {
  explicit Pipe(int time_divisor = 20) : a(ab_in, ab_out, time_divisor), b(ab_out, ab_in, time_divisor) {}
  ByteQueue ab_in;   // what a reads (b writes)
  ByteQueue ab_out;  // what b reads (a writes)
  PipeEnd a;
  PipeEnd b;
};

// Real time divided by a factor for sleeps; wall time as it is.
class FastClock : public Clock {
 public:
  explicit FastClock(int divisor) : divisor_(divisor) {}
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  int64_t WallSeconds() override;

 private:
  int divisor_;
};

}  // namespace zmtest
