#include "script/interpreter.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/commands.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/reader_pause.h"
#include "core/script_wait.h"
#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "script/apply_option.h"
#include "script/script_hooks.h"
#include "script/script_line.h"
#include "script/script_state.h"

namespace {

constexpr uint32_t kSleepStepMs = 200;

void ShowCommand(std::string_view text) {
  SetCurrentCommand(text);
  Post(Target::ScriptDialog, WM_SCRIPT_COMMAND, CurrentCommand().size());
}

void ShowTitle() { Post(Target::ScriptDialog, WM_SCRIPT_TITLE, ScriptName().size()); }

// The line as the dialog shows it: without its line end.
std::string_view DisplayedLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void WaitFor(const std::string& pattern) {
  // Text that arrived since the last wait's match (a prompt answering the
  // last `puts`) ends the wait at once.
  if (ArmScriptWait(pattern)) return;
  wait_event().Wait();
}

void Sleep(const std::string& argument, Clock& clock) {
  sleep_running = true;
  long elapsed = 0;
  do {
    clock.SleepMs(kSleepStepMs);
    elapsed += kSleepStepMs;
  } while (elapsed < ScriptNumber(argument) && sleep_running);
  sleep_running = false;
}

// The window's own thread may be waiting for this one (the end of the
// program stops the script): a request to it is given up then.
bool ScriptStopping() { return script_abort.load() != 0; }

// Opened here, so what arrives from now on is captured; the window shows
// it before the script goes on.
void CaptureOn(const std::string& name) {
  if (capturing) return;
  if (CaptureOpen(JoinScriptPath(FieldText(setup.capture_directory), name), false))
    PostAndWait(Target::MainWindow, WM_SCRIPT_CAPTURE, 0, 0, ScriptStopping);
}

// Closed by the window, after the text it was given before; the next
// `capture_on` finds no capture open.
void CaptureOff() { PostAndWait(Target::MainWindow, WM_COMMAND, IDM_CANCEL_CAPTURE, 0, ScriptStopping); }

void Shell(const std::string& path, std::string_view line) {
  if (!RexxLauncherInstalled()) {
    ShowCommand(std::string(line) + "  (" + kRexxUnavailableText + ")");
    return;
  }
  receive_pause().Suspend();
  port_owner = kPortOwnerRexx;
  RunRexxScript(path, RexxRun::kRunAndWait);
  port_owner = kPortOwnerProgram;
  receive_pause().Resume();
}

void Dial(const std::string& name, std::string_view line) {
  if (!ScriptDialerInstalled()) {
    ShowCommand(std::string(line) + "  (" + kDialUnavailableText + ")");
    return;
  }
  script_dial_active = 1;
  // Whatever the dialing does to the line's control block is undone.
  bool have_port = ProgramPort().fd() >= 0;
  DcbInfo kept{};
  if (have_port) kept = ProgramPort().GetDcb();
  RunScriptDialer(name);
  if (have_port && ProgramPort().fd() >= 0) ProgramPort().SetDcb(kept);
  script_dial_active = 0;
}

// The nesting of runs on this thread (RunScript re-enters for `call`).
thread_local int run_nesting = 0;

void Execute(const ScriptLine& parsed, std::string_view line, Clock& clock) {
  switch (parsed.command) {
    case ScriptCommand::kWaitFor: WaitFor(parsed.argument); break;
    case ScriptCommand::kPuts: ProgramPort().SendString(parsed.argument, clock); break;
    case ScriptCommand::kSleep: Sleep(parsed.argument, clock); break;
    case ScriptCommand::kCall:
      if (run_nesting >= kMaxScriptNesting) {
        ShowCommand(kNestingTooDeepText);
        PostMessageBox({kNestingTooDeepText, "Script Error", MbButtons::Ok, MbIcon::Error, 0});
        script_abort = true;
        break;
      }
      SetScriptName(parsed.argument);
      RunScript(clock);
      ShowTitle();
      break;
    case ScriptCommand::kCaptureOn: CaptureOn(parsed.argument); break;
    case ScriptCommand::kCaptureOff: CaptureOff(); break;
    case ScriptCommand::kIf:
    case ScriptCommand::kSendZmodem: ShowCommand(std::string(line) + kNotSupportedSuffix); break;
    case ScriptCommand::kShell: Shell(parsed.argument, line); break;
    case ScriptCommand::kExit: Post(Target::MainWindow, WM_QUIT); break;
    case ScriptCommand::kChangeOption: ApplyOption(parsed.argument); break;
    case ScriptCommand::kDial: Dial(parsed.argument, line); break;
    case ScriptCommand::kComment: break;
  }
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};

}  // namespace

void RunScript(Clock& clock) {
  ++run_nesting;
  ++script_depth;
  Post(Target::MainWindow, WM_SCRIPT_STARTED);
  std::string path = JoinScriptPath(FieldText(setup.script_directory), ScriptName());
  SetCurrentCommand("");
  script_dial_active = 0;

  std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "r"));
  if (!file) {
    std::fprintf(stderr, "talvex32: %s %s: %s\n", kCannotOpenScriptText, path.c_str(), std::strerror(errno));
    NoteScriptOutcome(kScriptNotOpened);
    clock.SleepMs(1000);
    ShowCommand(kCannotOpenScriptText);
    clock.SleepMs(1000);
  } else {
    ShowTitle();
    char buffer[kScriptLineMax + 1];
    while (std::fgets(buffer, sizeof buffer, file.get())) {
      std::string_view line(buffer, std::strlen(buffer));
      ShowCommand(DisplayedLine(line));
      ScriptLine parsed = ParseScriptLine(line);
      if (parsed.Runs()) Execute(parsed, DisplayedLine(line), clock);
      if (script_abort) break;
    }
  }
  file.reset();

  SetCurrentCommand("");
  --run_nesting;
  if (--script_depth == 0) {
    Post(Target::MainWindow, WM_SCRIPT_ENDED);
    Post(Target::ScriptDialog, WM_COMMAND, DID_OK);
  }
}

namespace {

std::mutex& ThreadMutex() {
  static std::mutex mutex;
  return mutex;
}
std::thread& ScriptThread() {
  static std::thread thread;
  return thread;
}
std::atomic<bool> thread_running{false};

}  // namespace

bool StartScriptThread(Clock& clock) {
  std::lock_guard<std::mutex> lock(ThreadMutex());
  if (thread_running) return false;
  if (ScriptThread().joinable()) ScriptThread().join();
  thread_running = true;
  ScriptThread() = std::thread([&clock] {
    RunScript(clock);
    thread_running = false;
  });
  return true;
}

bool ScriptThreadRunning() { return thread_running; }

bool JoinScriptThread() {
  std::lock_guard<std::mutex> lock(ThreadMutex());
  if (thread_running) return false;
  if (ScriptThread().joinable()) ScriptThread().join();
  return true;
}

void StopScriptThread() {
  std::lock_guard<std::mutex> lock(ThreadMutex());
  if (!ScriptThread().joinable()) return;
  // Posted until the thread notices: a wait armed after one post is ended
  // by the next.
  while (thread_running) {
    AbortScript();
    sleep_running = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ScriptThread().join();
}
