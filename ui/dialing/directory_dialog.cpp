/*
 * Edits the phone table through a list and a set of entry fields, and turns the selected rows into
 * the queue the dialer works from. Row i of the list stands for entry i of the table: Rebuild
 * sorts the table, refills the list in that order and saves, and code that changes the number or
 * order of entries must keep the two in step. Selecting a row sends its entry to the fields
 * through ShowEntry, and StoreField carries an edited field back into the entry in memory. The
 * file is written later, by Save, Dial, Delete or a Rebuild. Cancel reads the file again and so
 * drops what was not yet written.
 */
#include "ui/dialing/directory_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/commands.h"
#include "core/messages.h"
#include "core/setup_record.h"
#include "dialing/dialer.h"
#include "transfer/protocols.h"
#include "ui/dialog_kit.h"
#include "ui/message_sink.h"
#include "ui/notices.h"
#include "ui/settings/port_setup_dialog.h"

#include <cerrno>
#include <cstring>

namespace {
// Text and Latin1 keep one byte per character, so a limit set on a field in characters is also the
// length in bytes of what goes into the record.
QString Text(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }
std::string Latin1(const QString& s) { return s.toLatin1().toStdString(); }

constexpr int kVisibleItems = 12;
// ParityWord goes by the first letter alone, so the names must keep different initials.
const char* const kParityNames[] = {"None", "Even", "Odd", "Mark", "Space"};
const char* const kTerminalNames[] = {"TTY", "ANSI", "VT100", "VT220"};

// The parity word for a text whose first letter names one; empty for none.
QString ParityWord(const QString& text) {
  // "e", "EVEN" and "Exx" all give "Even" here; StoreField checks the remaining letters itself. An
  // empty text becomes a null character, which matches no name.
  QChar first = text.isEmpty() ? QChar() : text.at(0).toUpper();
  for (const char* name : kParityNames)
    if (first == QLatin1Char(name[0])) return QString::fromLatin1(name);
  return QString();
}
// The ids of each group must stay consecutive: the click handlers compute the stored choice from
// the distance to the first one.
constexpr int kPrefixIds[3] = {705, 706, 707};
constexpr int kSuffixIds[3] = {941, 942, 943};

// The Dial Info text of an entry's protocol (a button id): the protocol
// table's column; "None" for ids without a row.
const char* ProtocolShown(uint16_t protocol) {
  const ProtocolInfo* row = ProtocolByButton(protocol);
  return row && row->dial_info_text ? row->dial_info_text : "None";
}
}  // namespace

// ---------------------------------------------------------------------------

NameDialog::NameDialog(int dialog_id, const QString& title, const PhoneBook& book, QWidget* parent)
    : QDialog(parent), book_(book) {
  QVBoxLayout* layout = StartDialog(*this, dialog_id, title);
  field_ = AddEntryField(*this, *layout, 242, 20, QStringLiteral("Name:"));
  AddOkCancel(*this, *layout);
}

// A duplicate ends the dialog just as OK does, but with an empty name. Callers therefore have to
// look at name() and not at the dialog's result.
void NameDialog::accept() {
  QString typed = field_->text().left(20);
  if (FindEntry(book_, Latin1(typed)) >= 0) {
    RunMessageBox({"Duplicate entries are not allowed!", "Error!", MbButtons::Ok, MbIcon::Error}, this);
    name_.clear();
    done(DID_OK);
    return;
  }
  name_ = typed;
  done(DID_OK);
}

// Clearing the name makes a cancelled dialog look the same to its caller as one without an
// acceptable name.
void NameDialog::reject() {
  name_.clear();
  done(0);
}

// ---------------------------------------------------------------------------

DialInfoDialog::DialInfoDialog(const PhoneEntry& e, QWidget* parent) : QDialog(parent) {
  QVBoxLayout* layout = StartDialog(*this, 949, QStringLiteral("Dial Info"));
  auto* form = new QFormLayout;
  const struct {
    int id;
    const char* label;
    QString value;
  } rows[] = {
      {955, "Last called :", QString::fromStdString(LocalTime24(e.last_on))},
      {954, "Number of times called :", QString::number(e.times_on)},
      {953, "File cps on downloading :", QString::number(e.download_cps)},
      {952, "File cps on uploading :", QString::number(e.upload_cps)},
      {951, "Files downloaded :", QString::number(e.files_downloaded)},
      {950, "Files uploaded :", QString::number(e.files_uploaded)},
      {265, "Protocol :", QString::fromLatin1(ProtocolShown(e.protocol))},
  };
  for (const auto& row : rows) {
    QLabel* value = MakeControl<QLabel>(row.id, row.value, this);
    values_[row.id] = value;
    form->addRow(QString::fromLatin1(row.label), value);
  }
  layout->addLayout(form);
  auto* ok = MakeControl<QPushButton>(DID_OK, QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { done(DID_OK); });
  layout->addWidget(ok, 0, Qt::AlignHCenter);
}

// The id must be one of the rows built in the constructor; at() throws std::out_of_range for
// another one.
QString DialInfoDialog::Value(int id) const { return values_.at(id)->text(); }

// ---------------------------------------------------------------------------

DirectoryPrompts DefaultDirectoryPrompts() {
  DirectoryPrompts p;
  // The result of exec() is ignored on purpose of the contract: an empty name() already covers
  // both Cancel and a refused duplicate, and Add and Change stop on it.
  p.ask_name = [](int dialog_id, QWidget* owner) {
    NameDialog dialog(dialog_id, dialog_id == 241 ? QStringLiteral("Add Name") : QStringLiteral("Change Name"),
                      phone_book(), owner);
    dialog.exec();
    return dialog.name();
  };
  p.confirm_delete = [](QWidget* owner) {
    return WarningQuestion(owner, QStringLiteral("Select OK to delete this entry.")) == QMessageBox::Ok;
  };
  p.show_info = [](QWidget* owner, const PhoneEntry& e) {
    DialInfoDialog dialog(e, owner);
    dialog.exec();
  };
  p.error = [](QWidget* owner, const QString& text, const QString& title) {
    RunMessageBox({Latin1(text), Latin1(title), MbButtons::Ok, MbIcon::None}, owner);
  };
  return p;
}

// The baud rate and terminal passed in serve only as the starting values of entries made by Add.
// The sort key holds the column in key / 2 and the direction in key % 2, so 5 means column 2,
// descending. Controls and connections come first, because loading the table already fills the
// list and the fields.
DirectoryDialog::DirectoryDialog(PhoneBook& book, int sort_key, uint32_t current_baud, uint16_t terminal,
                                 QWidget* parent, DirectoryPrompts prompts)
    : QDialog(parent),
      book_(book),
      sort_key_(sort_key),
      current_baud_(current_baud),
      terminal_(terminal),
      prompts_(std::move(prompts)) {
  QVBoxLayout* layout = StartDialog(*this, 256, QStringLiteral("Dialing Directory"));
  auto* body = new QHBoxLayout;
  list_ = MakeControl<QListWidget>(258, this);
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  body->addWidget(list_);

  auto* side = new QVBoxLayout;
  auto* grid = new QGridLayout;
  // Two groups let one prefix and one suffix be checked at the same time. Without them the six
  // buttons, having the same parent, would exclude each other.
  auto* prefixes = new QButtonGroup(this);
  auto* suffixes = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    radios_[kPrefixIds[i]] = MakeControl<QRadioButton>(kPrefixIds[i], QStringLiteral("Prefix %1").arg(i + 1), this);
    radios_[kSuffixIds[i]] = MakeControl<QRadioButton>(kSuffixIds[i], QStringLiteral("Suffix %1").arg(i + 1), this);
    prefixes->addButton(radios_[kPrefixIds[i]], kPrefixIds[i]);
    suffixes->addButton(radios_[kSuffixIds[i]], kSuffixIds[i]);
    grid->addWidget(radios_[kPrefixIds[i]], i, 0);
    grid->addWidget(radios_[kSuffixIds[i]], i, 1);
  }
  side->addLayout(grid);
  auto_selected_ = MakeControl<QCheckBox>(975, QStringLiteral("Automatically Selected"), this);
  side->addWidget(auto_selected_);
  auto* form = new QFormLayout;
  const struct {
    int id;
    int limit;
    const char* label;
  } kFields[] = {{259, 20, "Number: "}, {260, 6, "Baud: "},   {261, 5, "Parity: "},  {262, 1, "Data Bits:"},
                 {263, 3, "Stop Bits:"}, {264, 12, "Script:"}, {964, 5, "Terminal:"}};
  for (const auto& f : kFields) {
    QLineEdit* edit = nullptr;
    if (f.id == 260 || f.id == 261 || f.id == 964) {
      // Baud, Parity and Terminal offer their valid values; what is typed
      // is taken only when it is one of them.
      auto* box = MakeControl<QComboBox>(f.id, this);
      box->setEditable(true);
      // Without NoInsert, pressing Enter in the box would add the typed text to the list of valid
      // values.
      box->setInsertPolicy(QComboBox::NoInsert);
      if (f.id == 260) box->addItems(BitRateNames());
      if (f.id == 261)
        for (const char* name : kParityNames) box->addItem(QString::fromLatin1(name));
      if (f.id == 964)
        for (const char* name : kTerminalNames) box->addItem(QString::fromLatin1(name));
      // Adding items selects the first one; -1 leaves the box blank until ShowEntry fills it from
      // an entry.
      box->setCurrentIndex(-1);
      edit = box->lineEdit();
      choices_[f.id] = box;
      form->addRow(QString::fromLatin1(f.label), box);
      // Picking from the list does not end an edit of the text, so the choice needs its own
      // connection to StoreField beside editingFinished below.
      connect(box, &QComboBox::activated, this, [this, id = f.id] { StoreField(id); });
    } else {
      edit = MakeControl<QLineEdit>(f.id, this);
      form->addRow(QString::fromLatin1(f.label), edit);
    }
    edit->setMaxLength(f.limit);
    fields_[f.id] = edit;
    connect(edit, &QLineEdit::editingFinished, this, [this, id = f.id] { StoreField(id); });
  }
  side->addLayout(form);
  body->addLayout(side);
  layout->addLayout(body);
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("directoryNotice"));
  notice_->setWordWrap(true);
  notice_->hide();
  layout->addWidget(notice_);

  auto* buttons = new QHBoxLayout;
  const struct {
    int id;
    const char* text;
    void (DirectoryDialog::*run)();
  } kButtons[] = {{DID_OK, "Dial", &DirectoryDialog::Dial},     {172, "Save", &DirectoryDialog::Save},
                  {148, "Info", &DirectoryDialog::Info},        {DID_CANCEL, "Cancel", nullptr},
                  {245, "Add", &DirectoryDialog::Add},          {147, "Change", &DirectoryDialog::Change},
                  {244, "Delete", &DirectoryDialog::Delete},    {978, "Help", nullptr}};
  for (const auto& b : kButtons) {
    auto* button = MakeControl<QPushButton>(b.id, QString::fromLatin1(b.text), this);
    buttons->addWidget(button);
    if (b.id == DID_OK) button->setDefault(true);
    // Cancel goes through the overridden reject, as Escape does, so both reload the table before
    // closing.
    if (b.id == DID_CANCEL) connect(button, &QPushButton::clicked, this, &DirectoryDialog::reject);
    if (b.run) connect(button, &QPushButton::clicked, this, [this, run = b.run] { (this->*run)(); });
  }
  layout->addLayout(buttons);

  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    int s = FirstSelected();
    if (s < 0 && last_selected_ >= 0 && list_->count() > 0) {
      // The last selected entry stays selected (after a Delete, the one in
      // its place): there is always one to dial.
      last_selected_ = std::min(last_selected_, list_->count() - 1);
      // Without the blocker, setSelected would enter this same handler again before last_selected_
      // and the fields are settled.
      QSignalBlocker block(list_);
      list_->item(last_selected_)->setSelected(true);
      s = last_selected_;
    }
    if (s >= 0) {
      // Remembering the row here is what allows the branch above to restore it when a click
      // removes the last selection.
      last_selected_ = s;
      ShowEntry(s);
    }
  });
  connect(list_, &QListWidget::itemActivated, this, [this] { Dial(); });
  connect(prefixes, &QButtonGroup::idClicked, this, [this](int id) {
    int s = FirstSelected();
    if (s < 0) return;
    // The choice is stored counting from 1: button 706 gives 706 - 705 + 1 = 2.
    book_.entries[s].prefix_choice = static_cast<uint16_t>(id - kPrefixIds[0] + 1);
    // The new choice can move the entry only when the table is sorted by this column; otherwise
    // the list stays as it is and the change waits in memory for the next save.
    if (sort_key_ / 2 == kSortPrefix) Rebuild();
  });
  connect(suffixes, &QButtonGroup::idClicked, this, [this](int id) {
    int s = FirstSelected();
    if (s < 0) return;
    book_.entries[s].suffix_choice = static_cast<uint16_t>(id - kSuffixIds[0] + 1);
    if (sort_key_ / 2 == kSortSuffix) Rebuild();
  });
  // clicked comes from the user alone, not from setChecked, so ShowEntry can update the box
  // without writing a mark into the entry.
  connect(auto_selected_, &QCheckBox::clicked, this, [this](bool checked) {
    int s = FirstSelected();
    if (s >= 0) book_.entries[s].dial_mark = checked ? kMarkAuto : kMarkNone;
  });

  // Initialisation.
  BusyPointer(true);
  // On failure errno is copied before anything else runs, since later calls may overwrite it.
  // ENOENT then separates a file that is not there yet from one that exists but cannot be read.
  if (LoadPhoneTable(book_)) {
    Rebuild();
  } else {
    // The list shows what the table holds: nothing from a file that cannot
    // be read. A missing file is made by the first Add; an unreadable one
    // is left alone (no Add or Save over it).
    int err = errno;
    book_.entries.fill(PhoneEntry{});
    QString path = QString::fromStdString(book_.path);
    if (err == ENOENT) {
      SetNotice(QStringLiteral("The phone file %1 does not exist yet; Add creates it.").arg(path));
    } else {
      unreadable_ = true;
      SetNotice(QStringLiteral("The phone file %1 cannot be read: %2.").arg(path, QString::fromLocal8Bit(strerror(err))));
      // These are Save, Add, Change and Delete. They are looked up by control name, so this has to
      // run after the loop that creates the buttons.
      for (int id : {172, 245, 147, 244})
        if (auto* b = findChild<QPushButton*>(ControlName(id))) b->setEnabled(false);
    }
  }
  // After a failed load the list is still empty, so n is 0 and the code below touches neither an
  // item nor an entry.
  int n = std::min(EntryCount(book_), list_->count());
  int first = -1;
  {
    QSignalBlocker block(list_);
    for (int i = 0; i < n; ++i) {
      // The attempt counts start again each time the directory opens, for marked and unmarked
      // entries alike.
      book_.entries[i].dial_attempts = 0;
      uint16_t mark = book_.entries[i].dial_mark;
      // An entry marked kMarkAutoDone is not selected again here; only kMarkAuto and kMarkPicked
      // restore a selection.
      if (mark == kMarkAuto || mark == kMarkPicked) {
        list_->item(i)->setSelected(true);
        if (first < 0) first = i;
      }
    }
    // Nothing marked: the entry used last, or the first.
    if (first < 0 && n > 0) {
      first = LastUsedEntry();
      list_->item(first)->setSelected(true);
    }
  }
  if (first >= 0) {
    // The selection was made with signals blocked, so the handler's work is done by hand: remember
    // the row, scroll to it and fill the fields.
    last_selected_ = first;
    // NoUpdate moves the current item without changing the selection just restored from the marks.
    list_->setCurrentItem(list_->item(first), QItemSelectionModel::NoUpdate);
    ScrollToItem(first);
    ShowEntry(first);
  }
  BusyPointer(false);
  // The queue starts empty, so after a Cancel no indices from an earlier run are left in it.
  dial_queue().Clear();
}

// Entries never called are passed over, whatever their last_on holds. Of two equal times the
// earlier row wins, and 0 is returned when nothing was called, so the caller must first make sure
// that row 0 exists.
int DirectoryDialog::LastUsedEntry() const {
  int n = std::min(EntryCount(book_), list_->count());
  int best = 0;
  bool called = false;
  for (int i = 0; i < n; ++i) {
    const PhoneEntry& e = book_.entries[i];
    if (e.times_on == 0) continue;
    if (!called || e.last_on > book_.entries[best].last_on) best = i;
    called = true;
  }
  return best;
}

void DirectoryDialog::SetNotice(const QString& text) {
  notice_->setText(text);
  notice_->setVisible(!text.isEmpty());
}

QString DirectoryDialog::Notice() const { return notice_->text(); }

// Override cursors are stacked: each call with true needs one with false on every path. That is
// why the commands do their early returns before switching the pointer on.
void DirectoryDialog::BusyPointer(bool busy) {
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

// In a multiple selection the topmost row counts. With rows 2 and 5 selected, the fields, Info,
// Change and Delete work on row 2, while Dial takes both. Callers must test for -1 before using
// the result as an index.
int DirectoryDialog::FirstSelected() const {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) return i;
  return -1;
}

// Sorting has to come before the list is filled, or rows and entries would no longer match.
// Clearing the list also loses the selection, with signals blocked, and any index taken earlier
// may now mean another entry; Add and Change therefore find their entry again by name.
void DirectoryDialog::Rebuild() {
  QSignalBlocker block(list_);
  list_->clear();
  SortPhoneTable(book_, sort_key_);
  int n = EntryCount(book_);
  for (int i = 0; i < n; ++i) list_->addItem(Text(FieldText(book_.entries[i].name)));
  SavePhoneTable(book_, n);
}

// Lists of up to 12 rows, and rows up to index 12, are left alone. Further down, the row goes to
// the top if more than 12 rows remain from it on. With 30 rows, row 15 becomes the top row itself,
// while for row 20 only 10 remain and row 20 - 12 = 8 goes to the top.
void DirectoryDialog::ScrollToItem(int f) {
  int count = list_->count();
  if (count <= kVisibleItems || f <= kVisibleItems) return;
  int top = count - f > kVisibleItems ? f : f - kVisibleItems;
  list_->scrollToItem(list_->item(top), QAbstractItemView::PositionAtTop);
}

void DirectoryDialog::ShowEntry(int s) {
  PhoneEntry& e = book_.entries[s];
  auto_selected_->setChecked(AutoSelected(e));
  for (int i = 0; i < 3; ++i) {
    radios_[kPrefixIds[i]]->setChecked(e.prefix_choice == i + 1);
    radios_[kSuffixIds[i]]->setChecked(e.suffix_choice == i + 1);
  }
  // This changes the entry, not just the display: a terminal value without a name becomes ANSI in
  // memory and reaches the file with the next save.
  if (!TerminalName(e.terminal)) e.terminal = TerminalAnsi;
  fields_[964]->setText(QString::fromLatin1(TerminalName(e.terminal)));
  fields_[259]->setText(Text(FieldText(e.number)));
  fields_[260]->setText(Text(FieldText(e.baud)));
  // A stored "E" is shown as "Even", and a text that names no parity is shown as it stands. The
  // entry itself is not changed here.
  QString parity = ParityWord(Text(FieldText(e.parity)));
  fields_[261]->setText(parity.isEmpty() ? Text(FieldText(e.parity)) : parity);
  fields_[262]->setText(Text(FieldText(e.data_bits)));
  fields_[263]->setText(Text(StopBitsShown(e)));
  fields_[264]->setText(Text(FieldText(e.script)));
}

// Runs when an edit ends or a value is picked, and writes to the first selected entry in memory
// only. A refused value returns before the switch, so the entry keeps its old one.
void DirectoryDialog::StoreField(int id) {
  int s = FirstSelected();
  if (s < 0) return;
  PhoneEntry& e = book_.entries[s];
  QString typed = fields_[id]->text().trimmed();
  std::string text = Latin1(typed);
  // Baud, Parity and Terminal take only their valid values; anything else
  // shows the entry's value again and says why.
  auto refuse = [&](const QString& why) {
    SetNotice(why);
    ShowEntry(s);
  };
  if (id == 260 && !BitRateNames().contains(typed)) {
    // An entry's own rate from an older file stays as it is.
    if (typed != Text(FieldText(e.baud))) refuse(QStringLiteral("Baud: \"%1\" is not a bit rate of the port.").arg(typed));
    return;
  }
  if (id == 261) {
    QString word = ParityWord(typed);
    // The typed text must be a beginning of the word found by its first letter: "ev" is completed
    // to "Even", while "Evn" is refused although it starts with E. An empty text finds no word and
    // is refused too.
    if (word.isEmpty() || !word.startsWith(typed, Qt::CaseInsensitive)) {
      refuse(QStringLiteral("Parity: \"%1\" is not None, Even, Odd, Mark or Space.").arg(typed));
      return;
    }
    text = Latin1(word);
    fields_[261]->setText(word);
  }
  if (id == 964) {
    if (!TerminalFromName(text)) {
      refuse(QStringLiteral("Terminal: \"%1\" is not TTY, ANSI, VT100 or VT220.").arg(typed));
      return;
    }
  }
  // Reached only with an accepted value, so an earlier refusal stops being shown.
  SetNotice(QString());
  switch (id) {
    case 259: SetFieldText(e.number, text); break;
    case 260: SetFieldText(e.baud, text); break;
    case 261: SetFieldText(e.parity, text); break;
    case 262: SetFieldText(e.data_bits, text); break;
    case 263: StoreStopBits(e, text); break;
    case 264: SetFieldText(e.script, text); break;
    case 964:
      if (uint16_t t = TerminalFromName(text)) e.terminal = t;
      fields_[964]->setText(QString::fromLatin1(TerminalName(e.terminal)));
      break;
  }
}

// Only the picks of an earlier Dial are taken back. The automatic marks belong to the entry and
// stay.
void DirectoryDialog::ClearPickedMarks() {
  for (int i = 0; i < list_->count() && i < kPhoneEntries; ++i)
    if (book_.entries[i].dial_mark == kMarkPicked) book_.entries[i].dial_mark = kMarkNone;
}

void DirectoryDialog::Dial() {
  // A field being edited keeps what was typed.
  if (auto* edit = qobject_cast<QLineEdit*>(focusWidget())) emit edit->editingFinished();
  BusyPointer(true);
  // Old picks go first, so that afterwards kMarkPicked is found only on rows selected now. The
  // marks set in the loop are written entry by entry, because the whole table was saved before it.
  ClearPickedMarks();
  SavePhoneTable(book_, list_->count());
  DialQueue& queue = dial_queue();
  queue.Clear();
  for (int i = 0; i < list_->count(); ++i) {
    if (!list_->item(i)->isSelected()) continue;
    queue.indices.push_back(static_cast<uint16_t>(i));
    PhoneEntry& e = book_.entries[i];
    // An automatic entry keeps its own mark when it is dialed by hand; overwriting it with
    // kMarkPicked would let the next ClearPickedMarks remove its automatic selection.
    if (e.dial_mark != kMarkAuto && e.dial_mark != kMarkAutoDone) {
      e.dial_mark = kMarkPicked;
      WriteEntry(book_, i);
    }
  }
  BusyPointer(false);
  // The result goes to the caller through dial_queue(), as table indices in list order. With an
  // empty queue the dialog stays open and says why.
  if (!queue.empty()) {
    done(DID_OK);
    return;
  }
  SetNotice(unreadable_ ? Notice()
                        : QStringLiteral("There is no entry to dial: add one with Add, then Dial."));
}

// There is no Rebuild here, so rows keep their places even if an edited field is the one the table
// is sorted by.
void DirectoryDialog::Save() {
  if (auto* edit = qobject_cast<QLineEdit*>(focusWidget())) emit edit->editingFinished();
  BusyPointer(true);
  ClearPickedMarks();
  SavePhoneTable(book_, list_->count());
  BusyPointer(false);
}

void DirectoryDialog::Info() {
  int s = FirstSelected();
  if (s >= 0) prompts_.show_info(this, book_.entries[s]);
}

void DirectoryDialog::Change() {
  int s = FirstSelected();
  if (s < 0) return;
  QString name = prompts_.ask_name(967, this);
  if (name.isEmpty()) return;
  BusyPointer(true);
  // The name is stored before Rebuild, which sorts by the current key and may move the entry. From
  // then on s is out of date, and the new name is used to find the row.
  SetFieldText(book_.entries[s].name, Latin1(name));
  WriteEntry(book_, s);
  Rebuild();
  SelectByName(name);
  BusyPointer(false);
}

void DirectoryDialog::Delete() {
  int s = FirstSelected();
  if (s < 0) return;
  if (!prompts_.confirm_delete(this)) return;
  BusyPointer(true);
  // takeItem hands the item over to the caller, hence the delete. The row goes before the save so
  // that list_->count() already is the new number of entries.
  delete list_->takeItem(s);
  book_.entries[s].name[0] = 0;
  SavePhoneTable(book_, list_->count());
  // The entry now in its place (or the one before the last) is selected.
  if (FirstSelected() < 0 && list_->count() > 0) {
    // Deleting row 4 of 5 leaves 4 rows, and min(4, 3) selects row 3. Signals are on here, so the
    // selection handler also fills the fields.
    last_selected_ = std::min(s, list_->count() - 1);
    list_->item(last_selected_)->setSelected(true);
  }
  BusyPointer(false);
}

void DirectoryDialog::Add() {
  // The count doubles as the index of the first free slot, so a full table is refused before a
  // name is asked for.
  int free_slot = EntryCount(book_);
  if (free_slot >= kPhoneEntries) {
    prompts_.error(this, QStringLiteral("Maximum Size of Dialing Directory reached!"),
                   QStringLiteral("Dialing Directory Error"));
    return;
  }
  // The selection handler answers this by selecting the last shown row again, so a multiple
  // selection shrinks to one row and a cancelled Add still leaves something to dial.
  list_->clearSelection();
  QString name = prompts_.ask_name(241, this);
  if (name.isEmpty()) return;
  BusyPointer(true);
  // The row is appended first so that its index is also the slot for the new entry. Rebuild then
  // sorts both into place.
  list_->addItem(name);
  int index = list_->count() - 1;
  book_.entries[index] = NewEntry(Latin1(name), current_baud_, terminal_, SystemClock().WallSeconds());
  auto_selected_->setChecked(false);
  Rebuild();
  SelectByName(name);
  BusyPointer(false);
}

void DirectoryDialog::SelectByName(const QString& name) {
  int f = -1;
  for (int i = 0; i < list_->count(); ++i)
    if (EqualNoCase(Latin1(list_->item(i)->text()), Latin1(name))) {
      f = i;
      break;
    }
  if (f < 0) return;
  {
    // With the signal on, the handler would show the first selected row; blocked, the row found by
    // name is shown explicitly below.
    QSignalBlocker block(list_);
    list_->item(f)->setSelected(true);
  }
  last_selected_ = f;
  ScrollToItem(f);
  fields_[259]->setFocus();
  ShowEntry(f);
}

void DirectoryDialog::reject() {
  LoadPhoneTable(book_);
  done(DID_CANCEL);
}
