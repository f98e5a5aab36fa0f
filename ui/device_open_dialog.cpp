#include "ui/device_open_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "core/commands.h"
#include "core/port.h"
#include "core/session_options.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "ui/dialog_kit.h"

namespace {
// A device path as long as a file name may be (/dev/serial/by-id/... links).
constexpr int kMaxDevicePath = 255;
// The widest a text makes the dialog before it wraps.
constexpr int kWidestText = 640;
}  // namespace

DeviceOpenDialog::DeviceOpenDialog(QWidget* parent, std::function<bool()> open_device)
    : QDialog(parent), open_device_(std::move(open_device)) {
  if (!open_device_) open_device_ = [] { return ProgramPort().Open(nullptr); };
  QVBoxLayout* layout = StartDialog(*this, 200, QStringLiteral("Device Open Error"));
  // The main window is hidden while this is up, so it carries the icon.
  if (parent) setWindowIcon(parent->windowIcon());
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);

  layout->addWidget(new QLabel(QStringLiteral("The device could not be opened!"), this));
  // Why, as the last attempt found it.
  reason_ = new QLabel(this);
  reason_->setObjectName(QStringLiteral("openreason"));
  reason_->setWordWrap(true);
  reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(reason_);
  // The device that failed, whole (a long --device path too); OK tries what
  // the field holds then.
  const std::string device = SessionDeviceName();
  entry_ = AddEntryField(*this, *layout, 201, kMaxDevicePath, QStringLiteral("Device Name"));
  entry_->setText(QString::fromStdString(device));
  entry_->setMinimumWidth(
      std::min(entry_->fontMetrics().horizontalAdvance(entry_->text() + QStringLiteral("MMMM")), kWidestText));
  ShowReason();
  status_ = MakeControl<QLabel>(260, this);
  layout->addWidget(status_);
  AddOkCancel(*this, *layout);

  timer_.setObjectName(QStringLiteral("timer32765"));
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &DeviceOpenDialog::Attempt);

  if (setup.open_retries != 0) {
    status_->setText(QString::asprintf("Attempting to open %s", device.c_str()));
    attempts_ = 0;
    Wait(setup.retry_seconds * 1000);
  }
}

void DeviceOpenDialog::Wait(int ms) {
  setWindowTitle(QString::asprintf("Waiting for %u seconds", static_cast<unsigned>(setup.retry_seconds)));
  timer_.start(ms);
}

void DeviceOpenDialog::Attempt() {
  timer_.stop();
  ++attempts_;
  setWindowTitle(QString::asprintf("Attempt # %u to open Device", static_cast<unsigned>(attempts_)));
  if (open_device_()) {
    if (setup.sound) QApplication::beep();
    done(DID_OK);
    return;
  }
  ShowReason();
  if (attempts_ > setup.open_retries) {
    done(DID_CANCEL);
    return;
  }
  Wait(setup.retry_seconds * 1000);
}

void DeviceOpenDialog::accept() {
  const std::string name = entry_->text().trimmed().toStdString();
  if (!name.empty() && name != SessionDeviceName()) SetSessionDevice(name);
  if (setup.open_retries != 0) {
    attempts_ = 0;
    timer_.start(100);  // the first attempt at once
    return;
  }
  if (open_device_()) {
    setup_changed = true;
    done(DID_OK);
    return;
  }
  ShowReason();
  if (setup.sound) QApplication::beep();
}

void DeviceOpenDialog::ShowReason() {
  const QString reason = QString::fromStdString(PortOpenReason(ProgramPort().LastOpenError()));
  reason_->setText(reason);
  // As wide as the text up to a limit, so that a short reason stays on one
  // line and a path in it is not broken at a "/"; a long one wraps.
  const QFontMetrics metrics = reason_->fontMetrics();
  int width = metrics.horizontalAdvance(reason) + 2;
  if (width > kWidestText) {
    width = kWidestText;
    for (const QString& word : reason.split(QLatin1Char(' '), Qt::SkipEmptyParts))
      width = std::max(width, metrics.horizontalAdvance(word) + 2);
  }
  reason_->setMinimumWidth(width);
  reason_->setVisible(!reason.isEmpty());
}

void DeviceOpenDialog::reject() {
  timer_.stop();
  done(DID_CANCEL);
}

int RunDeviceOpenDialog(QWidget* parent, std::function<bool()> open_device) {
  DeviceOpenDialog dialog(parent, std::move(open_device));
  return dialog.exec();
}
