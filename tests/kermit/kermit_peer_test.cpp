// Our Kermit engines against C-Kermit and gkermit, both directions: a batch
// of text and binary files (one empty) arrives identical, in the extended
// exchange, in the classic one (forced by either side) and over a 7-bit
// even-parity line.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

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

// Runs our Kermit engine against an installed Kermit program over a simulated pty line, then
// judges the transfer by the bytes on disk, the engine's result, and its statistics and log. Batch
// supplies the file contents, writes them to src and later checks dst against them; each PeerCase
// row picks the program, the direction and which side is held to classic mode. The peer is started
// on one end of the line before our engine starts on the other, and dst is read after both have
// ended. A separate test reads the peer's opening packets off the line first, so that our receiver
// starts too late to see them.
std::string TextLines(size_t lines) {
  std::string s;
  for (size_t i = 0; i < lines; ++i) s += "Line " + std::to_string(i) + " of some text, #&~ quoted\r\n";
  return s;
}

// Feeds the failure message of ExpectIn, to show under which names files did arrive. The order is
// whatever the directory iterator gives.
std::string Listing(const std::string& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names += e.path().filename().string() + " ";
  return names;
}

// The contents stay in memory, so arrival is checked against what was generated as well as against
// the source files. The number of files is repeated in BatchArrivesIdentical (result 4, "Sending 4
// files"), so adding one here means changing it there.
struct Batch {
  std::vector<std::pair<std::string, std::string>> files = {
      {"random.bin", testkit::RandomBytes(30000, 11)},
      {"empty.dat", ""},
      {"notes.txt", TextLines(300)},
      {"every_byte.bin", [] {
         std::string s;
         // Four rounds of 0 to 255 give 1024 bytes, with control characters, NUL and the upper
         // half all present. Appending single chars keeps the NULs, which a C string would end at.
         for (int r = 0; r < 4; ++r)
           for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
         return s;
       }()},
  };
  // Bare names suit the peer, which is started with src as its working directory; our sender gets
  // the full paths from WriteTo.
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& f : files) n.push_back(f.first);
    return n;
  }
  std::vector<std::string> WriteTo(const std::string& dir) const {
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
      testkit::WriteFile(dir + "/" + name, bytes);
      paths.push_back(dir + "/" + name);
    }
    return paths;
  }
  // `dir` needs a sibling folder src, because the hash is compared with dir/../src. A missing file
  // ends the check at once, while a differing one is reported and the loop goes on.
  void ExpectIn(const std::string& dir) const {
    for (const auto& [name, bytes] : files) {
      const std::string path = dir + "/" + name;
      ASSERT_TRUE(testkit::FileExists(path)) << name << " in " << Listing(dir);
      EXPECT_EQ(testkit::FileHash(path), testkit::FileHash(dir + "/../src/" + name)) << name;
      // Comparing inside EXPECT_TRUE keeps up to 30000 binary bytes out of the failure message;
      // the size is printed instead.
      EXPECT_TRUE(testkit::ReadFile(path) == bytes) << name << " size " << testkit::ReadFile(path).size();
    }
  }
};

// Named from the peer's side: with kPeerSends our engine receives.
enum class Dir { kPeerSends, kPeerReceives };

struct PeerCase {
  const char* name;
  PeerSetup peer;
  Dir dir;
  // Independent of peer.classic, so either side alone can force the classic exchange.
  bool ours_classic;
};

// Found by googletest through argument lookup, so a failing row is shown by name.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class KermitPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(KermitPeer, BatchArrivesIdentical) {
  const PeerCase& c = GetParam();
  if (!testkit::HaveProgram(kermittest::ProgramOf(c.peer.peer))) GTEST_SKIP() << "peer missing";
  TempDir dir;
  kermittest::MakeTransferDirs(dir);
  Batch batch;
  const std::vector<std::string> paths = batch.WriteTo(dir.File("src"));

  LineSimOptions plain;
  PtyLine line(plain);
  ASSERT_TRUE(line.ok());
  PeerProcess peer;
  const bool peer_sends = c.dir == Dir::kPeerSends;
  ASSERT_TRUE(kermittest::StartPeer(peer, c.peer, peer_sends, batch.Names(), line.a_slave_fd(), dir));
  EngineRun run;
  run.settings.download_directory = dir.File("dst") + "/";
  run.settings.kermit_classic = c.ours_classic;
  run.Start(line.b_slave_fd(), [&](TransferLink& l) {
    // Must outlive RunOurs, since the link may use it throughout the transfer. It is built for
    // each row but chosen just for the seven_bit ones; the line itself has the same default
    // options in both cases.
    kermittest::SevenBitEvenPort seven(l.port);
    TransferLink link{c.peer.seven_bit ? seven : l.port, l.clock, l.files, l.progress, l.settings, l.cancel};
    return kermittest::RunOurs(link, peer_sends, paths);
  });
  ASSERT_TRUE(run.Wait(90s)) << ::testing::PrintToString(run.statuses());
  // Receiving the four files is expected to give 4, sending the same four gives 1.
  EXPECT_EQ(run.result(), peer_sends ? 4 : 1) << ::testing::PrintToString(run.statuses());
  EXPECT_EQ(run.DialogCommand(), 1);
  EXPECT_EQ(run.stats.Get(StatField::Protocol), peer_sends ? "Kermit" : "Kermit Send");
  EXPECT_EQ(run.stats.Get(StatField::Status), peer_sends ? "Successful Receive" : "Successful Send");
  // When the peer receives, it writes the files in dst, so its exit is awaited before they are
  // compared.
  ASSERT_TRUE(testkit::WaitUntil([&] { return !peer.running(); }, 30s));
  batch.ExpectIn(dir.File("dst"));
  if (peer_sends) {
    EXPECT_TRUE(run.Logged("Downloading ")) << ::testing::PrintToString(run.log());
  } else {
    EXPECT_TRUE(run.ShowedPrefix("Sending 4 files"));
    EXPECT_TRUE(run.Logged("Uploading "));
  }
}

// gkermit sends its Send-Init, repeats it once after ten seconds and then
// waits for ever: a receiver started after both went by must ask for it.
TEST(KermitPeerLate, ReceiverStartedAfterTheSendInitStillGetsTheFile) {
  if (!testkit::HaveProgram("gkermit")) GTEST_SKIP() << "peer missing";
  TempDir dir;
  kermittest::MakeTransferDirs(dir);
  const std::string bytes = testkit::RandomBytes(5000, 3);
  testkit::WriteFile(dir.File("src/late.bin"), bytes);
  LineSimOptions plain;
  PtyLine line(plain);
  ASSERT_TRUE(line.ok());
  PeerProcess peer;
  ASSERT_TRUE(kermittest::StartPeer(peer, {Peer::kGKermit, false, false}, true, {"late.bin"}, line.a_slave_fd(), dir));
  // Both arrive at a terminal that is not receiving yet and are lost.
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + 25s;
  // A carriage return ends each packet, so counting them counts the Send-Inits seen.
  auto inits = [&] { return std::count(seen.begin(), seen.end(), '\r'); };
  while (inits() < 2 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{line.b_slave_fd(), POLLIN, 0};
    char buf[256];
    // The 200 ms limit lets the loop look at the deadline even while the line is silent.
    if (poll(&p, 1, 200) > 0) {
      const ssize_t n = read(line.b_slave_fd(), buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
  }
  // With fewer than two taken off the line, a Send-Init could still reach the receiver and the
  // test would not show that it asks for one.
  ASSERT_EQ(inits(), 2) << seen;
  ASSERT_NE(seen.find("\x01"), std::string::npos) << seen;
  EngineRun run;
  run.settings.download_directory = dir.File("dst") + "/";
  run.Start(line.b_slave_fd(), [&](TransferLink& l) { return KermitReceive(l); });
  ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
  EXPECT_EQ(run.result(), 1) << ::testing::PrintToString(run.statuses());
  EXPECT_TRUE(testkit::ReadFile(dir.File("dst/late.bin")) == bytes);
  EXPECT_TRUE(testkit::WaitUntil([&] { return !peer.running(); }, 30s));
}

// The inner braces give peer, classic and seven_bit; the last value is ours_classic. The names
// become test names, so they must be unique and made of letters, digits or underscores.
const PeerCase kPeerCases[] = {
    {"CKermitSends", {Peer::kCKermit, false, false}, Dir::kPeerSends, false},
    {"CKermitReceives", {Peer::kCKermit, false, false}, Dir::kPeerReceives, false},
    {"GKermitSends", {Peer::kGKermit, false, false}, Dir::kPeerSends, false},
    {"GKermitReceives", {Peer::kGKermit, false, false}, Dir::kPeerReceives, false},
    {"CKermitClassicSends", {Peer::kCKermit, true, false}, Dir::kPeerSends, false},
    {"CKermitClassicReceives", {Peer::kCKermit, true, false}, Dir::kPeerReceives, false},
    {"GKermitSendsToOurClassic", {Peer::kGKermit, false, false}, Dir::kPeerSends, true},
    {"GKermitReceivesOurClassic", {Peer::kGKermit, false, false}, Dir::kPeerReceives, true},
    {"CKermitSendsToOurClassic", {Peer::kCKermit, false, false}, Dir::kPeerSends, true},
    {"CKermitReceivesOurClassic", {Peer::kCKermit, false, false}, Dir::kPeerReceives, true},
    {"CKermitSevenBitSends", {Peer::kCKermit, false, true}, Dir::kPeerSends, false},
    {"CKermitSevenBitReceives", {Peer::kCKermit, false, true}, Dir::kPeerReceives, false},
    {"CKermitSevenBitClassicSends", {Peer::kCKermit, true, true}, Dir::kPeerSends, true},
    {"CKermitSevenBitClassicReceives", {Peer::kCKermit, true, true}, Dir::kPeerReceives, true},
};

INSTANTIATE_TEST_SUITE_P(Peers, KermitPeer, ::testing::ValuesIn(kPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
