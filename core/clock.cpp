/*
 * Implements Clock on the standard library: steady_clock for intervals, which wall-clock changes
 * do not move, and system_clock for dates.
 */
#include "core/clock.h"

#include <chrono>
#include <thread>

namespace {
class RealClock : public Clock {
 public:
  uint64_t NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  int64_t WallSeconds() override {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  }
};
}  // namespace

Clock& SystemClock() {
  // Built on the first call and shared by later callers.
  static RealClock clock;
  return clock;
}
