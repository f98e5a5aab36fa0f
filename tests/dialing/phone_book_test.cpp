/*
 * Checks the phone directory as a table in memory and as a file of fixed-size records, including
 * what is left when a rewrite fails. Saving writes the named entries and, if the table is not
 * full, an empty record that ends them; loading stops at that record. The tests save a table,
 * change the file or its surroundings, and then load it into a second PhoneBook or look at the raw
 * bytes. Two tests narrow the permissions or limits for a single save and put them back before
 * checking anything. Sorting, dial marks and transfer statistics are covered as well.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "dialing/phone_book.h"
#include "tests/testkit/pty_pair.h"

namespace {

// The baud rate goes in as text, because the sort tests need the text itself; the 0 given to
// NewEntry is overwritten.
PhoneEntry Entry(const std::string& name, const std::string& baud = "2400") {
  PhoneEntry e = NewEntry(name, 0, TerminalAnsi, 1000);
  SetFieldText(e.baud, baud);
  return e;
}

std::vector<std::string> Names(const PhoneBook& book) {
  std::vector<std::string> names;
  for (int i = 0; i < EntryCount(book); ++i) names.emplace_back(FieldText(book.entries[i].name));
  return names;
}

class PhoneBookTest : public ::testing::Test {
 protected:
  void SetUp() override { book.path = dir.File("talvex.fon"); }
  // Clears the whole table first, so that a second Fill with fewer names leaves no entry of the
  // first behind.
  void Fill(const std::vector<std::string>& names) {
    book.entries.fill(PhoneEntry{});
    for (size_t i = 0; i < names.size(); ++i) book.entries[i] = Entry(names[i]);
  }
  testkit::TempDir dir;
  PhoneBook book;
};

TEST_F(PhoneBookTest, SavedFileEndsWithTerminatingRecord) {
  Fill({"Alpha", "Beta"});
  ASSERT_TRUE(SavePhoneTable(book, 2));
  std::string bytes = testkit::ReadFile(book.path);
  ASSERT_EQ(bytes.size(), 3u * kPhoneEntrySize);
  EXPECT_EQ(bytes.substr(0, 5), "Alpha");
  EXPECT_EQ(bytes.substr(kPhoneEntrySize, 4), "Beta");
  // A zero first byte is an empty name, and that is what marks the end.
  EXPECT_EQ(bytes[2 * kPhoneEntrySize], 0);
}

TEST_F(PhoneBookTest, FirstAddToEmptyFileWritesTwoRecords) {
  ASSERT_TRUE(CreatePhoneFile(book.path));
  OpenPhoneFile(book, book.path);
  EXPECT_EQ(EntryCount(book), 0);
  book.entries[0] = Entry("New");
  ASSERT_TRUE(SavePhoneTable(book, 1));
  // Two records of 122 bytes: the entry and the terminating one.
  EXPECT_EQ(testkit::ReadFile(book.path).size(), 244u);
}

TEST_F(PhoneBookTest, FullDirectoryHasNoTerminatingRecord) {
  std::vector<std::string> names;
  for (int i = 0; i < kPhoneEntries; ++i) names.push_back("E" + std::to_string(i));
  Fill(names);
  ASSERT_TRUE(SavePhoneTable(book, kPhoneEntries));
  // 300 records of 122 bytes and nothing after them, so the loader has to stop at the end of the
  // table by itself.
  EXPECT_EQ(testkit::ReadFile(book.path).size(), 36600u);
  PhoneBook again;
  OpenPhoneFile(again, book.path);
  EXPECT_EQ(EntryCount(again), kPhoneEntries);
  EXPECT_EQ(FieldText(again.entries[299].name), "E299");
}

TEST_F(PhoneBookTest, SaveSkipsEmptySlotsUntilCountWritten) {
  Fill({"A", "B", "C"});
  book.entries[1].name[0] = 0;  // deleted in the list, not yet compacted
  // The count is of entries to write, not of slots to look at: with 2 the save passes the empty
  // slot and still reaches C. The table in memory is closed up as well.
  ASSERT_TRUE(SavePhoneTable(book, 2));
  EXPECT_EQ(Names(book), (std::vector<std::string>{"A", "C"}));
}

TEST_F(PhoneBookTest, LoaderStopsAtEmptyNameAndIgnoresTrailingBytes) {
  Fill({"One", "Two"});
  ASSERT_TRUE(SavePhoneTable(book, 2));
  PhoneEntry stray = Entry("Stray");
  // The stray record is well formed, so only the empty record before it keeps it from being
  // loaded.
  std::string bytes = testkit::ReadFile(book.path) +
                      std::string(reinterpret_cast<const char*>(&stray), sizeof stray) + "junk";
  ASSERT_TRUE(testkit::WriteFile(book.path, bytes));
  PhoneBook again;
  OpenPhoneFile(again, book.path);
  EXPECT_EQ(Names(again), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(PhoneBookTest, TruncatedFileLoadsTheWholeRecords) {
  Fill({"One", "Two", "Three"});
  ASSERT_TRUE(SavePhoneTable(book, 3));
  std::string bytes = testkit::ReadFile(book.path);
  // 294 bytes: two whole records and 50 bytes of the third, with no terminating record. The
  // partial entry is dropped rather than loaded half filled.
  ASSERT_TRUE(testkit::WriteFile(book.path, bytes.substr(0, 2 * kPhoneEntrySize + 50)));
  PhoneBook again;
  OpenPhoneFile(again, book.path);
  EXPECT_EQ(Names(again), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(PhoneBookTest, MissingFileLeavesEmptyTableAndWriteEntryCreatesNothing) {
  OpenPhoneFile(book, dir.File("none.fon"));
  EXPECT_EQ(EntryCount(book), 0);
  book.entries[0] = Entry("X");
  // WriteEntry only updates a file that is there, unlike SavePhoneTable, which creates one.
  EXPECT_FALSE(WriteEntry(book, 0));
  EXPECT_FALSE(testkit::FileExists(book.path));
}

TEST_F(PhoneBookTest, OpeningNormalisesMarksAndWritesThemBack) {
  Fill({"A", "B", "C", "D"});
  book.entries[0].dial_mark = kMarkNone;
  book.entries[1].dial_mark = kMarkAuto;
  book.entries[2].dial_mark = kMarkAutoDone;
  book.entries[3].dial_mark = kMarkPicked;
  ASSERT_TRUE(SavePhoneTable(book, 4));
  // Opening starts a new round: entries already done become automatic again, and picks from the
  // last time are cleared.
  OpenPhoneFile(book, book.path);
  PhoneBook reread;
  reread.path = book.path;
  // LoadPhoneTable leaves marks as they are stored. Opening would change them itself and hide
  // whether they had been written back.
  ASSERT_TRUE(LoadPhoneTable(reread));
  for (const PhoneBook* b : {&book, &reread}) {
    EXPECT_EQ(b->entries[0].dial_mark, kMarkNone);
    EXPECT_EQ(b->entries[1].dial_mark, kMarkAuto);
    EXPECT_EQ(b->entries[2].dial_mark, kMarkAuto);
    EXPECT_EQ(b->entries[3].dial_mark, kMarkNone);
  }
}

TEST_F(PhoneBookTest, FailedRewriteKeepsOldFileAndTable) {
  Fill({"Keep"});
  ASSERT_TRUE(SavePhoneTable(book, 1));
  std::string before = testkit::ReadFile(book.path);
  // Without write permission on the directory no temporary file can be made there, so the save
  // fails before it touches the old file.
  ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
  book.entries[0] = Entry("Changed");
  bool saved = SavePhoneTable(book, 1);
  // Put back before any check, so that a failing one cannot leave the directory locked against its
  // removal.
  chmod(dir.path().c_str(), 0700);
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
  EXPECT_FALSE(saved);
  EXPECT_EQ(testkit::ReadFile(book.path), before);
  // The edit survives in memory, so the user can save again.
  EXPECT_EQ(FieldText(book.entries[0].name), "Changed");
}

// A full disk, made with a file-size limit, which holds for root as well.
TEST_F(PhoneBookTest, RewriteOnAFullDiskKeepsOldFileAndLeavesNoTemporaryFile) {
  Fill({"Keep", "Also"});
  ASSERT_TRUE(SavePhoneTable(book, 2));
  const std::string before = testkit::ReadFile(book.path);
  book.entries[0] = Entry("Changed");
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit full = old_limit;
  // Only the soft limit is lowered, since an ordinary process could not raise the hard one again.
  full.rlim_cur = 64;  // less than one entry
  // By default the signal for exceeding the limit ends the process; ignored, it lets the write
  // return an error instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  const bool saved = SavePhoneTable(book, 2);
  // The limit holds for the whole process, so it is lifted before anything else might write to a
  // file.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(testkit::ReadFile(book.path), before);
  EXPECT_EQ(FieldText(book.entries[0].name), "Changed");
  std::vector<std::string> files;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) files.push_back(f.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"talvex.fon"});
}

TEST_F(PhoneBookTest, RewriteLeavesNoTemporaryFiles) {
  Fill({"A", "B"});
  ASSERT_TRUE(SavePhoneTable(book, 2));
  // The first save creates the file and the second replaces one that exists; neither may leave
  // anything beside it.
  ASSERT_TRUE(SavePhoneTable(book, 2));
  std::vector<std::string> files;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) files.push_back(f.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"talvex.fon"});
}

// A phone file that is a symbolic link (a chain of two, the last relative
// and into another directory) stays a link: the rewrite lands in the file it
// points to, the temporary file beside that file.
TEST_F(PhoneBookTest, RewriteThroughASymlinkUpdatesItsTarget) {
  namespace fs = std::filesystem;
  fs::create_directory(dir.File("books"));
  const std::string target = dir.File("books/real.fon");
  Fill({"Old"});
  book.path = target;
  ASSERT_TRUE(SavePhoneTable(book, 1));
  // A relative target counts from the directory that holds the link, here the one of middle.fon,
  // and not from the working directory.
  fs::create_symlink("books/real.fon", dir.File("middle.fon"));
  fs::create_symlink(dir.File("middle.fon"), dir.File("talvex.fon"));
  book.path = dir.File("talvex.fon");
  Fill({"A", "B"});
  ASSERT_TRUE(SavePhoneTable(book, 2));
  EXPECT_TRUE(fs::is_symlink(dir.File("talvex.fon")));
  EXPECT_TRUE(fs::is_symlink(dir.File("middle.fon")));
  PhoneBook reread;
  // Read by its own path and not through the links, to show that the data landed there.
  reread.path = target;
  ASSERT_TRUE(LoadPhoneTable(reread));
  EXPECT_EQ(Names(reread), (std::vector<std::string>{"A", "B"}));
  std::vector<std::string> beside;
  for (const auto& f : fs::directory_iterator(dir.File("books"))) beside.push_back(f.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"real.fon"});
}

// A link whose target does not exist yet: the first rewrite creates the
// target and keeps the link.
TEST_F(PhoneBookTest, RewriteThroughADanglingSymlinkCreatesItsTarget) {
  namespace fs = std::filesystem;
  fs::create_symlink("elsewhere.fon", dir.File("talvex.fon"));
  Fill({"A"});
  ASSERT_TRUE(SavePhoneTable(book, 1));
  EXPECT_TRUE(fs::is_symlink(dir.File("talvex.fon")));
  // One entry and the terminating record.
  EXPECT_EQ(fs::file_size(dir.File("elsewhere.fon")), 2 * kPhoneEntrySize);
}

struct SortCase {
  // Twice the column, plus 1 for descending order.
  int key;
  std::vector<std::pair<std::string, std::string>> entries;  // name, baud
  std::vector<std::string> expected;
};

class SortTest : public PhoneBookTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortTest, Orders) {
  const SortCase& c = GetParam();
  book.entries.fill(PhoneEntry{});
  for (size_t i = 0; i < c.entries.size(); ++i) book.entries[i] = Entry(c.entries[i].first, c.entries[i].second);
  SortPhoneTable(book, c.key);
  EXPECT_EQ(Names(book), c.expected);
}

// As text "14400" comes before "2400" and that before "9600", by their first characters.
// Descending is not the ascending list turned round: that would give Z, Y, B, X, but the two at
// 2400 stay B, Y.
INSTANTIATE_TEST_SUITE_P(
    Keys, SortTest,
    ::testing::Values(
        SortCase{2 * kSortName, {{"bob", "1"}, {"Alice", "1"}, {"carol", "1"}}, {"Alice", "bob", "carol"}},
        SortCase{2 * kSortName + 1, {{"bob", "1"}, {"Alice", "1"}, {"carol", "1"}}, {"carol", "bob", "Alice"}},
        // Baud rates compare as text; equal texts go by name.
        SortCase{2 * kSortBaud,
                 {{"Z", "9600"}, {"Y", "2400"}, {"X", "14400"}, {"B", "2400"}},
                 {"X", "B", "Y", "Z"}},
        // Descending still breaks ties by ascending name.
        SortCase{2 * kSortBaud + 1,
                 {{"Z", "9600"}, {"Y", "2400"}, {"X", "14400"}, {"B", "2400"}},
                 {"Z", "B", "Y", "X"}}));

TEST_F(PhoneBookTest, LastOnSortKeepsOrderOfEqualTimes) {
  Fill({"C", "A", "B", "D"});
  book.entries[0].last_on = 5;
  book.entries[1].last_on = 9;
  book.entries[2].last_on = 5;
  book.entries[3].last_on = 1;
  SortPhoneTable(book, 2 * kSortLastOn);
  EXPECT_EQ(Names(book), (std::vector<std::string>{"D", "C", "B", "A"}));
  // Sorts the table the first call left as D, C, B, A. C and B share the time 5 and keep their
  // order in both directions, so the sort must be stable and must not simply reverse the list.
  SortPhoneTable(book, 2 * kSortLastOn + 1);
  EXPECT_EQ(Names(book), (std::vector<std::string>{"A", "C", "B", "D"}));
}

TEST_F(PhoneBookTest, TransfersKeepRunningMeanAndAreWritten) {
  Fill({"Host"});
  ASSERT_TRUE(SavePhoneTable(book, 1));
  // No save follows in this test: the call itself writes the entry to the file.
  RecordEntryTransfer(book, 0, TransferSide::kDownload, 1000);
  RecordEntryTransfer(book, 0, TransferSide::kDownload, 2001);
  RecordEntryTransfer(book, 0, TransferSide::kUpload, 70000);  // 16-bit store
  PhoneBook reread;
  reread.path = book.path;
  ASSERT_TRUE(LoadPhoneTable(reread));
  // The mean of 1000 and 2001 is 1500.5, and the fraction is dropped.
  EXPECT_EQ(reread.entries[0].download_cps, 1500);
  EXPECT_EQ(reread.entries[0].files_downloaded, 2);
  EXPECT_EQ(reread.entries[0].files_uploaded, 1);
  // 70000 does not fit in 16 bits and is kept modulo 65536, as 4464.
  EXPECT_EQ(reread.entries[0].upload_cps, static_cast<uint16_t>(70000));
}

TEST(PhoneEntryTest, StopBitsAndTerminalTexts) {
  PhoneEntry e{};
  StoreStopBits(e, "1.5");
  // One and a half stop bits are stored as the code "3" and turned back into "1.5" for display.
  EXPECT_EQ(FieldText(e.stop_bits), "3");
  EXPECT_EQ(StopBitsShown(e), "1.5");
  StoreStopBits(e, "2");
  EXPECT_EQ(StopBitsShown(e), "2");
  EXPECT_EQ(TerminalFromName("vt220"), TerminalVt220);
  // An unknown name gives 0, while the lower case of "vt220" above does not matter.
  EXPECT_EQ(TerminalFromName("VT52"), 0);
  // Bytewise "abc" would come after "ABD", because lower-case letters have higher codes; without
  // case, c comes before d.
  EXPECT_EQ(CompareNoCase("abc", "ABD"), -1);
  EXPECT_TRUE(EqualNoCase("Board", "bOARD"));
}

}  // namespace

namespace {
// A rewrite that cannot replace its target (here a directory of that name,
// which no user can rename a file over) fails, leaves the target and no
// temporary file behind.
TEST(PhoneBookRewrite, UnreplaceableTargetFailsCleanly) {
  testkit::TempDir dir;
  PhoneBook book;
  book.path = dir.File("talvex.fon");
  // The directory lets a temporary file be written beside the target and fails only the
  // replacement, so the save has to remove that file again.
  ASSERT_EQ(mkdir(book.path.c_str(), 0700), 0);
  book.entries[0] = NewEntry("X", 2400, TerminalAnsi, 0);
  EXPECT_FALSE(SavePhoneTable(book, 1));
  std::vector<std::string> files;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) files.push_back(f.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"talvex.fon"});
  EXPECT_EQ(FieldText(book.entries[0].name), "X");
}
}  // namespace
