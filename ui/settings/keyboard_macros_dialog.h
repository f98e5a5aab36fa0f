// Options > Macros: the ten keyboard macros, Alt-0 to Alt-9, in caret and
// tilde notation.
#pragma once

#include "ui/settings/settings_dialog.h"

class KeyboardMacrosDialog : public SettingsDialog {
  Q_OBJECT
 public:
  explicit KeyboardMacrosDialog(QWidget* parent = nullptr);
  void accept() override;

 private:
  QLineEdit* entries_[10];
};
