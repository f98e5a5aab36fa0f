#include "ui/terminal_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/setup_file.h"
#include "core/setup_record.h"

TerminalDialog::TerminalDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("id917"));
  setWindowTitle(QStringLiteral("Setup - Terminal"));
  auto* layout = new QVBoxLayout(this);
  group_ = new QButtonGroup(this);
  const struct {
    int id;
    const char* text;
  } kTypes[] = {{162, "TTY"}, {174, "ANSI"}, {161, "VT100"}, {145, "VT220"}};
  for (const auto& t : kTypes) {
    auto* b = new QRadioButton(QString::fromLatin1(t.text), this);
    b->setObjectName(QStringLiteral("id%1").arg(t.id));
    group_->addButton(b, t.id);
    layout->addWidget(b);
    if (setup.terminal == t.id) b->setChecked(true);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("id1"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("id2"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TerminalDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TerminalDialog::reject);
}

void TerminalDialog::accept() {
  int type = group_->checkedId();
  if (type > 0) Post(Target::MainWindow, WM_TERMINAL_CHANGED, static_cast<uintptr_t>(type));
  setup_changed = true;
  done(1);
}
