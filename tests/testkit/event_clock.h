// A manual clock whose sleeps are written into a list of events, so a test
// sees them in order with what else happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"

namespace testkit {

class EventClock : public ManualClock {
 public:
  explicit EventClock(std::vector<std::string>& events) : events_(events) {}
  void SleepMs(uint32_t ms) override {
    events_.push_back("sleep " + std::to_string(ms));
    ManualClock::SleepMs(ms);
  }

 private:
  std::vector<std::string>& events_;
};

}  // namespace testkit
