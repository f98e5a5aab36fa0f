#include "ui/controllers/script_controller.h"

#include <QPointer>

#include "core/commands.h"
#include "core/messages.h"
#include "core/session_options.h"
#include "core/setup_file.h"
#include "dialing/dial_hooks.h"
#include "script/apply_option.h"
#include "script/interpreter.h"
#include "script/rexx_host.h"
#include "script/script_hooks.h"
#include "script/script_state.h"
#include "ui/dialog_kit.h"
#include "ui/main_window.h"
#include "ui/script_dialog.h"
#include "ui/script_launch.h"

std::function<QString(QWidget*, const QString&)>& ScriptController::ask_script_name() {
  static std::function<QString(QWidget*, const QString&)> ask = [](QWidget* owner, const QString& start_dir) {
    return AskOpenFileName(owner, QStringLiteral("Talvex32 File Open Dialog"), start_dir);
  };
  return ask;
}

ScriptController::ScriptController(MainWindow& window) : window_(window) {
  window.OnCommand(IDM_START_SCRIPT, [this](int) { StartScript(); });
  window.OnCommand(IDM_CANCEL_SCRIPT, [this](int) { CancelScript(); });
  window.OnCommand(IDM_SCRIPT_DIALOG, [this](int) { ShowScriptDialog(); });
  window.OnMessage(WM_RUN_STARTUP_SCRIPT, [this](quintptr, quintptr) { RunStartupScript(); });
  window.OnMessage(WM_SCRIPT_ENDED, [this](quintptr, quintptr) { ScriptEnded(); });
  // The other ways a script starts: a connected entry's script, a script
  // file dropped on the Script field.
  SetEntryScriptHook([this](const std::string& name) { LaunchScript(window_, name, ScriptLauncher::kDialEntry); });
  window.SetStatusDropHandler(StatusField::Script, [this](const QString& path) {
    LaunchScript(window_, path.toStdString(), ScriptLauncher::kDrop);
  });
  // A script's `dial` goes through the dialer and waits for its end; an
  // aborted script stops waiting.
  SetScriptDialer([](const std::string& entry) {
    switch (DialFromScript(entry, [] { return script_abort.load(); })) {
      case DialWaitResult::kConnected:
        return ScriptDialResult::kConnected;
      case DialWaitResult::kNoSuchEntry:
        return ScriptDialResult::kNoEntry;
      default:
        return ScriptDialResult::kNotConnected;
    }
  });
  window.OnMessage(WM_SCRIPT_STARTED, [this](quintptr, quintptr) {
    if (setup.status_line) window_.status_line()->update();
  });
  window.SetStatusField(StatusField::Script,
                        {[] { return script_depth.load() != 0 ? 1 : 0; },
                         [this] { return window_.CommandFirstEnabled({IDM_START_SCRIPT, IDM_CANCEL_SCRIPT}); }});
  // A script that changes the line settings repaints their text.
  QPointer<MainWindow> w(&window);
  SetLineSettingsRepaint([w] {
    QMetaObject::invokeMethod(
        w.data(), [w] { if (w) w->InvalidateField(StatusField::Text); }, Qt::QueuedConnection);
  });
}

// No script runs: the start commands on, the cancels and the Script
// dialog off.
void ScriptController::InitMenuStates() {
  window_.EnableItem(IDM_START_SCRIPT, true);
  window_.EnableItem(IDM_START_GENERATOR, true);
  window_.EnableItem(IDM_CANCEL_SCRIPT, false);
  window_.EnableItem(IDM_CANCEL_GENERATOR, false);
  window_.EnableItem(IDM_SCRIPT_DIALOG, false);
}

void ScriptController::Destroy() {
  SetLineSettingsRepaint(nullptr);
  SetEntryScriptHook(nullptr);
  SetScriptDialer(nullptr);
  StopRexxSession();
  StopScriptThread();
}

void ScriptController::StartScript() {
  // A script still waiting for text stops first.
  script_abort = true;
  EndScriptWait();
  QString name = ask_script_name()(&window_, QString::fromStdString(std::string(FieldText(setup.script_directory))));
  if (name.isEmpty()) return;
  LaunchScript(window_, name.toStdString(), ScriptLauncher::kStartCommand);
}

void ScriptController::CancelScript() {
  if (script_depth.load() != 0 || RexxScriptRunning()) NoteScriptOutcome(kScriptAborted);
  StopRexxSession();
  AbortScript();
  window_.EnableItem(IDM_CANCEL_SCRIPT, false);
  window_.EnableItem(IDM_SCRIPT_DIALOG, false);
  window_.EnableItem(IDM_START_SCRIPT, true);
  window_.EnableItem(IDM_START_GENERATOR, true);
  window_.InvalidateField(StatusField::Script);
}

void ScriptController::ShowScriptDialog() {
  window_.EnableItem(IDM_SCRIPT_DIALOG, false);
  RunScriptDialog(&window_, [this](bool on) { window_.EnableItem(IDM_SCRIPT_DIALOG, on); });
}

void ScriptController::RunStartupScript() {
  EndScriptWait();
  // The receive thread names the start-up script by its absolute path.
  startup_launched_ = true;
  LaunchScript(window_, ScriptName(), ScriptLauncher::kStartup);
}

void ScriptController::ScriptEnded() {
  InitMenuStates();
  window_.InvalidateField(StatusField::Script);
  // An unattended run ends with its script (the exit status tells how it
  // went); an aborted internal script reports its end again once its
  // thread has stopped.
  if (startup_launched_ && ExitAfterScript() && script_depth.load() == 0 && !RexxScriptRunning())
    Post(Target::MainWindow, WM_QUIT);
}
