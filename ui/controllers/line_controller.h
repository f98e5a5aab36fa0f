// The line: Hangup, Send Break, Initialize Modem, the Port settings with the
// device switch, the carrier coming and going and a device that cannot be
// opened. (The dialer's controller owns the status line's Line field.)
#pragma once

#include "ui/controllers/feature_controller.h"

#include <QtGlobal>

class MainWindow;

class LineController : public FeatureController {
 public:
  explicit LineController(MainWindow& window);

 private:
  void Hangup();
  void SendBreak();
  void InitializeModem();
  void PortSetup();
  void CarrierUp();
  void CarrierDown(quintptr mp2);
  void PortOpenFailed();
  // Hides the window while the Device Open Error dialog runs; on its
  // Cancel the program is to end. True when the device is open.
  bool RunDeviceOpenDialog();

  MainWindow& window_;
};
