#include "ui/controllers/script_controller.h"

#include "core/commands.h"
#include "core/messages.h"
#include "core/setup_file.h"
#include "ui/main_window.h"

ScriptController::ScriptController(MainWindow& window) : window_(window) {
  window.OnMessage(WM_SCRIPT_ENDED, [this](quintptr, quintptr) { ScriptEnded(); });
  window.OnMessage(WM_SCRIPT_STARTED, [this](quintptr, quintptr) {
    if (setup.status_line) window_.status_line()->update();
  });
  window.SetStatusField(StatusField::Generator,
                        {[] { return 0; },
                         [this] { return window_.CommandFirstEnabled({IDM_START_GENERATOR, IDM_CANCEL_GENERATOR}); }});
  window.SetStatusField(StatusField::Script,
                        {[] { return 0; },
                         [this] { return window_.CommandFirstEnabled({IDM_START_SCRIPT, IDM_CANCEL_SCRIPT}); }});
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

void ScriptController::ScriptEnded() {
  InitMenuStates();
  window_.InvalidateField(StatusField::Script);
}
