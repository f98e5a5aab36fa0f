// Options > Status Line: whether the status line shows, and the connect
// times (hh:mm) of the first and second warning.
#pragma once

#include "ui/settings/settings_dialog.h"

class StatusLineSetupDialog : public SettingsDialog {
  Q_OBJECT
 public:
  explicit StatusLineSetupDialog(QWidget* parent = nullptr);
  void accept() override;

 private:
  QCheckBox* show_;
  QLineEdit* first_;
  QLineEdit* second_;
};
