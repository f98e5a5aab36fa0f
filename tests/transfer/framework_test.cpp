// The transfer framework's helpers: time estimate, paths and names,
// statistics texts, file lists and the memory file store.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "core/messages.h"
#include "core/port.h"
#include "core/session_outputs.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "transfer/file_list.h"
#include "transfer/line_mode.h"
#include "transfer/link.h"
#include "transfer/names.h"
#include "transfer/progress.h"

using testkit::TempDir;

// The rate is baud / 300 * 11 blocks a minute. For 100 blocks at 2400 baud that is 88 a minute:
// one minute, with 12 blocks left over, and 12 * 60 / 88 = 8.2 seconds, cut to 8. The largest
// count shows that the sum does not overflow on the way.
TEST(EstimateTimeLeft, RateIsElevenBlocksAMinutePerThreeHundredBaud) {
  struct Case {
    int64_t blocks;
    uint32_t baud;
    const char* text;
  } cases[] = {
      {100, 2400, "1:08"},  // 88 blocks a minute
      {0, 2400, "0:00"},
      {88, 2400, "1:00"},
      {1000, 115200, "0:14"},  // 4,213 a minute
      {10, 299, ""},           // no rate below 300 bit/s
      {1100000000 / 128, 115200, "2034:30"},  // 4,224 a minute
      {INT64_MAX / 128, 300, "6550690367084357:43"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeLeftText(c.blocks, c.baud), c.text) << c.blocks << " " << c.baud;
    // The Time Remaining text holds it whole.
    TransferStats stats;
    ManualClock clock;
    // Start is not called, so TimeLeft has no measured rate and must use the line speed, as
    // TimeLeftText does.
    TransferProgress progress(stats, clock, c.baud);
    progress.TimeLeft(c.blocks);
    EXPECT_EQ(stats.Get(StatField::TimeLeft), c.text) << c.blocks << " " << c.baud;
  }
  // Preset to -1, so the zeros below prove that a failed estimate still writes both results.
  int64_t m = -1;
  int s = -1;
  EXPECT_FALSE(EstimateTimeLeft(5, 0, &m, &s));
  EXPECT_EQ(m, 0);
  EXPECT_EQ(s, 0);
}

// Rates come from the milliseconds since Start: a transfer of any length
// gets one, and a non-empty file never reads as 0.
TEST(TransferProgress, RateFromTheElapsedMilliseconds) {
  // The rate is bytes * 1000 / ms: 3000 bytes in 40 ms give 75000. No elapsed time counts as 1 ms,
  // so 5000 bytes give 5000000. A rate below one is raised to 1, as for 1 byte in 2000 ms, while
  // an empty file stays at 0.
  struct Case {
    int64_t bytes;
    uint64_t ms;
    int64_t cps;
  } cases[] = {
      {1000, 500, 2000},       {3000, 40, 75000},  {1, 2000, 1},   {5000, 0, 5000000},
      {20971520, 2000, 10485760}, {0, 300, 0},      {7, 7001, 1},
  };
  for (const Case& c : cases) {
    TransferStats stats;
    ManualClock clock;
    TransferProgress progress(stats, clock, 9600);
    progress.Start();
    clock.Advance(c.ms);
    EXPECT_EQ(progress.RateSince(c.bytes), c.cps) << c.bytes << " in " << c.ms;
    // MaybeCps works out the same rate and stores it; stats.cps() gives it back as a number, apart
    // from the text.
    progress.MaybeCps(c.bytes);
    EXPECT_EQ(stats.cps(), c.cps) << c.bytes << " in " << c.ms;
  }
}

// Time Remaining: at the line's speed until the transfer has run long
// enough for its own rate, then at the rate shown.
TEST(TransferProgress, TimeRemainingFollowsTheMeasuredRate) {
  TransferStats stats;
  ManualClock clock;
  TransferProgress progress(stats, clock, 9600);
  // 163840 blocks. At 9600 baud the line estimate is 352 a minute, and 163840 / 352 gives 465
  // minutes and 27 seconds.
  const int64_t blocks = 20971520 / 128;  // 20 MB
  progress.TimeLeft(blocks);
  EXPECT_EQ(stats.Get(StatField::TimeLeft), "465:27");  // before the start: the line's speed
  progress.Start();
  clock.Advance(100);
  // 8192 blocks in 100 ms would be a very high rate, but too short a run to trust: the estimate
  // below is still 155648 blocks at 352 a minute.
  progress.MaybeCps(1048576);
  progress.TimeLeft(blocks - 8192);
  EXPECT_EQ(stats.Get(StatField::TimeLeft), "442:10") << "a tenth of a second is no rate yet";
  // Together with the 100 ms before, this takes the run past the threshold from which the measured
  // rate is used.
  clock.Advance(TransferProgress::kRateKnownMs);
  progress.Cps(10485760);
  progress.TimeLeft(blocks - 8192);
  // 155648 blocks are 19922944 bytes, 1.9 seconds at the measured rate. This estimate rounds up,
  // where the one from the line speed rounds down.
  EXPECT_EQ(stats.Get(StatField::TimeLeft), "0:02");
  progress.TimeLeft(0);
  EXPECT_EQ(stats.Get(StatField::TimeLeft), "0:00");
  EXPECT_EQ(TimeLeftAtRate(6000, 100), "1:00");
  // A single byte over the minute costs a full second, so the text reads 0:00 only when nothing is
  // left.
  EXPECT_EQ(TimeLeftAtRate(6001, 100), "1:01");
  // Without a rate the text is empty instead of a division by zero.
  EXPECT_EQ(TimeLeftAtRate(5, 0), "");
}

// The transfer's line speed is the line's current one (a connection's
// reported rate, --speed), not the setup's.
TEST(SettingsFromSetup, BaudIsTheLinesCurrentSpeed) {
  // Both are globals shared with the other tests, so they are put back at the end. The checks
  // between use EXPECT, which does not return early and skip that.
  SetupRecord saved_setup = setup;
  LineSettings saved_line = current_line;
  setup.baud = 9600;
  current_line.baud = 57600;
  EXPECT_EQ(SettingsFromSetup().baud, 57600u);
  current_line.baud = 0;  // no line configured yet
  EXPECT_EQ(SettingsFromSetup().baud, 9600u);
  setup = saved_setup;
  current_line = saved_line;
}

// The directory works with or without its final slash, and an empty one falls back to the working
// directory. Subdirectories in the name are kept, so names from the far end need SafeRemoteName
// first.
TEST(JoinDownloadPath, AbsoluteNamesReplaceTheDirectory) {
  EXPECT_EQ(JoinDownloadPath("/dl/", "/work", "a.bin"), "/dl/a.bin");
  EXPECT_EQ(JoinDownloadPath("/dl", "/work", "a.bin"), "/dl/a.bin");
  EXPECT_EQ(JoinDownloadPath("", "/work", "a.bin"), "/work/a.bin");
  EXPECT_EQ(JoinDownloadPath("/dl/", "/work", "/tmp/x"), "/tmp/x");
  EXPECT_EQ(JoinDownloadPath("/dl/", "/work", "sub/x"), "/dl/sub/x");
}

TEST(SafeRemoteName, KeepsRemoteNamesInsideTheDownloadDirectory) {
  // Both '/' and '\\' and a drive prefix end the part that is dropped. What is left empty, "." or
  // ".." becomes "unnamed"; longer runs of dots do not match that and have each leading dot
  // replaced, so "..." gives "___". Control characters, DEL included, turn into "_" one for one,
  // and the case is kept.
  struct Case {
    std::string remote, local;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"../../etc/passwd", "passwd"},
      {"/abs/name", "name"},
      {"dos\\path\\file.zip", "file.zip"},
      {"C:autoexec.bat", "autoexec.bat"},
      {"", "unnamed"},
      {".", "unnamed"},
      {"..", "unnamed"},
      {"dir/", "unnamed"},
      {std::string("a\x01\x1b[2Jb\x7f", 8), "a__[2Jb_"},
      {"UPPER.Case", "UPPER.Case"},
      // Never a hidden file: leading dots become "_", inner ones stay.
      {".bashrc", "_bashrc"},
      {"..profile", "__profile"},
      {"/home/u/.ssh/authorized_keys", "authorized_keys"},
      {"dir/.netrc", "_netrc"},
      {"...", "___"},
      {"C:.login", "_login"},
      {"a.b.", "a.b."},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeRemoteName(c.remote), c.local) << c.remote;
}

// For show only: with the case lost, the result may no longer name the file on disk.
TEST(DisplayName, IsTheLowerCaseBaseName) {
  EXPECT_EQ(DisplayName("/Home/User/README.TXT"), "readme.txt");
  EXPECT_EQ(DisplayName("x"), "x");
}

// The name a sender announces for a local file: the last component, case
// and characters kept.
TEST(BaseName, IsTheLastComponentAsItIs) {
  // Local names follow the local rules: a backslash is an ordinary character here, unlike in
  // SafeRemoteName, and a path ending in a slash gives an empty name, not "unnamed".
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/Home/User/README.TXT", "README.TXT"}, {"plain", "plain"}, {"dir/", ""},
      {"/", ""}, {"a\\b", "a\\b"}, {"rel/sub/x.y", "x.y"},
  };
  for (const auto& c : cases) EXPECT_EQ(BaseName(c.path), c.name) << c.path;
}

TEST(TransferStats, TextsAreCutToTheirCapacityAndStartFromTheTemplate) {
  // Fresh statistics already hold texts, so the dialog has something to show before the engine
  // sets a field.
  TransferStats stats;
  EXPECT_EQ(stats.Get(StatField::Status), "Starting Transfer");
  EXPECT_EQ(stats.Get(StatField::FileName), "Unknown");
  EXPECT_EQ(stats.Get(StatField::FileSize), "Unknown");
  EXPECT_EQ(stats.Get(StatField::Bytes), "None");
  EXPECT_EQ(stats.Get(StatField::Cps), "");
  stats.Set(StatField::Protocol, "a very long protocol name");
  EXPECT_EQ(stats.Get(StatField::Protocol).size(), 13u);  // 14 with the NUL
  std::string long_status(60, 's');
  stats.Set(StatField::Status, long_status);
  // Cut from the end, without an error: 39 of the 60 characters stay.
  EXPECT_EQ(stats.Get(StatField::Status), long_status.substr(0, 39));
}

// A progress reporter at wall time 0 whose session-log lines are kept.
struct LoggedProgress {
  explicit LoggedProgress(uint32_t baud) : progress(stats, clock, baud) {
    // A fixed wall time lets the tests build the expected line with LogDate(0), whatever the time
    // zone.
    clock.SetWall(0);
    // The writer is global and holds `this`, so the destructor must take it out again before the
    // lines go away. Only one of these objects can collect lines at a time.
    SetTransferLogWriter([this](const std::string& l) { lines.push_back(l); });
  }
  ~LoggedProgress() { SetTransferLogWriter(nullptr); }
  std::vector<std::string> lines;
  // Stats and clock stand before progress because members are built in this order and progress is
  // given both.
  TransferStats stats;
  ManualClock clock;
  TransferProgress progress;
};

// Sizes, byte counts and rates of large files keep every digit, and the
// session log's rate is the number itself.
TEST(TransferProgress, LargeFiguresKeepAllTheirDigits) {
  // 2^32 would read 0 if a 32-bit value were used anywhere on the way, and INT64_MAX needs all 19
  // digits.
  const int64_t cases[] = {100000000, 1100000000, int64_t{1} << 32, INT64_MAX};
  for (int64_t n : cases) {
    // A new object for each figure, so its log holds just the one line checked below.
    LoggedProgress logged(300);
    logged.progress.FileSize(n);
    logged.progress.Bytes(n);
    logged.progress.Cps(n);
    logged.progress.LogComplete();
    const std::string digits = std::to_string(n);
    EXPECT_EQ(logged.stats.Get(StatField::FileSize), digits);
    EXPECT_EQ(logged.stats.Get(StatField::Bytes), digits);
    EXPECT_EQ(logged.stats.Get(StatField::Cps), digits);
    ASSERT_EQ(logged.lines.size(), 1u);
    EXPECT_EQ(logged.lines[0], "Transfer Complete on " + LogDate(0) + " " + digits + " cps\r\n");
  }
}

// A rate stored in a 16-bit field of a record stops at 65535.
TEST(SaturateU16, ClampsToTheSixteenBitRange) {
  // A plain cast would keep the low 16 bits: 65536 would be stored as 0 and 2^32 + 7 as 7, a
  // plausible but false rate. Negative values stop at 0.
  const struct {
    int64_t value;
    uint16_t stored;
  } cases[] = {
      {0, 0},           {1234, 1234},           {65535, 65535},           {65536, 65535},
      {100000000, 65535}, {1100000000, 65535}, {int64_t{1} << 32, 65535}, {(int64_t{1} << 32) + 7, 65535},
      {INT64_MAX, 65535}, {-1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SaturateU16(c.value), c.stored) << c.value;
}

// The dialing directory is told the rate as a number, not as the text.
TEST(TransferProgress, RecordsTheRateShown) {
  std::vector<std::pair<TransferDirection, int64_t>> recorded;
  SetTransferRecorder([&](TransferDirection d, int64_t cps) { recorded.emplace_back(d, cps); });
  TransferStats stats;
  ManualClock clock;
  TransferProgress progress(stats, clock, 2400);
  // Record passes on whatever rate was set last, so each Cps call has to come before its Record.
  progress.Cps(1100000000);
  progress.Record(Download);
  progress.Cps(70000);
  progress.Record(Upload);
  // The recorder refers to a local vector. It is removed before the first ASSERT, which could
  // leave the test early.
  SetTransferRecorder(nullptr);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0], std::make_pair(Download, int64_t{1100000000}));
  EXPECT_EQ(recorded[1], std::make_pair(Upload, int64_t{70000}));
}

TEST(TransferProgress, EachTextIsPostedWithItsMessageAndLength) {
  RecordingSink sink;
  // Messages go to one global sink, so it is removed before `sink` goes out of scope.
  InstallMessageSink(&sink);
  TransferStats stats;
  ManualClock clock;
  TransferProgress progress(stats, clock, 2400);
  progress.FileName("/x/Data.BIN");
  progress.TimeLeft(100);
  progress.Start();
  clock.Advance(500);
  progress.MaybeCps(1000);  // under a second: from the milliseconds
  EXPECT_EQ(stats.Get(StatField::Cps), "2000");
  clock.Advance(1500);
  // Two seconds since Start by now: 1000 bytes make 500 a second. The rate is the average of the
  // whole run, not of the time since the last call.
  progress.MaybeCps(1000);
  progress.CloseDialog(2);
  InstallMessageSink(nullptr);
  EXPECT_EQ(stats.Get(StatField::FileName), "data.bin");
  EXPECT_EQ(stats.Get(StatField::TimeLeft), "1:08");
  EXPECT_EQ(stats.Get(StatField::Cps), "500");
  auto m = sink.messages();
  // File name, time left, two rates and the closing command. Start posts nothing itself.
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].msg, WM_XFER_FILENAME);
  // The length of the text, "data.bin", not of the path passed in.
  EXPECT_EQ(m[0].mp1, 8u);
  EXPECT_EQ(m[1].msg, WM_XFER_TIMELEFT);
  EXPECT_EQ(m[2].msg, WM_XFER_CPS);
  EXPECT_EQ(m[2].mp1, 4u);
  EXPECT_EQ(m[3].msg, WM_XFER_CPS);
  EXPECT_EQ(m[4].msg, WM_COMMAND);
  // For the closing command this is the number given to CloseDialog.
  EXPECT_EQ(m[4].mp1, 2u);
  for (const auto& x : m) EXPECT_EQ(x.target, Target::TransferStatistics);
}

// Bytes, Time Remaining and Cps change with every block: they reach the
// dialog a few times a second, the texts stay current, and the last values
// are posted before the dialog closes.
TEST(TransferProgress, FrequentFiguresArePostedAFewTimesASecond) {
  // The same check for each of the three fast fields. The lambdas capture nothing, so they convert
  // to plain function pointers.
  struct Case {
    StatField field;
    uint32_t msg;
    void (*set)(TransferProgress&, int64_t);
  } cases[] = {
      {StatField::Bytes, WM_XFER_BYTES, [](TransferProgress& p, int64_t v) { p.Bytes(v); }},
      {StatField::TimeLeft, WM_XFER_TIMELEFT, [](TransferProgress& p, int64_t v) { p.TimeLeft(v); }},
      {StatField::Cps, WM_XFER_CPS, [](TransferProgress& p, int64_t v) { p.Cps(v); }},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    InstallMessageSink(&sink);
    TransferStats stats;
    ManualClock clock;
    TransferProgress progress(stats, clock, 115200);
    progress.FileName("a.bin");  // rare fields are posted every time
    progress.FileName("b.bin");
    std::string last_text;
    for (int64_t i = 1; i <= 10000; ++i) {
      // 1000 steps of 1 ms for 10,000 values, so most updates fall on the same millisecond as the
      // one before.
      if (i % 10 == 0) clock.Advance(1);  // 10,000 updates within 1 s
      c.set(progress, i);
      last_text = stats.Get(c.field);
      // The stored text is always the newest value.
      c.set(progress, i);
      ASSERT_EQ(stats.Get(c.field), last_text);
    }
    int before_close = sink.Count(Target::TransferStatistics, c.msg);
    EXPECT_GE(before_close, 2) << static_cast<int>(c.field);
    // At most five posts for 20,000 calls. The lower limit of two makes sure that the figures move
    // during the transfer and not just at its end.
    EXPECT_LE(before_close, 5) << static_cast<int>(c.field);
    progress.CloseDialog(1);
    InstallMessageSink(nullptr);
    auto m = sink.messages();
    ASSERT_GE(m.size(), 3u);
    // Both names were set at the same instant and both were posted, so the limit does not apply to
    // this field.
    EXPECT_EQ(sink.Count(Target::TransferStatistics, WM_XFER_FILENAME), 2);
    // The final value is posted, then the dialog closes.
    EXPECT_EQ(m.back().msg, WM_COMMAND);
    EXPECT_EQ(m[m.size() - 2].msg, c.msg);
    // The length matches the newest text, so it is the held value that goes out and not an older
    // one.
    EXPECT_EQ(m[m.size() - 2].mp1, last_text.size());
    // Closing adds exactly one post, for the value still held back.
    EXPECT_EQ(sink.Count(Target::TransferStatistics, c.msg), before_close + 1);
  }
}

TEST(TransferProgress, FlushPostsOnlyWhatIsUnannounced) {
  RecordingSink sink;
  InstallMessageSink(&sink);
  TransferStats stats;
  ManualClock clock;
  TransferProgress progress(stats, clock, 115200);
  progress.Bytes(1);  // first post at once
  progress.Flush();   // nothing new
  EXPECT_EQ(sink.Count(Target::TransferStatistics, WM_XFER_BYTES), 1);
  // Ten milliseconds after the first post is too soon for another, so the next value is stored but
  // not announced.
  clock.Advance(10);
  progress.Bytes(100000);  // within the frame: held
  EXPECT_EQ(sink.Count(Target::TransferStatistics, WM_XFER_BYTES), 1);
  EXPECT_EQ(stats.Get(StatField::Bytes), "100000");
  progress.Flush();
  progress.Flush();
  // The first Flush posted the held value and the second found nothing left to post.
  EXPECT_EQ(sink.Count(Target::TransferStatistics, WM_XFER_BYTES), 2);
  // Six characters, as in "100000": the message describes the text as it stands when posted.
  EXPECT_EQ(sink.messages().back().mp1, 6u);
  clock.Advance(TransferProgress::kFramePostMs);
  progress.Bytes(200000);  // a frame later: posted at once
  EXPECT_EQ(sink.Count(Target::TransferStatistics, WM_XFER_BYTES), 3);
  InstallMessageSink(nullptr);
}

// The file name is logged as the dialog shows it, lower case and without its path. The completed
// line also carries the last rate, 230 here, and LogAborted(true) writes the "at" form of the
// abort line.
TEST(TransferLog, LinesCarryTheDateAndEndInCrLf) {
  LoggedProgress logged(2400);
  logged.progress.Cps(230);
  logged.progress.LogBegin(Download, "/d/File.Bin");
  logged.progress.LogComplete();
  logged.progress.LogAborted(true);
  const std::vector<std::string>& lines = logged.lines;
  ASSERT_EQ(lines.size(), 3u);
  std::string date = LogDate(0);
  EXPECT_EQ(date.size(), 24u);  // "Thu Jan  1 00:00:00 1970" in any zone
  EXPECT_EQ(lines[0], "Downloading file.bin on " + date + "\r\n");
  EXPECT_EQ(lines[1], "Transfer Complete on " + date + " 230 cps\r\n");
  EXPECT_EQ(lines[2], "Transfer Aborted at " + date + "\r\n");
}

// A name from the far end cannot write its control characters (a line end,
// an escape sequence) into the session log.
TEST(TransferLog, ControlCharactersInNamesAreLoggedAsUnderscores) {
  LoggedProgress logged(2400);
  // The length counts every byte of the literal, control characters included, and must change with
  // it.
  logged.progress.LogBegin(Download, std::string("A\x1b[2Jb\r\nFake line\x7f\x01", 19));
  ASSERT_EQ(logged.lines.size(), 1u);
  // CR and LF become one underscore each, so the name cannot start a second line; the only line
  // end is the log's own.
  EXPECT_EQ(logged.lines[0], "Downloading a_[2jb__fake line__ on " + LogDate(0) + "\r\n");
}

TEST(TransferLog, WithoutAWriterLinesGoToTheOpenSessionLog) {
  TempDir dir;
  // LogOpen creates the log in this directory, so it must be set first.
  working_dir = dir.path() + "/";
  ASSERT_TRUE(LogOpen());
  TransferStats stats;
  ManualClock clock;
  TransferProgress progress(stats, clock, 2400);
  progress.LogText("Sender Aborted on ");
  LogClose();
  // Without a writer and without an open log the line is dropped, as the file's content below
  // shows.
  progress.LogText("not written once closed ");
  EXPECT_EQ(testkit::ReadFile(dir.File("talvex.log")), "Sender Aborted on " + LogDate(0) + "\r\n");
  EXPECT_EQ(SettingsFromSetup().working_dir, dir.path() + "/");
}

// ---------------------------------------------------------------------------

class ExpandFileSpecTest : public ::testing::Test {
 protected:
  // Makes the missing parent directories first. The file holds its own relative path, so it is
  // never empty.
  void Touch(const std::string& rel) {
    std::filesystem::create_directories(std::filesystem::path(dir.File(rel)).parent_path());
    testkit::WriteFile(dir.File(rel), rel);
  }
  // Takes off the temporary directory and the slash after it (hence the + 1), so results compare
  // with fixed names.
  std::vector<std::string> Rel(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.substr(dir.path().size() + 1));
    return out;
  }
  TempDir dir;
};

// Within a directory the files come sorted by name, and '.' sorts before the letters. Six files
// are made but five listed: a hidden directory is not entered, while a hidden file is still taken.
TEST_F(ExpandFileSpecTest, DirectoryExpandsDepthFirstSubdirectoriesBeforeFiles) {
  Touch("top/b.txt");
  Touch("top/a.txt");
  Touch("top/sub/c.txt");
  Touch("top/sub/deeper/d.txt");
  Touch("top/.hidden/e.txt");
  Touch("top/.dotfile");
  std::vector<std::string> list;
  EXPECT_EQ(ExpandFileSpec(dir.File("top"), list), 5);
  EXPECT_EQ(Rel(list), (std::vector<std::string>{"top/sub/deeper/d.txt", "top/sub/c.txt", "top/.dotfile",
                                                 "top/a.txt", "top/b.txt"}));
}

// Each call adds to what the list already holds and returns the number it added, so several specs
// can build one list. A path that does not exist adds nothing.
TEST_F(ExpandFileSpecTest, WildcardsAndSingleFilesAppend) {
  Touch("w/one.log");
  Touch("w/two.log");
  Touch("w/three.txt");
  std::vector<std::string> list;
  EXPECT_EQ(ExpandFileSpec(dir.File("w/*.log"), list), 2);
  EXPECT_EQ(ExpandFileSpec(dir.File("w/three.txt"), list), 1);
  EXPECT_EQ(ExpandFileSpec(dir.File("w/missing"), list), 0);
  EXPECT_EQ(Rel(list), (std::vector<std::string>{"w/one.log", "w/two.log", "w/three.txt"}));
}

TEST_F(ExpandFileSpecTest, StopsAtEightHundredFiles) {
  // 50 more than the limit. Counting from 1000 gives all the names the same width.
  for (int i = 0; i < 850; ++i) Touch("many/f" + std::to_string(1000 + i));
  std::vector<std::string> list;
  EXPECT_EQ(ExpandFileSpec(dir.File("many"), list), MAX_TRANSFER_FILES);
  // The limit is for the list, not for one call: a full list takes nothing more.
  EXPECT_EQ(ExpandFileSpec(dir.File("many"), list), 0);
  EXPECT_EQ(list.size(), 800u);
}

// The 800 in the text is written out here, so this test fails if the limit or the wording changes.
TEST(MaximumFiles, MessageBoxTextAndTitle) {
  RecordingSink sink;
  InstallMessageSink(&sink);
  ShowMaximumFilesMessage();
  InstallMessageSink(nullptr);
  ASSERT_EQ(sink.boxes().size(), 1u);
  EXPECT_EQ(sink.boxes()[0].text, "The maximum number of files that can be sent at one time is 800.");
  EXPECT_EQ(sink.boxes()[0].title, "Maximum Files!");
}

// ---------------------------------------------------------------------------

TEST(MemoryFileStore, CapacityMakesWritesShortAndAppendContinues) {
  MemoryFileStore store;
  store.set_capacity(10);
  auto f = store.OpenWrite("a");
  ASSERT_TRUE(f);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(f->Write(bytes, 8), 8);
  // 8 of the 10 bytes are used, so only 2 fit. A full store shows as a short count, not as an
  // error, and callers must compare it with what they asked for.
  EXPECT_EQ(f->Write(bytes, 8), 2);
  EXPECT_EQ(store.FreeSpace("/"), 0);
  // A negative capacity lifts the limit, so the append adds an eleventh byte to the ten already
  // there.
  store.set_capacity(-1);
  auto g = store.OpenAppend("a");
  EXPECT_EQ(g->Write(bytes, 1), 1);
  EXPECT_EQ(store.Get("a").size(), 11u);
  store.DenyOpen("b");
  EXPECT_FALSE(store.OpenWrite("b"));
  EXPECT_TRUE(store.Rename("a", "c"));
  // -1 means that there is no such file, which sets it apart from an empty one.
  EXPECT_EQ(store.FileSize("a"), -1);
  EXPECT_EQ(store.FileSize("c"), 11);
}

// Both refusals come back as a null file: opening a directory for writing and a device for
// reading.
TEST(DiskFiles, OpensOnlyRegularFilesAndReportsFreeSpace) {
  TempDir dir;
  EXPECT_FALSE(DiskFiles().OpenWrite(dir.path()));  // a directory
  EXPECT_FALSE(DiskFiles().OpenRead("/dev/null"));  // a device
  auto f = DiskFiles().OpenWrite(dir.File("x"));
  ASSERT_TRUE(f);
  const uint8_t b[3] = {1, 2, 3};
  EXPECT_EQ(f->Write(b, 3), 3);
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(DiskFiles().FileSize(dir.File("x")), 3);
  EXPECT_GT(DiskFiles().FreeSpace(dir.path()), 0);
  // Set after Close, because a later write would move the time on again.
  EXPECT_TRUE(DiskFiles().SetModifiedTime(dir.File("x"), 1000000));
  EXPECT_EQ(DiskFiles().ModifiedTime(dir.File("x")), 1000000);
}
