/*
 * Installs, for the settings commands, functions that build a dialog on the given owner, run it
 * modally and return its result. Dialogs that need nothing from outside go through one template;
 * the port, paths and screen dialogs get callbacks that act on the window, on connected_entry or
 * on the terminal view. Some of these functions hold a pointer to the controller, so it has to
 * live as long as the window can run them.
 */
#include "ui/controllers/settings_controller.h"

#include "core/commands.h"
#include "core/messages.h"
#include "core/port.h"
#include "dialing/phone_book.h"
#include "ui/main_window.h"
#include "ui/settings/keyboard_macros_dialog.h"
#include "ui/settings/modem_setup_dialog.h"
#include "ui/settings/paths_setup_dialog.h"
#include "ui/settings/port_setup_dialog.h"
#include "ui/settings/protocol_setup_dialog.h"
#include "ui/settings/screen_setup_dialog.h"
#include "ui/settings/status_line_setup_dialog.h"
#include "ui/settings/terminal_setup_dialog.h"
#include "ui/terminal_view.h"

namespace {

constexpr int kLineStartPicture = 3;

// The arguments are captured by value, so the returned function can run repeatedly, each call
// building a fresh dialog that is gone once exec() has returned.
template <class Dialog, class... Args>
std::function<int(QWidget*)> Modal(Args... args) {
  return [=](QWidget* owner) {
    Dialog dialog(owner, args...);
    return dialog.exec();
  };
}

}  // namespace

SettingsController::SettingsController(MainWindow& window) : window_(window) {
  window.SetCommandDialog(IDM_STATUS_LINE, Modal<StatusLineSetupDialog>());
  window.SetCommandDialog(IDM_PORT, [this](QWidget* owner) {
    PortSetupHooks hooks;
    hooks.monitor_dcd_stored = [this](bool on) { MonitorDcdStored(on); };
    hooks.forget_connected_entry = [] { connected_entry = 0; };
    PortSetupDialog dialog(owner, hooks);
    return dialog.exec();
  });
  window.SetCommandDialog(IDM_MODEM, Modal<ModemSetupDialog>());
  window.SetCommandDialog(IDM_PROTOCOLS, Modal<ProtocolSetupDialog>());
  window.SetCommandDialog(IDM_PATHS, [this](QWidget* owner) {
    // Start Logging or Cancel Logging, unless the log already is as asked.
    PathsSetupDialog dialog(owner, [this](int id) { window_.CommandFirstEnabled({id}); });
    return dialog.exec();
  });
  window.SetCommandDialog(IDM_SCREEN, [this](QWidget* owner) {
    ScreenSetupHooks hooks;
    // Looked up at each opening, not at installation, so the hooks act on the view of that moment;
    // without a TerminalView both stay empty.
    if (TerminalView* view = View()) {
      hooks.build_font_list = [view](QComboBox* list) { view->BuildFontList(list); };
      hooks.apply_font = [view](int index) { view->grid_viewport().SetCellSize(index); };
    }
    ScreenSetupDialog dialog(owner, hooks);
    return dialog.exec();
  });
  window.SetCommandDialog(IDM_TERMINAL, Modal<TerminalSetupDialog>());
  window.SetCommandDialog(IDM_MACROS_SETUP, Modal<KeyboardMacrosDialog>());
}

TerminalView* SettingsController::View() const { return qobject_cast<TerminalView*>(window_.client()->view()); }

// Off changes the window directly; on only posts the carrier state just read and leaves the line
// state to that message's handler.
void SettingsController::MonitorDcdStored(bool on) {
  if (!on) {
    // Without carrier monitoring the line counts as usable: the start-up
    // picture, and the commands that need a connection stay available.
    window_.setWindowTitle(MainTitle());
    window_.EnableItem(IDM_TRANSFER, true);
    window_.EnableItem(IDM_HANGUP, true);
    window_.EnableItem(IDM_DIAL, true);
    window_.set_line_state(kLineStartPicture);
  } else if (ProgramPort().Carrier()) {
    Post(Target::MainWindow, WM_CARRIER_UP);
  } else if (!ProgramPort().Carrier()) {  // a second reading: a carrier that just came up is not reported down
    Post(Target::MainWindow, WM_CARRIER_DOWN);
  }
  window_.status_line()->update();
}
