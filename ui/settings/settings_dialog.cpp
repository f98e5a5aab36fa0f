/*
 * Gives the settings dialogs their common layout, control builders and way of ending. A derived
 * constructor adds its controls through the helpers and finishes with AddButtons(). Its accept()
 * reads the controls, calls Refuse() and returns on bad input, or fills the record and calls
 * Stored(). The helpers work on layout_, which the constructor sets before a derived class can use
 * it.
 */
#include "ui/settings/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>

#include "core/commands.h"
#include "core/setup_file.h"
#include "ui/dialog_kit.h"
#include "ui/settings/setting_text.h"

namespace {
// The widest an entry grows for its text.
constexpr int kWidestEntry = 600;
}  // namespace

// Latin-1 gives each byte the character of the same code, so no byte fails to convert. The length
// is passed because a view need not end in a zero.
QString FieldQString(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string EntryText(const QLineEdit* entry) { return entry->text().toLatin1().toStdString(); }

SettingsDialog::SettingsDialog(QWidget* parent, int dialog_id, const QString& title) : QDialog(parent) {
  layout_ = StartDialog(*this, dialog_id, title);
}

QVBoxLayout& SettingsDialog::AddGroup(const QString& heading, QBoxLayout* to) {
  // A heading is plain text: "&" is not a mnemonic marker here.
  auto* group = new QGroupBox(QString(heading).replace(QLatin1Char('&'), QLatin1String("&&")), this);
  // Constructing the layout with the group installs it there, so the returned reference is valid
  // for as long as the group lives.
  auto* inner = new QVBoxLayout(group);
  (to ? to : layout_)->addWidget(group);
  return *inner;
}

SettingsDialog::Columns SettingsDialog::AddColumns() {
  auto* row = new QHBoxLayout;
  Columns columns{new QVBoxLayout, new QVBoxLayout};
  row->addLayout(columns.left);
  row->addLayout(columns.right);
  // Nesting the layouts hands them to the dialog's layout, so the caller must not delete the two
  // columns.
  layout_->addLayout(row);
  return columns;
}

QCheckBox* SettingsDialog::AddCheck(QBoxLayout& to, int id, const char* text, bool checked) {
  auto* box = MakeControl<QCheckBox>(id, QString::fromLatin1(text), this);
  box->setChecked(checked);
  to.addWidget(box);
  return box;
}

QLineEdit* SettingsDialog::AddEntry(QBoxLayout& to, int id, int max_length, const char* label,
                                    const QString& value) {
  QLineEdit* entry = AddEntryField(*this, to, id, max_length, QString::fromLatin1(label));
  entry->setText(value);
  // Wide enough for what it holds (an init string, a folder), within reason.
  const int text_width = entry->fontMetrics().horizontalAdvance(value + QStringLiteral("MMM"));
  // The three extra letters leave room to type. With a size hint of 120, a text width of 80 gives
  // 120, 300 gives 300 and 900 is cut to 600.
  entry->setMinimumWidth(std::min(std::max(entry->minimumSizeHint().width(), text_width), kWidestEntry));
  return entry;
}

QLineEdit* SettingsDialog::AddEntry(QBoxLayout& to, int id, int max_length, const char* label,
                                    std::string_view value) {
  return AddEntry(to, id, max_length, label, FieldQString(value));
}

QComboBox* SettingsDialog::AddList(QBoxLayout& to, int id, const char* label, const QStringList& items, int current) {
  auto* caption = new QLabel(QString::fromLatin1(label), this);
  auto* list = MakeControl<QComboBox>(id, this);
  list->addItems(items);
  // Set after the items, because adding items to an empty list makes Qt select the first one; -1
  // clears that again.
  list->setCurrentIndex(current);
  caption->setBuddy(list);
  to.addWidget(caption);
  to.addWidget(list);
  return list;
}

// The buttons are appended to the layout, so this call belongs after the last control.
void SettingsDialog::AddButtons() { AddOkCancel(*this, *layout_); }

std::optional<uint32_t> SettingsDialog::ReadDecimal(QLineEdit* entry, uint32_t max) {
  std::optional<uint32_t> value = ParseDecimal(EntryText(entry), max);
  if (!value)
    Refuse(entry, QStringLiteral("Invalid number!"),
           QStringLiteral("Enter a whole number from 0 to %1.").arg(max));
  return value;
}

void SettingsDialog::Refuse(QWidget* control, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
  // exec() waits until the box is closed. The focus is set afterwards, so it ends on the refused
  // control, and selecting the text lets the next key replace it.
  box.exec();
  control->setFocus();
  if (auto* entry = qobject_cast<QLineEdit*>(control)) entry->selectAll();
}

// Escape and the window's close button also arrive here, so they give the same result as Cancel.
// The base version would end with 0.
void SettingsDialog::reject() { done(DID_CANCEL); }

void SettingsDialog::Stored() {
  setup_changed = true;
  // done() is called directly because accept() is where derived dialogs call Stored(); going
  // through it would recurse.
  done(DID_OK);
}
