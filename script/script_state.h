// The script state the interpreter thread, the user interface and the REXX
// host share: the script's name, the nesting depth, the abort and skip
// flags, the line being executed, and who owns the port. The wait for
// received text (wait_pattern, wait_armed, wait_event) is the receive
// thread's, in core/script_wait.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// Scripts in progress: each interpreter run counts one (so `call` nesting
// counts more), and so does a running REXX script. 0: no script runs.
extern std::atomic<uint16_t> script_depth;
// Set by Abort and Cancel Script: the interpreter stops after the command
// in progress.
extern std::atomic<bool> script_abort;
// True while `sleep` pauses; Skip clears it.
extern std::atomic<bool> sleep_running;
// 0 while the program owns the port; 2 while a REXX script started by
// `shell` uses it.
extern std::atomic<uint16_t> port_owner;
constexpr uint16_t kPortOwnerProgram = 0;
constexpr uint16_t kPortOwnerRexx = 2;

// The file name of the script being launched or run, held whole (a Linux
// path of any length).
std::string ScriptName();
void SetScriptName(std::string_view name);

// The line being executed, as the Script dialog shows it (at most 254
// characters; a longer line is cut).
constexpr std::size_t kCurrentCommandMax = 254;
std::string CurrentCommand();
void SetCurrentCommand(std::string_view text);

// Where a script name is found: a name beginning with "/" stands as it is,
// any other is taken in `directory` ("/" put between when it lacks one).
std::string JoinScriptPath(std::string_view directory, std::string_view name);

// Whether a launcher hands the name to the REXX host: its last three
// characters are "cmd" or "exe", compared without regard to case.
bool IsRexxScriptName(std::string_view name);

// Ends a wait for text: clears wait_armed and posts wait_event.
void EndScriptWait();
// Abort and Cancel Script: sets script_abort and ends a wait for text.
void AbortScript();
// Skip: ends a `sleep` after its current step and a wait for text at once
// (the received text seen so far is forgotten).
void SkipScriptStep();

// How the scripts of this run went, for the program's exit status when it
// runs a script unattended (named on the command line). The first failure
// noted stays; 0 while none was.
enum ScriptOutcome : int {
  kScriptRanToEnd = 0,
  kScriptAborted = 1,         // Abort, Cancel Script, a stopped REXX script
  kScriptNotOpened = 3,       // the script file could not be opened or started
  kScriptTransferFailed = 4,  // a transfer the script asked for failed
  kScriptFailed = 5,          // a REXX script ended with an error or a non-zero code
};
void NoteScriptOutcome(ScriptOutcome outcome);
int ScriptOutcomeStatus();
void ClearScriptOutcome();

// A failure the user must learn of (a script that cannot start): shown in a
// message box and written to the program's standard error, where an
// unattended run keeps it.
void ReportScriptFailure(const std::string& text);
