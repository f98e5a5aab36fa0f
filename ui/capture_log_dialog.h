// Options > Capture/Log: whether captured and logged lines start with their
// time, how much the line monitor keeps and whether it opens at start-up.
// All are kept in the profile (section talvex32); the first two hold at once.
#pragma once

#include <QDialog>

class Profile;

// Profile key: "1" opens the line monitor at start-up.
constexpr const char* kMonitorAtStartKey = "MonitorOpen";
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
  static constexpr int kMonitorAtStartId = 2113;

  CaptureLogDialog(Profile& profile, QWidget* parent = nullptr);
  void accept() override;

 private:
  Profile& profile_;
  QCheckBox* timestamps_;
  QSpinBox* history_mib_;
  QCheckBox* monitor_at_start_;
};
