/*
 * Edits the dialing part of the global setup record: prefixes, suffixes, sort order, dialing at
 * start-up and the phone file in use. The constructor copies the record into the controls, and
 * accept copies them back in one go, so Cancel leaves the record untouched. Accepting also reopens
 * the phone book on the chosen file. AddFile is the exception to this order: it creates a phone
 * file at once and lists the directory again.
 */
#include "ui/dialing/setup_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/commands.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "dialing/phone_book.h"
#include "ui/dialog_kit.h"
#include "ui/transfer_ui.h"

namespace {
QString Text(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }
std::string Latin1(const QString& s) { return s.toLatin1().toStdString(); }

// The member pointer ties a field's control id to its place in the setup record, so that the
// constructor and accept can both loop over one table.
struct Affix {
  int id;
  const char* label;
  char (SetupRecord::*field)[40];
};
// The order matters for the layout: the first three go to the left column, the last three to the
// right.
constexpr Affix kAffixes[] = {
    {705, "Dial Prefix 1", &SetupRecord::prefix1}, {706, "Dial Prefix 2", &SetupRecord::prefix2},
    {707, "Dial Prefix 3", &SetupRecord::prefix3}, {941, "Dial Suffix 1", &SetupRecord::suffix1},
    {942, "Dial Suffix 2", &SetupRecord::suffix2}, {943, "Dial Suffix 3", &SetupRecord::suffix3}};
}  // namespace

DialSetupDialog::DialSetupDialog(QWidget* parent, std::function<QString(QWidget*)> ask_file_name)
    : QDialog(parent), ask_file_name_(std::move(ask_file_name)) {
  // Without a function from the caller, the program's own file name dialog is used. Its name
  // counts only when it was closed with OK.
  if (!ask_file_name_) {
    ask_file_name_ = [](QWidget* owner) {
      EnterFileNameDialog dialog(owner);
      return dialog.exec() == DID_OK ? dialog.name() : QString();
    };
  }
  QVBoxLayout* layout = StartDialog(*this, 948, QStringLiteral("Dialing Directory Setup"));
  startup_ = MakeControl<QCheckBox>(976, QStringLiteral("Dial Auto Selected Entries on program Startup"), this);
  startup_->setChecked(setup.dial_at_startup != 0);
  layout->addWidget(startup_);

  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(QStringLiteral("Sort Dialing Directory "), this), 0, 0);
  lists->addWidget(new QLabel(QStringLiteral("Directory List"), this), 0, 1);
  sort_ = MakeControl<QListWidget>(970, this);
  for (int i = 0; i < kSortItems; ++i) sort_->addItem(QString::fromLatin1(SortItemText(i)));
  // The stored value is column * 2 plus 1 for descending: 5 selects row 2 and Descending Order. A
  // column beyond the list falls back to the first row.
  sort_->setCurrentRow(setup.directory_sort / 2 < kSortItems ? setup.directory_sort / 2 : 0);
  files_ = MakeControl<QListWidget>(947, this);
  lists->addWidget(sort_, 1, 0);
  lists->addWidget(files_, 1, 1);
  ascending_ = MakeControl<QRadioButton>(969, QStringLiteral("Ascending Order"), this);
  descending_ = MakeControl<QRadioButton>(968, QStringLiteral("Descending Order"), this);
  (setup.directory_sort % 2 ? descending_ : ascending_)->setChecked(true);
  lists->addWidget(ascending_, 2, 0);
  lists->addWidget(descending_, 3, 0);
  layout->addLayout(lists);

  auto* grid = new QGridLayout;
  for (int i = 0; i < 6; ++i) {
    const Affix& a = kAffixes[i];
    auto* edit = MakeControl<QLineEdit>(a.id, this);
    // The record's fields hold 40 bytes, so 39 characters leave room for a terminating zero.
    edit->setMaxLength(39);
    edit->setText(Text(FieldText(setup.*a.field)));
    fields_[a.id] = edit;
    // Each field takes two grid rows, caption above edit. For i = 4, Dial Suffix 2, the caption is
    // at row 2, column 1 and the edit at row 3, column 1.
    grid->addWidget(new QLabel(QString::fromLatin1(a.label), this), (i % 3) * 2, i / 3);
    grid->addWidget(edit, (i % 3) * 2 + 1, i / 3);
  }
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  auto* ok = MakeControl<QPushButton>(DID_OK, QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* add = MakeControl<QPushButton>(245, QStringLiteral("Add"), this);
  auto* cancel = MakeControl<QPushButton>(DID_CANCEL, QStringLiteral("Cancel"), this);
  for (QPushButton* b : {ok, add, cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &DialSetupDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &DialSetupDialog::reject);
  connect(add, &QPushButton::clicked, this, &DialSetupDialog::AddFile);
  // Activating an item in either list is the same as OK: it takes over everything in the dialog,
  // not just that item.
  connect(files_, &QListWidget::itemActivated, this, &DialSetupDialog::accept);
  connect(sort_, &QListWidget::itemActivated, this, &DialSetupDialog::accept);
  FillFiles();
}

// The phone files of the working directory, where the phone file is opened.
void DialSetupDialog::FillFiles() {
  files_->clear();
  QDir dir(QString::fromStdString(working_dir));
  QStringList names = dir.entryList({QStringLiteral("*.fon")}, QDir::Files, QDir::Name);
  files_->addItems(names);
  // The comparison ignores case, so the file in use is found even if the setup spells it
  // differently. If it is not in the directory, the first file is selected, and OK would then
  // switch to that one.
  QString current = Text(FieldText(setup.phone_directory));
  for (int i = 0; i < files_->count(); ++i)
    if (files_->item(i)->text().compare(current, Qt::CaseInsensitive) == 0) {
      files_->setCurrentRow(i);
      return;
    }
  if (files_->count() > 0) files_->setCurrentRow(0);
}

void DialSetupDialog::AddFile() {
  QString name = ask_file_name_(this);
  if (name.isEmpty()) return;
  // A name is a file of the working directory; a path is refused.
  if (name.contains(QLatin1Char('/')) || name == QStringLiteral("..") || name == QStringLiteral(".")) return;
  // The file exists from here on, even if the dialog is cancelled. It comes into use only when it
  // is selected and OK is pressed, since FillFiles goes back to the file named in the setup.
  CreatePhoneFile(working_dir + Latin1(name));
  FillFiles();
}

void DialSetupDialog::accept() {
  for (const Affix& a : kAffixes) SetFieldText(setup.*a.field, Latin1(fields_[a.id]->text().left(39)));
  // In a directory without phone files nothing is current, and the phone file in use stays as it
  // is.
  if (QListWidgetItem* file = files_->currentItem()) {
    SetFieldText(setup.phone_directory, Latin1(file->text().left(79)));
    // The path is built from the stored field rather than from the list's text, so that the file
    // opened is the one the setup names, even after a long name was cut.
    phone_path = working_dir + std::string(FieldText(setup.phone_directory));
    OpenPhoneFile(phone_book(), phone_path);
  }
  int item = sort_->currentRow() < 0 ? 0 : sort_->currentRow();
  // The reverse of the split in the constructor: row 2 with Descending Order gives 2 * 2 + 1 = 5.
  setup.directory_sort = static_cast<uint16_t>(item * 2 + (descending_->isChecked() ? 1 : 0));
  setup.dial_at_startup = startup_->isChecked() ? 1 : 0;
  // The record is changed only in memory here; the flag records that it differs from before.
  setup_changed = true;
  done(DID_OK);
}
