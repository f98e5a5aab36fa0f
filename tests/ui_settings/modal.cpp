/*
 * Watches for the dialog from a 10 ms timer, since exec() holds up the caller while its own event
 * loop still delivers timeouts.
 */
#include "tests/ui_settings/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace settingstest {

struct WhenModal::Poller {
  QTimer timer;
  QElapsedTimer age;
};

WhenModal::WhenModal(const char* name, std::function<void(QDialog&)> act) : poller_(new Poller) {
  poller_->age.start();
  QString wanted = QString::fromLatin1(name);
  QObject::connect(&poller_->timer, &QTimer::timeout, [this, wanted, act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->isVisible() && dialog->objectName() == wanted && !ran_) {
      // Set before act runs, so a timeout delivered inside act cannot start it again.
      ran_ = true;
      act(*dialog);
      return;
    }
    if (dialog && poller_->age.elapsed() > 10000) dialog->reject();
  });
  poller_->timer.start(10);
}

// Deleting the poller destroys the timer, so its lambda cannot fire with a dead this.
WhenModal::~WhenModal() { delete poller_; }

void Press(QWidget& dialog, int id) {
  auto* button = Control<QAbstractButton>(dialog, id);
  if (button) button->click();
}

}  // namespace settingstest
