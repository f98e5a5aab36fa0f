// The Dialing Directory dialogs with their real widgets: adding, renaming,
// deleting and editing entries, the marks and the dial queue, Dial Info, and
// the setup dialog choosing and creating phone files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <deque>

#include "core/setup_file.h"
#include "dialing/dialer.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/dialing/directory_dialog.h"
#include "ui/dialing/setup_dialog.h"
#include "ui/dialog_kit.h"
#include "ui/help/help_pages.h"

namespace {

// Each test gets a fresh workspace and an in-memory table that the dialog edits in place. The
// prompts replace the modal windows the directory would open: names and confirm supply the
// answers, while asked, errors and the info strings record what was requested or shown. Tests call
// the dialog's methods directly and then compare three things: the widgets, the table in memory
// and the file read back.
class DirectoryTest : public ::testing::Test {
 protected:
  // Only the path is set here and no phone file is written, so a test that needs one calls Seed or
  // CreatePhoneFile before Open.
  void SetUp() override {
    uitest::App();
    ws = std::make_unique<uitest::Workspace>();
    book.entries.fill(PhoneEntry{});
    book.path = ws->File("talvex.fon");
    prompts = DefaultDirectoryPrompts();
    // Records the id of the request, 241 from Add and 967 from Change, and hands out the queued
    // names in order. With nothing queued it returns an empty name.
    prompts.ask_name = [this](int id, QWidget*) {
      asked.push_back(id);
      QString n = names.empty() ? QString() : names.front();
      if (!names.empty()) names.pop_front();
      return n;
    };
    prompts.confirm_delete = [this](QWidget*) { return confirm; };
    // Builds the real info dialog without running it and copies two of its values, since the
    // dialog is gone when the lambda returns.
    prompts.show_info = [this](QWidget* owner, const PhoneEntry& e) {
      DialInfoDialog info(e, owner);
      info_protocol = info.Value(265);
      info_times = info.Value(954);
    };
    prompts.error = [this](QWidget*, const QString& text, const QString& title) { errors.push_back(title + ": " + text); };
  }
  // The 9600 and VT100 passed here are what Add gives a new entry. Seed uses 2400 and ANSI
  // instead, so a test can tell a new entry from a seeded one.
  std::unique_ptr<DirectoryDialog> Open(int sort_key = 0) {
    return std::make_unique<DirectoryDialog>(book, sort_key, 9600, TerminalVt100, nullptr, prompts);
  }
  // Fills the table from slot 0 and saves it. Opening the directory goes by the file, so a test
  // that changes an entry after seeding must save the table again before Open.
  void Seed(std::initializer_list<const char*> seeded) {
    int i = 0;
    for (const char* n : seeded) book.entries[i++] = NewEntry(n, 2400, TerminalAnsi, 0);
    ASSERT_TRUE(SavePhoneTable(book, i));
  }
  QStringList Items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
  // Loads the file into a separate table, so that a check proves what was written and not merely
  // what the dialog changed in memory.
  PhoneBook Reread() {
    PhoneBook b;
    b.path = book.path;
    LoadPhoneTable(b);
    return b;
  }

  std::unique_ptr<uitest::Workspace> ws;
  PhoneBook book;
  DirectoryPrompts prompts;
  std::deque<QString> names;
  std::vector<int> asked;
  std::vector<QString> errors;
  bool confirm = true;
  QString info_protocol, info_times;
};

TEST_F(DirectoryTest, AddToNewFileWritesEntryAndTerminator) {
  ASSERT_TRUE(CreatePhoneFile(book.path));
  auto d = Open();
  EXPECT_EQ(d->list()->count(), 0);
  names = {"Board"};
  d->Add();
  EXPECT_EQ(asked, std::vector<int>{241});
  EXPECT_EQ(Items(d->list()), QStringList{"Board"});
  // One entry and the terminator, two records of 122 bytes each.
  EXPECT_EQ(testkit::ReadFile(book.path).size(), 244u);
  const PhoneBook reread = Reread();  // kept: e refers into it
  const PhoneEntry& e = reread.entries[0];
  EXPECT_EQ(FieldText(e.baud), "9600");
  EXPECT_EQ(FieldText(e.parity), "None");
  EXPECT_EQ(e.terminal, TerminalVt100);
  EXPECT_EQ(e.protocol, 231);  // ZMODEM
  EXPECT_EQ(e.prefix_choice, 1);
  EXPECT_TRUE(d->list()->item(0)->isSelected());
  EXPECT_EQ(d->Field(259)->text(), "");
}

TEST_F(DirectoryTest, OpeningSortsSelectsMarkedAndShowsFirstSelected) {
  Seed({"zeta", "Alpha", "mid"});
  book.entries[0].dial_mark = kMarkPicked;
  book.entries[2].dial_mark = kMarkAuto;
  // Stop bits are stored as a code, "3" for the 1.5 shown in the field. The terminal value 7 on
  // the next line matches no known type; opening shows it as ANSI and corrects it in the table
  // too.
  SetFieldText(book.entries[2].stop_bits, "3");
  book.entries[2].terminal = 7;
  ASSERT_TRUE(SavePhoneTable(book, 3));
  auto d = Open();
  EXPECT_EQ(Items(d->list()), (QStringList{"Alpha", "mid", "zeta"}));
  EXPECT_FALSE(d->list()->item(0)->isSelected());
  EXPECT_TRUE(d->list()->item(1)->isSelected());
  EXPECT_TRUE(d->list()->item(2)->isSelected());
  // The highest selected in the list shows its fields.
  EXPECT_EQ(d->Field(263)->text(), "1.5");
  EXPECT_EQ(d->Field(964)->text(), "ANSI");
  EXPECT_TRUE(d->findChild<QCheckBox*>(ControlName(975))->isChecked());
  EXPECT_EQ(book.entries[1].terminal, TerminalAnsi);
  // The sort is not just for display: the table and the file are both put in the new order, so
  // list rows and table slots agree.
  EXPECT_EQ(FieldText(Reread().entries[0].name), "Alpha");
}

TEST_F(DirectoryTest, FieldEditsGoToFirstSelectedAndCancelDiscardsThem) {
  Seed({"A", "B"});
  auto d = Open();
  // B is selected before A is released because the list does not let its last selected entry go.
  // The other way round both would stay selected and the edits would go to A, the first of them.
  d->list()->item(1)->setSelected(true);
  d->list()->item(0)->setSelected(false);
  d->Field(259)->setText("555-1234");
  // Setting the text from code does not emit editingFinished, the signal on which the dialog
  // stores a field, so the test emits it.
  emit d->Field(259)->editingFinished();
  d->Field(263)->setText("1.5");
  emit d->Field(263)->editingFinished();
  d->Field(964)->setText("vt220");
  emit d->Field(964)->editingFinished();
  EXPECT_EQ(FieldText(book.entries[1].number), "555-1234");
  EXPECT_EQ(FieldText(book.entries[1].stop_bits), "3");
  EXPECT_EQ(book.entries[1].terminal, TerminalVt220);
  EXPECT_EQ(FieldText(book.entries[0].number), "");
  d->reject();
  // Cancel has to undo the edits in the shared table as well, as the dialog had already written
  // them there.
  EXPECT_EQ(FieldText(book.entries[1].number), "");
}

TEST_F(DirectoryTest, SaveWritesEditsAndClearsPickedMarks) {
  Seed({"A", "B"});
  book.entries[1].dial_mark = kMarkPicked;
  ASSERT_TRUE(SavePhoneTable(book, 2));
  auto d = Open();
  // B opens selected through its mark. Even if it stays selected after the clearing, A comes first
  // once selected, so the baud edit goes to A.
  d->list()->clearSelection();
  d->list()->item(0)->setSelected(true);
  d->Field(260)->setText("19200");
  emit d->Field(260)->editingFinished();
  d->Save();
  PhoneBook b = Reread();
  EXPECT_EQ(FieldText(b.entries[0].baud), "19200");
  EXPECT_EQ(b.entries[1].dial_mark, kMarkNone);
}

TEST_F(DirectoryTest, DialQueuesSelectedAndMarksThemPicked) {
  Seed({"A", "B", "C"});
  book.entries[2].dial_mark = kMarkAutoDone;
  ASSERT_TRUE(SavePhoneTable(book, 3));
  auto d = Open();
  d->list()->item(0)->setSelected(true);
  d->list()->item(2)->setSelected(true);
  d->Dial();
  EXPECT_EQ(d->result(), 1);
  EXPECT_EQ(dial_queue().indices, (std::vector<uint16_t>{0, 2}));
  PhoneBook b = Reread();
  EXPECT_EQ(b.entries[0].dial_mark, kMarkPicked);
  EXPECT_EQ(b.entries[1].dial_mark, kMarkNone);
  // Dial marks A as picked but leaves a mark that is already there: C is queued and still keeps
  // kMarkAutoDone.
  EXPECT_EQ(b.entries[2].dial_mark, kMarkAutoDone);
}

TEST_F(DirectoryTest, DialWithoutSelectionStaysOpen) {
  // An empty file is needed here, because a directory with entries opens with at least one of them
  // selected.
  ASSERT_TRUE(CreatePhoneFile(book.path));
  auto d = Open();
  d->Dial();
  EXPECT_EQ(d->result(), 0);
  EXPECT_TRUE(dial_queue().empty());
  EXPECT_TRUE(d->Notice().contains("no entry to dial")) << d->Notice().toStdString();
}

// A phone file that went away (or cannot be read) while the table still
// holds marked entries: the directory opens empty and says why. A missing
// file is created by Add; an unreadable one is not written over.
TEST_F(DirectoryTest, PhoneFileThatCannotBeReadShowsAnEmptyDirectoryAndSaysWhy) {
  // The second path treats talvex.fon, a regular file, as a directory. Opening it therefore fails
  // for another reason than a missing file, and Add must stay disabled.
  struct Case {
    std::string path;
    const char* says;
    bool add_allowed;
  } cases[] = {{ws->File("gone.fon"), "does not exist", true},
               {ws->File("talvex.fon") + "/inside.fon", "cannot be read", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Seed saves to the current path, so the path is switched to the case's own only afterwards.
    // The table then still holds A, B and C, two of them marked, while the path has no readable
    // file behind it.
    book.path = ws->File("talvex.fon");
    Seed({"A", "B", "C"});
    book.entries[0].dial_mark = kMarkAuto;
    book.entries[2].dial_mark = kMarkPicked;
    book.path = c.path;
    auto d = Open();
    EXPECT_EQ(d->list()->count(), 0);
    EXPECT_TRUE(d->Notice().contains(c.says)) << d->Notice().toStdString();
    EXPECT_EQ(d->findChild<QPushButton*>(ControlName(245))->isEnabled(), c.add_allowed);
    EXPECT_EQ(d->findChild<QPushButton*>(ControlName(172))->isEnabled(), c.add_allowed);
    d->Dial();
    EXPECT_EQ(d->result(), 0);
    EXPECT_TRUE(dial_queue().empty());
    if (c.add_allowed) {
      names = {"New"};
      d->Add();
      EXPECT_EQ(Items(d->list()), QStringList{"New"});
      EXPECT_EQ(Reread().entries[0].name, std::string("New"));
      // The count shows that Add started from an empty table; the stale A, B and C were not
      // written along with the new entry.
      EXPECT_EQ(EntryCount(Reread()), 1);
    }
  }
}

// Without marked entries the directory opens on the entry called last, or
// on the first one, with its fields shown.
TEST_F(DirectoryTest, OpensOnTheEntryUsedLastOrTheFirst) {
  Seed({"A", "B", "C"});
  auto first = Open();
  EXPECT_TRUE(first->list()->item(0)->isSelected());
  EXPECT_EQ(first->list()->selectedItems().size(), 1);
  EXPECT_EQ(first->Field(260)->text(), "2400");
  // Both dialogs would work on the same table, so the first one goes before the entries are
  // changed for the second.
  first.reset();
  book.entries[1].times_on = 2;
  book.entries[1].last_on = 5000;
  SetFieldText(book.entries[1].number, "555-0001");
  book.entries[2].times_on = 1;
  book.entries[2].last_on = 4000;
  ASSERT_TRUE(SavePhoneTable(book, 3));
  auto d = Open();
  EXPECT_TRUE(d->list()->item(1)->isSelected());
  EXPECT_EQ(d->list()->selectedItems().size(), 1);
  EXPECT_EQ(d->Field(259)->text(), "555-0001");
}

// Clicking the only selected entry leaves it selected, so Dial dials it.
TEST_F(DirectoryTest, TheLastSelectedEntryStaysSelected) {
  Seed({"A", "B"});
  auto d = Open();
  // The list must be shown for its rows to have a place and for the click at the row's centre to
  // reach the item.
  d->show();
  QListWidget* list = d->list();
  QRect r = list->visualItemRect(list->item(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_TRUE(list->item(0)->isSelected());
  list->clearSelection();
  EXPECT_TRUE(list->item(0)->isSelected());
  d->Dial();
  EXPECT_EQ(d->result(), 1);
  EXPECT_EQ(dial_queue().indices, std::vector<uint16_t>{0});
}

// Baud, Parity and Terminal offer their valid values and take nothing else.
TEST_F(DirectoryTest, BaudParityAndTerminalTakeOnlyValidValues) {
  Seed({"A"});
  auto d = Open();
  EXPECT_EQ(d->Choices(261)->count(), 5);
  EXPECT_EQ(d->Choices(964)->count(), 4);
  EXPECT_EQ(d->Choices(260)->findText("115200"), d->Choices(260)->count() - 1);
  // The cases run in order on one dialog, and a refused value falls back to what the previous
  // cases left: "Evening" returns to the Space set by "spa". The start of a name is enough in any
  // case, so "e" gives Even, but a longer word is refused, as is a number missing from the list,
  // such as 12345.
  struct Case {
    int id;
    const char* typed;
    bool taken;
    const char* shown;  // the field afterwards
  } cases[] = {{260, "fast", false, "2400"},    {260, "12345", false, "2400"}, {260, "57600", true, "57600"},
               {261, "x", false, "None"},       {261, "e", true, "Even"},      {261, "spa", true, "Space"},
               {261, "Evening", false, "Space"}, {964, "xterm", false, "VT100"}, {964, "tty", true, "TTY"}};
  book.entries[0].terminal = TerminalVt100;
  // The terminal was changed in the table behind the dialog; selecting the entry anew reloads the
  // fields, so the refused "xterm" falls back to VT100.
  d->list()->item(0)->setSelected(false);
  d->list()->item(0)->setSelected(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    d->Field(c.id)->setText(c.typed);
    emit d->Field(c.id)->editingFinished();
    EXPECT_EQ(d->Field(c.id)->text(), c.shown);
    EXPECT_EQ(d->Notice().isEmpty(), c.taken) << d->Notice().toStdString();
  }
  const PhoneEntry& e = book.entries[0];
  EXPECT_EQ(FieldText(e.baud), "57600");
  EXPECT_EQ(FieldText(e.parity), "Spac");  // the field holds four characters
  EXPECT_EQ(e.terminal, TerminalTty);
  // Picking from the list stores as typing does.
  d->Choices(964)->setCurrentIndex(3);
  // Changing the index from code does not emit activated, which Qt sends only for a choice by the
  // user.
  emit d->Choices(964)->activated(3);
  EXPECT_EQ(book.entries[0].terminal, TerminalVt220);
}

// The Help button opens the directory's own page.
TEST_F(DirectoryTest, HelpButtonHasItsPage) {
  Seed({"A"});
  auto d = Open();
  EXPECT_TRUE(d->findChild<QPushButton*>(ControlName(978))->isEnabled());
  EXPECT_EQ(HelpPageForDialog(256), "dialing-directory.html");
  EXPECT_TRUE(QFileInfo(HelpDirectory() + "/dialing-directory.html").isFile());
}

TEST_F(DirectoryTest, ChangeRenamesAndReselectsUnderNewName) {
  Seed({"Alpha", "Beta"});
  auto d = Open();
  d->list()->item(0)->setSelected(true);
  names = {"Zulu"};
  d->Change();
  EXPECT_EQ(asked, std::vector<int>{967});
  // Zulu sorts after Beta, so the renamed entry moves from row 0 to row 1, and the selection has
  // to follow the entry and not the row.
  EXPECT_EQ(Items(d->list()), (QStringList{"Beta", "Zulu"}));
  EXPECT_TRUE(d->list()->item(1)->isSelected());
  EXPECT_EQ(FieldText(Reread().entries[1].name), "Zulu");
}

TEST_F(DirectoryTest, DeleteAsksAndCompactsTheFile) {
  Seed({"A", "B", "C"});
  auto d = Open();
  d->list()->item(1)->setSelected(true);
  d->list()->item(0)->setSelected(false);
  confirm = false;
  d->Delete();
  EXPECT_EQ(d->list()->count(), 3);
  confirm = true;
  d->Delete();
  EXPECT_EQ(Items(d->list()), (QStringList{"A", "C"}));
  // Two entries remain and the terminator takes the third record.
  EXPECT_EQ(testkit::ReadFile(book.path).size(), 3u * kPhoneEntrySize);
  EXPECT_EQ(FieldText(book.entries[1].name), "C");
  // The entry in the deleted one's place is selected; after the last one
  // goes, the one before it.
  EXPECT_TRUE(d->list()->item(1)->isSelected());
  d->Delete();
  EXPECT_EQ(Items(d->list()), QStringList{"A"});
  EXPECT_TRUE(d->list()->item(0)->isSelected());
}

TEST_F(DirectoryTest, FullDirectoryRefusesAdd) {
  // Numbering from 1000 gives names of equal length, so sorting by name keeps them in slot order.
  for (int i = 0; i < kPhoneEntries; ++i) book.entries[i] = NewEntry("E" + std::to_string(1000 + i), 2400, TerminalAnsi, 0);
  ASSERT_TRUE(SavePhoneTable(book, kPhoneEntries));
  auto d = Open();
  EXPECT_EQ(d->list()->count(), kPhoneEntries);
  names = {"One more"};
  d->Add();
  // A name was queued, yet none was asked for: the full table is noticed before the prompt.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(errors, std::vector<QString>{"Dialing Directory Error: Maximum Size of Dialing Directory reached!"});
  // 300 records of 122 bytes, unchanged by the refused Add.
  EXPECT_EQ(testkit::ReadFile(book.path).size(), 36600u);
}

TEST_F(DirectoryTest, InfoShowsNoneForKermit) {
  Seed({"K"});
  book.entries[0].protocol = 222;
  book.entries[0].times_on = 7;
  ASSERT_TRUE(SavePhoneTable(book, 1));
  auto d = Open();
  d->list()->item(0)->setSelected(true);
  d->Info();
  EXPECT_EQ(info_protocol, "None");
  EXPECT_EQ(info_times, "7");
}

TEST_F(DirectoryTest, NameDialogRefusesDuplicateInAnyCase) {
  Seed({"Board"});
  NameDialog dialog(967, "Change Name", book, nullptr);
  dialog.field()->setText("bOARD");
  // The answerer must be in place before accept, which opens the message box and waits for its
  // answer.
  uitest::BoxAnswerer answer({QMessageBox::Ok});
  dialog.accept();
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, "Duplicate entries are not allowed!");
  EXPECT_EQ(answer.seen()[0].title, "Error!");
  // A refused name is not kept, and the dialog stays usable for the second try.
  EXPECT_TRUE(dialog.name().isEmpty());
  dialog.field()->setText("Other");
  dialog.accept();
  EXPECT_EQ(dialog.name(), "Other");
}

TEST_F(DirectoryTest, SetupChoosesPhoneFileSortAndAffixes) {
  // The setup stores bare file names, which are looked up in this directory, so it is set before
  // the dialog lists the files.
  working_dir = ws->dir().path() + "/";
  SetFieldText(setup.phone_directory, "talvex.fon");
  Seed({"Old"});
  PhoneBook other;
  other.path = ws->File("work.fon");
  other.entries[0] = NewEntry("Work", 2400, TerminalAnsi, 0);
  other.entries[0].dial_mark = kMarkAutoDone;
  ASSERT_TRUE(SavePhoneTable(other, 1));
  DialSetupDialog dialog(nullptr, [](QWidget*) { return QStringLiteral("new.fon"); });
  dialog.AddFile();
  ASSERT_EQ(dialog.files()->count(), 3);
  // Adding new.fon only creates an empty file; the setup's own file stays the current one.
  EXPECT_EQ(dialog.files()->currentItem()->text(), "talvex.fon");
  EXPECT_EQ(testkit::ReadFile(ws->File("new.fon")), "");
  dialog.files()->setCurrentRow(2);  // work.fon
  dialog.sort_items()->setCurrentRow(kSortTimesOn);
  dialog.findChild<QRadioButton*>(ControlName(968))->setChecked(true);
  dialog.Field(706)->setText("ATDP");
  dialog.accept();
  EXPECT_EQ(FieldText(setup.phone_directory), "work.fon");
  // The sort key and the choice of button 968 share one number: the key is doubled and the button
  // adds 1.
  EXPECT_EQ(setup.directory_sort, 2 * kSortTimesOn + 1);
  EXPECT_EQ(FieldText(setup.prefix2), "ATDP");
  EXPECT_EQ(FieldText(phone_book().entries[0].name), "Work");
  // The file was saved with kMarkAutoDone; accepting the setup loads it into the program's table
  // with the mark back at kMarkAuto, ready to be dialed again.
  EXPECT_EQ(phone_book().entries[0].dial_mark, kMarkAuto);
}

}  // namespace
