// Options > Capture/Log: whether captured and logged lines start with their
// time, and how much the line monitor keeps. Both are kept in the profile
// (section talvex32) and hold at once.
#pragma once

#include <QDialog>

class Profile;
class QCheckBox;
class QSpinBox;

// The profile's values put in force: capture_timestamps and the line
// monitor's history bound (ProgramLineTap).
void LoadCaptureLogSettings(Profile& profile);

class CaptureLogDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kDialogId = 2101;
  static constexpr int kTimestampsId = 2111;
  static constexpr int kHistoryId = 2112;

  CaptureLogDialog(Profile& profile, QWidget* parent = nullptr);
  void accept() override;

 private:
  Profile& profile_;
  QCheckBox* timestamps_;
  QSpinBox* history_mib_;
};
