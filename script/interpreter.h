// The internal script interpreter: runs the script named by ScriptName()
// line by line on a thread of its own. It never touches a window: it posts
// WM_SCRIPT_STARTED / WM_SCRIPT_ENDED / WM_SCRIPT_CAPTURE, WM_COMMAND
// (Cancel Capture) and WM_QUIT to the main window, WM_SCRIPT_TITLE,
// WM_SCRIPT_COMMAND and WM_COMMAND DID_OK (the script ended) to the Script
// dialog, and waits for received text on wait_event.
#pragma once

#include "core/clock.h"

// `call` nests at most this deep; the script stops with a message beyond it.
constexpr int kMaxScriptNesting = 32;

inline constexpr const char* kCannotOpenScriptText = "Cannot open script!";
inline constexpr const char* kNestingTooDeepText = "Script stopped: calls nested more than 32 deep";
inline constexpr const char* kNotSupportedSuffix = "  (not supported)";

// One run of the interpreter on the calling thread (the thread's body;
// `call` runs it again nested). Pauses go through `clock`.
void RunScript(Clock& clock = SystemClock());

// Starts the interpreter thread on ScriptName(). False when one runs
// already (one internal script at a time).
bool StartScriptThread(Clock& clock = SystemClock());
// True from StartScriptThread until the thread's run has ended.
bool ScriptThreadRunning();
// Waits for a finished thread to be collected; false if it still runs.
bool JoinScriptThread();
// The end of the program: aborts the script, ends a pause, a wait for text
// or a dial wait, and waits for the thread. A `shell` in progress ends when
// its REXX session does.
void StopScriptThread();
