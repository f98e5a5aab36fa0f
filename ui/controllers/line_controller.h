// The line: Hangup, Send Break, Initialize Modem, the Port settings with the
// device switch, the carrier coming and going, a device that cannot be
// opened, and the status line's Line field (dial when no call is up, hang
// up when one is).
// TODO: the dialer adds WM_DIAL_STARTUP_QUEUE, exit_on_hangup and the dial
// queue of the Line field (a controller of its own, or this one).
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
  bool ClickLine();

  MainWindow& window_;
};
