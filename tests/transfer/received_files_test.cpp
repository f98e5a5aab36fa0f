// Received files against a hostile sender: names never make hidden files,
// an existing file (or a link planted in the download directory) is never
// written through, and the new file's free name is what the statistics and
// the session log show. The file store's own guarantees first, then
// lrzsz's sz and sb and C-Kermit sending into our receivers; last, a
// receiver's refusal (rz keeping its own copy) is not reported as sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "tools/linesim.h"
#include "transfer/file_store.h"
#include "transfer/kermit.h"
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

// Puts files, links and directories in the way of a download, then checks the bytes on disk, the
// session log and the statistics. The store tests call CreateUnderFreeName and the open functions
// directly. The peer tests start lrzsz or C-Kermit on one end of a pty or simulated line, run our
// engine on the other through EngineRun, and read the results only after the engine has ended.
// HostileBatch holds both the prepared directories and the outcome expected for each naming
// sender. Tests that need an outside program are skipped when it is missing.
std::string Listing(const std::string& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names += e.path().filename().string() + " ";
  return names;
}

// symlink_status looks at the link itself. Plain status would follow it, and a link would be
// reported as its target.
bool IsLink(const std::string& path) { return std::filesystem::is_symlink(std::filesystem::symlink_status(path)); }

// What is in the download directory before the new file comes.
enum class Before { kNothing, kFile, kFileAndFirstFree, kLinkToFile, kDanglingLink, kDirectory };

// A taken name gets the first free number: with f.txt and f.txt.1 present the new file is f.txt.2.
// Anything that holds the name counts as taken, also a directory or a link that leads nowhere.
TEST(CreateUnderFreeName, NeverTouchesWhatHasTheName) {
  const struct {
    const char* what;
    Before before;
    const char* created;  // relative to the directory
  } cases[] = {
      {"free", Before::kNothing, "f.txt"},
      {"a file", Before::kFile, "f.txt.1"},
      {"a file and its first free name", Before::kFileAndFirstFree, "f.txt.2"},
      {"a link to a file elsewhere", Before::kLinkToFile, "f.txt.1"},
      {"a dangling link", Before::kDanglingLink, "f.txt.1"},
      {"a directory", Before::kDirectory, "f.txt.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case; an f.txt.1 left by the one before would shift the expected
    // numbers.
    TempDir dir;
    std::filesystem::create_directory(dir.File("dl"));
    const std::string path = dir.File("dl/f.txt");
    const std::string outside = dir.File("outside.txt");
    ASSERT_TRUE(testkit::WriteFile(outside, "precious"));
    switch (c.before) {
      case Before::kNothing: break;
      case Before::kFile: ASSERT_TRUE(testkit::WriteFile(path, "old")); break;
      case Before::kFileAndFirstFree:
        ASSERT_TRUE(testkit::WriteFile(path, "old"));
        ASSERT_TRUE(testkit::WriteFile(path + ".1", "older"));
        break;
      case Before::kLinkToFile: ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0); break;
      // made.txt is never created here. Opening f.txt for writing through this link would create
      // it, which the FileExists check below would catch.
      case Before::kDanglingLink: ASSERT_EQ(symlink(dir.File("made.txt").c_str(), path.c_str()), 0); break;
      case Before::kDirectory: std::filesystem::create_directory(path); break;
    }
    std::string created;
    auto file = CreateUnderFreeName(DiskFiles(), path, &created);
    ASSERT_TRUE(file);
    // The name comes back as a full path, ready to be opened, not just as the last part.
    EXPECT_EQ(created, dir.File(std::string("dl/") + c.created));
    const std::string data = "new data";
    EXPECT_EQ(file->Write(reinterpret_cast<const uint8_t*>(data.data()), 8), 8);
    // Closed before reading back, so that no bytes are still held in a buffer; a failed Close
    // counts as a failed write.
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(testkit::ReadFile(created), data);
    EXPECT_EQ(testkit::ReadFile(outside), "precious");
    EXPECT_FALSE(testkit::FileExists(dir.File("made.txt")));
    if (c.before == Before::kFile || c.before == Before::kFileAndFirstFree) {
      EXPECT_EQ(testkit::ReadFile(path), "old");
    }
    if (c.before == Before::kFileAndFirstFree) {
      EXPECT_EQ(testkit::ReadFile(path + ".1"), "older");
    }
  }
  // A directory that does not exist: no name will do, and none is tried
  // a thousand times over.
  TempDir dir;
  // Starts non-empty to show that a failure clears the name, so a caller can't go on with a stale
  // one.
  std::string created = "x";
  EXPECT_FALSE(CreateUnderFreeName(DiskFiles(), dir.File("missing/f.txt"), &created));
  EXPECT_EQ(created, "");
}

TEST(DiskFiles, WritesNeverGoThroughALink) {
  TempDir dir;
  const std::string target = dir.File("target.txt");
  const std::string link = dir.File("link.txt");
  ASSERT_TRUE(testkit::WriteFile(target, "precious"));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The target exists and is writable, so the link alone is the reason for refusal in all three
  // ways of opening.
  EXPECT_FALSE(DiskFiles().OpenWrite(link));
  EXPECT_FALSE(DiskFiles().OpenAppend(link));
  EXPECT_FALSE(DiskFiles().CreateNew(link));
  EXPECT_TRUE(DiskFiles().Exists(link));
  // -1 although the target holds 8 bytes: the size of a file behind a link is not reported as the
  // link's own.
  EXPECT_EQ(DiskFiles().OwnFileSize(link), -1);
  EXPECT_EQ(DiskFiles().OwnFileSize(target), 8);
  EXPECT_EQ(testkit::ReadFile(target), "precious");
}

// The memory store keeps the same rules, so engine tests see them too.
TEST(MemoryFileStore, CreateNewRefusesATakenName) {
  MemoryFileStore files;
  files.Put("/dl/a", "old");
  EXPECT_FALSE(files.CreateNew("/dl/a"));
  EXPECT_TRUE(files.Exists("/dl/a"));
  std::string created;
  // The same function runs over either store, so the numbering here must match the one on disk.
  ASSERT_TRUE(CreateUnderFreeName(files, "/dl/a", &created));
  EXPECT_EQ(created, "/dl/a.1");
  EXPECT_EQ(files.Get("/dl/a"), "old");
}

// ---------------------------------------------------------------------------
// Senders that name the files.

enum class Sender { kSz, kSb, kCKermit };
// gtest finds this by argument type, so it has to stay in the namespace of Sender; without it a
// failure would show no readable name.
void PrintTo(Sender s, std::ostream* os) { *os << (s == Sender::kSz ? "sz" : s == Sender::kSb ? "sb" : "kermit"); }

// dir/src: what the sender has; dir/dl: our download directory, holding an
// older report.txt and a link.txt planted to point at dir/outside.txt.
struct HostileBatch {
  TempDir dir;
  const std::string report = testkit::RandomBytes(3000, 21);
  const std::string rc = "echo owned\n";
  const std::string linked = testkit::RandomBytes(1500, 22);
  // ASSERT macros can't be used in a constructor. A step that failed here shows up later, when
  // Expect finds the files wrong.
  HostileBatch() {
    std::filesystem::create_directory(dir.File("src"));
    std::filesystem::create_directory(dir.File("dl"));
    testkit::WriteFile(dir.File("src/report.txt"), report);
    testkit::WriteFile(dir.File("src/.bashrc"), rc);
    testkit::WriteFile(dir.File("src/link.txt"), linked);
    testkit::WriteFile(dir.File("dl/report.txt"), "the user's own report");
    testkit::WriteFile(dir.File("outside.txt"), "precious");
    symlink(dir.File("outside.txt").c_str(), dir.File("dl/link.txt").c_str());
  }
  // The order matters: link.txt goes last because Expect looks for its kept name in the FileName
  // statistic, which shows the last file.
  std::vector<std::string> Names() const { return {"report.txt", ".bashrc", "link.txt"}; }
  // Call it only after the engine has ended; before that the files and the log may be incomplete.
  void Expect(const EngineRun& run) const {
    const std::string dl = dir.File("dl");
    SCOPED_TRACE(Listing(dl));
    EXPECT_EQ(testkit::ReadFile(dl + "/report.txt"), "the user's own report");
    // Compared inside EXPECT_TRUE so that a failure doesn't print 3000 random bytes.
    EXPECT_TRUE(testkit::ReadFile(dl + "/report.txt.1") == report);
    EXPECT_FALSE(testkit::FileExists(dl + "/.bashrc"));
    // The leading dot becomes an underscore, so .bashrc arrives complete but visible as _bashrc.
    EXPECT_EQ(testkit::ReadFile(dl + "/_bashrc"), rc);
    // Needed besides the check of outside.txt: replacing the link with a new file would leave that
    // target untouched as well.
    EXPECT_TRUE(IsLink(dl + "/link.txt"));
    EXPECT_EQ(testkit::ReadFile(dir.File("outside.txt")), "precious");
    EXPECT_TRUE(testkit::ReadFile(dl + "/link.txt.1") == linked);
    // The session log names the files as they were kept.
    EXPECT_TRUE(run.Logged("Downloading report.txt.1 on ")) << ::testing::PrintToString(run.log());
    EXPECT_TRUE(run.Logged("Downloading _bashrc on ")) << ::testing::PrintToString(run.log());
    EXPECT_TRUE(run.Logged("Downloading link.txt.1 on ")) << ::testing::PrintToString(run.log());
    EXPECT_EQ(run.stats.Get(StatField::FileName), "link.txt.1");
  }
};

class HostileSender : public ::testing::TestWithParam<Sender> {};

TEST_P(HostileSender, KeepsEveryExistingFileAndMakesNoHiddenOne) {
  const Sender sender = GetParam();
  const char* program = sender == Sender::kSz ? "sz" : sender == Sender::kSb ? "sb" : "kermit";
  if (!testkit::HaveProgram(program)) GTEST_SKIP() << program << " missing";
  HostileBatch batch;
  EngineRun run;
  run.settings.download_directory = batch.dir.File("dl") + "/";
  run.settings.zmodem_crc32 = true;
  PtyPair pty;
  PeerProcess peer;
  LineSimOptions plain;
  // Declared outside the switch because the Kermit peer and our engine go on using the line after
  // their case block has ended.
  std::unique_ptr<PtyLine> line;
  std::vector<std::string> argv;
  switch (sender) {
    case Sender::kSz:
      argv = {"sz", "-q", "-b"};
      for (const auto& n : batch.Names()) argv.push_back(n);
      ASSERT_TRUE(peer.Start(argv, pty.master(), batch.dir.File("src"), true, false));
      run.Start(pty.slave(), [](TransferLink& l) { return ZmodemReceive(l); });
      break;
    case Sender::kSb:
      argv = {"sb"};
      for (const auto& n : batch.Names()) argv.push_back(n);
      ASSERT_TRUE(peer.Start(argv, pty.slave(), batch.dir.File("src")));
      // Our copy of the slave may go only after Start has handed it to the peer. With it closed,
      // the master can notice when the peer leaves.
      pty.ReleaseSlave();
      run.Start(pty.master(), [](TransferLink& l) { return YmodemReceive(l, YmodemMode::kBatch); });
      break;
    case Sender::kCKermit: {
      line = std::make_unique<PtyLine>(plain);
      ASSERT_TRUE(line->ok());
      // Literal names keep C-Kermit from changing them on the way, which would break the expected
      // names. Manual mode makes the binary type hold for each file, and msend sends all three as
      // one batch.
      std::string cmds =
          "set carrier-watch off, set file names literal, set transfer mode manual, set file type binary,"
          " set delay 0, set receive timeout 5, msend";
      for (const auto& n : batch.Names()) cmds += " " + n;
      // -Y leaves out the user's own start-up file, which could change these settings. The closing
      // exit ends the process, as the wait below requires.
      ASSERT_TRUE(peer.Start({"kermit", "-Y", "-B", "-q", "-C", cmds + ", exit"}, line->a_slave_fd(),
                             batch.dir.File("src")));
      run.Start(line->b_slave_fd(), [](TransferLink& l) { return KermitReceive(l); });
      break;
    }
  }
  ASSERT_TRUE(run.Wait(90s)) << ::testing::PrintToString(run.statuses());
  // The result counts files: three were sent, and a changed name doesn't make a file a failure.
  EXPECT_EQ(run.result(), 3) << ::testing::PrintToString(run.statuses());
  ASSERT_TRUE(testkit::WaitUntil([&] { return !peer.running(); }, 30s));
  batch.Expect(run);
}

INSTANTIATE_TEST_SUITE_P(Peers, HostileSender, ::testing::Values(Sender::kSz, Sender::kSb, Sender::kCKermit),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in these names.
                           return info.param == Sender::kSz ? "Zmodem" : info.param == Sender::kSb ? "Ymodem" : "Kermit";
                         });

// ---------------------------------------------------------------------------
// A name the user gave (XMODEM): an existing file is replaced only when the
// user said so; otherwise the data go under a free name.

TEST(UserNamedDownload, ReplacesOnlyWhenTheUserConfirmed) {
  if (!testkit::HaveProgram("sx")) GTEST_SKIP() << "lrzsz missing";
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "confirmed" : "not confirmed");
    TempDir dir;
    const std::string data = testkit::RandomBytes(2048, 31);
    ASSERT_TRUE(testkit::WriteFile(dir.File("src.bin"), data));
    ASSERT_TRUE(testkit::WriteFile(dir.File("mine.bin"), "the user's own file"));
    ASSERT_TRUE(testkit::WriteFile(dir.File("outside.txt"), "precious"));
    PtyPair pty;
    PeerProcess peer;
    ASSERT_TRUE(peer.Start({"sx", "-k", "src.bin"}, pty.slave(), dir.path()));
    pty.ReleaseSlave();
    EngineRun run;
    run.Start(pty.master(), [&](TransferLink& l) {
      // Set before XmodemReceive is called, since the receiver decides by it whether mine.bin may
      // be overwritten.
      l.replace_existing = confirmed;
      // XMODEM carries no file name, so the path comes from our side. The lambda holds dir by
      // reference, and the engine must end before this pass of the loop does.
      return XmodemReceive(l, dir.File("mine.bin"), 1024, XmodemCheck::kCrc);
    });
    ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
    EXPECT_EQ(run.result(), 1);
    if (confirmed) {
      EXPECT_TRUE(testkit::ReadFile(dir.File("mine.bin")) == data);
      // A confirmed replacement must not leave a numbered copy beside the file.
      EXPECT_FALSE(testkit::FileExists(dir.File("mine.bin.1")));
      EXPECT_TRUE(run.Logged("Downloading mine.bin on "));
    } else {
      // Unconfirmed, the download still succeeds with a result of 1; only the name changes, and
      // log and statistics must follow it.
      EXPECT_EQ(testkit::ReadFile(dir.File("mine.bin")), "the user's own file");
      EXPECT_TRUE(testkit::ReadFile(dir.File("mine.bin.1")) == data);
      EXPECT_TRUE(run.Logged("Downloading mine.bin.1 on ")) << ::testing::PrintToString(run.log());
      EXPECT_EQ(run.stats.Get(StatField::FileName), "mine.bin.1");
    }
    peer.Wait(10s);
  }
}

// Even a confirmed replacement never writes through a planted link.
TEST(UserNamedDownload, ConfirmedReplacementRefusesALink) {
  TempDir dir;
  ASSERT_TRUE(testkit::WriteFile(dir.File("outside.txt"), "precious"));
  ASSERT_EQ(symlink(dir.File("outside.txt").c_str(), dir.File("mine.bin").c_str()), 0);
  PtyPair pty;
  EngineRun run;
  // No sender is started: the refusal has to come from opening the file, without waiting for data.
  run.Start(pty.master(), [&](TransferLink& l) {
    // Consent is given, so only the link can be the reason for the error.
    l.replace_existing = true;
    return XmodemReceive(l, dir.File("mine.bin"), 128, XmodemCheck::kCrc);
  });
  ASSERT_TRUE(run.Wait(30s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_TRUE(run.Showed("File Open Error"));
  EXPECT_EQ(testkit::ReadFile(dir.File("outside.txt")), "precious");
}

// ---------------------------------------------------------------------------
// rz keeps a file it already has (ZSKIP; -p: our offer asks it to replace
// the file, which rz honours unless protecting): that file is reported as
// skipped, and the count is of the files rz took.

TEST(ZmodemRefusal, FileRzSkipsIsNotReportedAsSent) {
  if (!testkit::HaveProgram("rz")) GTEST_SKIP() << "lrzsz missing";
  // Two directories, so that each side can have its own keep.txt; the differing texts show whose
  // copy survived.
  TempDir src, dst;
  ASSERT_TRUE(testkit::WriteFile(src.File("keep.txt"), "the sender's copy"));
  ASSERT_TRUE(testkit::WriteFile(src.File("new.txt"), "a new file"));
  ASSERT_TRUE(testkit::WriteFile(dst.File("keep.txt"), "the receiver's own"));
  PtyPair pty;
  PeerProcess rz;
  ASSERT_TRUE(rz.Start({"rz", "-q", "-b", "-p"}, pty.master(), dst.path(), true, false));
  EngineRun run;
  // The file to be refused goes first, so the engine must carry on after the skip to deliver
  // new.txt.
  const std::vector<std::string> paths = {src.File("keep.txt"), src.File("new.txt")};
  run.Start(pty.slave(), [&](TransferLink& l) { return ZmodemSend(l, paths); });
  ASSERT_TRUE(run.Wait(60s)) << ::testing::PrintToString(run.statuses());
  rz.Wait(20s);
  // Two files are offered and one is taken, so the count is 1.
  EXPECT_EQ(run.result(), 1);
  EXPECT_EQ(testkit::ReadFile(dst.File("keep.txt")), "the receiver's own");
  EXPECT_EQ(testkit::ReadFile(dst.File("new.txt")), "a new file");
  EXPECT_TRUE(run.Showed("Skipping file")) << ::testing::PrintToString(run.statuses());
  // The final status must still tell of the skip, although the last file went through.
  EXPECT_EQ(run.stats.Get(StatField::Status), "Some files skipped");
  EXPECT_TRUE(run.Logged("Skipping file on ")) << ::testing::PrintToString(run.log());
  // One completion line: for the file rz took.
  const auto log = run.log();
  // rfind with position 0 tests only the start of a line. A second match would mean that the
  // skipped file was logged as complete too.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Transfer Complete", 0) == 0; }), 1);
}

}  // namespace
