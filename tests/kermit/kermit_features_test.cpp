// Our Kermit engines against C-Kermit and gkermit in what the extended
// exchange adds to the data: a receiver's refusal of a file (in its answer
// to the attributes, or with an X in the answer to a data packet), the
// names senders convert to capitals, the file's date and length, text
// files with CR LF on the link, and repeat counts that shrink runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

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

int64_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

int64_t MTime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

bool SetMTime(const std::string& path, int64_t t) {
  struct timespec ts[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
  return utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

std::string Lines(size_t n, const char* end) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "line " + std::to_string(i) + ", some words   and #&~ marks" + end;
  return s;
}

// Mostly zeros, with a few islands of other bytes (a disk image, a
// database file).
std::string Sparse(size_t n) {
  std::string s(n, '\0');
  const std::string island = testkit::RandomBytes(64, 9);
  for (size_t at = 1000; at + island.size() < n; at += 20000) s.replace(at, island.size(), island);
  return s;
}

// One transfer between our engine and a peer over a clean simulated line.
struct Transfer {
  TempDir dir;
  PtyLine line{LineSimOptions{}};
  PeerProcess peer;
  EngineRun run;
  Transfer() {
    kermittest::MakeTransferDirs(dir);
    run.settings.download_directory = dir.File("dst") + "/";
  }
  std::string Src(const std::string& name) const { return dir.File("src/" + name); }
  std::string Dst(const std::string& name) const { return dir.File("dst/" + name); }
  // The peer sends `names` from src; ours receives into dst.
  ::testing::AssertionResult PeerSends(const PeerSetup& s, const std::vector<std::string>& names) {
    if (!line.ok()) return ::testing::AssertionFailure() << "no line";
    if (!kermittest::StartPeer(peer, s, true, names, line.a_slave_fd(), dir))
      return ::testing::AssertionFailure() << "peer did not start";
    run.Start(line.b_slave_fd(), [](TransferLink& l) { return KermitReceive(l); });
    return Finish();
  }
  // Ours sends `names` from src; the peer receives into dst.
  ::testing::AssertionResult PeerReceives(const PeerSetup& s, const std::vector<std::string>& names) {
    if (!line.ok()) return ::testing::AssertionFailure() << "no line";
    if (!kermittest::StartPeer(peer, s, false, {}, line.a_slave_fd(), dir))
      return ::testing::AssertionFailure() << "peer did not start";
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back(Src(n));
    run.Start(line.b_slave_fd(), [paths](TransferLink& l) { return KermitSend(l, paths); });
    return Finish();
  }
  ::testing::AssertionResult Finish() {
    if (!run.Wait(90s)) return ::testing::AssertionFailure() << ::testing::PrintToString(run.statuses());
    if (!testkit::WaitUntil([&] { return !peer.running(); }, 30s))
      return ::testing::AssertionFailure() << "peer still running";
    return ::testing::AssertionSuccess();
  }
  uint64_t LineBytes() {
    return line.sim().counters_a_to_b().bytes_out + line.sim().counters_b_to_a().bytes_out;
  }
};

bool Have(Peer p) { return testkit::HaveProgram(kermittest::ProgramOf(p)); }

// --- refusals --------------------------------------------------------------

struct RefusalCase {
  const char* name;
  const char* settings;  // the receiving C-Kermit's
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class KermitRefusal : public ::testing::TestWithParam<RefusalCase> {};

// C-Kermit keeps its copy of an existing file (file collision discard):
// with attributes it refuses the file in its answer to them, without
// them it answers the first data packet with X. Either way our file ends
// with a discarding Z, the next file still goes, and the refused one is
// reported as such, never as sent.
TEST_P(KermitRefusal, ExistingFileIsReportedRefusedAndTheNextOneGoes) {
  if (!Have(Peer::kCKermit)) GTEST_SKIP() << "C-Kermit missing";
  Transfer t;
  const std::string old_copy = "the receiver's own copy\n";
  const std::string kept = testkit::RandomBytes(60000, 21), fresh = testkit::RandomBytes(9000, 22);
  ASSERT_TRUE(testkit::WriteFile(t.Src("kept.bin"), kept));
  ASSERT_TRUE(testkit::WriteFile(t.Src("fresh.bin"), fresh));
  ASSERT_TRUE(testkit::WriteFile(t.Dst("kept.bin"), old_copy));
  PeerSetup s{Peer::kCKermit};
  s.ckermit_extra = GetParam().settings;
  ASSERT_TRUE(t.PeerReceives(s, {"kept.bin", "fresh.bin"}));
  EXPECT_EQ(testkit::ReadFile(t.Dst("kept.bin")), old_copy);
  EXPECT_TRUE(testkit::ReadFile(t.Dst("fresh.bin")) == fresh);
  EXPECT_EQ(t.run.result(), 0);
  EXPECT_EQ(t.run.DialogCommand(), 2);
  EXPECT_FALSE(t.run.Showed("Successful Send")) << ::testing::PrintToString(t.run.statuses());
  EXPECT_TRUE(t.run.Showed("Refused by the receiver: kept.bin")) << ::testing::PrintToString(t.run.statuses());
  EXPECT_FALSE(t.run.Showed("Refused by the receiver: fresh.bin"));
  EXPECT_EQ(t.run.stats.Get(StatField::Status), "1 of 2 files refused by the receiver");
  EXPECT_TRUE(t.run.Logged("Refused by the receiver on ")) << ::testing::PrintToString(t.run.log());
}

const RefusalCase kRefusalCases[] = {
    {"InTheAnswerToTheAttributes", "set file collision discard"},
    {"WithAnXDuringTheData", "set file collision discard, set attributes off"},
};
INSTANTIATE_TEST_SUITE_P(CKermit, KermitRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- names -----------------------------------------------------------------

class KermitNames : public ::testing::TestWithParam<Peer> {};

// C-Kermit and gkermit send "NOTES.TXT" for notes.txt by default; it lands
// as notes.txt. A name with lower case in it stays as it came.
TEST_P(KermitNames, CapitalNamesArriveInLowerCase) {
  if (!Have(GetParam())) GTEST_SKIP() << "peer missing";
  Transfer t;
  ASSERT_TRUE(testkit::WriteFile(t.Src("notes.txt"), "n\n"));
  PeerSetup s{GetParam()};
  s.literal_names = false;
  ASSERT_TRUE(t.PeerSends(s, {"notes.txt"}));
  EXPECT_EQ(t.run.result(), 1) << ::testing::PrintToString(t.run.statuses());
  EXPECT_EQ(testkit::ReadFile(t.Dst("notes.txt")), "n\n");
  EXPECT_FALSE(testkit::FileExists(t.Dst("NOTES.TXT")));
}

// Our names go as they are: a receiver that converts names leaves a mixed
// case name alone.
TEST_P(KermitNames, OurNamesGoLiterally) {
  if (!Have(GetParam())) GTEST_SKIP() << "peer missing";
  Transfer t;
  ASSERT_TRUE(testkit::WriteFile(t.Src("ReadMe.Txt"), "r\n"));
  PeerSetup s{GetParam()};
  s.literal_names = false;
  ASSERT_TRUE(t.PeerReceives(s, {"ReadMe.Txt"}));
  EXPECT_EQ(t.run.result(), 1) << ::testing::PrintToString(t.run.statuses());
  EXPECT_EQ(testkit::ReadFile(t.Dst("ReadMe.Txt")), "r\n");
}

INSTANTIATE_TEST_SUITE_P(Peers, KermitNames, ::testing::Values(Peer::kCKermit, Peer::kGKermit),
                         [](const auto& info) { return std::string(kermittest::ProgramOf(info.param)); });

// --- attributes: date and length -------------------------------------------

TEST(KermitAttributes, CKermitFileKeepsItsDateAndShowsItsLength) {
  if (!Have(Peer::kCKermit)) GTEST_SKIP() << "C-Kermit missing";
  Transfer t;
  const std::string data = testkit::RandomBytes(40000, 5);
  ASSERT_TRUE(testkit::WriteFile(t.Src("dated.bin"), data));
  const int64_t when = LocalTime(2020, 1, 2, 0, 0, 0);
  ASSERT_TRUE(SetMTime(t.Src("dated.bin"), when));
  ASSERT_TRUE(t.PeerSends({Peer::kCKermit}, {"dated.bin"}));
  EXPECT_EQ(t.run.result(), 1) << ::testing::PrintToString(t.run.statuses());
  EXPECT_TRUE(testkit::ReadFile(t.Dst("dated.bin")) == data);
  EXPECT_EQ(MTime(t.Dst("dated.bin")), when);
  EXPECT_EQ(t.run.stats.Get(StatField::FileSize), "40000");
}

TEST(KermitAttributes, OurFileArrivesAtCKermitWithItsDate) {
  if (!Have(Peer::kCKermit)) GTEST_SKIP() << "C-Kermit missing";
  Transfer t;
  const std::string data = testkit::RandomBytes(20000, 6);
  ASSERT_TRUE(testkit::WriteFile(t.Src("ours.bin"), data));
  const int64_t when = LocalTime(2020, 1, 2, 12, 34, 56);
  ASSERT_TRUE(SetMTime(t.Src("ours.bin"), when));
  ASSERT_TRUE(t.PeerReceives({Peer::kCKermit}, {"ours.bin"}));
  EXPECT_EQ(t.run.result(), 1) << ::testing::PrintToString(t.run.statuses());
  EXPECT_TRUE(testkit::ReadFile(t.Dst("ours.bin")) == data);
  EXPECT_EQ(MTime(t.Dst("ours.bin")), when);
}

// --- text files ------------------------------------------------------------

class KermitText : public ::testing::TestWithParam<Peer> {};

// A peer sending in text mode puts CR LF on the link and declares text: the
// file arrives with the local line feeds, as it was.
TEST_P(KermitText, DeclaredTextArrivesWithLocalLineEnds) {
  if (!Have(GetParam())) GTEST_SKIP() << "peer missing";
  Transfer t;
  const std::string text = Lines(2000, "\n");
  ASSERT_TRUE(testkit::WriteFile(t.Src("lines.txt"), text));
  PeerSetup s{GetParam()};
  s.text = true;
  ASSERT_TRUE(t.PeerSends(s, {"lines.txt"}));
  EXPECT_EQ(t.run.result(), 1) << ::testing::PrintToString(t.run.statuses());
  EXPECT_TRUE(testkit::ReadFile(t.Dst("lines.txt")) == text) << testkit::ReadFile(t.Dst("lines.txt")).size();
}

// Our text mode: the file goes declared text with CR LF line ends; a text
// receiver on Unix stores it with its own line feeds, as it was here.
TEST_P(KermitText, OurTextModeUploadArrivesWithTheReceiversLineEnds) {
  if (!Have(GetParam())) GTEST_SKIP() << "peer missing";
  Transfer t;
  const std::string text = Lines(2000, "\n");
  ASSERT_TRUE(testkit::WriteFile(t.Src("up.txt"), text));
  t.run.settings.kermit_text = true;
  PeerSetup s{GetParam()};
  s.text = true;
  ASSERT_TRUE(t.PeerReceives(s, {"up.txt"}));
  EXPECT_EQ(t.run.result(), 1) << ::testing::PrintToString(t.run.statuses());
  EXPECT_TRUE(testkit::ReadFile(t.Dst("up.txt")) == text) << testkit::ReadFile(t.Dst("up.txt")).size();
}

// What our text mode puts on the link: a receiver that stores bytes as they
// come (binary, attributes off) keeps CR LF line ends.
TEST(KermitTextOnTheLink, OurTextModeSendsCrLf) {
  if (!Have(Peer::kCKermit)) GTEST_SKIP() << "C-Kermit missing";
  Transfer t;
  ASSERT_TRUE(testkit::WriteFile(t.Src("up.txt"), Lines(500, "\n")));
  t.run.settings.kermit_text = true;
  PeerSetup s{Peer::kCKermit};
  s.ckermit_extra = "set attributes off";
  ASSERT_TRUE(t.PeerReceives(s, {"up.txt"}));
  EXPECT_EQ(t.run.result(), 1) << ::testing::PrintToString(t.run.statuses());
  EXPECT_TRUE(testkit::ReadFile(t.Dst("up.txt")) == Lines(500, "\r\n")) << testkit::ReadFile(t.Dst("up.txt")).size();
}

INSTANTIATE_TEST_SUITE_P(Peers, KermitText, ::testing::Values(Peer::kCKermit, Peer::kGKermit),
                         [](const auto& info) { return std::string(kermittest::ProgramOf(info.param)); });

// --- repeat counts ---------------------------------------------------------

struct RunsCase {
  const char* name;
  Peer peer;
  bool peer_sends;
};
void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.name; }

class KermitRepeatCounts : public ::testing::TestWithParam<RunsCase> {};

// A sparse file arrives identical and costs the line a fraction of its size.
TEST_P(KermitRepeatCounts, SparseFileCostsAFractionOfItsSize) {
  const RunsCase& c = GetParam();
  if (!Have(c.peer)) GTEST_SKIP() << "peer missing";
  Transfer t;
  const std::string data = Sparse(300000);
  ASSERT_TRUE(testkit::WriteFile(t.Src("sparse.img"), data));
  if (c.peer_sends)
    ASSERT_TRUE(t.PeerSends({c.peer}, {"sparse.img"}));
  else
    ASSERT_TRUE(t.PeerReceives({c.peer}, {"sparse.img"}));
  EXPECT_EQ(t.run.result(), 1) << ::testing::PrintToString(t.run.statuses());
  EXPECT_TRUE(testkit::ReadFile(t.Dst("sparse.img")) == data);
  EXPECT_LT(t.LineBytes(), data.size() / 10) << "line bytes";
}

const RunsCase kRunsCases[] = {
    {"CKermitSends", Peer::kCKermit, true},
    {"CKermitReceives", Peer::kCKermit, false},
    {"GKermitSends", Peer::kGKermit, true},
    {"GKermitReceives", Peer::kGKermit, false},
};
INSTANTIATE_TEST_SUITE_P(Peers, KermitRepeatCounts, ::testing::ValuesIn(kRunsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
