// Seeing the line: View > Line Monitor (Ctrl+Shift+M), View > Send Bytes
// (Ctrl+Shift+B), View > Reset Byte Counters, and Options > Capture/Log.
// The byte counters themselves are shown in the status line's tooltip.
// The monitor opens at start-up when the profile says so (Capture/Log
// settings, key MonitorOpen).
#pragma once

#include <QPointer>

#include "ui/controllers/feature_controller.h"

class MainWindow;
class LineMonitorWindow;
class SendBytesDialog;

class MonitorController : public FeatureController {
 public:
  explicit MonitorController(MainWindow& window);
  void Destroy() override;

 private:
  void ToggleMonitor();
  void ShowSendBytes();
  void CaptureLogSetup();

  MainWindow& window_;
  QPointer<LineMonitorWindow> monitor_;
  QPointer<SendBytesDialog> send_bytes_;
};
