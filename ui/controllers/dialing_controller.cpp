/*
 * Connects dialing with the main window, the scripts and the transfers. The directory, the marked
 * entries and the start-up queue all dial from the shared dial_queue() through RunDialing, which
 * runs the dialing dialog to its end. On a connection the dialog calls back Announce, which keeps
 * the details in last_connection_; the entry's script is started from them once the dialog has
 * returned. After dialing, receive_gate() is posted so that the receive thread goes on. The hooks
 * for transfers are global: the constructor sets them and the destructor takes them away.
 */
#include "ui/controllers/dialing_controller.h"

#include <QApplication>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QScrollBar>

#include "core/commands.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/receive_loop.h"
#include "core/session_outputs.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "dialing/dial_hooks.h"
#include "script/generator.h"
#include "script/script_state.h"
#include "dialing/phone_book.h"
#include "transfer/progress.h"
#include "ui/dialing/dialer_scroll_bar.h"
#include "ui/dialing/dialing_dialog.h"
#include "ui/dialing/directory_dialog.h"
#include "ui/dialing/setup_dialog.h"
#include "ui/main_window.h"
#include "ui/notices.h"
#include "ui/terminal_view.h"
#include "ui/transfer_ui.h"

namespace {
// Lets the free function OpenPhoneFileDropped reach the controller. It is null before construction
// and after destruction, and a drop at such a time does nothing.
DialingController* the_controller = nullptr;
}  // namespace

void OpenPhoneFileDropped(const QString& path) {
  if (the_controller) the_controller->OpenDroppedPhoneFile(path);
}

DialingController::DialingController(MainWindow& window) : window_(window) {
  the_controller = this;
  OpenPhoneFile(phone_book(), phone_path);
  // A phone file dropped on the Line field becomes the directory.
  window_.SetStatusDropHandler(StatusField::Line, [this](const QString& path) { OpenDroppedPhoneFile(path); });

  // The recorder looks up connected_entry when it is called, not when it is set, so a transfer's
  // speed goes to the entry connected at that moment.
  SetTransferRecorder([](TransferDirection direction, int64_t cps) {
    RecordEntryTransfer(phone_book(), connected_entry,
                        direction == Download ? TransferSide::kDownload : TransferSide::kUpload, cps);
  });
  ConnectedEntryProtocol& protocol = connected_entry_protocol();
  protocol.query = [] { return phone_book().entries[connected_entry].protocol; };
  protocol.save = [](uint16_t button_id) {
    PhoneBook& book = phone_book();
    // An empty entry stays empty: choosing a protocol does not fill a slot that holds no number to
    // dial.
    if (EntryEmpty(book.entries[connected_entry])) return;
    book.entries[connected_entry].protocol = button_id;
    WriteEntry(book, connected_entry);
  };

  window.OnCommand(IDM_DIAL, [this](int) { DialCommand(); });
  window.OnCommand(IDM_DIAL_MARKED, [this](int) { DialMarkedEntries(); });
  window.SetCommandDialog(IDM_DIAL_SETUP, [](QWidget* owner) {
    DialSetupDialog dialog(owner);
    return dialog.exec();
  });
  window.OnMessage(WM_DIAL_STARTUP_QUEUE, [this](quintptr, quintptr) { DialStartupQueue(); });
  window.OnMessage(WM_CARRIER_DOWN, [this](quintptr, quintptr) { CarrierDown(); });
  window.SetStatusField(StatusField::Line, {nullptr, [this] { return ClickLine(); }});
}

DialingController::~DialingController() {
  if (the_controller == this) the_controller = nullptr;
  SetTransferRecorder(nullptr);
  connected_entry_protocol() = {};
}

void DialingController::OpenDroppedPhoneFile(const QString& path) {
  OpenPhoneFile(phone_book(), path.toStdString());
  // The dropped file becomes the directory in either case; only the dialing depends on the
  // start-up setting.
  if (!setup.dial_at_startup) return;
  QueueStartupEntries(phone_book(), dial_queue());
  if (!dial_queue().empty()) DialStartupQueue();
}

// Returns true at once when there is no carrier, so it can stand in front of a dial without a
// check by the caller. Otherwise the user must agree, with No as the default button. Whatever was
// tried to end the call, the carrier read at the end decides the result.
bool DialingController::HangUpFirst() {
  if (!ProgramPort().Carrier()) return true;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Dial"),
                  QStringLiteral("A call is up. Hang it up and dial?"), QMessageBox::Yes | QMessageBox::No, &window_);
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return false;
  window_.BusyPointer(true);
  ProgramPort().DtrOff();
  // The carrier goes within the hang-up pause; the window keeps answering.
  QElapsedTimer waited;
  // The wait ends as soon as the carrier drops and after about 1000 ms at the latest. User input
  // is held back meanwhile, so no key or click can start another command while DTR is off.
  waited.start();
  while (waited.elapsed() < 1000 && ProgramPort().Carrier()) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
  // DTR comes back on whether or not the carrier went, and before the hang-up string is sent.
  ProgramPort().DtrOn();
  if (!FieldText(setup.hangup_string).empty()) ProgramPort().SendString(FieldText(setup.hangup_string));
  window_.BusyPointer(false);
  if (!ProgramPort().Carrier()) return true;
  QMessageBox::warning(&window_, QStringLiteral("Dial"),
                       setup.dtr_hangup ? QStringLiteral("The call is still up: it could not be hung up.")
                                        : QStringLiteral("The call is still up: hanging up needs \"Use DTR(for hangup)\" "
                                                         "in the Port settings."));
  return false;
}

int DialingController::RunDialing() {
  bool hidden = setup.hide_dial != 0;
  // A dial that does not connect leaves the line as it found it: the port,
  // the line settings the status line shows and the title.
  const LineSettings line_before = current_line;
  // Taken before the dialog runs, because Announce replaces the title when a call connects.
  const QString title_before = window_.windowTitle();
  if (hidden) window_.hide();
  DialingDialog dialog(&window_, [this](QWidget* d, const DialConnection& c) { Announce(d, c); });
  connected_ = false;
  int result = dialog.Run();
  if (result != kDialConnected) {
    // A hidden dial goes back to the settings in setup, a visible one to the copy taken above.
    // With 9600 baud in setup and the line at 2400 before, the first ends at 9600 and the second
    // at 2400.
    current_line = hidden ? LineSettings{setup.baud, setup.parity, setup.data_bits, setup.stop_bits} : line_before;
    ProgramPort().Configure(current_line.baud, current_line.parity, current_line.data_bits, current_line.stop_bits);
    // The old title may name a call, so it returns only while a carrier is still there.
    window_.setWindowTitle(ProgramPort().Carrier() ? title_before : QStringLiteral("Talvex32 - Offline"));
    window_.InvalidateField(StatusField::Text);
  }
  // Shown again only after the line settings and title are settled.
  if (hidden) window_.show();
  return result;
}

void DialingController::Announce(QWidget* dialog, const DialConnection& c) {
  connected_ = true;
  // Kept as a member because the script is started after the dialog that supplied the connection
  // has gone.
  last_connection_ = c;
  QString name = QString::fromStdString(c.name);
  // An entry with a script gets no connection notice, only a beep when sound is on.
  if (!c.has_script) {
    ConnectionNotice(dialog, QStringLiteral("%1\n%2 - %3").arg(QString::fromStdString(c.line), name).arg(c.baud));
  } else if (setup.sound) {
    QApplication::beep();
  }
  window_.setWindowTitle(QStringLiteral("Talvex32 - %1 - %2").arg(name).arg(c.baud));
  LogConnected(c.name, c.baud);
  // A recording generator writes the dial in its place in the script.
  if (script_generator().active()) script_generator().DialConnected(c.name);
  if (window_.switch_terminal) window_.switch_terminal(c.terminal);
  // Looked up after the terminal switch, so the scroll bar set is the one of the view now in
  // place. The cast gives null for another kind of view, which is then left alone.
  if (auto* view = qobject_cast<TerminalView*>(window_.client()->view())) {
    const GridViewport& shown = view->grid_viewport();
    SetDialerHorizontalBar(*view->horizontalScrollBar(), shown.origin_col, shown.visible_cols, view->grid().last_col);
  }
}

void DialingController::StartEntryScript(const DialConnection* c) {
  if (!c) return;
  // The script's name comes from the phone book by the entry's index; an empty name means that
  // nothing follows the connection.
  std::string script(FieldText(phone_book().entries[c->entry].script));
  if (!script.empty()) RunEntryScript(script);
}

void DialingController::DialCommand() {
  // A running script stops first.
  AbortScript();
  DirectoryDialog directory(phone_book(), setup.directory_sort, current_line.baud, setup.terminal, &window_);
  int result = directory.exec();
  if (result != DID_OK) {
    if (auto* view = qobject_cast<TerminalView*>(window_.client()->view())) {
      view->FollowAutomatic();
      view->update();
    }
  }
  // The order of the tests matters: the question about dropping a call comes last, so it is put
  // only when there is something to dial.
  if (result == DID_OK && !dial_queue().empty() && HangUpFirst()) {
    int dialed = RunDialing();
    // The generator turns the Start Script item off while it records, so an entry's script is not
    // started in the middle of a recording.
    if (dialed == kDialConnected && window_.ItemEnabled(IDM_START_SCRIPT)) StartEntryScript(&last_connection_);
  }
  if (setup.status_line) window_.InvalidateField(StatusField::Line);
  receive_gate().Post();
}

// Serves both the user's command and a script's dial request. For a script, the outcome is
// reported through FinishScriptDial, also when the queue turns out empty.
void DialingController::DialMarkedEntries() {
  bool for_script = ScriptDialActive();
  if (for_script && !TakeScriptDialRequest(phone_book())) {
    receive_gate().Post();
    return;
  }
  QueueMarkedEntries(phone_book(), dial_queue());
  // A script cannot be asked; the user is asked before a call is dropped.
  if (dial_queue().empty() || (!for_script && !HangUpFirst())) {
    if (for_script) FinishScriptDial(DialWaitResult::kNotConnected);
    receive_gate().Post();
    return;
  }
  int result = RunDialing();
  if (for_script) {
    // The script that asked for the dial carries on with this result, so the entry's own script is
    // not started beside it.
    FinishScriptDial(result == kDialConnected ? DialWaitResult::kConnected : DialWaitResult::kNotConnected);
  } else if (result == kDialConnected) {
    StartEntryScript(&last_connection_);
  }
  receive_gate().Post();
}

void DialingController::DialStartupQueue() {
  if (dial_queue().empty()) return;
  if (RunDialing() == kDialConnected) StartEntryScript(&last_connection_);
  // As after every dialing: the receive thread goes on with what arrived.
  receive_gate().Post();
}

void DialingController::CarrierDown() {
  // The program ends after a hang-up when asked to, while an entry other
  // than the first is the one connected last (Port Setup forgets it when
  // exit on hang-up is chosen without a carrier).
  if (setup.exit_on_hangup && connected_entry != 0) window_.PostQuit();
}

bool DialingController::ClickLine() {
  // With carrier monitoring on and a call up, the click means hang up; the lines below are for
  // dialing.
  if (setup.monitor_dcd && ProgramPort().Carrier()) return window_.CommandFirstEnabled({IDM_HANGUP});
  // Filled here to learn whether an entry is marked. DialMarkedEntries queues the marked entries
  // itself when the command runs.
  QueueMarkedEntries(phone_book(), dial_queue());
  if (!dial_queue().empty()) window_.Command(IDM_DIAL_MARKED);
  else if (window_.ItemEnabled(IDM_DIAL)) window_.Command(IDM_DIAL);
  return true;
}
