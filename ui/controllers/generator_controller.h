// The script generator's part of the window: the Script Generator dialog
// (Start Script Generator..., 993), Cancel Script Generator (994), the
// menu states while it records, the status-line field Generator and the
// end of a recording when the window goes.
#pragma once

#include <QDialog>

#include "ui/controllers/feature_controller.h"

class MainWindow;
class QLineEdit;
class QRadioButton;

// Dialog 2000: the file, description, kind and wait length of a recording;
// OK opens the script and starts recording.
class GeneratorDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GeneratorDialog(QWidget* parent);
  void accept() override;

 private:
  QLineEdit* file_;
  QLineEdit* description_;
  QRadioButton* rexx_;
  QRadioButton* internal_;
  QLineEdit* wait_length_;
};

class GeneratorController : public FeatureController {
 public:
  explicit GeneratorController(MainWindow& window);
  void InitMenuStates() override;
  void Destroy() override;

 private:
  void Start();
  void Cancel();

  MainWindow& window_;
};
