// Kermit against C-Kermit and gkermit through a simulated 7-bit line with
// even parity (the 8th data bit is lost on the way), both directions.
#include <gtest/gtest.h>

#include "tests/kermit/kermit_peers.h"
#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "tools/linesim.h"
#include "transfer/kermit.h"

using namespace std::chrono_literals;
using kermittest::Peer;
using kermittest::PeerSetup;
using testkit::PeerProcess;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

struct ParityCase {
  const char* name;
  PeerSetup peer;
  bool peer_sends;
  bool keep_parity_bit;  // the parity bit reaches the programs as bit 7
  double ber;
  // Our side knows the framing from the setup only, as on a pty that keeps
  // 8 data bits whatever it is told.
  bool setup_only = false;
};
void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.name; }

class KermitParityLine : public ::testing::TestWithParam<ParityCase> {};

// Through a 7E1 line (the 8th data bit is lost on the way) against a peer
// set to even parity: every byte value arrives, by 8th-bit prefixing, with
// repeat counts and attributes in use.
TEST_P(KermitParityLine, BinaryFileArrivesIdentical) {
  const ParityCase& c = GetParam();
  if (!testkit::HaveProgram(kermittest::ProgramOf(c.peer.peer))) GTEST_SKIP() << "peer missing";
  TempDir dir;
  kermittest::MakeTransferDirs(dir);
  std::string data = testkit::RandomBytes(10000, 31);
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 256; ++i) data += std::string(static_cast<size_t>(1 + r * 3), static_cast<char>(i));
  data += std::string(3000, '\xff');
  ASSERT_TRUE(testkit::WriteFile(dir.File("src/seven.bin"), data));
  LineSimOptions o;
  o.bit_rate = 115200;
  o.latency_ms = 2;
  o.parity = 'E';
  o.keep_parity_bit = c.keep_parity_bit;
  o.bit_error_rate = c.ber;
  o.errors_after = 300;
  PtyLine line(o);
  ASSERT_TRUE(line.ok());
  PeerProcess peer;
  ASSERT_TRUE(kermittest::StartPeer(peer, c.peer, c.peer_sends, {"seven.bin"}, line.a_slave_fd(), dir));
  EngineRun run;
  run.settings.baud = o.bit_rate;
  run.settings.download_directory = dir.File("dst") + "/";
  if (c.setup_only) {
    run.settings.data_bits = 7;
    run.settings.parity = 'E';
  }
  run.Start(line.b_slave_fd(), [&](TransferLink& l) {
    kermittest::SevenBitEvenPort seven(l.port);
    TransferLink link{c.setup_only ? l.port : seven, l.clock, l.files, l.progress, l.settings, l.cancel};
    return kermittest::RunOurs(link, c.peer_sends, {dir.File("src/seven.bin")});
  });
  ASSERT_TRUE(run.Wait(120s)) << ::testing::PrintToString(run.statuses());
  ASSERT_TRUE(testkit::WaitUntil([&] { return !peer.running(); }, 30s));
  EXPECT_EQ(run.result(), 1) << ::testing::PrintToString(run.statuses());
  EXPECT_TRUE(testkit::ReadFile(dir.File("dst/seven.bin")) == data);
  if (c.ber > 0) {
    const LineSimCounters ab = line.sim().counters_a_to_b(), ba = line.sim().counters_b_to_a();
    EXPECT_GT(ab.parity_errors + ba.parity_errors, 0u) << "the line was clean";
  }
}

const ParityCase kParityCases[] = {
    {"CKermitSends", {Peer::kCKermit, false, true}, true, true, 0},
    {"CKermitReceives", {Peer::kCKermit, false, true}, false, true, 0},
    {"CKermitSendsStripped", {Peer::kCKermit, false, true}, true, false, 0},
    {"CKermitReceivesStripped", {Peer::kCKermit, false, true}, false, false, 0},
    {"CKermitClassicSends", {Peer::kCKermit, true, true}, true, true, 0},
    {"CKermitClassicReceives", {Peer::kCKermit, true, true}, false, true, 0},
    {"GKermitSends", {Peer::kGKermit, false, true}, true, true, 0},
    {"GKermitReceives", {Peer::kGKermit, false, true}, false, true, 0},
    {"CKermitSendsNoisy", {Peer::kCKermit, false, true}, true, true, 3e-5},
    {"CKermitReceivesNoisy", {Peer::kCKermit, false, true}, false, true, 3e-5},
    {"CKermitSendsSetupSaysSevenEven", {Peer::kCKermit, false, true}, true, true, 0, true},
    {"CKermitReceivesSetupSaysSevenEven", {Peer::kCKermit, false, true}, false, true, 0, true},
};

INSTANTIATE_TEST_SUITE_P(SevenEvenOne, KermitParityLine, ::testing::ValuesIn(kParityCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
