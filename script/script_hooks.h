// What scripts reach through other program parts, installed by the program
// when those parts exist: the REXX host and the dialer. Until a hook is
// installed, launching a REXX script or dialing from a script says plainly
// that it is not available.
#pragma once

#include <functional>
#include <string>

// How a REXX script is run: launched (the host's own thread runs it and the
// call returns at once) or run to its end (the interpreter's `shell`).
enum class RexxRun { kLaunch, kRunAndWait };
// Given the script's path (absolute, or as the user wrote it for `shell`);
// false when it could not be started.
using RexxLauncher = std::function<bool(const std::string& path, RexxRun mode)>;
void SetRexxLauncher(RexxLauncher launcher);
bool RexxLauncherInstalled();
// Runs the installed launcher; false when none is installed.
bool RunRexxScript(const std::string& path, RexxRun mode);
inline constexpr const char* kRexxUnavailableText = "REXX scripts are not available.";
// Stops a running REXX session (Abort, Cancel Script, a new internal
// script); installed by the REXX host, nothing happens without it.
void SetRexxSessionStopper(std::function<void()> stop);
void StopRexxSession();

// Dials a dialing-directory entry named (without regard to case) by
// `entry_name` and returns when the dialer is done.
enum class ScriptDialResult { kConnected, kNotConnected, kNoEntry };
using ScriptDialer = std::function<ScriptDialResult(const std::string& entry_name)>;
void SetScriptDialer(ScriptDialer dialer);
bool ScriptDialerInstalled();
// Runs the installed dialer; kNoEntry when none is installed.
ScriptDialResult RunScriptDialer(const std::string& entry_name);
inline constexpr const char* kDialUnavailableText = "Dialing from scripts is not available.";
