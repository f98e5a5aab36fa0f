/*
 * Shows a running script's current command in a dialog and turns its buttons, keys and messages
 * into actions on the script or the port. The constructor registers the dialog for messages and
 * then starts the interpreter if none is busy. Title and command messages carry no text here; the
 * handler reads the shared script state again. The script's end, Abort, Close and the window's
 * close all pass through ended_, so the first one alone saves the placement and sets the result.
 */
#include "ui/script_dialog.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/commands.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "script/interpreter.h"
#include "script/script_hooks.h"
#include "script/script_state.h"
#include "ui/dialog_kit.h"
#include "ui/message_sink.h"

namespace {

// Starts the interpreter unless a script is in progress already (the
// dialog reopened by "Script Dialog").
void StartInterpreterIfIdle() {
  // Either sign of a script in progress is enough to leave it alone, so reopening the dialog does
  // not start a second interpreter.
  if (script_depth.load() != 0 || ScriptThreadRunning()) return;
  StopRexxSession();
  JoinScriptThread();
  StartScriptThread();
}

}  // namespace

ScriptDialog::ScriptDialog(QWidget* parent, std::function<void(bool)> enable_dialog_item)
    : QDialog(parent), enable_dialog_item_(std::move(enable_dialog_item)) {
  QVBoxLayout* layout = StartDialog(*this, kScriptDialogId, "Talvex - Script");
  auto* heading = MakeControl<QLabel>(256, "Current Command", this);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  auto* frame = MakeControl<QFrame>(265, this);
  frame->setFrameShape(QFrame::Box);
  auto* frame_layout = new QVBoxLayout(frame);
  command_ = MakeControl<QLabel>(154, QString(), frame);
  command_->setAlignment(Qt::AlignCenter);
  // Plain text keeps a command holding angle brackets from being taken for rich text.
  command_->setTextFormat(Qt::PlainText);
  command_->setMinimumWidth(command_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 40);
  frame_layout->addWidget(command_);
  layout->addWidget(frame);

  auto* buttons = new QHBoxLayout;
  auto* abort = MakeControl<QPushButton>(DID_SCRIPT_ABORT, "Abort", this);
  auto* close = MakeControl<QPushButton>(DID_SCRIPT_CLOSE, "Close", this);
  auto* skip = MakeControl<QPushButton>(DID_SCRIPT_SKIP, "Skip", this);
  abort->setDefault(true);
  abort->setAutoDefault(true);
  for (QPushButton* b : {abort, close, skip}) {
    // Without focus on the buttons, typed keys such as Space reach keyPressEvent instead of
    // pressing a button.
    b->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(abort, &QPushButton::clicked, this, &ScriptDialog::Abort);
  connect(close, &QPushButton::clicked, this, &ScriptDialog::CloseKeepingScript);
  connect(skip, &QPushButton::clicked, this, [] { SkipScriptStep(); });

  // Registered before the interpreter starts, so its first messages already find the dialog.
  if (QtMessageSink* sink = ProgramSink()) sink->Register(Target::ScriptDialog, this);
  StartInterpreterIfIdle();

  Swp placed;
  // Only the position is restored; the saved width and height are not applied.
  if (LoadPosition(kSlotScript, placed)) move(placed.x, placed.y);
  ShowCommand();
  ShowTitle();
}

ScriptDialog::~ScriptDialog() {
  if (QtMessageSink* sink = ProgramSink()) sink->Unregister(Target::ScriptDialog, this);
}

QString ScriptDialog::CommandText() const { return command_->text(); }

void ScriptDialog::ShowTitle() {
  setWindowTitle(QStringLiteral("Talvex32 - ") + QString::fromStdString(ScriptName()));
}

void ScriptDialog::ShowCommand() { command_->setText(QString::fromLatin1(CurrentCommand().c_str())); }

void ScriptDialog::userMessage(quint32 msg, quintptr mp1, quintptr) {
  if (msg == WM_SCRIPT_TITLE) {
    ShowTitle();
  } else if (msg == WM_SCRIPT_COMMAND) {
    ShowCommand();
  } else if (msg == WM_COMMAND && mp1 == DID_OK && !ended_) {
    // Set before done, so a later Abort or close cannot replace the result.
    ended_ = true;
    SavePlacement();
    done(DID_OK);
  }
}

void ScriptDialog::Abort() {
  if (ended_) return;
  ended_ = true;
  NoteScriptOutcome(kScriptAborted);
  StopRexxSession();
  SavePlacement();
  AbortScript();
  // Abort is the one exit here that posts this message itself.
  Post(Target::MainWindow, WM_SCRIPT_ENDED);
  done(DID_SCRIPT_ABORT);
}

// Close: the script goes on, and "Script Dialog" can bring the dialog back.
void ScriptDialog::CloseKeepingScript() {
  if (ended_) return;
  ended_ = true;
  SavePlacement();
  if (enable_dialog_item_) enable_dialog_item_(true);
  done(DID_CANCEL);
}

void ScriptDialog::SavePlacement() {
  Swp swp;
  swp.x = x();
  swp.y = y();
  swp.cx = width();
  swp.cy = height();
  swp.fl = SWP_RESTORE;
  SavePosition(kSlotScript, swp);
}

void ScriptDialog::keyPressEvent(QKeyEvent* event) {
  QByteArray text = event->text().toLatin1();
  // Enter yields one character and goes to the port, not to the default Abort button. Escape is
  // left to QDialog, which calls reject.
  if (text.size() == 1 && event->key() != Qt::Key_Escape) {
    ProgramPort().WriteByte(static_cast<uint8_t>(text[0]));
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The window's close: the script goes on, but the dialog stays away.
void ScriptDialog::closeEvent(QCloseEvent* event) {
  if (!ended_) {
    ended_ = true;
    SavePlacement();
    if (enable_dialog_item_) enable_dialog_item_(false);
    done(DID_CANCEL);
  }
  event->accept();
}

void ScriptDialog::reject() {
  if (ended_) {
    QDialog::reject();
    return;
  }
  // Escape thus takes the same path as the window's close: closeEvent saves the placement and
  // disables the menu item.
  close();
}

int RunScriptDialog(QWidget* owner, std::function<void(bool)> enable_dialog_item) {
  if (!setup.show_script_dialog) {
    // No dialog exists on this path, so the callback is never called and the function returns
    // without waiting for the script.
    StartInterpreterIfIdle();
    return DID_CANCEL;
  }
  ScriptDialog dialog(owner, std::move(enable_dialog_item));
  return dialog.exec();
}
