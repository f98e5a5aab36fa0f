/*
 * Puts a window around a Dialer, which it owns and to which it passes itself as the host. Button
 * clicks, timer ticks and the modem's result lines go into the dialer; the dialer calls back to
 * send text, program the port, run the timer and show its progress. Run() starts the dialer before
 * the modal loop, and End() closes the dialog. Pauses go through a clock that keeps the window
 * alive, with pausing_ holding the buttons back meanwhile.
 */
#include "ui/dialing/dialing_dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/commands.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/receive_loop.h"
#include "core/result_line.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "ui/dialog_kit.h"
#include "ui/message_sink.h"

namespace {
// Takes the length from the view, so the text needs no terminating null; each byte becomes one
// character.
QString Text(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }
}  // namespace

DialingDialog::DialingDialog(QWidget* parent, ConnectedAction on_connected, Clock& clock)
    : QDialog(parent), on_connected_(std::move(on_connected)), clock_(clock) {
  QVBoxLayout* layout = StartDialog(*this, 240, QStringLiteral("Dialing"));
  auto* top = new QHBoxLayout;
  picture_ = MakeControl<QLabel>(971, this);
  picture_->setFixedSize(64, 64);
  top->addWidget(picture_);
  auto* form = new QFormLayout;
  name_ = MakeControl<QLabel>(238, this);
  number_ = MakeControl<QLabel>(239, this);
  status_ = MakeControl<QLabel>(237, this);
  status_->setMinimumWidth(220);
  form->addRow(QStringLiteral("Name:"), name_);
  form->addRow(QStringLiteral("Number:"), number_);
  form->addRow(QStringLiteral("Stat Msg:"), status_);
  top->addLayout(form);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout;
  auto* cancel = MakeControl<QPushButton>(DID_CANCEL, QStringLiteral("&Cancel"), this);
  cancel->setDefault(true);
  auto* redial = MakeControl<QPushButton>(DID_DIAL_REDIAL, QStringLiteral("&Redial"), this);
  auto* skip = MakeControl<QPushButton>(DID_DIAL_SKIP, QStringLiteral("&Skip"), this);
  auto* del = MakeControl<QPushButton>(DID_DIAL_DELETE, QStringLiteral("&Delete"), this);
  for (QPushButton* b : {cancel, redial, skip, del}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &DialingDialog::reject);
  connect(redial, &QPushButton::clicked, this, [this] {
    // During a pause clicks still arrive while the dialer is inside the call that sleeps; dropping
    // them keeps it from being entered a second time.
    if (!pausing_) dialer_->Redial();
  });
  connect(skip, &QPushButton::clicked, this, [this] {
    if (!pausing_) dialer_->Skip();
  });
  connect(del, &QPushButton::clicked, this, [this] {
    if (!pausing_) dialer_->Delete();
  });

  // Repeating: one StartTimer() gives ticks until StopTimer() or End().
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, [this] { dialer_->Timer(); });
  // Created after the labels and the timer, since the callbacks it makes on this dialog use them.
  dialer_ = std::make_unique<Dialer>(phone_book(), dial_queue(), *this, window_clock_, DialSettingsFromSetup());

  Swp placed;
  if (setup.save_dial && LoadPosition(kSlotDialing, placed)) move(placed.x, placed.y);
  if (QtMessageSink* sink = ProgramSink()) sink->Register(Target::DialingDialog, this);
}

DialingDialog::~DialingDialog() {
  // Taken off the sink first, so that no modem line is delivered to a dialog being destroyed.
  if (QtMessageSink* sink = ProgramSink()) sink->Unregister(Target::DialingDialog, this);
  awaiting_result = 0;
}

int DialingDialog::Run() {
  dialer_->Start();
  // Start() may already have led to End(). exec() would then open the dialog again and wait for an
  // end that has passed, so the stored result is returned instead.
  if (ended_) return result();
  return exec();
}

QString DialingDialog::StatusText() const { return status_->text(); }
QString DialingDialog::NameText() const { return name_->text(); }

void DialingDialog::userMessage(quint32 msg, quintptr mp1, quintptr) {
  if (msg != WM_MODEM_LINE) return;
  // mp1 is the reported length, capped at one less than the buffer; strnlen then stops at an
  // earlier null. With mp1 7 and "BUSY" followed by a null, the dialer gets 4 characters.
  size_t n = mp1 < static_cast<quintptr>(kResultLineSize) ? static_cast<size_t>(mp1) : kResultLineSize - 1;
  dialer_->ModemLine(std::string_view(result_line, strnlen(result_line, n)));
}

// Also reached by Escape and by closing the window. It does not close the dialog itself but tells
// the dialer; done() is called in End() alone.
void DialingDialog::reject() {
  if (ended_) return;
  if (pausing_) {
    // Taken up once the button that paused has done its work.
    cancel_waiting_ = true;
    return;
  }
  dialer_->Cancel();
}

void DialingDialog::WindowClock::SleepMs(uint32_t ms) {
  // A clock other than the system's does its own sleeping, without an event loop. A sleep within a
  // pause is a plain one too, so that it cannot clear pausing_ before the outer pause is over.
  if (&clock_ != &SystemClock() || dialog_.pausing_) {
    clock_.SleepMs(ms);
    return;
  }
  // The window goes on answering through the pause; the buttons wait.
  dialog_.pausing_ = true;
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
  loop.exec();
  dialog_.pausing_ = false;
  if (dialog_.cancel_waiting_) {
    dialog_.cancel_waiting_ = false;
    // Queued rather than called, so the dialer call that is sleeping returns first. If that call
    // ends the dialog, reject() finds ended_ set and does nothing.
    QTimer::singleShot(0, &dialog_, &DialingDialog::reject);
  }
}

// Uses clock_, not window_clock_, so waits timed by it neither run the event loop above nor set
// pausing_.
void DialingDialog::SendString(std::string_view text) { ProgramPort().SendString(text, clock_); }
void DialingDialog::SetDtr(bool on) { on ? ProgramPort().DtrOn() : ProgramPort().DtrOff(); }
void DialingDialog::SetCurrentLine(const LineSettings& line) { current_line = line; }
// Programs the port from current_line, so new settings must go through SetCurrentLine() first.
void DialingDialog::ConfigurePort() {
  ProgramPort().Configure(current_line.baud, current_line.parity, current_line.data_bits, current_line.stop_bits);
}
void DialingDialog::PostReceiveGate() { receive_gate().Post(); }
void DialingDialog::StartTimer(uint32_t ms) { timer_.start(static_cast<int>(ms)); }
void DialingDialog::StopTimer() { timer_.stop(); }
void DialingDialog::ShowEntry(std::string_view name, std::string_view number) {
  name_->setText(Text(name));
  number_->setText(Text(number));
}
void DialingDialog::ShowStatus(std::string_view text) { status_->setText(Text(text)); }
void DialingDialog::ShowWaiting(bool waiting) {
  QStyle::StandardPixmap icon = waiting ? QStyle::SP_BrowserReload : QStyle::SP_DriveNetIcon;
  picture_->setPixmap(style()->standardIcon(icon).pixmap(48, 48));
}
void DialingDialog::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }
void DialingDialog::Alarm() { QApplication::beep(); }

void DialingDialog::Connected(const DialConnection& connection) {
  // The reported rate is the connection's, not the port's: a modem keeps
  // its speed towards the computer, so the current line settings (and every
  // later programming of the port) keep the entry's speed.
  ProgramPort().SetPriority(connection.baud);
  if (on_connected_) on_connected_(this, connection);
}

// The position is remembered only while the setup asks to retain it.
void DialingDialog::SavePosition() {
  if (!setup.save_dial) return;
  // The size is stored as well, but the constructor restores only x and y.
  Swp swp{};
  swp.x = x();
  swp.y = y();
  swp.cx = width();
  swp.cy = height();
  ::SavePosition(kSlotDialing, swp);
}

void DialingDialog::End(int result) {
  // Set before done(), so that Run() skips exec() when the end comes during Start(), and a later
  // reject() is ignored.
  ended_ = true;
  timer_.stop();
  SavePosition();
  awaiting_result = 0;
  done(result);
}
