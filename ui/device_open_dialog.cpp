#include "ui/device_open_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/port.h"
#include "core/setup_file.h"
#include "core/setup_record.h"

DeviceOpenDialog::DeviceOpenDialog(QWidget* parent, std::function<bool()> open_device)
    : QDialog(parent), open_device_(std::move(open_device)) {
  if (!open_device_) open_device_ = [] { return PortOpen(nullptr); };
  setObjectName(QStringLiteral("id200"));
  setWindowTitle(QStringLiteral("Device Open Error"));
  // The main window is hidden while this is up, so it carries the icon.
  if (parent) setWindowIcon(parent->windowIcon());
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);

  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("The device could not be opened!"), this);
  layout->addWidget(text);
  auto* label = new QLabel(QStringLiteral("Device Name"), this);
  layout->addWidget(label);
  entry_ = new QLineEdit(this);
  entry_->setObjectName(QStringLiteral("id201"));
  entry_->setMaxLength(11);
  entry_->setText(QString::fromLatin1(FieldText(setup.device).data(),
                                      static_cast<int>(FieldText(setup.device).size())));
  label->setBuddy(entry_);
  layout->addWidget(entry_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("id260"));
  layout->addWidget(status_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("id1"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("id2"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &DeviceOpenDialog::Ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &DeviceOpenDialog::reject);

  timer_.setObjectName(QStringLiteral("timer32765"));
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &DeviceOpenDialog::Attempt);

  if (setup.open_retries != 0) {
    status_->setText(QString::asprintf("Attempting to open %s", std::string(FieldText(setup.device)).c_str()));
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
    done(1);
    return;
  }
  if (attempts_ > setup.open_retries) {
    done(2);
    return;
  }
  Wait(setup.retry_seconds * 1000);
}

void DeviceOpenDialog::Ok() {
  SetFieldText(setup.device, entry_->text().toStdString());
  if (setup.open_retries != 0) {
    attempts_ = 0;
    timer_.start(100);  // the first attempt at once
    return;
  }
  if (open_device_()) {
    setup_changed = true;
    done(1);
  } else if (setup.sound) {
    QApplication::beep();
  }
}

void DeviceOpenDialog::reject() {
  timer_.stop();
  done(2);
}

int RunDeviceOpenDialog(QWidget* parent, std::function<bool()> open_device) {
  DeviceOpenDialog dialog(parent, std::move(open_device));
  return dialog.exec();
}
