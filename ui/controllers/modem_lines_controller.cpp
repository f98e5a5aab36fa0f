/*
 * Keeps the DTR and RTS menu checks and the window's lamps in step with the port. The timer, the
 * opening of the Connect menu and each change made here lead to Poll, which reads the lines, hands
 * them to the window and updates the checks. For a line the device does not report, the value last
 * set here stands in.
 */
#include "ui/controllers/modem_lines_controller.h"

#include "core/clock.h"
#include "core/commands.h"
#include "core/port.h"
#include "core/profile.h"
#include "core/serial_port.h"
#include "ui/main_window.h"
#include "ui/settings/line_times_dialog.h"

ModemLinesController::ModemLinesController(MainWindow& window, ModemLinesHooks hooks)
    : window_(window), hooks_(hooks) {
  if (!hooks_.clock) hooks_.clock = &SystemClock();
  // own_profile_ is set only when the profile is created here, so the destructor never deletes one
  // that the caller passed in.
  if (!hooks_.profile) hooks_.profile = own_profile_ = new IniProfile();
  LoadLineTimes(*hooks_.profile);

  // The toggle starts from the reported state if there is one: a line reported on is switched off
  // even when dtr_ is false.
  window.OnCommand(IDM_LINE_DTR, [this](int) { SetDtr(!(lines_.Known(kLineDtr) ? lines_.On(kLineDtr) : dtr_)); });
  window.OnCommand(IDM_LINE_RTS, [this](int) { SetRts(!(lines_.Known(kLineRts) ? lines_.On(kLineRts) : rts_)); });
  window.OnCommand(IDM_PULSE_DTR, [this](int) { Pulse(); });
  window.OnCommand(IDM_LINE_TIMES, [this](int) { Lengths(); });
  window.OnMenuOpen(IDM_CONNECT, [this] {
    Poll();
    ShowChecks();
  });

  poll_.setInterval(hooks_.poll_ms);
  QObject::connect(&poll_, &QTimer::timeout, &window, [this] { Poll(); });
  poll_.start();
}

ModemLinesController::~ModemLinesController() { delete own_profile_; }

SerialPort& ModemLinesController::port() { return hooks_.port ? *hooks_.port : ProgramPort(); }

void ModemLinesController::InitMenuStates() {
  Poll();
  ShowChecks();
}

void ModemLinesController::Destroy() { poll_.stop(); }

void ModemLinesController::Poll() {
  lines_ = port().GetModemLines();
  window_.SetModemLines(lines_);
  ShowChecks();
}

void ModemLinesController::ShowChecks() {
  window_.CheckItem(IDM_LINE_DTR, lines_.Known(kLineDtr) ? lines_.On(kLineDtr) : dtr_);
  window_.CheckItem(IDM_LINE_RTS, lines_.Known(kLineRts) ? lines_.On(kLineRts) : rts_);
}

void ModemLinesController::SetDtr(bool on) {
  dtr_ = on;
  port().SetDtr(on);
  Poll();
}

void ModemLinesController::SetRts(bool on) {
  rts_ = on;
  port().SetRts(on);
  Poll();
}

void ModemLinesController::Pulse() {
  window_.BusyPointer(true);
  PulseDtr(port(), DtrPulseMs(), *hooks_.clock);
  // DTR counts as on after a pulse, even if it was last switched off.
  dtr_ = true;
  window_.BusyPointer(false);
  Poll();
}

void ModemLinesController::Lengths() {
  LineTimesDialog dialog(&window_, hooks_.profile);
  dialog.exec();
}
