// A script waiting for text: the interpreter copies the text into
// wait_pattern, resets wait_event, sets wait_armed and waits on wait_event;
// the receive thread posts it when the pattern shows up among the last
// bytes received. Other threads end a wait by clearing wait_armed and
// posting wait_event.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/event.h"

// The text waited for, escapes already converted; NUL-terminated.
extern char wait_pattern[255];
// 1 while a wait is armed; the receive thread matches only then.
extern std::atomic<uint16_t> wait_armed;
// Ends a script's wait for text. Reset initially.
Event& wait_event();

// 1 while a script's `dial` (or a REXX dial request) waits for the dialer.
extern std::atomic<uint16_t> script_dial_active;
