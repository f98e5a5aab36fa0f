/*
 * Carries three capture and monitor settings between the profile, the running program and a
 * dialog. LoadCaptureLogSettings puts two of them in force; the dialog shows those two from their
 * live state and reads the third, the monitor's start-up flag, straight from the profile. accept()
 * changes the live state first and then writes all three keys. The history bound is stored in
 * bytes but edited in whole MiB.
 */
#include "ui/capture_log_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdlib>
#include <string>

#include "core/line_tap.h"
#include "core/profile.h"
#include "core/session_outputs.h"
#include "ui/dialog_kit.h"

namespace {
constexpr const char* kApp = "talvex32";
constexpr int kMaxHistoryMib = 1024;
}  // namespace

void LoadCaptureLogSettings(Profile& profile) {
  // A missing key leaves the current value alone; a stored text other than "1" turns the time
  // stamps off.
  if (std::optional<std::string> on = profile.Query(kApp, kCaptureTimestampsKey)) capture_timestamps = *on == "1";
  if (std::optional<std::string> bytes = profile.Query(kApp, kMonitorHistoryKey)) {
    const unsigned long long n = std::strtoull(bytes->c_str(), nullptr, 10);
    // strtoull gives 0 for text that does not start with a number, so such a value keeps the
    // present limit, as a stored 0 does.
    if (n > 0) ProgramLineTap().SetLimit(static_cast<size_t>(n));
  }
}

CaptureLogDialog::CaptureLogDialog(Profile& profile, QWidget* parent) : QDialog(parent), profile_(profile) {
  QVBoxLayout* layout = StartDialog(*this, kDialogId, QStringLiteral("Capture/Log Setup"));
  timestamps_ = MakeControl<QCheckBox>(kTimestampsId, QStringLiteral("Start each captured and logged line with its &time"),
                                       this);
  timestamps_->setToolTip(QStringLiteral("[2026-12-18 07:15:03.412] before every line of the capture file and the "
                                         "session log"));
  timestamps_->setChecked(capture_timestamps);
  layout->addWidget(timestamps_);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Line monitor &history (MiB):"), this);
  history_mib_ = MakeControl<QSpinBox>(kHistoryId, this);
  history_mib_->setRange(1, kMaxHistoryMib);
  // The shift drops the part below one MiB: 1572864 bytes show as 1. The spin box raises a 0 to
  // its minimum of 1.
  history_mib_->setValue(static_cast<int>(ProgramLineTap().limit() >> 20));
  label->setBuddy(history_mib_);
  row->addWidget(label);
  row->addWidget(history_mib_);
  row->addStretch(1);
  layout->addLayout(row);
  monitor_at_start_ =
      MakeControl<QCheckBox>(kMonitorAtStartId, QStringLiteral("Open the line &monitor at start-up"), this);
  monitor_at_start_->setChecked(profile_.Query(kApp, kMonitorAtStartKey).value_or("0") == "1");
  layout->addWidget(monitor_at_start_);
  AddOkCancel(*this, *layout);
}

void CaptureLogDialog::accept() {
  capture_timestamps = timestamps_->isChecked();
  // The range 1 to 1024 gives 1048576 to 1073741824 bytes, so the 0 that loading ignores is not
  // written from here.
  const size_t bytes = static_cast<size_t>(history_mib_->value()) << 20;
  ProgramLineTap().SetLimit(bytes);
  profile_.Write(kApp, kCaptureTimestampsKey, capture_timestamps ? "1" : "0");
  profile_.Write(kApp, kMonitorHistoryKey, std::to_string(bytes));
  profile_.Write(kApp, kMonitorAtStartKey, monitor_at_start_->isChecked() ? "1" : "0");
  QDialog::accept();
}
