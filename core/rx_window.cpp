/*
 * Defines the receive window and its lock.
 */
#include "core/rx_window.h"

#include <cstring>

uint8_t rx_window[kRxWindowSize];
uint16_t rx_chunks = 0;

std::mutex& rx_window_mutex() {
  static std::mutex mutex;
  return mutex;
}

void ClearRxWindow() {
  // Callers must not already hold this non-recursive mutex.
  std::lock_guard<std::mutex> lock(rx_window_mutex());
  std::memset(rx_window, 0, sizeof rx_window);
}
