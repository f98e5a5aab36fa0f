/*
 * Offers four terminal types as radio buttons and passes the chosen one to the main window as a
 * message.
 */
#include "ui/terminal_dialog.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/commands.h"
#include "core/messages.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "ui/dialog_kit.h"

TerminalDialog::TerminalDialog(QWidget* parent) : QDialog(parent) {
  QVBoxLayout* layout = StartDialog(*this, 917, QStringLiteral("Setup - Terminal"));
  group_ = new QButtonGroup(this);
  // Each id serves as the control's id, the button's id in the group and the value compared with
  // setup.terminal, so accept() can post checkedId() as it is.
  const struct {
    int id;
    const char* text;
  } kTypes[] = {{162, "TTY"}, {174, "ANSI"}, {161, "VT100"}, {145, "VT220"}};
  for (const auto& t : kTypes) {
    auto* b = MakeControl<QRadioButton>(t.id, QString::fromLatin1(t.text), this);
    group_->addButton(b, t.id);
    layout->addWidget(b);
    if (setup.terminal == t.id) b->setChecked(true);
  }
  AddOkCancel(*this, *layout);
}

void TerminalDialog::accept() {
  // This is -1 while no button is checked; then nothing is posted.
  int type = group_->checkedId();
  if (type > 0) Post(Target::MainWindow, WM_TERMINAL_CHANGED, static_cast<uintptr_t>(type));
  setup_changed = true;
  done(DID_OK);
}
