#include "ui/notices.h"

#include <QApplication>
#include <QTimer>

#include "core/setup_record.h"
#include "ui/message_sink.h"

QMessageBox::StandardButton WarningQuestion(QWidget* owner, const QString& text) {
  if (setup.sound) QApplication::beep();
  MessageBoxSpec message{text.toStdString(), "Warning!", MbButtons::OkCancel, MbIcon::Question, 178};
  return RunMessageBox(message, owner);
}

void ConnectionNotice(QWidget* owner, const QString& text) {
  if (!setup.show_dial_message) {
    if (setup.sound) QApplication::beep();
    return;
  }
  MessageBoxSpec message{text.toStdString(), "Connection!", MbButtons::Ok, MbIcon::Warning, 178};
  QMessageBox* box = MakeMessageBox(message, owner);
  // The ring: a timer on the user-interface thread stands in for a thread
  // of its own; it stops with the box.
  QTimer ring;
  if (setup.sound) {
    QObject::connect(&ring, &QTimer::timeout, [] { QApplication::beep(); });
    QApplication::beep();
    ring.start(2000);
  }
  box->exec();
  ring.stop();
  delete box;
}
