// Connect > Break and Pulse Lengths: how long Send Break holds the break
// and how long Pulse DTR holds DTR low, in milliseconds. Kept in the
// program's profile, not the setup file.
#pragma once

#include "ui/settings/settings_dialog.h"

class Profile;

class LineTimesDialog : public SettingsDialog {
  Q_OBJECT
 public:
  // Stores into `profile` (not owned) on OK.
  LineTimesDialog(QWidget* parent, Profile* profile);
  void accept() override;

 private:
  Profile* profile_;
  QLineEdit* break_ms_;
  QLineEdit* pulse_ms_;
};
