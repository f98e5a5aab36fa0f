// YMODEM batch and YMODEM-G against lrzsz's sb and rb over a pty pair.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "transfer/ymodem.h"

using namespace std::chrono_literals;
using testkit::PeerProcess;
using testkit::PtyPair;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

// Several files: ordinary, empty, exactly three 1K blocks, one short block.
struct Batch {
  std::vector<std::pair<std::string, std::string>> files = {
      {"alpha.bin", testkit::RandomBytes(5000, 1)},
      {"empty.dat", ""},
      {"three_k.bin", testkit::RandomBytes(3072, 2)},
      {"small.txt", "hello, world\r\n"},
  };
  std::vector<std::string> Write(const TempDir& dir) const {
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
      testkit::WriteFile(dir.File(name), bytes);
      paths.push_back(dir.File(name));
    }
    return paths;
  }
  void ExpectIn(const std::string& dir) const {
    for (const auto& [name, bytes] : files) {
      std::string path = dir + "/" + name;
      ASSERT_TRUE(testkit::FileExists(path)) << name;
      EXPECT_EQ(testkit::FileHash(path), testkit::FileHash("/dev/null") * 0 + [&] {
        TempDir t;
        testkit::WriteFile(t.File("x"), bytes);
        return testkit::FileHash(t.File("x"));
      }()) << name;
    }
  }
};

std::vector<std::string> PeerArgs(std::vector<std::string> argv, const std::vector<std::string>& paths) {
  for (const auto& p : paths) argv.push_back(std::filesystem::path(p).filename().string());
  return argv;
}

TEST(YmodemPeer, BatchReceivedFromSbKeepsEveryFileExact) {
  if (!testkit::HaveProgram("sb")) GTEST_SKIP() << "lrzsz missing";
  TempDir dir;
  Batch batch;
  auto paths = batch.Write(dir);
  std::filesystem::create_directory(dir.File("dl"));
  PtyPair pty;
  PeerProcess peer;
  ASSERT_TRUE(peer.Start(PeerArgs({"sb"}, paths), pty.slave(), dir.path()));
  pty.ReleaseSlave();  // the peer leaving reads as a hang-up
  EngineRun run;
  run.settings.download_directory = dir.File("dl") + "/";
  run.Start(pty.master(), [](TransferLink& l) { return YmodemReceive(l, kYmodemBatchMode); });
  ASSERT_TRUE(run.Wait(60s));
  EXPECT_EQ(run.result(), 4);
  batch.ExpectIn(dir.File("dl"));
  EXPECT_EQ(run.stats.Get(StatField::Protocol), "Ymodem Bat");
  EXPECT_EQ(run.stats.Get(StatField::Status), "Transfer Complete");
  EXPECT_EQ(run.DialogCommand(), 1);
}

TEST(YmodemPeer, BatchSentToRbArrivesExact) {
  if (!testkit::HaveProgram("rb")) GTEST_SKIP() << "lrzsz missing";
  TempDir dir;
  Batch batch;
  auto paths = batch.Write(dir);
  std::filesystem::create_directory(dir.File("rx"));
  PtyPair pty;
  PeerProcess peer;
  ASSERT_TRUE(peer.Start({"rb"}, pty.slave(), dir.File("rx")));
  pty.ReleaseSlave();  // the peer leaving reads as a hang-up
  EngineRun run;
  run.Start(pty.master(), [&](TransferLink& l) { return YmodemSend(l, paths); });
  ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
  EXPECT_EQ(run.result(), 4);
  EXPECT_EQ(run.stats.Get(StatField::Protocol), "Ymodem");
  EXPECT_EQ(run.DialogCommand(), 1);
  ASSERT_TRUE(testkit::WaitUntil([&] { return !peer.running(); }, 20s));
  batch.ExpectIn(dir.File("rx"));
}

// lrzsz's sender streams when the receiver asks with G (rb cannot ask).
TEST(YmodemPeer, GReceivedFromSb) {
  if (!testkit::HaveProgram("sb")) GTEST_SKIP() << "lrzsz missing";
  TempDir dir;
  Batch batch;
  auto paths = batch.Write(dir);
  std::filesystem::create_directory(dir.File("dl"));
  PtyPair pty;
  PeerProcess peer;
  ASSERT_TRUE(peer.Start(PeerArgs({"sb"}, paths), pty.slave(), dir.path()));
  pty.ReleaseSlave();  // the peer leaving reads as a hang-up
  EngineRun run;
  run.settings.download_directory = dir.File("dl") + "/";
  run.Start(pty.master(), [](TransferLink& l) { return YmodemReceive(l, kYmodemGMode); });
  ASSERT_TRUE(run.Wait(60s));
  EXPECT_EQ(run.result(), 4);
  batch.ExpectIn(dir.File("dl"));
  EXPECT_EQ(run.stats.Get(StatField::Protocol), "Ymodem-G");
}

}  // namespace
