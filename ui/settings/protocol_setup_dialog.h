// Options > Protocols: ZMODEM and CompuServe B+ automatic starts and
// recovery, the ZMODEM check, the Kermit characters and the delay between
// the lines of a file import.
#pragma once

#include "ui/settings/settings_dialog.h"

class QRadioButton;

class ProtocolSetupDialog : public SettingsDialog {
  Q_OBJECT
 public:
  explicit ProtocolSetupDialog(QWidget* parent = nullptr);
  void accept() override;

 private:
  QCheckBox* auto_zmodem_;
  QCheckBox* zmodem_recovery_;
  QRadioButton* crc32_;
  QCheckBox* auto_cisb_;
  QCheckBox* cisb_recovery_;
  QLineEdit* import_delay_;
  QLineEdit* kermit_eol_;
  QLineEdit* kermit_quote_;
  QLineEdit* kermit_pad_count_;
  QLineEdit* kermit_pad_char_;
  QCheckBox* kermit_8bit_;
};
