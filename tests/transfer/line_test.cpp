// Transfers through the line simulator: lrzsz on one side, our engines on
// the other, at modem rates with seeded line errors; cancels mid-transfer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "tools/linesim.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

using namespace std::chrono_literals;
using testkit::PeerProcess;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

// Runs XMODEM and YMODEM engines over a simulated serial line and checks the files and the way
// each side ends. In the noisy and cancel tests an lrzsz process holds end A of the line and our
// engine holds end B; in the YMODEM-G tests our sender is on A and our receiver on B. Each test
// declares the line before its engine runs, so the engines are stopped and joined before the line
// is destroyed. Separate peer and dl directories keep the two copies of a file apart.
enum class Proto { XmodemCrc, Xmodem1K, Ymodem };
// Seen from our engine: with Receive the peer sends, and with Send it receives.
enum class Dir { Receive, Send };

// The rate sets both the simulated line and the engine's baud setting. The size is in bytes and
// also seeds the random content, so a case has the same data in each run.
struct LineCase {
  const char* name;
  Proto proto;
  Dir dir;
  uint32_t rate;
  size_t size;
  double ber;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

LineSimOptions Noisy(uint32_t rate, double ber, uint32_t seed) {
  LineSimOptions o;
  o.bit_rate = rate;
  o.latency_ms = 5;
  o.bit_error_rate = ber;
  o.errors_after = 200;  // let the start handshake through
  // A fixed seed makes the error pattern repeatable.
  o.seed = seed;
  return o;
}

std::vector<std::string> PeerArgv(const LineCase& c) {
  bool peer_sends = c.dir == Dir::Receive;
  switch (c.proto) {
    case Proto::XmodemCrc: return peer_sends ? std::vector<std::string>{"sx", "src.bin"}
                                             : std::vector<std::string>{"rx", "-c", "got.bin"};
    // The receiving command is the same as for 128-byte blocks, because in XMODEM the sender picks
    // the block size and marks it in each block's first byte. XMODEM carries no file name, so rx
    // is given one, while rb takes it from the sender.
    case Proto::Xmodem1K: return peer_sends ? std::vector<std::string>{"sx", "-k", "src.bin"}
                                            : std::vector<std::string>{"rx", "-c", "got.bin"};
    case Proto::Ymodem: return peer_sends ? std::vector<std::string>{"sb", "src.bin"} : std::vector<std::string>{"rb"};
  }
  // Reached only by a value outside the enumerators.
  return {};
}

TransferResult RunOurSide(TransferLink& l, const LineCase& c, const TempDir& dir) {
  // Only the XMODEM calls use the block size. The YMODEM receiver gets no path either: it stores
  // the file in the download directory under the name that was sent.
  int block = c.proto == Proto::Xmodem1K ? 1024 : 128;
  if (c.proto == Proto::Ymodem)
    return c.dir == Dir::Receive ? YmodemReceive(l, YmodemMode::kBatch) : YmodemSend(l, {dir.File("src.bin")});
  return c.dir == Dir::Receive ? XmodemReceive(l, dir.File("dl/got.bin"), block, XmodemCheck::kCrc)
                               : XmodemSend(l, dir.File("src.bin"), block, XmodemCheck::kCrc);
}

class NoisyLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(NoisyLine, RecoversWithIdenticalFile) {
  const LineCase& c = GetParam();
  if (!testkit::HaveProgram("sx")) GTEST_SKIP() << "lrzsz missing";
  TempDir dir;
  std::filesystem::create_directory(dir.File("dl"));
  std::filesystem::create_directory(dir.File("peer"));
  const std::string data = testkit::RandomBytes(c.size, static_cast<uint32_t>(c.size));
  // The source goes to the side that sends: the peer's working directory when we receive, the top
  // directory when we send.
  ASSERT_TRUE(testkit::WriteFile(dir.File(c.dir == Dir::Receive ? "peer/src.bin" : "src.bin"), data));

  PtyLine line(Noisy(c.rate, c.ber, 7));
  ASSERT_TRUE(line.ok());
  PeerProcess peer;
  ASSERT_TRUE(peer.Start(PeerArgv(c), line.a_slave_fd(), dir.File("peer")));
  EngineRun run;
  run.settings.baud = c.rate;
  run.settings.download_directory = dir.File("dl/");
  run.Start(line.b_slave_fd(), [&](TransferLink& l) { return RunOurSide(l, c, dir); });
  // lrzsz flushes its tty as it exits, which on a pty can eat its last
  // answer; once it is gone the line is hung up so we do not wait on it.
  ASSERT_TRUE(testkit::WaitUntil([&] { return !peer.running() || run.done(); }, 150s));
  // If our engine finished first, the line stays up so that the peer can still take the last
  // bytes.
  if (!peer.running()) line.HangUp();
  ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
  EXPECT_EQ(run.result(), 1) << ::testing::PrintToString(run.statuses());

  LineSimCounters ab = line.sim().counters_a_to_b(), ba = line.sim().counters_b_to_a();
  // Without a flipped bit in either direction the test would pass without having tried any
  // recovery.
  EXPECT_GT(ab.bits_flipped + ba.bits_flipped, 0u) << "the line should have been noisy";

  const std::string name = c.proto == Proto::Ymodem ? "src.bin" : "got.bin";
  std::string got;
  if (c.dir == Dir::Receive) {
    got = testkit::ReadFile(dir.File("dl/" + name));
  } else {
    // Our engine can finish before the peer has written its file, so read it only once the process
    // has ended.
    ASSERT_TRUE(testkit::WaitUntil([&] { return !peer.running(); }, 30s));
    got = testkit::ReadFile(dir.File("peer/" + name));
  }
  // YMODEM sends the length, so the file must match exactly. XMODEM sends whole blocks and no
  // length: 1500 bytes take 12 blocks of 128, or 1536 bytes, and the last 36 are padding. There
  // only the leading part is compared.
  if (c.proto == Proto::Ymodem) {
    EXPECT_TRUE(got == data) << "sizes " << got.size() << " " << data.size();
  } else {
    ASSERT_GE(got.size(), data.size());
    EXPECT_TRUE(got.compare(0, data.size(), data) == 0);
  }
}

// The error rates are chosen per bit: 40000 bytes are 320000 bits, so 2e-5 gives about six errors,
// and 12000 bits at 3e-4 give about four. The 2400 bit/s cases use small files, since 2500 bytes
// alone take more than eight seconds.
const LineCase kLineCases[] = {
    {"XmodemCrcReceive2400", Proto::XmodemCrc, Dir::Receive, 2400, 1500, 3e-4},
    {"XmodemCrcSend2400", Proto::XmodemCrc, Dir::Send, 2400, 1500, 3e-4},
    {"Xmodem1KReceive115200", Proto::Xmodem1K, Dir::Receive, 115200, 40000, 2e-5},
    {"Xmodem1KSend115200", Proto::Xmodem1K, Dir::Send, 115200, 40000, 2e-5},
    {"YmodemReceive2400", Proto::Ymodem, Dir::Receive, 2400, 2500, 1e-4},
    {"YmodemSend2400", Proto::Ymodem, Dir::Send, 2400, 2500, 1e-4},
    {"YmodemReceive115200", Proto::Ymodem, Dir::Receive, 115200, 40000, 2e-5},
    {"YmodemSend115200", Proto::Ymodem, Dir::Send, 115200, 40000, 2e-5},
};

INSTANTIATE_TEST_SUITE_P(Line, NoisyLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// YMODEM-G: no peer can ask for it (lrzsz's rb cannot), so our sender goes
// to our receiver through the simulator.

struct GPair {
  TempDir dir;
  std::vector<std::string> files;
  EngineRun sender, receiver;
  GPair() {
    std::filesystem::create_directory(dir.File("dl"));
    // A file of many blocks with a partial last one, a file of exactly two 1024-byte blocks, and
    // an empty file.
    files = {dir.File("big.bin"), dir.File("k2.bin"), dir.File("none.bin")};
    testkit::WriteFile(files[0], testkit::RandomBytes(60000, 3));
    testkit::WriteFile(files[1], testkit::RandomBytes(2048, 4));
    testkit::WriteFile(files[2], "");
    receiver.settings.download_directory = dir.File("dl/");
  }
};

TEST(YmodemG, OurSenderToOurReceiverIsExact) {
  LineSimOptions o;
  // No error rate is set, because YMODEM-G does not repeat blocks and needs a line without errors.
  o.bit_rate = 115200;
  PtyLine line(o);
  ASSERT_TRUE(line.ok());
  GPair p;
  p.receiver.Start(line.b_slave_fd(), [](TransferLink& l) { return YmodemReceive(l, YmodemMode::kG); });
  p.sender.Start(line.a_slave_fd(), [&](TransferLink& l) { return YmodemSend(l, p.files); });
  ASSERT_TRUE(p.sender.Wait(60s));
  ASSERT_TRUE(p.receiver.Wait(30s));
  // The result counts the files, the empty one included.
  EXPECT_EQ(p.sender.result(), 3);
  EXPECT_EQ(p.receiver.result(), 3);
  // The sender is given no mode; it has to take up YMODEM-G from the receiver's request.
  EXPECT_EQ(p.sender.stats.Get(StatField::Protocol), "Ymodem-G");
  for (const auto& f : p.files) {
    std::string name = std::filesystem::path(f).filename();
    EXPECT_EQ(testkit::FileHash(p.dir.File("dl/" + name)), testkit::FileHash(f)) << name;
  }
}

TEST(YmodemG, FirstLineErrorAbortsBothSides) {
  LineSimOptions o;
  o.bit_rate = 115200;
  o.errors_after = 5000;
  // A 1024-byte block has 8192 bits, so about eight are flipped in each block once errors begin.
  o.bit_error_rate = 1e-3;
  // The way back has no errors, so the receiver's cancel reaches the sender intact.
  LineSimOptions back;
  back.bit_rate = 115200;
  PtyLine line(o, back);
  ASSERT_TRUE(line.ok());
  GPair p;
  p.receiver.Start(line.b_slave_fd(), [](TransferLink& l) { return YmodemReceive(l, YmodemMode::kG); });
  p.sender.Start(line.a_slave_fd(), [&](TransferLink& l) { return YmodemSend(l, p.files); });
  ASSERT_TRUE(p.receiver.Wait(20s));
  ASSERT_TRUE(p.sender.Wait(20s));
  EXPECT_EQ(p.receiver.result(), 0);
  EXPECT_EQ(p.sender.result(), 0);
  // The message depends on where the first flipped bit lands, in the data, the framing or the
  // block number, so each of the three is accepted.
  EXPECT_TRUE(p.receiver.Showed("Crc Error") || p.receiver.ShowedPrefix("Short Block") ||
              p.receiver.Showed("Block Number Error"))
      << ::testing::PrintToString(p.receiver.statuses());
  EXPECT_TRUE(p.receiver.Logged("Transfer Aborted on "));
  EXPECT_EQ(p.receiver.DialogCommand(), 2);
  // The sender ends because of the receiver's cancel, not through an error it found itself.
  EXPECT_TRUE(p.sender.Showed("Remote Can")) << ::testing::PrintToString(p.sender.statuses());
  EXPECT_EQ(p.sender.DialogCommand(), 2);
}

// ---------------------------------------------------------------------------
// Cancel in the middle: our side sends its abort sequence, the peer ends.

struct CancelCase {
  const char* name;
  std::vector<std::string> peer;  // run in dir/peer
  std::function<TransferResult(TransferLink&, const TempDir&)> ours;
  // The text our side shows after the cancel: "Transfer Aborted" when receiving, "Aborted" when
  // sending.
  const char* status;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelMidway : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelMidway, PeerSeesAbortAndEnds) {
  const CancelCase& c = GetParam();
  if (!testkit::HaveProgram(c.peer[0])) GTEST_SKIP() << "lrzsz missing";
  TempDir dir;
  std::filesystem::create_directory(dir.File("dl"));
  std::filesystem::create_directory(dir.File("peer"));
  // 300000 bytes need more than 20 seconds at 115200 bit/s, so the transfer is still under way
  // when the cancel comes.
  const std::string data = testkit::RandomBytes(300000, 5);
  testkit::WriteFile(dir.File("src.bin"), data);
  // Only a sending peer gets the file (rb does not overwrite one).
  if (c.peer[0][0] == 's') testkit::WriteFile(dir.File("peer/src.bin"), data);
  LineSimOptions o;
  o.bit_rate = 115200;
  PtyLine line(o);
  ASSERT_TRUE(line.ok());
  PeerProcess peer;
  ASSERT_TRUE(peer.Start(c.peer, line.a_slave_fd(), dir.File("peer")));
  EngineRun run;
  run.settings.download_directory = dir.File("dl/");
  run.Start(line.b_slave_fd(), [&](TransferLink& l) { return c.ours(l, dir); });
  ASSERT_TRUE(testkit::WaitUntil(
      [&] {
        // The field can be empty or "None" before data has moved. Waiting for 20000 bytes puts the
        // cancel well past the handshake.
        std::string b = run.stats.Get(StatField::Bytes);
        return !b.empty() && b != "None" && std::atoll(b.c_str()) >= 20000;
      },
      30s)) << ::testing::PrintToString(run.statuses());
  run.cancel.store(1);
  ASSERT_TRUE(run.Wait(30s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_TRUE(run.Showed(c.status)) << ::testing::PrintToString(run.statuses());
  EXPECT_TRUE(run.Logged("Transfer Aborted ")) << ::testing::PrintToString(run.log());
  // The peer saw the cancel and gave up on its own, with a failure status.
  int status = peer.Wait(30s);
  ASSERT_NE(status, -1) << "peer still running";
  // Death by a signal also counts as giving up; only a normal exit with status 0 fails the test.
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The peer's program name also decides whether it gets the source file: names starting with s
// send, so they need it.
const CancelCase kCancelCases[] = {
    {"XmodemReceive", {"sx", "-k", "src.bin"},
     [](TransferLink& l, const TempDir& d) { return XmodemReceive(l, d.File("dl/x.bin"), 1024, XmodemCheck::kCrc); },
     "Transfer Aborted"},
    {"XmodemSend", {"rx", "-c", "got.bin"},
     [](TransferLink& l, const TempDir& d) { return XmodemSend(l, d.File("src.bin"), 1024, XmodemCheck::kCrc); },
     "Aborted"},
    {"YmodemReceive", {"sb", "src.bin"},
     [](TransferLink& l, const TempDir&) { return YmodemReceive(l, YmodemMode::kBatch); }, "Transfer Aborted"},
    {"YmodemGReceive", {"sb", "src.bin"},
     [](TransferLink& l, const TempDir&) { return YmodemReceive(l, YmodemMode::kG); }, "Transfer Aborted"},
    {"YmodemSend", {"rb"},
     [](TransferLink& l, const TempDir& d) { return YmodemSend(l, {d.File("src.bin")}); }, "Aborted"},
};

INSTANTIATE_TEST_SUITE_P(Peers, CancelMidway, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
