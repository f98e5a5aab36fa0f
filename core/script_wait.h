// A script waiting for text. The interpreter arms a wait with
// ArmScriptWait and waits on wait_event; the receive thread matches the
// pattern against its window of the last bytes received
// (MatchScriptWait) and ends the wait once the chunk that held the match
// has been handed to the terminal view (ScriptWaitChunk). Other threads end
// a wait by clearing wait_armed and posting wait_event.
//
// Text a wait matched is consumed: the window is cleared up to the end of
// the match, under the window's lock, so the next wait matches only text
// that arrived after it. Text that arrived after the match and before the
// next wait was armed (a prompt answering a `puts`) still counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/event.h"

// The text waited for, escapes already converted; NUL-terminated. Written
// only while no wait is armed, under the receive window's lock.
extern char wait_pattern[255];
// 1 while a wait is armed; the receive thread matches only then.
extern std::atomic<uint16_t> wait_armed;
// Ends a script's wait for text. Reset initially.
Event& wait_event();

// Arms a wait for `pattern` (the interpreter's thread). True when the
// pattern is in the window already and the chunk that brought it has
// reached the view: the wait is over and its text consumed. Otherwise
// wait_event ends the wait (also for a match found here in a chunk still
// being handed over).
bool ArmScriptWait(std::string_view pattern);

// The receive thread, after a chunk slid into the window: when a wait is
// armed and its pattern is in the window, consumes the window up to the end
// of the match and disarms (true); the wait ends when the chunk is done, or
// earlier with EndMatchedScriptWait.
bool MatchScriptWait();
// The receive thread: the view has the text up to a match found with
// MatchScriptWait, so that wait ends now.
void EndMatchedScriptWait();

// The receive thread holds one of these while it handles a chunk; when it
// goes, the chunk has been handed to the view (or taken by a trigger) and a
// wait matched in it ends.
class ScriptWaitChunk {
 public:
  ScriptWaitChunk();
  ~ScriptWaitChunk();
  ScriptWaitChunk(const ScriptWaitChunk&) = delete;
  ScriptWaitChunk& operator=(const ScriptWaitChunk&) = delete;
};

// 1 while a script's `dial` (or a REXX dial request) waits for the dialer.
extern std::atomic<uint16_t> script_dial_active;
