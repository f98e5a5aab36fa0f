/*
 * Holds three process-wide callbacks, a launcher, a stopper and a dialer, behind one mutex.
 * Setters replace a callback under the lock; the functions that run one copy it under the lock and
 * call the copy after releasing it, so a long script or dial blocks no setter and a callback may
 * itself use these functions.
 */
#include "script/script_hooks.h"

#include <mutex>

#include "core/script_wait.h"

namespace {

// A function-local static is built on first use, so hooks can be installed even during another
// file's static initialisation.
std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
RexxLauncher& Launcher() {
  static RexxLauncher launcher;
  return launcher;
}
std::function<void()>& Stopper() {
  static std::function<void()> stop;
  return stop;
}
ScriptDialer& Dialer() {
  static ScriptDialer dialer;
  return dialer;
}

}  // namespace

void SetRexxLauncher(RexxLauncher launcher) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Launcher() = std::move(launcher);
}

bool RexxLauncherInstalled() {
  std::lock_guard<std::mutex> lock(HookMutex());
  return static_cast<bool>(Launcher());
}

bool RunRexxScript(const std::string& path, RexxRun mode) {
  RexxLauncher launcher;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    launcher = Launcher();
  }
  return launcher ? launcher(path, mode) : false;
}

void SetRexxSessionStopper(std::function<void()> stop) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Stopper() = std::move(stop);
}

void StopRexxSession() {
  std::function<void()> stop;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    stop = Stopper();
  }
  if (stop) stop();
}

void SetScriptDialer(ScriptDialer dialer) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Dialer() = std::move(dialer);
}

bool ScriptDialerInstalled() {
  std::lock_guard<std::mutex> lock(HookMutex());
  return static_cast<bool>(Dialer());
}

ScriptDialResult RunScriptDialer(const std::string& entry_name) {
  ScriptDialer dialer;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    dialer = Dialer();
  }
  // Calling an empty std::function would throw, hence the test.
  return dialer ? dialer(entry_name) : ScriptDialResult::kNoEntry;
}

