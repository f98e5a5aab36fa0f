#include "core/script_wait.h"

#include "core/result_line.h"

char wait_pattern[255];
std::atomic<uint16_t> wait_armed{0};

Event& wait_event() {
  static Event event;
  return event;
}

std::atomic<uint16_t> awaiting_result{0};
char result_line[kResultLineSize];

std::atomic<uint16_t> script_dial_active{0};

