// Options > Modem: the initialization and hangup strings and the dialer's
// two waits (entered in seconds, kept in milliseconds, at most 64 s). A
// changed initialization string can be sent to the modem at once.
#pragma once

#include <functional>

#include "ui/settings/settings_dialog.h"

class ModemSetupDialog : public SettingsDialog {
  Q_OBJECT
 public:
  // `send_init` writes setup.init_string to the port (ProgramPort().SendInit by
  // default).
  explicit ModemSetupDialog(QWidget* parent = nullptr, std::function<void()> send_init = nullptr);
  void accept() override;

 private:
  std::function<void()> send_init_;
  QLineEdit* init_;
  QLineEdit* hangup_;
  QLineEdit* carrier_wait_;
  QLineEdit* redial_pause_;
};
