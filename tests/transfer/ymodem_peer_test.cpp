// YMODEM batch and YMODEM-G against lrzsz's sb and rb over a pty pair.
//
// rb runs on a socket relayed to the pty: it flushes its input right after
// each ACK and both queues as it leaves, which on a pty can take our next
// block or its own last ACK with it (on a real line they are still on the
// wire then).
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
      EXPECT_TRUE(testkit::ReadFile(path) == bytes) << name;
    }
  }
};

std::vector<std::string> PeerArgs(std::vector<std::string> argv, const std::vector<std::string>& paths) {
  for (const auto& p : paths) argv.push_back(std::filesystem::path(p).filename().string());
  return argv;
}

// lrzsz's sender answers C with acknowledged blocks and G by streaming
// (rb cannot ask for G, so sb is the only peer for our G receiver).
class YmodemFromSb : public ::testing::TestWithParam<YmodemMode> {};

TEST_P(YmodemFromSb, EveryFileArrivesExact) {
  if (!testkit::HaveProgram("sb")) GTEST_SKIP() << "lrzsz missing";
  const YmodemMode mode = GetParam();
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
  run.Start(pty.master(), [mode](TransferLink& l) { return YmodemReceive(l, mode); });
  ASSERT_TRUE(run.Wait(60s));
  EXPECT_EQ(run.result(), 4);
  batch.ExpectIn(dir.File("dl"));
  EXPECT_EQ(run.stats.Get(StatField::Protocol), mode == YmodemMode::kG ? "Ymodem-G" : "Ymodem Bat");
  EXPECT_EQ(run.stats.Get(StatField::Status), "Transfer Complete");
  EXPECT_EQ(run.DialogCommand(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, YmodemFromSb, ::testing::Values(YmodemMode::kBatch, YmodemMode::kG),
                         [](const auto& info) { return info.param == YmodemMode::kG ? "G" : "Batch"; });

TEST(YmodemPeer, BatchSentToRbArrivesExact) {
  if (!testkit::HaveProgram("rb")) GTEST_SKIP() << "lrzsz missing";
  TempDir dir;
  Batch batch;
  auto paths = batch.Write(dir);
  std::filesystem::create_directory(dir.File("rx"));
  PtyPair pty;
  testkit::PeerOnSocket peer(pty.master());  // see the note at the top
  ASSERT_TRUE(peer.Start({"rb"}, dir.File("rx")));
  EngineRun run;
  run.Start(pty.slave(), [&](TransferLink& l) { return YmodemSend(l, paths); });
  ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
  EXPECT_EQ(run.result(), 4);
  EXPECT_EQ(run.stats.Get(StatField::Protocol), "Ymodem");
  EXPECT_EQ(run.DialogCommand(), 1);
  ASSERT_NE(peer.Wait(20s), -1) << "the peer did not end";
  batch.ExpectIn(dir.File("rx"));
}

}  // namespace
