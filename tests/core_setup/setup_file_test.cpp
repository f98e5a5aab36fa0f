// The setup file: fresh installation, upgrades, defaults, positions, the
// command line and the exit question, checked on the bytes of the file.
#include "core/setup_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/download_folder.h"
#include "tests/testkit/pty_pair.h"

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

namespace {

// The struct goes to the file byte for byte, so its size is also the offset at which the positions
// begin: 1963 bytes of record plus four positions of 36 bytes make the 2107 bytes of a complete
// file.
constexpr size_t kRecord = sizeof(SetupRecord);

// Builds the bytes by shifting, so the result does not depend on the byte order of the machine.
// The lowest byte comes first: Le(1200, 4) gives b0 04 00 00.
std::string Le(uint64_t v, int size) {
  std::string s;
  for (int i = 0; i < size; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}
// A text field's bytes: the text, NUL-filled to the field's size.
std::string Text(const char* text, size_t size) {
  std::string s(text);
  // resize() pads a short text and would cut a long one, so a patch has exactly size bytes and
  // never spills into the next field. "1.11" in a field of 5 becomes four characters and one NUL.
  s.resize(size, '\0');
  return s;
}

struct Patch {
  size_t offset;
  std::string bytes;
};

// The code under test keeps its state in globals, which outlive a test. SetUp() therefore resets
// them, and tests that loop over cases call it again for each case. That call does not renew the
// temporary directory, so files from an earlier case are still there.
class SetupFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zeroed record also has an empty version. With "1.11" left over from an earlier load, a
    // missing file would not be created, as the two ".dat" arguments in SetupAndScriptArguments
    // show.
    std::memset(&setup, 0, sizeof setup);
    setup_changed = false;
    setup_fresh = false;
    setup_defaulted = false;
    working_dir = dir.path() + "/";
    setup_path = dir.File("setup.dat");
  }
  // A whole record of random bytes with the given version, then four stored
  // positions.
  std::string OldFile(const char* version, uint32_t seed = 7) {
    // Random filler makes stray writes visible: a field that loading touches without need will
    // almost surely differ from the image, whereas zero filler could hide a field set to 0.
    std::string image = testkit::RandomBytes(kRecord, seed);
    image.replace(offsetof(SetupRecord, version), 5, Text(version, 5));
    for (int slot = 2; slot <= 5; ++slot) image += testkit::RandomBytes(36, seed + slot);
    return image;
  }
  std::string Record() const { return std::string(reinterpret_cast<const char*>(&setup), kRecord); }
  TempDir dir;
};

// The default of every field that has one, by offset (independent of the
// struct's field names).
std::vector<Patch> DefaultBytes(const std::string& wd) {
  // The entries do not overlap, and their only gaps are the ranges of kNoDefault: the entry at 737
  // ends at 739, where 500 macro bytes run up to 1239. Together the two tables cover all 1963
  // bytes, so a field that is added or resized must be entered in one of them.
  return {
      {0, Text("COM1", 12)},        {12, Le(0, 1)},           {13, Le(0, 1)},
      {14, Le(0, 4)},               {18, Le(1, 2)},           {20, Le(8, 2)},
      {22, "N"},                    {23, Text("AT&D2&C1V1X4Q0E1S7=60M1", 128)},
      {151, Le(60000, 2)},          {153, Le(3000, 2)},       {155, Text("+++~~~~ATH^M", 40)},
      {195, Le(1, 1)},              {196, Le(1, 1)},          {197, Le(1, 1)},
      {198, Text(DefaultDownloadFolder().c_str(), 255)}, {453, Le(0, 1)}, {454, Le(0, 1)},
      {455, Le(1, 1)},              {456, Le(0, 1)},          {457, Le(1, 1)},
      {458, Le(1, 1)},              {459, Le(1, 1)},          {460, Le(1, 1)},
      {461, Le(25, 2)},             {463, Le(174, 2)},        {465, Le(0, 2)},
      {467, Le(1, 2)},              {469, Le(7, 1)},          {470, Le(7, 2)},
      {472, Le(0, 2)},              {474, Le(1, 1)},          {475, Le(0, 1)},
      {476, Le(1000, 4)},           {480, Le(0, 1)},          {481, Text("ATDT", 40)},
      {521, Text("ATDT", 40)},      {561, Text("ATDT", 40)},  {601, Text("^M", 40)},
      {641, Text("^M", 40)},        {681, Text("^M", 40)},    {721, Le(0, 2)},
      {723, Le(0, 2)},              {725, Le(0, 2)},          {727, Le(0, 2)},
      {729, Le(1, 2)},              {731, Le(79, 2)},         {733, Le(0, 2)},
      {735, Le(1, 2)},              {737, Le(1, 2)},          {1239, Text("talvex.fon", 80)},
      {1319, Text(wd.c_str(), 255)}, {1574, Text(DefaultDownloadFolder().c_str(), 255)}, {1829, Le(0xffff, 2)},
      {1831, Le(0, 2)},             {1833, Le(0, 2)},         {1835, Le(0, 2)},
      {1837, Le(1, 1)},             {1838, Le(1, 1)},         {1839, Le(0, 2)},
      {1841, Text("1.11", 5)},      {1846, Le(13, 1)},        {1847, Le(35, 1)},
      {1848, Le(0, 1)},             {1849, Le(0, 2)},         {1851, Le(0, 2)},
      {1853, Le(1, 2)},             {1859, Le(10, 2)},        {1861, Le(0, 2)},
      {1863, Le(60, 2)},            {1867, Le(1, 2)},         {1869, Le(30, 2)},
      {1871, Le(60, 2)},            {1873, Le(1, 2)},         {1875, Le(0, 2)},
      {1877, Le(115200, 4)},        {1881, Text("startup.scr", 80)}, {1961, Le(0, 2)},
  };
}

// The bytes without a default: the ten macros, cell_width and cell_height,
// the reserved word.
const std::vector<std::pair<size_t, size_t>> kNoDefault = {{739, 500}, {1855, 4}, {1865, 2}};

void ExpectPatched(const std::string& record, const std::vector<Patch>& patches) {
  for (const Patch& p : patches) {
    EXPECT_EQ(record.substr(p.offset, p.bytes.size()), p.bytes) << "at offset " << p.offset;
  }
}

void ExpectEmptyPositions(const std::string& file) {
  // ASSERT leaves this helper only, not the calling test. It has to come first, because substr()
  // throws when its start lies beyond the end of the string.
  ASSERT_GE(file.size(), static_cast<size_t>(kSetupFileSize));
  EXPECT_EQ(file.substr(1963, 144), std::string(144, '\0'));
}

// XDG_DATA_HOME (and HOME) set for one test, put back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv() runs, since the pointer from getenv() may not
    // survive the change. An empty optional records that the variable was unset, which is
    // different from set but empty.
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(SetupFileTest, FreshInstallationStoresTheDataDirectoryAndDefaults) {
  // Started from somewhere else (the desktop starts programs in $HOME).
  TempDir elsewhere;
  ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
  const std::string data_home = dir.path() + "/data";
  ScopedEnv xdg("XDG_DATA_HOME", data_home.c_str());
  MemoryProfile profile;
  const char* argv[] = {"talvex32"};
  // The empty profile has no DIR entry, which is what makes this a first installation. The data
  // directory does not exist yet either, so the call has to create it before the setup file can be
  // written.
  EXPECT_EQ(ReadCommandLine(1, argv, profile), 1);

  // The profile gets the directory as it is, without a trailing "/".
  ASSERT_TRUE(profile.Query("talvex32", "DIR").has_value());
  EXPECT_EQ(*profile.Query("talvex32", "DIR"), data_home + "/talvex32");
  EXPECT_EQ(working_dir, data_home + "/talvex32/");
  EXPECT_TRUE(testkit::FileExists(working_dir + "setup.dat"));
  EXPECT_FALSE(testkit::FileExists(elsewhere.File("setup.dat")));
  EXPECT_EQ(setup_path, working_dir + "setup.dat");
  EXPECT_EQ(phone_path, working_dir + "talvex.fon");
  EXPECT_TRUE(setup_fresh);

  const std::string file = ReadFile(setup_path);
  ASSERT_EQ(file.size(), 2107u);
  EXPECT_EQ(file.substr(0, kRecord), Record());
  ExpectEmptyPositions(file);
  ExpectPatched(Record(), DefaultBytes(working_dir));
  for (auto [off, len] : kNoDefault) {
    EXPECT_EQ(Record().substr(off, len), std::string(len, '\0'));
  }
  EXPECT_TRUE(setup_defaulted);
}

TEST_F(SetupFileTest, DataDirectoryFollowsXdgThenHomeElseTheCurrentDirectory) {
  TempDir elsewhere;
  ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  const std::string home = dir.path() + "/home";
  const std::string blocked = dir.path() + "/blocked";  // a file where the folder should go
  ASSERT_TRUE(WriteFile(blocked, "x"));
  // A relative XDG_DATA_HOME counts as unset, so "relative/data" gives the same directory as
  // nullptr. When no folder can be made under HOME, or HOME is unset, the current directory is the
  // last resort.
  struct Case {
    const char* xdg;  // nullptr: unset
    std::string home;
    std::string want;
  } cases[] = {
      {nullptr, home, home + "/.local/share/talvex32"},
      {"relative/data", home, home + "/.local/share/talvex32"},
      {nullptr, blocked, cwd},  // $HOME/.local cannot be made under a file
      {nullptr, "", cwd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home + " " + (c.xdg ? c.xdg : "(unset)"));
    SetUp();
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home_env("HOME", c.home.empty() ? nullptr : c.home.c_str());
    MemoryProfile profile;
    const char* argv[] = {"talvex32"};
    ReadCommandLine(1, argv, profile);
    EXPECT_EQ(*profile.Query("talvex32", "DIR"), c.want);
    EXPECT_EQ(working_dir, c.want + "/");
  }
}

struct UpgradeCase {
  const char* version;
  std::vector<Patch> changed;
};

// Each list extends that of the next newer version, so an upgrade from 1.07 carries the steps of
// 1.08, 1.09 and 1.10 as well, 22 patches in all. No two patches overlap, so the order in which
// they are applied does not matter.
std::vector<Patch> Upgrade110() { return {{1841, Text("1.11", 5)}, {1961, Le(0, 2)}}; }
std::vector<Patch> Upgrade109() {
  auto p = Upgrade110();
  // An upgraded record gets 1200 here, not the 115200 that DefaultBytes expects in the same field
  // of a new one.
  p.push_back({1877, Le(1200, 4)});
  p.push_back({1881, Text("startup.scr", 80)});
  return p;
}
std::vector<Patch> Upgrade108() {
  auto p = Upgrade109();
  // The patches at 14, 470, 472 and 1829 lie in front of the version field: this step also
  // overwrites values in the early part of the record, not just fields near its end.
  std::vector<Patch> more = {{1859, Le(10, 2)}, {1861, Le(0, 2)},   {1863, Le(60, 2)}, {1867, Le(1, 2)},
                             {1869, Le(30, 2)}, {1871, Le(60, 2)},  {1873, Le(1, 2)},  {1875, Le(0, 2)},
                             {14, Le(0, 4)},    {470, Le(7, 2)},    {472, Le(0, 2)},   {1829, Le(0xffff, 2)}};
  p.insert(p.end(), more.begin(), more.end());
  return p;
}
std::vector<Patch> Upgrade107() {
  auto p = Upgrade108();
  std::vector<Patch> more = {{1846, Le(13, 1)}, {1847, Le(35, 1)}, {1848, Le(0, 1)},
                             {1849, Le(0, 2)},  {1853, Le(1, 2)},  {1851, Le(0, 2)}};
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

TEST_F(SetupFileTest, EachOldVersionChangesOnlyItsFieldsAndResetsPositions) {
  const UpgradeCase cases[] = {
      {"1.10", Upgrade110()}, {"1.09", Upgrade109()}, {"1.08", Upgrade108()}, {"1.07", Upgrade107()}};
  for (const UpgradeCase& c : cases) {
    SCOPED_TRACE(c.version);
    SetUp();
    const std::string before = OldFile(c.version);
    ASSERT_TRUE(WriteFile(setup_path, before));
    EXPECT_EQ(LoadSetup(), 1);
    // The flag is also set after an upgrade, so it does not by itself mean that there was no file
    // before.
    EXPECT_TRUE(setup_fresh);

    std::string expected = before.substr(0, kRecord);
    // Each patch replaces as many bytes as it brings, so later offsets stay valid. Comparing the
    // whole record afterwards catches both a missing change and one too many.
    for (const Patch& p : c.changed) expected.replace(p.offset, p.bytes.size(), p.bytes);
    EXPECT_EQ(Record(), expected);
    const std::string after = ReadFile(setup_path);
    ASSERT_EQ(after.size(), 2107u);
    EXPECT_EQ(after.substr(0, kRecord), expected);
    ExpectEmptyPositions(after);
  }
}

TEST_F(SetupFileTest, CurrentVersionIsNeitherChangedNorWritten) {
  const std::string before = OldFile("1.11");
  ASSERT_TRUE(WriteFile(setup_path, before));
  // An old modification time exposes a write even if it stores identical bytes, since writing
  // would move the time to the present.
  struct timespec old_times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, setup_path.c_str(), old_times, 0), 0);

  EXPECT_EQ(LoadSetup(), 1);
  EXPECT_FALSE(setup_fresh);
  EXPECT_EQ(Record(), before.substr(0, kRecord));
  EXPECT_EQ(ReadFile(setup_path), before);
  struct stat st;
  ASSERT_EQ(stat(setup_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000);
  Swp main_pos;
  // The slot holds random bytes, so the expected result is taken from the file: cy is the second
  // word, at 1963 + 4, and the load gives 1 unless that word is zero.
  EXPECT_EQ(LoadPosition(kSlotMain, main_pos), std::memcmp(before.data() + 1963 + 4, "\0\0\0\0", 4) ? 1 : 0);
  EXPECT_EQ(std::memcmp(&main_pos, before.data() + 1963, 36), 0);
}

TEST_F(SetupFileTest, UnusableFilesGiveDefaultsAndKeepTheFilesMacros) {
  // 1900 bytes include the whole version field, which ends at 1846, but not the whole record. A
  // known version is thus not enough for an upgrade; the record must be complete too.
  std::string short107 = OldFile("1.07").substr(0, 1900);
  std::string unknown = OldFile("2.00");
  std::string unterminated = OldFile("1.11");
  unterminated.replace(1841, 5, "1.11X");  // no terminator within the field
  struct Case {
    const char* name;
    bool exists;
    std::string bytes;
  };
  const Case cases[] = {
      {"missing", false, ""},
      {"empty", true, ""},
      {"garbage 100 bytes", true, testkit::RandomBytes(100, 3)},
      {"1.07 shorter than a record", true, short107},
      {"unknown version", true, unknown},
      {"version without terminator", true, unterminated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    unlink(setup_path.c_str());
    if (c.exists) {
      ASSERT_TRUE(WriteFile(setup_path, c.bytes));
    }
    EXPECT_EQ(LoadSetup(), 1);
    EXPECT_TRUE(setup_fresh);
    ExpectPatched(Record(), DefaultBytes(working_dir));
    // Bytes without a default keep what the file had (zero beyond its end).
    std::string padded = c.bytes.substr(0, std::min(c.bytes.size(), kRecord));
    padded.resize(kRecord, '\0');
    // With 100 bytes of garbage these ranges, which begin at 739, are expected to be zero. The
    // 1900-byte file reaches past the last range, so its own bytes are expected there even though
    // its other fields went back to defaults.
    for (auto [off, len] : kNoDefault) {
      EXPECT_EQ(Record().substr(off, len), padded.substr(off, len));
    }
    const std::string after = ReadFile(setup_path);
    EXPECT_EQ(after.substr(0, kRecord), Record());
    ExpectEmptyPositions(after);
    if (c.bytes.size() <= 2107) {
      EXPECT_EQ(after.size(), 2107u);
    }
  }
}

TEST_F(SetupFileTest, PositionRecordsAreNineLittleEndianWordsAtTheirSlots) {
  ASSERT_EQ(LoadSetup(), 1);
  for (int slot = 2; slot <= 5; ++slot) {
    SCOPED_TRACE(slot);
    // The values stand in the order of the words in the file, starting with fl, cy and cx. The
    // negative one checks sign handling: -20 is stored as ffffffec, so its bytes are ec ff ff ff.
    Swp swp{SWP_RESTORE, 480, 640, -20, 100 + slot, 1, 2, 3, 4};
    EXPECT_EQ(SavePosition(slot, swp), 1);
    const std::string file = ReadFile(setup_path);
    const std::string expected = Le(SWP_RESTORE, 4) + Le(480, 4) + Le(640, 4) + Le(0xffffffecu, 4) +
                                 Le(100 + slot, 4) + Le(1, 4) + Le(2, 4) + Le(3, 4) + Le(4, 4);
    // Slots count from 2: slot 2 starts right after the record at 1963, and slot 5 starts at 2071
    // and ends at 2107, the end of the file.
    EXPECT_EQ(file.substr(1963 + 36 * (slot - 2), 36), expected);
    Swp back;
    EXPECT_EQ(LoadPosition(slot, back), 1);
    EXPECT_EQ(std::memcmp(&back, &swp, sizeof swp), 0);
  }
  EXPECT_EQ(ReadFile(setup_path).size(), 2107u);
  // cy == 0 means "not stored" whatever the other fields hold.
  Swp flat{SWP_MAXIMIZE, 0, 640, 5, 5, 0, 0, 0, 0};
  EXPECT_EQ(SavePosition(3, flat), 1);
  Swp back{};
  // Set beforehand so that the checks below show LoadPosition wrote to back. It fills the fields
  // even when it returns 0, as cx shows.
  back.cy = 99;
  EXPECT_EQ(LoadPosition(3, back), 0);
  EXPECT_EQ(back.cy, 0);
  EXPECT_EQ(back.cx, 640);
  // Slots outside 2..5 are refused.
  EXPECT_EQ(SavePosition(1, flat), 0);
  // By the offset formula above, slot 1 would start at 1927, inside the record, and slot 6 at
  // 2107, past the last position, so writing them would damage the record or make the file grow.
  EXPECT_EQ(SavePosition(6, flat), 0);
  EXPECT_EQ(LoadPosition(6, back), 0);
}

TEST_F(SetupFileTest, UnwritableLocationReportsFailureAndKeepsTheRecord) {
  // A path below a plain file cannot be created, whoever runs the test.
  ASSERT_TRUE(WriteFile(dir.File("plain"), "x"));
  setup_path = dir.File("plain/setup.dat");
  EXPECT_EQ(LoadSetup(), 1);
  EXPECT_EQ(FieldText(setup.version), "1.11");
  setup.baud = 9600;
  setup_changed = true;
  // A failed save leaves both the flag and the edited value, so the change still counts as unsaved
  // and can be saved later.
  EXPECT_EQ(SaveSetup(), 0);
  EXPECT_TRUE(setup_changed);
  EXPECT_EQ(setup.baud, 9600u);
  Swp swp{SWP_RESTORE, 1, 1, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(SavePosition(2, swp), 0);
  // A leftover nonzero cy would look like a stored position, so the failed load must reset it.
  swp.cy = 5;
  EXPECT_EQ(LoadPosition(2, swp), 0);
  EXPECT_EQ(swp.cy, 0);
  EXPECT_EQ(SaveMainPosition(swp), 0);
}

TEST_F(SetupFileTest, SaveSetupWritesTheRecordAndClearsTheChangedFlag) {
  ASSERT_EQ(LoadSetup(), 1);
  Swp pos{SWP_RESTORE, 300, 400, 10, 20, 0, 0, 0, 0};
  ASSERT_EQ(SavePosition(2, pos), 1);
  SetFieldText(setup.macro3, "hello^M");
  setup.baud = 57600;
  setup_changed = true;
  EXPECT_EQ(SaveSetup(), 1);
  EXPECT_FALSE(setup_changed);
  const std::string file = ReadFile(setup_path);
  EXPECT_EQ(file.substr(0, kRecord), Record());
  EXPECT_EQ(file.substr(1877, 4), Le(57600, 4));
  Swp back;
  EXPECT_EQ(LoadPosition(2, back), 1);  // positions are left alone
  EXPECT_EQ(back.cx, 400);
}

// ---------------------------------------------------------------------------
// Command line

class CommandLineTest : public SetupFileTest {
 protected:
  void Run(std::vector<std::string> args) {
    // The pointers refer to the strings in args, which live until the call has returned. There is
    // no closing null pointer, so only the count marks the end.
    std::vector<const char*> argv = {"talvex32"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    EXPECT_EQ(ReadCommandLine(static_cast<int>(argv.size()), argv.data(), profile), 1);
  }
  MemoryProfile profile;
};

TEST_F(CommandLineTest, ProfileDirectoryGetsOneTrailingSlashAndIsNotRewritten) {
  for (std::string stored : {dir.path(), dir.path() + "/"}) {
    SCOPED_TRACE(stored);
    SetUp();
    profile.values.clear();
    profile.values[{"talvex32", "DIR"}] = stored;
    Run({});
    EXPECT_EQ(working_dir, dir.path() + "/");
    EXPECT_EQ(setup_path, dir.File("setup.dat"));
    EXPECT_EQ(*profile.Query("talvex32", "DIR"), stored);
    EXPECT_EQ(FieldText(setup.script_directory), working_dir);
  }
}

TEST_F(CommandLineTest, SetupAndScriptArguments) {
  const std::string abs_dat = dir.File("other/Abs.DAT");
  ASSERT_EQ(mkdir(dir.File("other").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::string setup_path;      // relative to the working directory unless absolute
    std::string startup_script;
    bool created = true;  // a second ".dat" finds the first one's record in memory (version
                          // "1.11") and so leaves a missing file uncreated
  };
  // Extensions are matched without regard to case, and the last argument of each kind wins:
  // "later.EXE" replaces "first.cmd". Only a dot in the last path component counts, so
  // "dir.dat/file" is not taken as a setup file.
  const Case cases[] = {
      {{}, "setup.dat", "startup.scr"},
      {{"setup2.dat"}, "setup2.dat", "startup.scr"},
      {{abs_dat}, abs_dat, "startup.scr"},
      {{"go.scr"}, "setup.dat", "go.scr"},
      {{"first.cmd", "setup3.Dat", "later.EXE"}, "setup3.Dat", "later.EXE"},
      {{"notes.txt", "noext", "dir.dat/file"}, "setup.dat", "startup.scr"},
      {{"a.dat", "b.dat"}, "b.dat", "startup.scr", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    SetUp();
    profile.values[{"talvex32", "DIR"}] = dir.path();
    Run(c.args);
    const std::string want = c.setup_path[0] == '/' ? c.setup_path : working_dir + c.setup_path;
    EXPECT_EQ(setup_path, want);
    EXPECT_EQ(FieldText(setup.startup_script), c.startup_script);
    EXPECT_EQ(testkit::FileExists(want), c.created);
    if (!c.created) continue;
    EXPECT_EQ(ReadFile(want).size(), 2107u);
    // The script argument is applied in memory only.
    EXPECT_EQ(std::string(ReadFile(want).data() + 1881), "startup.scr");
  }
}

TEST_F(CommandLineTest, NamedSetupFileIsLoadedAndPhonePathFollowsIt) {
  // The record has the current version, so its random bytes load as they are and the file must
  // come back unchanged. The phone path has to be built after this load; built earlier, it could
  // not contain the "my.fon" set at 1239.
  std::string image = OldFile("1.11");
  image.replace(0, 12, Text("ttyUSB0", 12));
  image.replace(1239, 80, Text("my.fon", 80));
  ASSERT_TRUE(WriteFile(dir.File("mine.dat"), image));
  profile.values[{"talvex32", "DIR"}] = dir.path();
  Run({"mine.dat"});
  EXPECT_EQ(FieldText(setup.device), "ttyUSB0");
  EXPECT_EQ(phone_path, working_dir + "my.fon");
  EXPECT_FALSE(setup_fresh);
  EXPECT_EQ(ReadFile(dir.File("mine.dat")), image);
}

// ---------------------------------------------------------------------------
// Main window placement and the exit question

TEST_F(SetupFileTest, SaveMainPositionKeepsTheRestoredSizeWhenMaximizedOrMinimized) {
  ASSERT_EQ(LoadSetup(), 1);
  const Swp restored{SWP_RESTORE, 500, 700, 30, 40, 0, 0, 0, 0};
  const Swp maximized{SWP_MAXIMIZE, 1080, 1920, 0, 0, 0, 0, 0, 0};
  const Swp minimized{SWP_MINIMIZE, 40, 160, 900, 0, 0, 0, 0, 0};

  // Nothing stored yet: the maximized placement is stored as it is.
  EXPECT_EQ(SaveMainPosition(maximized), 1);
  Swp back;
  ASSERT_EQ(LoadPosition(2, back), 1);
  EXPECT_EQ(std::memcmp(&back, &maximized, sizeof back), 0);

  EXPECT_EQ(SaveMainPosition(restored), 1);
  ASSERT_EQ(LoadPosition(2, back), 1);
  EXPECT_EQ(std::memcmp(&back, &restored, sizeof back), 0);

  // The second pass starts from what the first one stored, maximized with the restored size, so
  // the 500 by 700 has to survive repeated saves; only fl may follow the current state.
  for (const Swp& now : {maximized, minimized}) {
    EXPECT_EQ(SaveMainPosition(now), 1);
    ASSERT_EQ(LoadPosition(2, back), 1);
    Swp want = restored;
    want.fl = now.fl;
    EXPECT_EQ(std::memcmp(&back, &want, sizeof back), 0);
  }
}

TEST(SaveQuestion, DecisionTable) {
  const Swp restored{SWP_RESTORE, 500, 700, 30, 40, 0, 0, 0, 0};
  Swp moved = restored;  // moving alone does not count
  moved.x = 300;
  Swp wider = restored;
  wider.cx = 800;
  Swp maximized = restored;
  maximized.fl = SWP_MAXIMIZE;
  Swp minimized = restored;
  minimized.fl = SWP_MINIMIZE;
  Swp maximized_big{SWP_MAXIMIZE, 1080, 1920, 0, 0, 0, 0, 0, 0};
  const Swp none{};
  struct Case {
    const char* name;
    bool changed;
    bool stored_valid;
    Swp stored, current;
    const char* text;  // nullptr: no question
  };
  // If both placements are maximized or both minimized, there is no question, not even for a
  // changed setup. Otherwise a changed setup goes before a changed size. A step of cx from 700 to
  // 800 or a different fl counts as a new size; x going from 40 to 300 does not. The last row
  // shows that fl counts even in an invalid stored position.
  const Case cases[] = {
      {"nothing changed", false, true, restored, moved, nullptr},
      {"setup changed", true, true, restored, restored, "Save current setup ?"},
      {"size changed", false, true, restored, wider, "Save current screen size ?"},
      {"setup and size changed", true, true, restored, wider, "Save current setup ?"},
      {"nothing stored", false, false, none, restored, "Save current screen size ?"},
      {"restored from stored maximized", false, true, maximized, restored, "Save current screen size ?"},
      {"maximized now, restored stored", false, true, restored, maximized_big, "Save current screen size ?"},
      {"both maximized, setup changed", true, true, maximized, maximized_big, nullptr},
      {"both minimized, setup changed", true, true, minimized, minimized, nullptr},
      {"stored invalid but maximized flag", true, false, Swp{SWP_MAXIMIZE}, maximized_big, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExitQuestion q;
    EXPECT_EQ(SaveQuestionDue(c.changed, c.stored_valid, c.stored, c.current, &q), c.text != nullptr);
    if (c.text) {
      EXPECT_EQ(q.text, c.text);
      EXPECT_EQ(q.title, "Talvex32: Close");
      EXPECT_EQ(q.buttons, ExitButtons::YesNoCancel);
    }
  }
  ExitQuestion last = ExitConfirmQuestion();
  EXPECT_EQ(last.text, "Ok to exit Talvex32?");
  EXPECT_EQ(last.title, "Talvex32: Close");
  EXPECT_EQ(last.buttons, ExitButtons::OkCancel);
}

// Calls with an outward effect are written to log in order, so one string comparison checks both
// what happened and when. CurrentPlacement and CarrierPresent only answer and leave no trace
// there.
class FakeExitHost : public ExitHost {
 public:
  Swp CurrentPlacement() override { return current; }
  ExitAnswer Ask(const ExitQuestion& q) override {
    log += "ask:" + q.text + ";";
    // When the prepared answers run out, Cancel is returned, so an extra question appears in the
    // log instead of reading from an empty vector.
    ExitAnswer a = answers.empty() ? ExitAnswer::Cancel : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  }
  void WarningAlarm() override { log += "alarm;"; }
  bool CarrierPresent() override { return carrier; }
  void BusyPointer(bool busy) override { log += busy ? "busy;" : "arrow;"; }
  void PostQuit() override { log += "quit;"; }

  Swp current{};
  std::vector<ExitAnswer> answers;
  bool carrier = true;
  std::string log;
};

TEST_F(SetupFileTest, ConfirmExitProcedure) {
  const Swp restored{SWP_RESTORE, 500, 700, 30, 40, 0, 0, 0, 0};
  const Swp wider{SWP_RESTORE, 500, 900, 30, 40, 0, 0, 0, 0};
  struct Case {
    const char* name;
    bool changed;
    uint8_t sound, monitor_dcd;
    bool carrier;
    Swp current;
    std::vector<ExitAnswer> answers;
    const char* log;
    bool quits;
    bool saved;
  };
  // Yes saves and quits, No quits at once, and Cancel goes on to the exit question. That question
  // is skipped when monitor_dcd is set and the carrier is gone. With sound on, the alarm precedes
  // the save question but not the exit question, as the first and last rows show.
  const Case cases[] = {
      {"yes saves and quits", true, 1, 0, true, wider, {ExitAnswer::Yes},
       "alarm;ask:Save current setup ?;busy;arrow;quit;", true, true},
      {"no quits without saving", false, 0, 0, true, wider, {ExitAnswer::No},
       "ask:Save current screen size ?;quit;", true, false},
      {"cancel then ok", true, 0, 0, true, restored, {ExitAnswer::Cancel, ExitAnswer::Ok},
       "ask:Save current setup ?;ask:Ok to exit Talvex32?;quit;", true, false},
      {"cancel then cancel", true, 0, 1, true, restored, {ExitAnswer::Cancel, ExitAnswer::Cancel},
       "ask:Save current setup ?;ask:Ok to exit Talvex32?;", false, false},
      {"cancel without carrier quits at once", true, 0, 1, false, restored, {ExitAnswer::Cancel},
       "ask:Save current setup ?;quit;", true, false},
      {"no question, carrier watched and present", false, 1, 1, true, restored, {ExitAnswer::Ok},
       "ask:Ok to exit Talvex32?;quit;", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(LoadSetup(), 1);
    // Gives each case the same baseline of 700 in cx: with restored as the current placement the
    // size is unchanged, and with wider, at 900, it differs.
    ASSERT_EQ(SavePosition(2, restored), 1);
    const std::string file_before = ReadFile(setup_path);
    setup.sound = c.sound;
    setup.monitor_dcd = c.monitor_dcd;
    // Changed in memory in each case, also where setup_changed is false, so a save that should not
    // happen would alter the bytes compared below.
    setup.baud = 38400;
    setup_changed = c.changed;
    FakeExitHost host;
    host.current = c.current;
    host.carrier = c.carrier;
    host.answers = c.answers;
    EXPECT_EQ(ConfirmExit(host), c.quits);
    EXPECT_EQ(host.log, c.log);
    if (c.saved) {
      const std::string file = ReadFile(setup_path);
      EXPECT_EQ(file.substr(0, kRecord), Record());
      Swp back;
      ASSERT_EQ(LoadPosition(2, back), 1);
      EXPECT_EQ(back.cx, c.current.cx);
      EXPECT_FALSE(setup_changed);
    } else {
      EXPECT_EQ(ReadFile(setup_path), file_before);
    }
  }
}

// Save Setup while maximized, then close while still maximized with unsaved
// changes: no save question, only the exit question.
TEST_F(SetupFileTest, ClosingMaximizedAfterSavingMaximizedAsksOnlyToExit) {
  ASSERT_EQ(LoadSetup(), 1);
  const Swp restored{SWP_RESTORE, 500, 700, 30, 40, 0, 0, 0, 0};
  const Swp maximized{SWP_MAXIMIZE, 1080, 1920, 0, 0, 0, 0, 0, 0};
  // This size must be stored before the maximized save, since SaveMainPosition keeps the stored cx
  // of 700 and takes only the flag from the new placement. Otherwise 1920 would be stored.
  ASSERT_EQ(SavePosition(2, restored), 1);
  ASSERT_EQ(SaveSetup(), 1);
  ASSERT_EQ(SaveMainPosition(maximized), 1);
  Swp stored;
  ASSERT_EQ(LoadPosition(2, stored), 1);
  EXPECT_EQ(stored.fl, SWP_MAXIMIZE);
  EXPECT_EQ(stored.cx, 700);

  setup_changed = true;
  setup.monitor_dcd = 0;
  FakeExitHost host;
  host.current = maximized;
  host.answers = {ExitAnswer::Ok};
  EXPECT_TRUE(ConfirmExit(host));
  EXPECT_EQ(host.log, "ask:Ok to exit Talvex32?;quit;");
}

}  // namespace
