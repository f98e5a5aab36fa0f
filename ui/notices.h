// Small questions and notices shared by the commands and the dialer: the
// "Warning!" question and the "Connection!" notice, which rings every two
// seconds while it is open when sounds are on.
#pragma once

#include <QMessageBox>

class QWidget;

// Note alarm when `sound` is set, then `text` titled "Warning!" with OK and
// Cancel and the question icon (window id 178). Returns the button.
QMessageBox::StandardButton WarningQuestion(QWidget* owner, const QString& text);

// The connection notice: with `show_dial_message` clear only the note alarm
// (when `sound` is set); otherwise `text` titled "Connection!" with OK and
// the exclamation icon (window id 178), ringing every 2000 ms while open
// when `sound` is set.
void ConnectionNotice(QWidget* owner, const QString& text);
