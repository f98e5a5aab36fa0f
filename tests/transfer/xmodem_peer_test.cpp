// XMODEM checksum, CRC and 1K against lrzsz's sx and rx over a pty pair.
//
// rx runs on a socket relayed to the pty: it flushes its input right after
// each ACK and both queues as it leaves. On a real line the next block, or
// the ACK of the EOT, is still on the wire then; on a pty our block can
// already be there and go with the flush (rx then waits 5 s and NAKs), and
// the last ACK can vanish before we read it.
#include <gtest/gtest.h>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "transfer/xmodem.h"

using namespace std::chrono_literals;
using testkit::PeerProcess;
using testkit::PtyPair;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

struct XCase {
  const char* name;
  int block;
  XmodemCheck mode;
  std::vector<std::string> sx_args;  // peer sending to us
  std::vector<std::string> rx_args;  // peer receiving from us
  const char* protocol_text;
};

const XCase kCases[] = {
    {"Checksum", 128, XmodemCheck::kChecksum, {"sx"}, {"rx"}, "Xmodem Chk"},
    {"Crc", 128, XmodemCheck::kCrc, {"sx"}, {"rx", "-c"}, "Xmodem Crc"},
    {"OneK", 1024, XmodemCheck::kCrc, {"sx", "-k"}, {"rx", "-c"}, "1k-Xmodem"},
};

void PrintTo(const XCase& c, std::ostream* os) { *os << c.name; }

class XmodemPeer : public ::testing::TestWithParam<XCase> {};

// Received XMODEM files keep the sender's padding: the data must be a prefix
// and the rest at most one block of padding.
void ExpectPaddedCopy(const std::string& got, const std::string& sent) {
  ASSERT_GE(got.size(), sent.size());
  EXPECT_LT(got.size(), sent.size() + 1024);
  EXPECT_EQ(got.size() % 128, 0u);
  EXPECT_TRUE(got.compare(0, sent.size(), sent) == 0) << "data differs";
}

TEST_P(XmodemPeer, ReceivesFromSx) {
  if (!testkit::HaveProgram("sx")) GTEST_SKIP() << "lrzsz missing";
  const XCase& c = GetParam();
  TempDir dir;
  const std::string data = testkit::RandomBytes(c.block == 1024 ? 10000 : 5000, 11);
  ASSERT_TRUE(testkit::WriteFile(dir.File("src.bin"), data));
  PtyPair pty;
  PeerProcess peer;
  std::vector<std::string> argv = c.sx_args;
  argv.push_back("src.bin");
  ASSERT_TRUE(peer.Start(argv, pty.slave(), dir.path()));
  pty.ReleaseSlave();  // the peer leaving reads as a hang-up
  EngineRun run;
  std::string out = dir.File("out.bin");
  run.Start(pty.master(), [&](TransferLink& l) { return XmodemReceive(l, out, c.block, c.mode); });
  ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
  EXPECT_EQ(run.result(), 1);
  ExpectPaddedCopy(testkit::ReadFile(out), data);
  EXPECT_EQ(run.stats.Get(StatField::Protocol), c.protocol_text);
  EXPECT_EQ(run.stats.Get(StatField::Status), "Transfer Complete");
  EXPECT_EQ(run.stats.Get(StatField::FileName), "out.bin");
  EXPECT_EQ(run.DialogCommand(), 1);
  EXPECT_TRUE(run.Logged("Downloading out.bin on "));
  EXPECT_TRUE(run.Logged("Transfer Complete on "));
  EXPECT_NE(peer.Wait(20s), -1);
}

TEST_P(XmodemPeer, SendsToRx) {
  if (!testkit::HaveProgram("rx")) GTEST_SKIP() << "lrzsz missing";
  const XCase& c = GetParam();
  TempDir dir;
  const std::string data = testkit::RandomBytes(c.block == 1024 ? 10000 : 5000, 12);
  ASSERT_TRUE(testkit::WriteFile(dir.File("src.bin"), data));
  PtyPair pty;
  testkit::PeerOnSocket peer(pty.master());  // see the note at the top
  std::vector<std::string> argv = c.rx_args;
  argv.push_back("got.bin");
  ASSERT_TRUE(peer.Start(argv, dir.path()));
  EngineRun run;
  std::string src = dir.File("src.bin");
  run.Start(pty.slave(), [&](TransferLink& l) { return XmodemSend(l, src, c.block, c.mode); });
  ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
  EXPECT_EQ(run.result(), 1);
  EXPECT_EQ(run.stats.Get(StatField::Protocol), c.protocol_text);
  EXPECT_EQ(run.stats.Get(StatField::FileSize), std::to_string(data.size()));
  EXPECT_EQ(run.DialogCommand(), 1);
  ASSERT_NE(peer.Wait(20s), -1) << "the peer did not end";
  ExpectPaddedCopy(testkit::ReadFile(dir.File("got.bin")), data);
}

INSTANTIATE_TEST_SUITE_P(Modes, XmodemPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
