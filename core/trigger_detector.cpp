#include "core/trigger_detector.h"

#include <cstring>

namespace {

constexpr uint8_t kEnq = 5;
constexpr uint8_t kDle = 16;
constexpr uint8_t kCr = 13;

bool Contains(const uint8_t* window, int size, const void* needle, size_t length) {
  return memmem(window, static_cast<size_t>(size), needle, length) != nullptr;
}

}  // namespace

TriggerFindings TriggerDetector::ScanWindow(const uint8_t* window, int window_size,
                                            const TriggerSwitches& on) const {
  TriggerFindings found;
  // ZMODEM: the window, not the chunk, so "rz" CR split over reads is found.
  static const uint8_t kRz[] = {'r', 'z', kCr};
  if (on.zmodem && Contains(window, window_size, kRz, sizeof kRz)) {
    found.trigger = Trigger::Zmodem;
    return found;
  }
  if (on.wait_armed && Contains(window, window_size, on.wait_pattern.data(), on.wait_pattern.size()))
    found.wait_matched = true;
  return found;
}

TriggerFindings TriggerDetector::ScanChunk(uint8_t* chunk, int& n, const TriggerSwitches& on,
                                           const ReadOne& read_one) {
  TriggerFindings found;
  chunk[n] = 0;
  if (!on.cisb) return found;
  // Searched as a C string: a NUL in the chunk ends the search.
  const char* text = reinterpret_cast<const char*>(chunk);
  if (strchr(text, kEnq)) {
    found.binary_on = !enquiry_;
    found.trigger = Trigger::CisbEnquiry;
    enquiry_ = true;
    return found;
  }
  if (const char* dle = strchr(text, kDle)) {
    int at = static_cast<int>(dle - text);
    if (at == n - 1) {
      // The request may be split across reads: take the next byte now.
      int next = read_one();
      if (next >= 0) {
        chunk[n++] = static_cast<uint8_t>(next);
        chunk[n] = 0;
      }
    }
    if (at + 1 < n && chunk[at + 1] == 'B') {
      found.binary_on = !enquiry_;
      found.trigger = Trigger::CisbStart;
      found.text_at = at + 2;
    }
  } else if (enquiry_) {
    found.binary_off = true;
    enquiry_ = false;
  }
  return found;
}
