// Options > Terminal: the choice of emulation. OK posts WM_TERMINAL_CHANGED
// to the main window with the chosen type, whether or not it changed.
// TODO: the remaining Terminal Setup controls (page length, ANSI and VT
// options, 80/132 columns) belong to the settings dialogs and are not here.
#pragma once

#include <QDialog>

class QButtonGroup;

class TerminalDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TerminalDialog(QWidget* parent = nullptr);
  void accept() override;

 private:
  QButtonGroup* group_;
};
