#include "ui/dialog_kit.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/commands.h"

QString ControlName(int id) { return QStringLiteral("id%1").arg(id); }

QVBoxLayout* StartDialog(QDialog& dialog, int dialog_id, const QString& title) {
  dialog.setObjectName(ControlName(dialog_id));
  dialog.setWindowTitle(title);
  return new QVBoxLayout(&dialog);
}

QDialogButtonBox* AddOkCancel(QDialog& dialog, QBoxLayout& layout, OkCancelTexts texts) {
  auto* box = new QDialogButtonBox(&dialog);
  QPushButton* ok = texts.ok ? box->addButton(QString::fromLatin1(texts.ok), QDialogButtonBox::AcceptRole)
                             : box->addButton(QDialogButtonBox::Ok);
  QPushButton* cancel = texts.cancel
                            ? box->addButton(QString::fromLatin1(texts.cancel), QDialogButtonBox::RejectRole)
                            : box->addButton(QDialogButtonBox::Cancel);
  ok->setObjectName(ControlName(DID_OK));
  cancel->setObjectName(ControlName(DID_CANCEL));
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout.addWidget(box);
  return box;
}

QLineEdit* AddEntryField(QWidget& parent, QBoxLayout& layout, int id, int max_length, const QString& label) {
  QLabel* caption = nullptr;
  if (!label.isEmpty()) {
    caption = new QLabel(label, &parent);
    layout.addWidget(caption);
  }
  auto* field = MakeControl<QLineEdit>(id, &parent);
  field->setMaxLength(max_length);
  if (caption) caption->setBuddy(field);
  layout.addWidget(field);
  return field;
}
