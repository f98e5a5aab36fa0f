// Kermit through the line simulator against C-Kermit and gkermit: bit
// errors and lost bytes at 9600 and 115200 bit/s end with an identical file
// or a failure, never a damaged file counted complete; a cancel on our side
// ends the peer too; an error packet from the peer ends ours with its text.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

#include "tests/kermit/kermit_peers.h"
#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "core/tty_port.h"
#include "tools/linesim.h"
#include "transfer/kermit.h"

using namespace std::chrono_literals;
using kermittest::Peer;
using kermittest::PeerSetup;
using testkit::PeerProcess;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

struct NoiseCase {
  const char* name;
  PeerSetup peer;
  bool peer_sends;
  uint32_t rate;
  size_t size;
  double ber;
  double drop;
  // Moderate noise must be recovered from; on a harsh line a failure is
  // a right outcome too, a damaged file counted complete never is.
  bool must_succeed = true;
};

void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }

LineSimOptions Noisy(const NoiseCase& c, uint32_t seed) {
  LineSimOptions o;
  o.bit_rate = c.rate;
  o.latency_ms = 3;
  o.bit_error_rate = c.ber;
  o.drop_rate = c.drop;
  o.errors_after = 300;  // the Send-Init exchange goes through clean
  o.seed = seed;
  return o;
}

class KermitNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(KermitNoise, EndsIdenticalOrFailed) {
  const NoiseCase& c = GetParam();
  if (!testkit::HaveProgram(kermittest::ProgramOf(c.peer.peer))) GTEST_SKIP() << "peer missing";
  TempDir dir;
  kermittest::MakeTransferDirs(dir);
  const std::string data = testkit::RandomBytes(c.size, 17);
  ASSERT_TRUE(testkit::WriteFile(dir.File("src/noisy.bin"), data));

  PtyLine line(Noisy(c, 5), Noisy(c, 6));
  ASSERT_TRUE(line.ok());
  PeerProcess peer;
  ASSERT_TRUE(kermittest::StartPeer(peer, c.peer, c.peer_sends, {"noisy.bin"}, line.a_slave_fd(), dir));
  EngineRun run;
  run.settings.baud = c.rate;
  run.settings.download_directory = dir.File("dst") + "/";
  run.Start(line.b_slave_fd(), [&](TransferLink& l) {
    return kermittest::RunOurs(l, c.peer_sends, {dir.File("src/noisy.bin")});
  });
  ASSERT_TRUE(run.Wait(240s)) << ::testing::PrintToString(run.statuses());
  ASSERT_TRUE(testkit::WaitUntil([&] { return !peer.running(); }, 60s));
  const LineSimCounters ab = line.sim().counters_a_to_b(), ba = line.sim().counters_b_to_a();
  EXPECT_GT(ab.bits_flipped + ba.bits_flipped + ab.bytes_dropped + ba.bytes_dropped, 0u) << "the line was clean";
  if (c.must_succeed) {
    EXPECT_EQ(run.result(), 1) << ::testing::PrintToString(run.statuses());
  }
  if (run.result() != 0) {
    EXPECT_EQ(run.DialogCommand(), 1);
    EXPECT_TRUE(testkit::ReadFile(dir.File("dst/noisy.bin")) == data) << "a damaged file was counted complete";
  } else {
    EXPECT_EQ(run.DialogCommand(), 2);
  }
}

const NoiseCase kNoiseCases[] = {
    {"GKermitSends9600", {Peer::kGKermit}, true, 9600, 12000, 2e-5, 0},
    {"GKermitReceives9600", {Peer::kGKermit}, false, 9600, 12000, 2e-5, 0},
    {"CKermitSends9600", {Peer::kCKermit}, true, 9600, 12000, 2e-5, 0},
    {"CKermitReceives9600", {Peer::kCKermit}, false, 9600, 12000, 2e-5, 0},
    {"GKermitSendsHarsh9600", {Peer::kGKermit}, true, 9600, 12000, 1e-4, 0, false},
    {"CKermitReceivesHarsh9600", {Peer::kCKermit}, false, 9600, 12000, 1e-4, 0, false},
    {"CKermitSends115200", {Peer::kCKermit}, true, 115200, 150000, 5e-6, 2e-6},
    {"CKermitReceives115200", {Peer::kCKermit}, false, 115200, 150000, 5e-6, 2e-6},
    {"GKermitSends115200", {Peer::kGKermit}, true, 115200, 150000, 5e-6, 2e-6},
    {"GKermitReceives115200", {Peer::kGKermit}, false, 115200, 150000, 5e-6, 2e-6},
    {"CKermitClassicSends9600", {Peer::kCKermit, true}, true, 9600, 8000, 1e-4, 0},
    {"CKermitClassicReceives9600", {Peer::kCKermit, true}, false, 9600, 8000, 1e-4, 0},
};

INSTANTIATE_TEST_SUITE_P(Line, KermitNoise, ::testing::ValuesIn(kNoiseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

struct StopCase {
  const char* name;
  PeerSetup peer;
  bool peer_sends;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class KermitCancel : public ::testing::TestWithParam<StopCase> {};

TEST_P(KermitCancel, EndsBothSides) {
  const StopCase& c = GetParam();
  if (!testkit::HaveProgram(kermittest::ProgramOf(c.peer.peer))) GTEST_SKIP() << "peer missing";
  TempDir dir;
  kermittest::MakeTransferDirs(dir);
  ASSERT_TRUE(testkit::WriteFile(dir.File("src/big.bin"), testkit::RandomBytes(400000, 3)));
  LineSimOptions o;
  o.bit_rate = 115200;
  PtyLine line(o);
  ASSERT_TRUE(line.ok());
  PeerProcess peer;
  ASSERT_TRUE(kermittest::StartPeer(peer, c.peer, c.peer_sends, {"big.bin"}, line.a_slave_fd(), dir));
  EngineRun run;
  run.settings.download_directory = dir.File("dst") + "/";
  run.Start(line.b_slave_fd(), [&](TransferLink& l) {
    return kermittest::RunOurs(l, c.peer_sends, {dir.File("src/big.bin")});
  });
  ASSERT_TRUE(testkit::WaitUntil([&] { return std::atoll(run.stats.Get(StatField::Bytes).c_str()) >= 20000; }, 30s))
      << ::testing::PrintToString(run.statuses());
  run.cancel.store(1);
  ASSERT_TRUE(run.Wait(15s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_EQ(run.DialogCommand(), 2);
  EXPECT_TRUE(run.Showed(c.peer_sends ? "Receive failed." : "Send failed.")) << ::testing::PrintToString(run.statuses());
  EXPECT_TRUE(run.Logged("Transfer Aborted on ")) << ::testing::PrintToString(run.log());
  // Our error packet ends the peer at once, not after its retries. The
  // terminal reads the line again after a transfer; so does this test, or a
  // peer still streaming its window would hang in a write and never read
  // the error.
  TtyPort terminal(line.b_slave_fd());
  uint8_t sink[4096];
  ASSERT_TRUE(testkit::WaitUntil([&] { return terminal.Read(sink, sizeof sink, 1) < 0 || !peer.running(); }, 10s))
      << "peer still running";
  const int status = peer.Wait(1s);
  ASSERT_NE(status, -1) << "peer still running";
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

const StopCase kStopCases[] = {
    {"CKermitSends", {Peer::kCKermit}, true},
    {"CKermitReceives", {Peer::kCKermit}, false},
    {"GKermitSends", {Peer::kGKermit}, true},
    {"GKermitReceives", {Peer::kGKermit}, false},
};

INSTANTIATE_TEST_SUITE_P(Peers, KermitCancel, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KermitPeerError, ErrorPacketEndsOursWithItsText) {
  if (!testkit::HaveProgram("gkermit")) GTEST_SKIP() << "gkermit missing";
  TempDir dir;
  kermittest::MakeTransferDirs(dir);
  ASSERT_TRUE(testkit::WriteFile(dir.File("src/blocked.bin"), testkit::RandomBytes(5000, 4)));
  // The peer cannot create its file: a directory has the name.
  std::filesystem::create_directory(dir.File("dst/blocked.bin"));
  PtyLine line(LineSimOptions{});
  ASSERT_TRUE(line.ok());
  PeerProcess peer;
  ASSERT_TRUE(peer.Start(kermittest::PeerReceives({Peer::kGKermit}), line.a_slave_fd(), dir.File("dst")));
  EngineRun run;
  run.Start(line.b_slave_fd(), [&](TransferLink& l) { return KermitSend(l, {dir.File("src/blocked.bin")}); });
  ASSERT_TRUE(run.Wait(30s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_EQ(run.DialogCommand(), 2);
  const std::vector<std::string> shown = run.statuses();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "Send failed.");
  // The last text is the peer's own reason.
  EXPECT_FALSE(shown.back().empty());
  EXPECT_NE(shown.back(), "Send failed.");
  EXPECT_NE(shown.back(), "Too many retries");
  EXPECT_NE(shown.back(), "Timed out");
  EXPECT_EQ(peer.Wait(10s) == -1, false);
}

}  // namespace
