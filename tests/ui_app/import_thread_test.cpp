// The file import thread sends a file in line pieces of at most 79 bytes,
// pausing between pieces, and reports its end to the main window.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "core/import_thread.h"
#include "core/messages.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

// Runs the real import on its own thread, with a lambda taking the place of the port and a
// RecordingSink receiving the message meant for the main window. The sink is installed before
// Start, because even an import that fails at once posts WM_IMPORT_DONE. It is removed only after
// that message has been seen and the thread was joined or its object destroyed.
TEST(ImportThread, SendsLinePiecesWithPausesBetweenAndPostsDone) {
  testkit::TempDir dir;
  std::string long_line(100, 'a');
  // The literal holds a zero byte, so its length comes from sizeof less the final terminator; a
  // plain C string conversion would stop after "bin".
  const char tail[] = "\nbin\0ary\nlast";
  std::string contents = "short\n" + long_line + std::string(tail, sizeof tail - 1);
  ASSERT_TRUE(testkit::WriteFile(dir.File("in.txt"), contents));
  RecordingSink sink;
  InstallMessageSink(&sink);
  ManualClock clock;
  std::mutex m;
  std::vector<std::string> pieces;
  {
    ImportThread t;
    ASSERT_TRUE(t.Start(
        dir.File("in.txt"),
        [&](const uint8_t* b, int n) {
          std::lock_guard<std::mutex> lock(m);
          pieces.emplace_back(reinterpret_cast<const char*>(b), n);
          return n;
        },
        250, clock));
    ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_IMPORT_DONE, 1, 5s));
    t.Join();
  }
  InstallMessageSink(nullptr);
  std::string bin_line = contents.substr(contents.find("bin"), contents.find("last") - contents.find("bin"));
  // The long line has 101 bytes with its newline and splits into 79 and 22.
  std::vector<std::string> want = {"short\n", long_line.substr(0, 79), long_line.substr(79) + "\n", bin_line, "last"};
  EXPECT_EQ(pieces, want);
  // Five pieces make four pauses, so the manual clock must stand at 1000 ms.
  EXPECT_EQ(clock.NowMs(), 250u * (want.size() - 1));  // no pause after the last piece
}

TEST(ImportThread, MissingFileOnlyPostsDone) {
  RecordingSink sink;
  InstallMessageSink(&sink);
  int writes = 0;
  {
    ImportThread t;
    ASSERT_TRUE(t.Start("/nonexistent/file", [&](const uint8_t*, int n) { ++writes; return n; }, 0));
    ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_IMPORT_DONE, 1, 5s));
  }
  InstallMessageSink(nullptr);
  EXPECT_EQ(writes, 0);
}

TEST(ImportThread, StopEndsALongImportEarly) {
  testkit::TempDir dir;
  std::string contents;
  for (int i = 0; i < 10000; ++i) contents += "line\n";
  ASSERT_TRUE(testkit::WriteFile(dir.File("long.txt"), contents));
  RecordingSink sink;
  InstallMessageSink(&sink);
  std::atomic<int> pieces{0};
  ImportThread t;
  ASSERT_TRUE(t.Start(dir.File("long.txt"), [&](const uint8_t*, int n) {
    ++pieces;
    std::this_thread::sleep_for(1ms);  // a slow line
    return n;
  }, 0));
  // Stop has to meet an import that is already sending; all 10000 lines would take at least ten
  // seconds.
  ASSERT_TRUE(testkit::WaitUntil([&] { return pieces > 0; }, 5s));
  t.Stop();
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_IMPORT_DONE, 1, 5s));
  t.Join();
  InstallMessageSink(nullptr);
  EXPECT_LT(pieces.load(), 10000);
}
