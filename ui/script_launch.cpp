#include "ui/script_launch.h"

#include "core/commands.h"
#include "core/messages.h"
#include "core/setup_record.h"
#include "script/rexx_host.h"
#include "script/script_hooks.h"
#include "script/script_state.h"
#include "ui/main_window.h"
#include "ui/message_sink.h"
#include "ui/script_dialog.h"

namespace {

// The menu states of each launcher.
void SetLaunchMenuStates(MainWindow& window, ScriptLauncher from) {
  window.EnableItem(IDM_START_SCRIPT, false);
  if (from != ScriptLauncher::kMacro) window.EnableItem(IDM_START_GENERATOR, false);
  if (from == ScriptLauncher::kStartup || from == ScriptLauncher::kDialEntry)
    window.EnableItem(IDM_CANCEL_GENERATOR, false);
  window.EnableItem(IDM_CANCEL_SCRIPT, true);
}

// Nothing was started: the menus go back as the end of a script leaves them.
void NothingStarted() { Post(Target::MainWindow, WM_SCRIPT_ENDED); }

}  // namespace

void LaunchScript(MainWindow& window, const std::string& name, ScriptLauncher from) {
  // One REXX script at a time: a second one is refused before anything
  // changes, so the running script keeps its name and menus (and can still
  // be cancelled), and the user learns why nothing started.
  if (IsRexxScriptName(name) && RexxScriptRunning()) {
    RunMessageBox({RexxAlreadyRunningText(name), "Talvex32 - Script", MbButtons::Ok, MbIcon::Information, 0},
                  &window);
    return;
  }
  SetScriptName(name);
  script_abort = false;
  SetLaunchMenuStates(window, from);
  if (IsRexxScriptName(name)) {
    if (!RexxLauncherInstalled()) {
      RunMessageBox({kRexxUnavailableText, "Talvex32 - Script", MbButtons::Ok, MbIcon::Information, 0}, &window);
      NothingStarted();
      return;
    }
    if (!RunRexxScript(name, RexxRun::kLaunch)) NothingStarted();
    return;
  }
  if (setup.show_script_dialog) window.EnableItem(IDM_SCRIPT_DIALOG, false);
  RunScriptDialog(&window, [&window](bool on) { window.EnableItem(IDM_SCRIPT_DIALOG, on); });
}

std::string MacroScriptName(std::string_view macro_text) {
  size_t open = macro_text.find('"');
  if (open == std::string_view::npos) return {};
  size_t close = macro_text.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(macro_text.substr(open + 1, close - open - 1));
}

bool RunMacroScript(MainWindow& window, std::string_view macro_text) {
  if (macro_text.substr(0, 5) != "shell") return false;
  std::string name = MacroScriptName(macro_text);
  if (!name.empty()) LaunchScript(window, name, ScriptLauncher::kMacro);
  return true;
}
