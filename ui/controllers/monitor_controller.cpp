/*
 * Opens the line monitor and the Send Bytes window on demand, from menu commands and shortcuts.
 * Each window is created at its first use and then reused. The QPointer members become null when
 * Qt deletes a window, so the next call creates a new one.
 */
#include "ui/controllers/monitor_controller.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTimer>

#include "core/commands.h"
#include "core/line_tap.h"
#include "core/profile.h"
#include "ui/capture_log_dialog.h"
#include "ui/line_monitor.h"
#include "ui/main_window.h"
#include "ui/send_bytes.h"

MonitorController::MonitorController(MainWindow& window) : window_(window) {
  window.OnCommand(IDM_LINE_MONITOR, [this](int) { ToggleMonitor(); });
  window.OnCommand(IDM_SEND_BYTES, [this](int) { ShowSendBytes(); });
  window.OnCommand(IDM_RESET_COUNTERS, [](int) { ProgramLineTap().ResetCounters(); });
  window.OnCommand(IDM_CAPTURE_LOG_SETUP, [this](int) { CaptureLogSetup(); });
  IniProfile profile;
  // A missing key counts as "0". The zero timer delays the opening until the event loop runs,
  // after this constructor has returned.
  if (profile.Query("talvex32", kMonitorAtStartKey).value_or("0") == "1")
    QTimer::singleShot(0, &window, [this] { ToggleMonitor(); });
  // The shortcuts send the menu commands instead of calling the methods, so both ways take the
  // same path.
  auto* monitor_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), &window);
  QObject::connect(monitor_key, &QShortcut::activated, &window, [this] { window_.Command(IDM_LINE_MONITOR); });
  auto* send_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), &window);
  QObject::connect(send_key, &QShortcut::activated, &window, [this] { window_.Command(IDM_SEND_BYTES); });
}

void MonitorController::ToggleMonitor() {
  // A monitor that exists but is hidden is shown again below, not created a second time.
  if (monitor_ && monitor_->isVisible()) {
    monitor_->close();
    return;
  }
  if (!monitor_) monitor_ = new LineMonitorWindow(ProgramLineTap(), &window_);
  monitor_->show();
  monitor_->raise();
  monitor_->activateWindow();
}

void MonitorController::ShowSendBytes() {
  if (!send_bytes_) send_bytes_ = new SendBytesDialog(&window_);
  send_bytes_->show();
  send_bytes_->raise();
  send_bytes_->activateWindow();
}

void MonitorController::CaptureLogSetup() {
  IniProfile profile;
  CaptureLogDialog dialog(profile, &window_);
  dialog.exec();
}

void MonitorController::Destroy() {
  if (monitor_) monitor_->close();
  if (send_bytes_) send_bytes_->close();
}
