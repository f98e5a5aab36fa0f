/*
 * Turns line commands and port messages into calls on the program's port and updates of the
 * window. The constructor registers the handlers, and the window's dispatch runs them from then
 * on. CarrierUp and CarrierDown are counterparts: the menu items, connect time and line state that
 * one sets, the other takes back. The Device Open Error dialog is reached in two ways, from a
 * posted message whose sender waits on the retry event, and as a callback of the device switch in
 * PortSetup.
 */
#include "ui/controllers/line_controller.h"

#include <QMessageBox>
#include <QThread>

#include <string_view>

#include "core/commands.h"
#include "core/messages.h"
#include "core/modem_lines.h"
#include "core/port.h"
#include "core/device_watch.h"
#include "core/reader_pause.h"
#include "core/session_outputs.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "ui/main_window.h"
#include "ui/notices.h"

LineController::LineController(MainWindow& window) : window_(window) {
  window.OnCommand(IDM_HANGUP, [this](int) { Hangup(); });
  window.OnCommand(IDM_SEND_BREAK, [this](int) { SendBreak(); });
  window.OnCommand(IDM_INIT_MODEM, [this](int) { InitializeModem(); });
  window.OnDialogCommand(IDM_PORT, [this](int) { PortSetup(); });
  window.OnMessage(WM_CARRIER_UP, [this](quintptr, quintptr) { CarrierUp(); });
  window.OnMessage(WM_CARRIER_DOWN, [this](quintptr, quintptr mp2) { CarrierDown(mp2); });
  window.OnMessage(WM_PORT_OPEN_FAILED, [this](quintptr, quintptr) { PortOpenFailed(); });
  window.OnMessage(WM_DEVICE_GONE, [this](quintptr, quintptr) {
    window_.SetStatusNotice(QStringLiteral("device gone, waiting"));
  });
  window.OnMessage(WM_DEVICE_BACK, [this](quintptr mp1, quintptr) {
    window_.SetStatusNotice(QStringLiteral("device back, away ") +
                            QString::fromStdString(AwayText(static_cast<int64_t>(mp1))));
  });
}

bool LineController::RunDeviceOpenDialog() {
  window_.hide();
  // With no dialog installed the result counts as Cancel, so a quit is posted and the caller gets
  // false.
  int result = window_.run_device_open_dialog ? window_.run_device_open_dialog(&window_) : DID_CANCEL;
  window_.show();
  if (result == DID_CANCEL) {
    window_.PostQuit();
    return false;
  }
  return true;
}

void LineController::PortOpenFailed() {
  RunDeviceOpenDialog();
  // The opener waits on the event either way; it finds the port open or
  // not and goes on or gives up.
  ProgramPort().RetryEvent().Post();
}

void LineController::CarrierUp() {
  window_.EnableItem(IDM_HANGUP, true);
  window_.EnableItem(IDM_TRANSFER, true);
  window_.StartConnectTime();
  window_.set_line_state(kLineOnline);
}

void LineController::CarrierDown(quintptr) {
  window_.StopConnectTime();
  window_.set_line_state(kLineOffline);
  window_.setWindowTitle(QStringLiteral("Talvex32 - Offline"));
  window_.EnableItem(IDM_TRANSFER, false);
  window_.EnableItem(IDM_HANGUP, false);
  // The priority of the low bit rates: regular class, delta 25.
  ProgramPort().SetPriority(2400);
  LogDisconnected();
  // The capture ends through its menu command, so the handler that closes the file also resets the
  // menu items and the status field.
  if (capturing) window_.Command(IDM_CANCEL_CAPTURE);
  // Whatever line settings were current during the call are replaced by the configured ones before
  // the field is redrawn.
  current_line = LineSettings{setup.baud, setup.parity, setup.data_bits, setup.stop_bits};
  window_.InvalidateField(StatusField::Text);
}

// DTR stays off for one second, and the sleep blocks the user-interface thread for that time,
// hence the busy pointer. The hangup string, if there is one, goes out only after DTR is on again.
void LineController::Hangup() {
  if (WarningQuestion(&window_, QStringLiteral("Select OK to hangup phone.")) != QMessageBox::Ok) return;
  window_.BusyPointer(true);
  ProgramPort().DtrOff();
  QThread::msleep(1000);
  ProgramPort().DtrOn();
  if (!FieldText(setup.hangup_string).empty()) ProgramPort().SendString(FieldText(setup.hangup_string));
  window_.BusyPointer(false);
}

void LineController::SendBreak() {
  window_.BusyPointer(true);
  ProgramPort().Break(BreakLengthMs(), SystemClock());
  window_.BusyPointer(false);
}

void LineController::InitializeModem() {
  std::string_view init = FieldText(setup.init_string);
  // An empty init string sends nothing at all, not even the carriage return.
  if (init.empty()) return;
  ProgramPort().Write(init.data(), static_cast<int>(init.size()));
  ProgramPort().Write("\r", 1);
}

void LineController::PortSetup() {
  // The receive thread reads the handle that is closed and opened anew.
  receive_pause().Suspend();
  ProgramPort().WriteByte(' ');
  // Leaving the dialog without OK skips the device switch but still reaches Resume, which must
  // follow the Suspend above on every path.
  if (window_.RunCommandDialog(IDM_PORT) == DID_OK) {
    window_.BusyPointer(true);
    if (!setup.monitor_dcd) window_.StopConnectTime();
    // The device switch, with the Device Open Error dialog run here since
    // this is the user-interface thread.
    ProgramPort().SwitchDevice([this] { return RunDeviceOpenDialog(); });
    window_.BusyPointer(false);
  }
  receive_pause().Resume();
}
