// Line mode of the receive thread: while the dialer sets awaiting_result,
// received bytes are collected in result_line up to each carriage return
// and handed to the Dialing dialog (WM_MODEM_LINE, mp1 = length) instead of
// reaching the terminal. A line starts with the line feed that followed
// the previous carriage return.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kResultLineSize = 86;

// Set by the dialer; read by the receive thread.
extern std::atomic<uint16_t> awaiting_result;
// The line being collected, NUL-terminated. Bytes beyond 85 before the
// carriage return are dropped, so a long line arrives cut.
extern char result_line[kResultLineSize];
