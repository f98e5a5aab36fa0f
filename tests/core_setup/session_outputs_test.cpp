// Capture file, session log and printer outputs: contents, line formats,
// writers on several threads, and failures reported once.
#include "core/session_outputs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "core/setup_file.h"
#include "tests/testkit/pty_pair.h"

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

namespace {

// Runs the capture file, the log, continuous printing and the print job against real files, a
// FIFO, /dev/full and a small lpr script. The first three follow open, write, close, with
// process-wide flags such as capturing and log_open showing their state, and a write while closed
// returns false. The print job works on its own thread and ends by posting WM_PRINT_DONE. The
// fixture's sink records message boxes and posted messages, so tests can count reports and wait
// for the job. RunWriters and ExpectWholeRecords together show that records from several threads
// stay whole.
class OutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallMessageSink(&sink);
    // The slash is needed because the log's name is added directly to this string.
    working_dir = dir.path() + "/";
    // Drops a printer named in the environment the tests were started from; tests that want one
    // set their own.
    unsetenv("TALVEX_PRINTER");
  }
  void TearDown() override {
    // The outputs close while the sink is still installed, so an error reported on closing has
    // somewhere to go. The sink is then removed before it is destroyed with the fixture.
    CloseSessionOutputs();
    InstallMessageSink(nullptr);
  }
  size_t Boxes(const std::string& title) {
    size_t n = 0;
    for (const MessageBoxSpec& b : sink.boxes()) n += b.title == title;
    return n;
  }
  TempDir dir;
  RecordingSink sink;
};

// Splits `text` into records of `size` bytes and checks that each is one of
// the records the writers wrote, whole.
void ExpectWholeRecords(const std::string& text, const std::set<std::string>& records, size_t size,
                        size_t count) {
  // The length check catches lost or extra bytes, and it also keeps substr on full records in the
  // loop below.
  ASSERT_EQ(text.size(), size * count);
  for (size_t at = 0; at < text.size(); at += size) {
    ASSERT_TRUE(records.count(text.substr(at, size))) << "mixed record at " << at;
  }
}

// Runs `threads` writers, each writing `per_thread` records of 48 bytes that
// name the writer and the record; returns the set of all records.
std::set<std::string> RunWriters(int threads, int per_thread, bool (*write)(const std::string&)) {
  std::set<std::string> all;
  std::vector<std::vector<std::string>> lines(threads);
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < per_thread; ++i) {
      char buf[64];
      snprintf(buf, sizeof buf, "writer %d record %06d %s\r\n", t, i, std::string(18, 'a' + t).c_str());
      std::string line(buf);
      // The formatted text is 43 bytes for a one-digit writer: 23 up to the letters, 18 letters,
      // then CR LF. Five dots fill it up to 48, so every record starts at a multiple of 48.
      line.resize(48, '.');
      lines[t].push_back(line);
      all.insert(line);
    }
  }
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The writer's number is copied into the lambda, as the loop changes t while the threads run.
    workers.emplace_back([&, t] {
      // The results are ignored here; a failed write shows up later as a wrong file length.
      for (const std::string& l : lines[t]) write(l);
    });
  }
  for (std::thread& w : workers) w.join();
  return all;
}

// ---------------------------------------------------------------------------
// Capture

TEST_F(OutputsTest, CaptureTruncatesOrAppendsAndEndsWithCrLf) {
  const std::string path = dir.File("cap.txt");
  ASSERT_TRUE(WriteFile(path, "old"));
  ASSERT_TRUE(CaptureOpen(path, /*append=*/true));
  EXPECT_TRUE(capturing);
  EXPECT_TRUE(CaptureWrite("\x1b[1mHi"));
  EXPECT_TRUE(CaptureClose());
  EXPECT_FALSE(capturing);
  // Escape sequences are stored raw, and closing adds one CR LF after the last text.
  EXPECT_EQ(ReadFile(path), "old\x1b[1mHi\r\n");

  ASSERT_TRUE(CaptureOpen(path, /*append=*/false));
  // The explicit length keeps the zero byte and what follows it; a plain literal would stop at
  // "a".
  EXPECT_TRUE(CaptureWrite(std::string("a\0b", 3)));
  CloseSessionOutputs();  // shutdown closes it the same way
  EXPECT_FALSE(capturing);
  EXPECT_EQ(ReadFile(path), std::string("a\0b\r\n", 5));

  // Closed: writes and closes do nothing.
  EXPECT_FALSE(CaptureWrite("lost"));
  EXPECT_FALSE(CaptureClose());
  EXPECT_EQ(ReadFile(path), std::string("a\0b\r\n", 5));
}

TEST_F(OutputsTest, SecondCaptureOpenIsRefusedAndLeavesTheFirstOpen) {
  ASSERT_TRUE(CaptureOpen(dir.File("one"), false));
  EXPECT_FALSE(CaptureOpen(dir.File("two"), false));
  // The refusal comes before the second file is created or truncated, so a mistaken second open
  // costs no data.
  EXPECT_FALSE(testkit::FileExists(dir.File("two")));
  EXPECT_TRUE(CaptureWrite("x"));
  EXPECT_TRUE(CaptureClose());
  EXPECT_EQ(ReadFile(dir.File("one")), "x\r\n");
  EXPECT_FALSE(CaptureOpen(dir.File("no/such/dir"), false));
  EXPECT_FALSE(capturing);
}

TEST_F(OutputsTest, CaptureWritersOnTwoThreadsNeverMix) {
  ASSERT_TRUE(CaptureOpen(dir.File("cap"), false));
  auto records = RunWriters(2, 3000, [](const std::string& l) { return CaptureWrite(l); });
  ASSERT_TRUE(CaptureClose());
  std::string text = ReadFile(dir.File("cap"));
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // 2 writers of 3000 records make 6000 x 48 = 288000 bytes. The CR LF added on closing is cut off
  // first, as it belongs to no record.
  ExpectWholeRecords(text.substr(0, text.size() - 2), records, 48, 6000);
}

TEST_F(OutputsTest, CaptureWriteFailureIsShownOnceUntilReopened) {
  // /dev/full can be opened, but writing to it fails with ENOSPC, as on a full disk.
  ASSERT_TRUE(CaptureOpen("/dev/full", false));
  const std::string chunk(1000, 'x');
  int failed = 0;
  // Only some of the 50 writes have to fail, which leaves room for buffering: a buffered write can
  // succeed until the buffer is flushed.
  for (int i = 0; i < 50; ++i) failed += !CaptureWrite(chunk);
  EXPECT_GT(failed, 0);
  EXPECT_TRUE(capturing);  // the session goes on
  EXPECT_TRUE(CaptureClose());
  ASSERT_EQ(Boxes("Capture Write Error!"), 1u);
  const MessageBoxSpec box = sink.boxes()[0];
  EXPECT_EQ(box.text, "Unable to write to the capture file!");
  EXPECT_EQ(box.icon, MbIcon::Error);

  // Opening again allows one more message, so the count goes from 1 to 2 however many writes fail.
  ASSERT_TRUE(CaptureOpen("/dev/full", false));
  for (int i = 0; i < 50; ++i) CaptureWrite(chunk);
  CaptureClose();
  EXPECT_EQ(Boxes("Capture Write Error!"), 2u);
}

// ---------------------------------------------------------------------------
// Log

TEST(AscDate, MatchesTheCLibrary) {
  // With the local zone set to UTC the expected texts hold on any machine, and the gmtime_r
  // results below can be compared.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(AscDate(0), "Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(AscDate(1797414431), "Wed Dec 16 09:47:11 2026");
  // Includes the leap day 29 February 2000 and the last second of 2099, which lies beyond a signed
  // 32-bit time.
  for (int64_t t : {int64_t{951782400}, int64_t{1000000000}, int64_t{1234567890}, int64_t{4102444799}}) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    char buf[64];
    ASSERT_TRUE(gmtime_r(&tt, &tm));
    ASSERT_TRUE(asctime_r(&tm, buf));
    // asctime_r ends its text with a newline and AscDate does not, which leaves 24 characters.
    EXPECT_EQ(AscDate(t) + "\n", buf);
    EXPECT_EQ(AscDate(t).size(), 24u);
  }
}

TEST_F(OutputsTest, LogLinesHaveTheirExactFormats) {
  setenv("TZ", "UTC", 1);
  tzset();
  ManualClock clock;
  clock.SetWall(1797414431);  // Wed Dec 16 09:47:11 2026
  const std::string date = "Wed Dec 16 09:47:11 2026";
  ASSERT_TRUE(LogOpen());
  EXPECT_TRUE(log_open);
  EXPECT_EQ(LogPath(), dir.File("talvex.log"));

  struct Case {
    bool (*write)(Clock&);
    std::string line;
  };
  // The flag of TransferAbortedLine only changes "on" to "at". The last row has no line ending, as
  // LogWrite adds nothing of its own.
  const Case cases[] = {
      {[](Clock& c) { return LogConnected("CompuServe Node", 2400, c); },
       "CompuServe Node connected on " + date + " at 2400 baud\r\n"},
      {[](Clock& c) { return LogDisconnected(c); }, "Disconnected on " + date + "\r\n"},
      {[](Clock& c) { return LogWrite(TransferBeginLine(true, "/dl/file.zip", AscDate(c.WallSeconds()))); },
       "Downloading /dl/file.zip on " + date + "\r\n"},
      {[](Clock& c) { return LogWrite(TransferBeginLine(false, "up.txt", AscDate(c.WallSeconds()))); },
       "Uploading up.txt on " + date + "\r\n"},
      {[](Clock& c) { return LogWrite(TransferCompleteLine("1534", AscDate(c.WallSeconds()))); },
       "Transfer Complete on " + date + " 1534 cps\r\n"},
      {[](Clock& c) { return LogWrite(TransferAbortedLine(false, AscDate(c.WallSeconds()))); },
       "Transfer Aborted on " + date + "\r\n"},
      {[](Clock& c) { return LogWrite(TransferAbortedLine(true, AscDate(c.WallSeconds()))); },
       "Transfer Aborted at " + date + "\r\n"},
      {[](Clock&) { return LogWrite("File Open Error"); }, "File Open Error"},
  };
  std::string expected;
  for (const Case& c : cases) {
    EXPECT_TRUE(c.write(clock));
    expected += c.line;
    // The log is still open at this point, so the text can only be there if each write reached the
    // file before returning.
    EXPECT_EQ(ReadFile(LogPath()), expected);  // written at once, not buffered
  }
  LogClose();
  EXPECT_FALSE(log_open);
}

TEST_F(OutputsTest, LogWritesNothingWhileClosedAndAppendsAcrossSessions) {
  EXPECT_FALSE(LogWrite(TransferCompleteLine("100", AscDate(0))));
  EXPECT_FALSE(LogWrite("x"));
  // A write to a closed log does not create the file either.
  EXPECT_FALSE(testkit::FileExists(LogPath()));

  ASSERT_TRUE(LogOpen());
  EXPECT_TRUE(LogWrite("first session\r\n"));
  LogClose();
  EXPECT_FALSE(LogWrite("between\r\n"));
  ASSERT_TRUE(LogOpen());
  EXPECT_TRUE(LogWrite("second session\r\n"));
  CloseSessionOutputs();
  EXPECT_FALSE(log_open);
  EXPECT_EQ(ReadFile(LogPath()), "first session\r\nsecond session\r\n");
}

TEST_F(OutputsTest, LogThatCannotBeOpenedStaysClosed) {
  working_dir = dir.File("missing/");
  EXPECT_FALSE(LogOpen());
  EXPECT_FALSE(log_open);
  // Unlike the printer, a log that cannot be opened shows no message; the caller learns it from
  // the result alone.
  EXPECT_EQ(sink.boxes().size(), 0u);
}

TEST_F(OutputsTest, LogWritersOnTwoThreadsNeverMix) {
  ASSERT_TRUE(LogOpen());
  auto records = RunWriters(3, 1000, [](const std::string& l) { return LogWrite(l); });
  LogClose();
  // The log adds nothing on closing, so the whole file must be 3 x 1000 records.
  ExpectWholeRecords(ReadFile(LogPath()), records, 48, 3000);
}

TEST_F(OutputsTest, LogWriteFailureIsShownOnceUntilReopened) {
  // The log's path is fixed by working_dir, so a link under its name is what leads it to
  // /dev/full.
  ASSERT_EQ(symlink("/dev/full", dir.File("talvex.log").c_str()), 0);
  ASSERT_TRUE(LogOpen());
  EXPECT_FALSE(LogDisconnected());
  EXPECT_FALSE(LogWrite("again"));
  EXPECT_TRUE(log_open);
  EXPECT_EQ(Boxes("Log Write Error!"), 1u);
  LogClose();
  ASSERT_TRUE(LogOpen());
  EXPECT_FALSE(LogWrite("after reopening"));
  EXPECT_EQ(Boxes("Log Write Error!"), 2u);
}

// ---------------------------------------------------------------------------
// Printer

TEST_F(OutputsTest, ContinuousPrintingAppendsToThePrinterFile) {
  const std::string printer = dir.File("printer.out");
  ASSERT_TRUE(WriteFile(printer, "earlier job\r\n"));
  setenv("TALVEX_PRINTER", printer.c_str(), 1);
  ASSERT_TRUE(ContinuousPrintOpen());
  EXPECT_TRUE(continuous_print);
  EXPECT_TRUE(ContinuousPrintWrite("line one\r\n"));
  EXPECT_TRUE(ContinuousPrintOpen());  // already on: stays on, no message
  EXPECT_TRUE(ContinuousPrintWrite("line two\r\n"));
  EXPECT_EQ(sink.boxes().size(), 0u);
  ContinuousPrintClose();
  EXPECT_FALSE(continuous_print);
  EXPECT_FALSE(ContinuousPrintWrite("after close"));
  EXPECT_EQ(ReadFile(printer), "earlier job\r\nline one\r\nline two\r\n");
}

TEST_F(OutputsTest, ContinuousPrintingThatCannotOpenSaysSo) {
  setenv("TALVEX_PRINTER", dir.File("no/dir/printer").c_str(), 1);
  EXPECT_FALSE(ContinuousPrintOpen());
  EXPECT_FALSE(continuous_print);
  ASSERT_EQ(sink.boxes().size(), 1u);
  EXPECT_EQ(sink.boxes()[0].text, "Error opening PRN device!");
  EXPECT_EQ(sink.boxes()[0].title, "Printer Error!");
  EXPECT_EQ(sink.boxes()[0].buttons, MbButtons::Ok);
  EXPECT_EQ(sink.boxes()[0].icon, MbIcon::Error);
}

TEST_F(OutputsTest, PrinterWritersOnTwoThreadsNeverMix) {
  setenv("TALVEX_PRINTER", dir.File("printer.out").c_str(), 1);
  ASSERT_TRUE(ContinuousPrintOpen());
  auto records = RunWriters(2, 2000, [](const std::string& l) { return ContinuousPrintWrite(l); });
  ContinuousPrintClose();
  ExpectWholeRecords(ReadFile(dir.File("printer.out")), records, 48, 4000);
}

TEST_F(OutputsTest, PrinterWriteFailureIsShownOnceUntilReopened) {
  setenv("TALVEX_PRINTER", "/dev/full", 1);
  ASSERT_TRUE(ContinuousPrintOpen());
  EXPECT_FALSE(ContinuousPrintWrite("a"));
  EXPECT_FALSE(ContinuousPrintWrite("b"));
  EXPECT_TRUE(continuous_print);
  EXPECT_EQ(Boxes("Printer Error!"), 1u);
  EXPECT_EQ(sink.boxes()[0].text, "Unable to write to the printer!");
  ContinuousPrintClose();
  ASSERT_TRUE(ContinuousPrintOpen());
  EXPECT_FALSE(ContinuousPrintWrite("c"));
  EXPECT_EQ(Boxes("Printer Error!"), 2u);
}

// Without TALVEX_PRINTER the text goes to `lpr` on its standard input. A
// stand-in lpr on PATH records what it receives.
class SpoolerTest : public OutputsTest {
 protected:
  // The base set-up runs first, because it unsets TALVEX_PRINTER and only then is lpr used.
  void SetUp() override {
    OutputsTest::SetUp();
    old_path = getenv("PATH") ? getenv("PATH") : "";
    ASSERT_EQ(mkdir(dir.File("bin").c_str(), 0755), 0);
    // Replaces PATH instead of adding to it, so an lpr installed on the machine cannot be found.
    // The scripts therefore have to name programs by full path, such as /bin/cat.
    setenv("PATH", dir.File("bin").c_str(), 1);
  }
  void TearDown() override {
    // The outputs are closed, and a running lpr waited for, before PATH is put back.
    OutputsTest::TearDown();
    setenv("PATH", old_path.c_str(), 1);
  }
  void FakeLpr(const std::string& body) {
    ASSERT_TRUE(WriteFile(dir.File("bin/lpr"), "#!/bin/sh\n" + body + "\n"));
    ASSERT_EQ(chmod(dir.File("bin/lpr").c_str(), 0755), 0);
  }
  std::string old_path;
};

TEST_F(SpoolerTest, PrintingPipesIntoLpr) {
  // exec turns the shell into cat, so the process that is waited for on closing is the one writing
  // the file.
  FakeLpr("exec /bin/cat > \"" + dir.File("spooled") + "\"");
  ASSERT_TRUE(ContinuousPrintOpen());
  EXPECT_TRUE(ContinuousPrintWrite("to the spooler\r\n"));
  ContinuousPrintClose();  // waits for lpr to finish
  EXPECT_EQ(ReadFile(dir.File("spooled")), "to the spooler\r\n");
}

TEST_F(SpoolerTest, MissingLprCannotBeOpened) {
  // The bin folder is empty here, and the failure shows at opening, not at the first write.
  EXPECT_FALSE(ContinuousPrintOpen());
  EXPECT_EQ(Boxes("Printer Error!"), 1u);
}

TEST_F(SpoolerTest, LprThatQuitsEarlyIsAFailedWriteNotACrash) {
  FakeLpr("exit 0");
  ASSERT_TRUE(ContinuousPrintOpen());
  // Up to 200 chunks of 4096 bytes make 819200, well above the usual 65536 bytes of a Linux pipe,
  // so the loop cannot end just by filling the pipe.
  const std::string chunk(4096, 'p');
  bool failed = false;
  // Once the pipe is full a write waits for the reader, which is gone or
  // about to be: the write fails with EPIPE instead of a signal.
  for (int i = 0; i < 200 && !failed; ++i) failed = !ContinuousPrintWrite(chunk);
  EXPECT_TRUE(failed);
  EXPECT_EQ(Boxes("Printer Error!"), 1u);
  ContinuousPrintClose();
}

// ---------------------------------------------------------------------------
// Print job

TEST_F(OutputsTest, PrintJobPrintsLinesWithCrLfThenReportsDone) {
  const std::string printer = dir.File("printer.out");
  setenv("TALVEX_PRINTER", printer.c_str(), 1);
  struct Case {
    std::string rows;
    uint16_t line_length;
    std::string printed;
  };
  std::string buffer80;
  std::string printed80;
  // The rows run together without separators, 242 x 80 = 19360 bytes, and the job has to cut them
  // by line length alone. Changing the letter from row to row makes a shifted or swapped row
  // visible.
  for (int r = 0; r < 242; ++r) {
    std::string row(80, static_cast<char>('A' + r % 26));
    buffer80 += row;
    printed80 += row + "\r\n";
  }
  const Case cases[] = {
      {"abcdef", 3, "abc\r\ndef\r\n"},  // a 2 x 3 selection
      {buffer80, 80, printed80},        // the whole buffer at 80 columns
      {"", 80, ""},
  };
  int done = 0;
  for (const Case& c : cases) {
    // The printer file is appended to, so the output of the previous case has to go first.
    unlink(printer.c_str());
    ASSERT_TRUE(PrintJobStart(c.rows, c.line_length));
    EXPECT_EQ(print_line_length, c.line_length);
    EXPECT_EQ(print_total, c.rows.size());
    // WaitFor is given the total number of messages so far, so each round asks for one more than
    // the last.
    ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_PRINT_DONE, ++done, std::chrono::seconds(10)));
    // Checked right after the message, so the job must clear print_busy before it posts
    // WM_PRINT_DONE; otherwise a new job started on that message could be refused.
    EXPECT_FALSE(print_busy);
    EXPECT_EQ(ReadFile(printer), c.printed);
  }
}

TEST_F(OutputsTest, PrintJobWhileOneIsPrintingIsRefused) {
  // The print thread blocks opening a FIFO until the test reads it.
  const std::string fifo = dir.File("printer.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("TALVEX_PRINTER", fifo.c_str(), 1);
  ASSERT_TRUE(PrintJobStart("first job", 9));
  EXPECT_TRUE(print_busy);
  // The first job cannot finish before the FIFO has a reader, so this refusal does not depend on
  // timing.
  EXPECT_FALSE(PrintJobStart("second job", 10));
  std::string got;
  // Opening the FIFO for reading lets the print thread go on; the read ends when the job closes
  // its side.
  std::thread reader([&] { got = ReadFile(fifo); });
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_PRINT_DONE, 1, std::chrono::seconds(10)));
  reader.join();
  EXPECT_EQ(got, "first job\r\n");
  EXPECT_FALSE(print_busy);
  // The refused job posts no message of its own, so one message stands for one accepted job.
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_PRINT_DONE), 1);
}

TEST_F(OutputsTest, PrintJobWithoutAPrinterStillEnds) {
  setenv("TALVEX_PRINTER", dir.File("no/dir/printer").c_str(), 1);
  // Starting succeeds although the printer cannot be opened. The job still posts its message and
  // clears print_busy, so later jobs are not blocked, and no box is shown.
  ASSERT_TRUE(PrintJobStart("text", 4));
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_PRINT_DONE, 1, std::chrono::seconds(10)));
  EXPECT_FALSE(print_busy);
  EXPECT_EQ(sink.boxes().size(), 0u);
}

}  // namespace
