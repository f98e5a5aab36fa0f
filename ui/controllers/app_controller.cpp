/*
 * Carries out the menu commands that belong to the program as a whole, each bound to its handler
 * in the constructor. Most finish within the handler, but a file import goes on in its own thread
 * after the command returns. Its menu item is off from the start of the thread until
 * WM_IMPORT_DONE arrives, and Destroy ends the thread with the window. Chat and the status line
 * work on the shared setup record, which Save Setup writes out.
 */
#include "ui/controllers/app_controller.h"

#include <QMessageBox>
#include <QPushButton>

#include <string>

#include "core/commands.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/session_options.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "ui/dialog_kit.h"
#include "terminal/terminal_type.h"
#include "ui/main_window.h"
#include "ui/message_sink.h"

namespace {
constexpr int kAboutBox = 2;  // the About box's dialog id
}  // namespace

// The last paragraph follows the terminal type at the time of the call. The blank lines between
// paragraphs matter: About() splits the text at them and joins the single line breaks inside each
// later paragraph.
QString AboutText() {
  return QStringLiteral("%1\nVersion %2\n\nA serial communications terminal: TTY, ANSI, VT100 and VT220\n"
                        "emulation, XMODEM, YMODEM, ZMODEM, Kermit, CompuServe B+, ASCII and\n"
                        "IND$FILE transfers, a dialing directory and scripts.\n\n%3")
      .arg(MainTitle(), QStringLiteral(TVX_VERSION),
           IsVtTerminal(setup.terminal)
               ? QStringLiteral("Press F1 in any dialog for its help. In VT100 and VT220 mode the terminal\n"
                                "window sends F1 to the host: its help is in the Help menu.")
               : QStringLiteral("Press F1 in any window for its help."));
}

AppController::AppController(MainWindow& window) : window_(window) {
  window.OnCommand(IDM_SAVE_SETUP, [this](int) { SaveSetupCommand(); });
  window.OnCommand(IDM_EXIT, [this](int) { ConfirmExit(window_); });
  window.OnCommand(IDM_ABOUT, [this](int) { About(); });
  window.OnCommand(IDM_CHAT, [this](int) { ToggleChat(); });
  window.OnCommand(IDM_FILE_IMPORT, [this](int) { FileImport(); });
  window.OnDialogCommand(IDM_STATUS_LINE, [this](int) { StatusLineSetup(); });
  // Undoes the disabling in FileImport, so the menu offers no second import while one is under
  // way.
  window.OnMessage(WM_IMPORT_DONE, [this](quintptr, quintptr) { window_.EnableItem(IDM_FILE_IMPORT, true); });
}

void AppController::InitMenuStates() { window_.CheckItem(IDM_CHAT, setup.chat != 0); }

void AppController::Destroy() {
  // Stop comes first, so that Join does not wait for the rest of the file to go out.
  import_thread_.Stop();
  import_thread_.Join();
}

void AppController::SaveSetupCommand() {
  if (SessionDeviceTooLong()) {
    // The record holds 11 characters: a cut name would open another device
    // next time, so the file keeps its own.
    std::string text = "The device " + SessionDeviceName() + " is longer than the " +
                       std::to_string(sizeof setup.device - 1) +
                       " characters the setup file holds. It is used for this session only; the setup file keeps " +
                       std::string(FieldText(RecordToSave(setup).device)) + ".";
    // The box only informs: saving goes on after it, with the device name that RecordToSave chose
    // and the text quotes.
    MessageBoxSpec box{text, "Save Setup", MbButtons::Ok, MbIcon::Information, 0};
    RunMessageBox(box, &window_);
  }
  window_.BusyPointer(true);
  SaveSetup();
  SaveMainPosition(window_.CurrentPlacement());
  window_.BusyPointer(false);
}

void AppController::About() {
  // The box wraps its text to its own width: the lines of a paragraph are
  // joined so that it breaks them only there (the title and version keep
  // their lines).
  QStringList paragraphs = AboutText().split(QStringLiteral("\n\n"));
  for (qsizetype i = 1; i < paragraphs.size(); ++i) paragraphs[i].replace(QLatin1Char('\n'), QLatin1Char(' '));
  QMessageBox box(QMessageBox::Information, QStringLiteral("About Talvex32"),
                  paragraphs.join(QStringLiteral("\n\n")), QMessageBox::NoButton, &window_);
  box.setObjectName(ControlName(kAboutBox));
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  ok->setObjectName(ControlName(DID_OK));
  box.exec();
}

void AppController::ToggleChat() {
  // A non-zero value counts as on and becomes 0, so the result is 0 or 1. Nothing is written to
  // the setup file here; setup_changed notes the difference instead.
  setup.chat = setup.chat ? 0 : 1;
  window_.CheckItem(IDM_CHAT, setup.chat != 0);
  setup_changed = true;
}

void AppController::FileImport() {
  QString name = window_.ask_import_name ? window_.ask_import_name() : QString();
  // A window without the name hook and an empty name both end here, before the menu item is turned
  // off; with no import started, nothing would turn it on again.
  if (name.isEmpty()) return;
  window_.EnableItem(IDM_FILE_IMPORT, false);
  import_thread_.Start(
      name.toStdString(), [](const uint8_t* bytes, int n) { return ProgramPort().Write(bytes, n); }, setup.import_delay);
}

void AppController::StatusLineSetup() {
  uint16_t before = setup.status_line;
  window_.RunCommandDialog(IDM_STATUS_LINE);
  // The dialog's result is not looked at. Comparing the value before and after means that Cancel,
  // or OK without a change, causes no new layout.
  if (setup.status_line != before) window_.client()->Relayout();
}
