// Options > Port: the device, whether a modem is attached (kept in the
// profile, not the setup record), its open retries, flow control, DTR hangup,
// carrier monitoring, exit on hangup and the line settings. OK checks as it
// stores: a failed check shows its message, puts the focus on the control
// concerned and leaves the dialog open with what was stored before it.
// Reprogramming the port is the Port command's step after OK.
#pragma once

#include <functional>

#include "core/device_list.h"
#include "ui/settings/settings_dialog.h"

class DeviceCombo;
class Profile;

// The bit rates offered, in order.
QStringList BitRateNames();

struct PortSetupHooks {
  // Carrier detect (ProgramPort().Carrier by default).
  std::function<bool()> carrier;
  // Carrier monitoring was stored: on or off (the main window's line state,
  // title, menu items and status line follow).
  std::function<void(bool on)> monitor_dcd_stored;
  // Exit on hangup chosen while no carrier is present: the call in
  // progress is not one dialed from the directory.
  std::function<void()> forget_connected_entry;
  // Where "Modem attached" is kept (the user's profile when null).
  Profile* profile = nullptr;
  // Where the device list looks (/dev and /sys; tests point it elsewhere).
  DeviceRoots device_roots = ProgramDeviceRoots();
};

class PortSetupDialog : public SettingsDialog {
  Q_OBJECT
 public:
  explicit PortSetupDialog(QWidget* parent = nullptr, PortSetupHooks hooks = {});
  void accept() override;

 private:
  PortSetupHooks hooks_;
  DeviceCombo* device_list_;
  QLineEdit* device_;  // the list's entry field
  QLineEdit* retries_;
  QLineEdit* retry_seconds_;
  QCheckBox* modem_attached_;
  bool modem_attached_shown_;
  QCheckBox* hardware_flow_;
  QCheckBox* xon_xoff_;
  QCheckBox* dtr_hangup_;
  QCheckBox* monitor_dcd_;
  QCheckBox* exit_on_hangup_;
  QComboBox* baud_;
  QComboBox* data_bits_;
  QComboBox* parity_;
  QComboBox* stop_bits_;
};
