// What a batch sender shows first: how many files it sends, in words that
// agree with the number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "transfer/kermit.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem_send.h"

using namespace std::chrono_literals;

namespace {

// Each engine runs on a fresh pty, first with one file and then with two. Nothing plays the
// receiver, so a run gets only as far as its opening status texts and is then cancelled.
TEST(SendStatus, CountsItsFilesInWordsThatAgree) {
  testkit::TempDir dir;
  std::vector<std::string> paths;
  for (const char* name : {"a.txt", "b.txt"}) {
    paths.push_back(dir.File(name));
    ASSERT_TRUE(testkit::WriteFile(paths.back(), "data\n"));
  }
  struct Engine {
    const char* name;
    TransferResult (*send)(TransferLink&, const std::vector<std::string>&);
  } engines[] = {
      {"ymodem", [](TransferLink& l, const std::vector<std::string>& f) { return YmodemSend(l, f); }},
      {"zmodem", [](TransferLink& l, const std::vector<std::string>& f) { return ZmodemSend(l, f); }},
      {"kermit", [](TransferLink& l, const std::vector<std::string>& f) { return KermitSend(l, f); }},
  };
  const std::pair<size_t, const char*> counts[] = {{1, "Sending 1 file"}, {2, "Sending 2 files"}};
  for (const Engine& engine : engines) {
    for (const auto& [count, want] : counts) {
      SCOPED_TRACE(std::string(engine.name) + " " + want);
      testkit::PtyPair pty;
      ASSERT_TRUE(pty.ok());
      // The count is also the length of the path prefix: 1 takes a.txt alone, 2 takes both.
      const std::vector<std::string> files(paths.begin(), paths.begin() + static_cast<long>(count));
      xfertest::EngineRun run;
      run.Start(pty.slave(), [&engine, files](TransferLink& l) { return engine.send(l, files); });
      // Waiting for the bare prefix lets wrong wording, such as "Sending 1 files", fail at the
      // next check with the statuses printed, not as a timeout.
      ASSERT_TRUE(testkit::WaitUntil([&] { return run.ShowedPrefix("Sending "); }, 10s));
      EXPECT_TRUE(run.Showed(want)) << ::testing::PrintToString(run.statuses());
      // No answer will come from the master side, so the flag has to end the sender before the pty
      // goes out of scope.
      run.cancel.store(1);
      EXPECT_TRUE(run.Wait(60s));
    }
  }
}

}  // namespace
