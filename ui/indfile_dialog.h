// The IND$FILE File Names dialog (989): the PC file name, the host data
// set name and the transfer options, which are settings of their own.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

class IndFileNamesDialog : public QDialog {
 public:
  explicit IndFileNamesDialog(QWidget* parent = nullptr);

  static constexpr int kId = 989;
  static constexpr int kPcName = 990, kHostName = 991, kBinary = 2023, kAscii = 2024, kCrlf = 2025;

  // Ok: an empty host name becomes the PC name (and is shown); the names
  // go into the transfer request and a changed option into the settings.
  void accept() override;
  // Cancel empties the PC name, which ends the request.
  void reject() override;

 private:
  QLineEdit* pc_name_;
  QLineEdit* host_name_;
  QRadioButton* binary_;
  QRadioButton* ascii_;
  QCheckBox* crlf_;
};

// Step 4 of a download with IND$FILE: the warning, then the dialog. True
// when both names are set.
bool AskIndFileNames(QWidget* owner);
