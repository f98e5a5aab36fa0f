// The REXX script host: runs a REXX command file in a child process of its
// own that drives the serial line through the inherited port descriptor and
// talks to the program through three pipes (screen output, requests,
// replies), and stops it on request.
//
// The child is /usr/bin/regina for names ending in "cmd" (any case) and the
// file itself otherwise, with the argument vector: the script's path, then
// one argument string "port device screen request reply event". Only those
// four descriptors are inherited; REGINA_ADDON_DIR names the folder of
// libRxTvx32.so and TALVEX_READ_TIMEOUT_MS the port's read time-out.
#pragma once

#include <atomic>
#include <functional>
#include <string>

class RexxHostServices;
class ReaderPause;

struct RexxRunOptions {
  // The interpreter for "cmd" scripts.
  std::string interpreter = "/usr/bin/regina";
  // The folder holding libRxTvx32.so; empty: found from the program's own
  // path (RexxLibraryDir).
  std::string library_dir;
  // The line: the descriptor passed to the script (-1: the program's port
  // handle) and its device name (empty: setup.device).
  int port_fd = -1;
  std::string device;
  // The port's read time-out the library starts with (-1: the program
  // port's block).
  int read_timeout_ms = -1;
  // The receive thread's pause, let go while a request dials or changes a
  // setting (null: receive_pause()).
  ReaderPause* pause = nullptr;
  // Run through the interpreter whatever the name's extension (the
  // internal `shell` command); otherwise only "cmd" names are.
  bool through_interpreter = false;
};

// What a run reports.
enum RexxRunResult : int {
  kRexxRan = 0,
  kRexxNoPipe = 1,      // a pipe could not be created
  kRexxNoStart = 2,     // the process could not be started
  kRexxBusy = 3,        // another REXX script runs
};

// Runs the script and waits for its process to end; the output reader and
// the request handler serve the pipes meanwhile. The line's termios and
// file-status flags are put back afterwards. A script that cannot start
// (no file, no interpreter, no library, not executable) is reported once
// with ReportScriptFailure; how the script ended is noted for the exit
// status (NoteScriptOutcome).
RexxRunResult RunRexxScript(const std::string& path, RexxHostServices& services,
                            const RexxRunOptions& options = {});

// Starts the REXX launch thread for a script: the path is joined to
// setup.script_directory unless it begins with "/". The thread suspends the
// receive thread, reports WM_SCRIPT_STARTED, runs the script with the
// installed services, resumes the receive thread and reports
// WM_SCRIPT_ENDED. False when a REXX script runs already or no services
// are installed.
bool LaunchRexxScript(const std::string& path);
// Waits for the launch thread to end (tests and shutdown).
void JoinRexxLaunchThread();

// Ends the running script's process group: SIGTERM, then SIGKILL half a
// second later if it is still there, and cancels a transfer it asked for.
// Nothing happens when no script runs.
void StopRexxScript();
// 1 from a successful start until the script's process has ended.
bool RexxScriptRunning();

// What a script writes to its standard output and error (REXX `say`,
// Regina's error messages) goes to this hook as it arrives (on a thread of
// the host's), and to the program's standard error. Null: only there.
void SetRexxOutputHook(std::function<void(const std::string& text)> hook);

// The services the launch thread uses (not owned; null to remove).
void SetRexxHostServices(RexxHostServices* services);
// Called on the launch thread with true just before WM_SCRIPT_STARTED and
// false just before WM_SCRIPT_ENDED (script depth, port owner).
void SetRexxRunHook(std::function<void(bool running)> hook);

// The folder of libRxTvx32.so seen from the program at `exe_path`: its
// build tree's rexxlib/ or an installed lib/talvex32/; empty when none is
// found.
std::string RexxLibraryDir(const std::string& exe_path = "/proc/self/exe");

// The name of the event passed as the seventh argument: "\SEM32\TALVEX\PMn.SEM".
std::string RexxEventName(unsigned n);
