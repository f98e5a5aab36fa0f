#include "core/script_wait.h"

#include <cstring>
#include <mutex>

#include "core/rx_window.h"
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

namespace {

// Under rx_window_mutex: the receive thread is between taking a chunk and
// handing it over, and a wait matched in it ends when it is done.
bool chunk_in_progress = false;
bool wait_end_due = false;

// Under rx_window_mutex: finds the pattern among the bytes received and
// consumes them up to the end of the match. The window's cleared bytes are
// zeros, which no pattern holds.
bool ConsumeMatch() {
  const size_t length = strnlen(wait_pattern, sizeof wait_pattern);
  if (length == 0) return false;
  std::string_view window(reinterpret_cast<const char*>(rx_window), kRxWindowSize - 1);
  const size_t at = window.find(std::string_view(wait_pattern, length));
  if (at == std::string_view::npos) return false;
  std::memset(rx_window, 0, at + length);
  return true;
}

}  // namespace

bool ArmScriptWait(std::string_view pattern) {
  std::lock_guard<std::mutex> lock(rx_window_mutex());
  wait_armed = 0;
  const size_t length = pattern.size() < sizeof wait_pattern - 1 ? pattern.size() : sizeof wait_pattern - 1;
  std::memcpy(wait_pattern, pattern.data(), length);
  wait_pattern[length] = 0;
  wait_event().Reset();
  if (ConsumeMatch()) {
    if (!chunk_in_progress) return true;
    wait_end_due = true;
    return false;
  }
  wait_armed = 1;
  return false;
}

bool MatchScriptWait() {
  std::lock_guard<std::mutex> lock(rx_window_mutex());
  if (wait_armed.load() == 0 || !ConsumeMatch()) return false;
  if (wait_armed.exchange(0) == 1) wait_end_due = true;
  return wait_end_due;
}

void EndMatchedScriptWait() {
  bool end;
  {
    std::lock_guard<std::mutex> lock(rx_window_mutex());
    end = wait_end_due;
    wait_end_due = false;
  }
  if (end) wait_event().Post();
}

ScriptWaitChunk::ScriptWaitChunk() {
  std::lock_guard<std::mutex> lock(rx_window_mutex());
  chunk_in_progress = true;
}

ScriptWaitChunk::~ScriptWaitChunk() {
  {
    std::lock_guard<std::mutex> lock(rx_window_mutex());
    chunk_in_progress = false;
  }
  EndMatchedScriptWait();
}
