// The figures of a transfer against lrzsz: a transfer shorter than a
// second still logs and records a rate above zero, and Time Remaining
// follows the transfer's own rate once it is known rather than a line
// speed that is far from the real one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "tools/linesim.h"
#include "transfer/progress.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

using namespace std::chrono_literals;
using testkit::PeerProcess;
using testkit::PtyPair;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

struct RateCase {
  const char* name;
  std::vector<std::string> peer;  // run in dir/peer
  TransferDirection direction;
  std::function<TransferResult(TransferLink&, const TempDir&)> ours;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class ShortTransfer : public ::testing::TestWithParam<RateCase> {};

// The rate at the end of a "Transfer Complete on <date> <cps> cps" line,
// -1 when no such line was logged.
int64_t LoggedRate(const std::vector<std::string>& log) {
  for (const std::string& line : log) {
    if (line.rfind("Transfer Complete on ", 0) != 0) continue;
    const std::string tail = " cps\r\n";
    if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) continue;
    std::string body = line.substr(0, line.size() - tail.size());
    return std::atoll(body.substr(body.rfind(' ') + 1).c_str());
  }
  return -1;
}

TEST_P(ShortTransfer, LogsAndRecordsARateAboveZero) {
  const RateCase& c = GetParam();
  if (!testkit::HaveProgram(c.peer[0])) GTEST_SKIP() << "lrzsz missing";
  TempDir dir;
  std::filesystem::create_directory(dir.File("peer"));
  std::filesystem::create_directory(dir.File("dl"));
  const std::string data = testkit::RandomBytes(3000, 21);
  ASSERT_TRUE(testkit::WriteFile(dir.File("src.bin"), data));
  // Only a sending peer gets the file (rb and rz keep an existing one).
  if (c.direction == Download) {
    ASSERT_TRUE(testkit::WriteFile(dir.File("peer/src.bin"), data));
  }

  std::mutex mutex;
  std::vector<std::pair<TransferDirection, int64_t>> recorded;
  SetTransferRecorder([&](TransferDirection d, int64_t cps) {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.emplace_back(d, cps);
  });
  PtyPair pty;
  // A sending peer on the pty itself; a receiving one on a socket relayed
  // to it (rx, rb and rz flush as they leave, which on a pty drops their
  // last answer).
  PeerProcess sender;
  testkit::PeerOnSocket receiver(pty.master());
  const bool peer_sends = c.direction == Download;
  if (peer_sends) {
    ASSERT_TRUE(sender.Start(c.peer, pty.slave(), dir.File("peer")));
    pty.ReleaseSlave();
  } else {
    ASSERT_TRUE(receiver.Start(c.peer, dir.File("peer")));
  }
  EngineRun run;
  run.settings.download_directory = dir.File("dl/");
  run.Start(peer_sends ? pty.master() : pty.slave(), [&](TransferLink& l) { return c.ours(l, dir); });
  ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
  EXPECT_GE(run.result(), 1);
  if (peer_sends) {
    EXPECT_NE(sender.Wait(20s), -1);
  } else {
    EXPECT_NE(receiver.Wait(20s), -1);
  }
  SetTransferRecorder(nullptr);

  EXPECT_GT(LoggedRate(run.log()), 0) << ::testing::PrintToString(run.log());
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].first, c.direction);
  EXPECT_GT(recorded[0].second, 0);
}

const RateCase kCases[] = {
    {"XmodemReceiveFromSx", {"sx", "-k", "src.bin"}, Download,
     [](TransferLink& l, const TempDir& d) { return XmodemReceive(l, d.File("dl/x.bin"), 1024, XmodemCheck::kCrc); }},
    {"XmodemSendToRx", {"rx", "-c", "got.bin"}, Upload,
     [](TransferLink& l, const TempDir& d) { return XmodemSend(l, d.File("src.bin"), 1024, XmodemCheck::kCrc); }},
    {"YmodemReceiveFromSb", {"sb", "src.bin"}, Download,
     [](TransferLink& l, const TempDir&) { return YmodemReceive(l, YmodemMode::kBatch); }},
    {"YmodemSendToRb", {"rb"}, Upload,
     [](TransferLink& l, const TempDir& d) { return YmodemSend(l, {d.File("src.bin")}); }},
    {"ZmodemReceiveFromSz", {"sz", "-q", "src.bin"}, Download,
     [](TransferLink& l, const TempDir&) {
       ZmodemMemory memory;
       return ZmodemReceive(l, memory);
     }},
    {"ZmodemSendToRz", {"rz", "-q"}, Upload,
     [](TransferLink& l, const TempDir& d) {
       ZmodemMemory memory;
       return ZmodemSend(l, {d.File("src.bin")}, memory);
     }},
};

INSTANTIATE_TEST_SUITE_P(Peers, ShortTransfer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// sz sends 40 KB over a simulated 115,200-bit line (about four seconds)
// while our side believes the line runs at 1,200: from the second half
// second on, Time Remaining comes from the measured rate and stays within
// seconds of the truth; at 1,200 it would read seven minutes.
TEST(TimeRemaining, FollowsTheMeasuredRate) {
  if (!testkit::HaveProgram("sz")) GTEST_SKIP() << "lrzsz missing";
  TempDir dir;
  std::filesystem::create_directory(dir.File("peer"));
  ASSERT_TRUE(testkit::WriteFile(dir.File("peer/big.bin"), testkit::RandomBytes(40000, 8)));
  LineSimOptions o;
  o.bit_rate = 115200;
  PtyLine line(o);
  ASSERT_TRUE(line.ok());
  PeerProcess sz;
  ASSERT_TRUE(sz.Start({"sz", "-q", "big.bin"}, line.a_slave_fd(), dir.File("peer"), true, false));
  EngineRun run;
  run.settings.baud = 1200;
  run.settings.download_directory = dir.path() + "/";
  run.Start(line.b_slave_fd(), [](TransferLink& l) {
    ZmodemMemory memory;
    return ZmodemReceive(l, memory);
  });
  ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
  EXPECT_EQ(run.result(), 1);
  EXPECT_EQ(testkit::FileHash(dir.File("big.bin")), testkit::FileHash(dir.File("peer/big.bin")));
  sz.Wait(20s);

  // The figures shown once data has flowed for a while (the engine's clock
  // starts at its first data; ours at the engine's start, a little before).
  const auto shown = run.time_lefts();
  ASSERT_FALSE(shown.empty());
  const int64_t first_ms = shown.front().first;
  int late = 0;
  for (const auto& [at_ms, text] : shown) {
    if (at_ms < first_ms + 1500) continue;
    ++late;
    int64_t minutes = std::atoll(text.c_str());
    EXPECT_EQ(minutes, 0) << text << " at " << at_ms << " ms";
  }
  EXPECT_GT(late, 0) << "no Time Remaining shown after the first 1.5 s";
}

}  // namespace
