// The Device Open Error dialog: shown when the serial device cannot be
// opened. The user may name another device; with open_retries set it tries
// again every retry_seconds until the device opens or the retries run out.
// Result 1: the device is open (as the program's port); 2: give up.
#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QLineEdit;

class DeviceOpenDialog : public QDialog {
  Q_OBJECT
 public:
  // `open_device` tries to open setup.device as the program's port
  // (ProgramPort().Open by default) and says whether it worked.
  explicit DeviceOpenDialog(QWidget* parent = nullptr, std::function<bool()> open_device = nullptr);

  int attempts() const { return attempts_; }

 public slots:
  // OK: tries the named device (or starts the retries).
  void accept() override;
  void reject() override;

 private:
  void Attempt();
  void Wait(int ms);
  // Shows why the last attempt to open failed.
  void ShowReason();

  std::function<bool()> open_device_;
  QLineEdit* entry_;
  QLabel* status_;
  QLabel* reason_;
  QTimer timer_;
  int attempts_ = 0;
};

// Runs the dialog modally (the caller hides and shows the main window).
int RunDeviceOpenDialog(QWidget* parent, std::function<bool()> open_device = nullptr);
