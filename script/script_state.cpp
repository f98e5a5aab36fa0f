/*
 * Keeps the state that running scripts share with other threads: flags and counters as atomics,
 * and two strings behind one mutex, handed out by copy. Abort and skip change their flags before
 * posting the wait event, so a script that wakes finds the new state. A separate atomic holds the
 * first failure for the exit status.
 */
#include "script/script_state.h"

#include <cstdio>
#include <mutex>

#include "core/messages.h"
#include "core/rx_window.h"
#include "core/script_wait.h"

std::atomic<uint16_t> script_depth{0};
std::atomic<bool> script_abort{false};
std::atomic<bool> sleep_running{false};
std::atomic<uint16_t> port_owner{kPortOwnerProgram};

namespace {

std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& NameStore() {
  static std::string name;
  return name;
}
std::string& CommandStore() {
  static std::string command;
  return command;
}

}  // namespace

std::string ScriptName() {
  std::lock_guard<std::mutex> lock(StateMutex());
  return NameStore();
}

void SetScriptName(std::string_view name) {
  std::lock_guard<std::mutex> lock(StateMutex());
  NameStore().assign(name);
}

std::string CurrentCommand() {
  std::lock_guard<std::mutex> lock(StateMutex());
  return CommandStore();
}

void SetCurrentCommand(std::string_view text) {
  std::lock_guard<std::mutex> lock(StateMutex());
  // substr takes what there is when the text is shorter than the limit.
  CommandStore().assign(text.substr(0, kCurrentCommandMax));
}

std::string JoinScriptPath(std::string_view directory, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

bool IsRexxScriptName(std::string_view name) {
  // For a shorter name, size() - 3 below would wrap around. No dot is required: "mycmd" matches
  // too.
  if (name.size() < 3) return false;
  std::string tail;
  for (char c : name.substr(name.size() - 3)) tail += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == "cmd" || tail == "exe";
}

void EndScriptWait() {
  wait_armed = 0;
  wait_event().Post();
}

void AbortScript() {
  script_abort = true;
  EndScriptWait();
}

void SkipScriptStep() {
  sleep_running = false;
  // The exchange lets one caller alone find the wait armed; when no wait is armed, the event and
  // the received text are left untouched.
  if (wait_armed.exchange(0) == 1) {
    wait_event().Post();
    ClearRxWindow();
  }
}

namespace {
std::atomic<int> outcome{kScriptRanToEnd};
}

void NoteScriptOutcome(ScriptOutcome noted) {
  int none = kScriptRanToEnd;
  // Stores only while the outcome is still 0: after a 4, a later 5 is dropped.
  if (noted != kScriptRanToEnd) outcome.compare_exchange_strong(none, noted);
}

int ScriptOutcomeStatus() { return outcome.load(); }

void ClearScriptOutcome() { outcome = kScriptRanToEnd; }

void ReportScriptFailure(const std::string& text) {
  std::fprintf(stderr, "talvex32: %s\n", text.c_str());
  PostMessageBox({text, "Talvex32 - Script", MbButtons::Ok, MbIcon::Error, 0});
}
