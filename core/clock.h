// Clock: time as the engines see it, injectable so tests can run pauses and
// time-outs without waiting.
#pragma once

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic clock.
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Seconds since the epoch, for dates shown to the user and written to logs.
  virtual int64_t WallSeconds() = 0;
};

// The real clock.
Clock& SystemClock();

// A clock that only moves when slept on or advanced; for tests.
class ManualClock : public Clock {
 public:
  uint64_t NowMs() override { return now_ms_; }
  void SleepMs(uint32_t ms) override { now_ms_ += ms; }
  int64_t WallSeconds() override { return wall_base_ + static_cast<int64_t>(now_ms_ / 1000); }
  void Advance(uint64_t ms) { now_ms_ += ms; }
  void SetWall(int64_t seconds) { wall_base_ = seconds; }

 private:
  uint64_t now_ms_ = 0;
  int64_t wall_base_ = 0;
};
