// The receive window: the last bytes the receive thread took, which the
// thread's triggers and a script's wait for text are matched against, and
// the count of chunks that passed it. The receive thread (core/receive_loop)
// slides it; script waits (core/script_wait), the script generator and the
// scripts' skip read or clear it, all under its lock.
#pragma once

#include <cstdint>
#include <mutex>

// The last 74 bytes received, oldest first; byte 74 stays 0.
constexpr int kRxWindowSize = 75;
extern uint8_t rx_window[kRxWindowSize];
// Chunks that took the normal path (the script generator reads and zeroes it).
extern uint16_t rx_chunks;
// Held while rx_window slides and rx_chunks counts; other threads take it
// to read or clear them consistently.
std::mutex& rx_window_mutex();
// Zeroes rx_window (under the mutex).
void ClearRxWindow();
