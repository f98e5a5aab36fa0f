// Our receiver and sender against lrzsz's sz and rz over a pty pair; every
// file is compared by hash.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <mutex>

#include "core/messages.h"
#include "tests/zmodem/peer_helpers.h"

using namespace std::chrono_literals;
using testkit::FileHash;
using testkit::PeerProcess;
using testkit::PtyPair;
using testkit::TempDir;
using zmtest::Local;
using zmtest::StartPeer;

namespace {

struct PeerFile {
  std::string name;
  std::string bytes;
};

std::vector<PeerFile> SampleFiles() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "Line " + std::to_string(i) + ": @\r\n\tmodem AT\r ~~~ +++\n";
  std::string controls;
  for (int i = 0; i < 20000; ++i) controls += static_cast<char>(i % 32 + (i % 3 == 0 ? 128 : 0));
  return {{"random.bin", testkit::RandomBytes(300000, 1)},
          {"text.txt", text},
          {"empty.dat", ""},
          {"controls.bin", controls},
          {"a much longer file name.with-extension", testkit::RandomBytes(5000, 2)}};
}

class ZmodemPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::HaveProgram("sz") || !testkit::HaveProgram("rz")) GTEST_SKIP() << "lrzsz not installed";
  }
};

TEST_F(ZmodemPeer, DownloadFromSz) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    bool our_crc32;
    const char* protocol;
  } cases[] = {
      {"crc32", {}, true, "Zmodem-32"},
      {"crc16 by sz -o", {"-o"}, true, "Zmodem-16"},
      {"crc16 by our setting", {}, false, "Zmodem-16"},
      {"escape all by sz -e", {"-e"}, true, "Zmodem-32"},
      {"windowed by sz -w (ZCRCQ and ZACK)", {"-w", "4096"}, true, "Zmodem-32"},
  };
  auto files = SampleFiles();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir src, dst;
    std::vector<std::string> argv = {"sz", "-q", "-b"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    for (const auto& f : files) {
      ASSERT_TRUE(testkit::WriteFile(src.File(f.name), f.bytes));
      argv.push_back(f.name);
    }
    PtyPair pty;
    Local local(pty.slave(), dst.path());
    local.link.settings.zmodem_crc32 = c.our_crc32;
    PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, argv, pty.master(), src.path()));
    EXPECT_EQ(local.Receive(), files.size());
    for (const auto& f : files) EXPECT_EQ(FileHash(dst.File(f.name)), FileHash(src.File(f.name))) << f.name;
    EXPECT_EQ(local.stats.Get(StatField::Protocol), c.protocol);
    sz.Wait(10s);
  }
}

TEST_F(ZmodemPeer, UploadToRz) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    bool our_crc32;
    bool escape_all_after;
  } cases[] = {
      {"crc32", {}, true, false},
      {"crc16", {}, false, false},
      {"escape all by rz -e", {"-e"}, true, true},
  };
  auto files = SampleFiles();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir src, dst;
    std::vector<std::string> paths;
    for (const auto& f : files) {
      ASSERT_TRUE(testkit::WriteFile(src.File(f.name), f.bytes));
      paths.push_back(src.File(f.name));
    }
    PtyPair pty;
    Local local(pty.slave());
    local.link.settings.zmodem_crc32 = c.our_crc32;
    std::vector<std::string> argv = {"rz", "-q", "-b"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    PeerProcess rz;
    ASSERT_TRUE(StartPeer(rz, argv, pty.master(), dst.path()));
    EXPECT_EQ(local.Send(paths), files.size());
    EXPECT_EQ(rz.Wait(20s), 0);
    for (const auto& f : files) EXPECT_EQ(FileHash(dst.File(f.name)), FileHash(src.File(f.name))) << f.name;
    EXPECT_EQ(local.memory.escape_all.load(), c.escape_all_after);
  }
}

// Escape-all stays on for later sessions once a peer asked for it; our
// sender then tells a plain rz with ZSINIT, and rz still gets the file.
TEST_F(ZmodemPeer, EscapeAllCarriesIntoTheNextSession) {
  TempDir src, dst;
  std::string payload = testkit::RandomBytes(50000, 7);
  ASSERT_TRUE(testkit::WriteFile(src.File("e.bin"), payload));
  PtyPair pty;
  Local local(pty.slave());
  local.memory.escape_all = true;
  PeerProcess rz;
  ASSERT_TRUE(StartPeer(rz, {"rz", "-q"}, pty.master(), dst.path()));
  EXPECT_EQ(local.Send({src.File("e.bin")}), 1);
  EXPECT_EQ(rz.Wait(20s), 0);
  EXPECT_EQ(FileHash(dst.File("e.bin")), FileHash(src.File("e.bin")));
}

// The first Bytes text a download shows: where it started.
struct FirstBytes {
  explicit FirstBytes(TransferStats& stats) : stats_(stats) {
    sink_.on_post = [this](const RecordingSink::Message& m) {
      if (m.msg != WM_XFER_BYTES) return;
      std::lock_guard<std::mutex> lock(mutex_);
      if (first_.empty()) first_ = stats_.Get(StatField::Bytes);
    };
    InstallMessageSink(&sink_);
  }
  ~FirstBytes() { InstallMessageSink(nullptr); }
  std::string first() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }

 private:
  TransferStats& stats_;
  RecordingSink sink_;
  std::mutex mutex_;
  std::string first_;
};

// sz dies part way; the next download with zmodem_recovery set continues
// from the partial file's length, and without it keeps the partial file and
// receives the whole one under a free name.
TEST_F(ZmodemPeer, CrashRecoveryAfterKilledSender) {
  TempDir src, dst;
  std::string payload = testkit::RandomBytes(6 << 20, 13);
  ASSERT_TRUE(testkit::WriteFile(src.File("big.bin"), payload));
  std::string target = dst.File("big.bin");
  {
    PtyPair pty;
    Local local(pty.slave(), dst.path());
    PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "big.bin"}, pty.master(), src.path()));
    TransferResult result = 99;
    std::thread receiver([&] { result = local.Receive(); });
    EXPECT_TRUE(testkit::WaitUntil([&] { return zmtest::SizeOf(target) > (1 << 20); }, 30s));
    sz.Kill(SIGKILL);
    sz.Wait(5s);
    local.cancel = 1;
    receiver.join();
    EXPECT_EQ(result, 0);
  }
  std::string partial = testkit::ReadFile(target);
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LT(partial.size(), payload.size());
  ASSERT_EQ(payload.compare(0, partial.size(), partial), 0);

  for (bool recovery : {true, false}) {
    SCOPED_TRACE(recovery ? "recovery" : "no recovery");
    ASSERT_TRUE(testkit::WriteFile(target, partial));
    std::filesystem::remove(target + ".1");
    PtyPair pty;
    Local local(pty.slave(), dst.path());
    local.link.settings.zmodem_recovery = recovery;
    FirstBytes first(local.stats);
    PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "big.bin"}, pty.master(), src.path()));
    EXPECT_EQ(local.Receive(), 1);
    if (recovery) {
      EXPECT_EQ(FileHash(target), FileHash(src.File("big.bin")));
    } else {
      EXPECT_TRUE(testkit::ReadFile(target) == partial);
      EXPECT_EQ(FileHash(target + ".1"), FileHash(src.File("big.bin")));
    }
    EXPECT_EQ(first.first(), recovery ? std::to_string(partial.size()) : "0");
    sz.Wait(10s);
  }
}

// With recovery on, a local file of the offered name is checked with sz's
// CRC-32 of as many bytes (ZCRC): only a matching part is continued; a
// different file or one longer than the offer is received from the start,
// under a free name, and the local file is kept.
TEST_F(ZmodemPeer, RecoveryChecksTheExistingPartWithSz) {
  std::string payload = testkit::RandomBytes(300000, 23);
  std::string other = testkit::RandomBytes(300000, 24);
  struct Case {
    const char* what;
    std::string local;
    bool resumes;
  } cases[] = {
      {"matching part", payload.substr(0, 120000), true},
      {"older different file", other.substr(0, 120000), false},
      {"longer local file", payload + other.substr(0, 1000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir src, dst;
    ASSERT_TRUE(testkit::WriteFile(src.File("r.bin"), payload));
    ASSERT_TRUE(testkit::WriteFile(dst.File("r.bin"), c.local));
    PtyPair pty;
    Local local(pty.slave(), dst.path());
    local.link.settings.zmodem_recovery = true;
    FirstBytes first(local.stats);
    PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "r.bin"}, pty.master(), src.path()));
    std::atomic<bool> done{false};
    TransferResult result = 99;
    std::thread receiver([&] {
      result = local.Receive();
      done = true;
    });
    // A receiver stuck with a sender that died is cancelled rather than
    // left to its time-outs.
    if (!testkit::WaitUntil([&] { return done.load(); }, 40s)) local.cancel = 1;
    receiver.join();
    EXPECT_EQ(result, 1);
    if (c.resumes) {
      EXPECT_EQ(FileHash(dst.File("r.bin")), FileHash(src.File("r.bin")));
    } else {
      EXPECT_TRUE(testkit::ReadFile(dst.File("r.bin")) == c.local);
      EXPECT_EQ(FileHash(dst.File("r.bin.1")), FileHash(src.File("r.bin")));
    }
    EXPECT_EQ(first.first(), c.resumes ? std::to_string(c.local.size()) : "0");
    if (sz.Wait(10s) == -1) {
      sz.Kill(SIGKILL);
      sz.Wait(5s);
    }
  }
}

// Our cancel ends sz too; the host's cancel sequence ends our receiver
// (sz sends none on signals, so the host side stops sz and writes it).
TEST_F(ZmodemPeer, CancelEitherWay) {
  TempDir src;
  ASSERT_TRUE(testkit::WriteFile(src.File("big.bin"), testkit::RandomBytes(40 << 20, 17)));
  for (bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "we cancel" : "the host cancels");
    TempDir dst;
    PtyPair pty;
    Local local(pty.slave(), dst.path());
    PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "big.bin"}, pty.master(), src.path()));
    TransferResult result = 99;
    std::thread receiver([&] { result = local.Receive(); });
    EXPECT_TRUE(testkit::WaitUntil([&] { return zmtest::SizeOf(dst.File("big.bin")) > (1 << 20); }, 30s));
    auto start = std::chrono::steady_clock::now();
    if (ours) {
      local.cancel = 1;
    } else {
      kill(sz.pid(), SIGSTOP);
      ASSERT_TRUE(pty.WriteMaster(std::string(10, '\x18') + std::string(10, '\b')));
    }
    receiver.join();
    EXPECT_EQ(result, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
    if (ours) {
      int status = sz.Wait(20s);
      EXPECT_NE(status, -1) << "sz still runs";
      EXPECT_NE(status, 0);
    } else {
      sz.Kill(SIGKILL);
      sz.Wait(5s);
    }
    EXPECT_LT(zmtest::SizeOf(dst.File("big.bin")), 40 << 20);
  }
}

TEST_F(ZmodemPeer, RzCancelEndsOurUpload) {
  TempDir src, dst;
  ASSERT_TRUE(testkit::WriteFile(src.File("big.bin"), testkit::RandomBytes(40 << 20, 19)));
  PtyPair pty;
  Local local(pty.slave());
  PeerProcess rz;
  ASSERT_TRUE(StartPeer(rz, {"rz", "-q"}, pty.master(), dst.path()));
  TransferResult result = 99;
  std::thread sender([&] { result = local.Send({src.File("big.bin")}); });
  EXPECT_TRUE(testkit::WaitUntil([&] { return zmtest::SizeOf(dst.File("big.bin")) > (1 << 20); }, 30s));
  kill(rz.pid(), SIGINT);
  rz.Wait(10s);
  // rz restores its terminal modes as it exits, which on a pty can flush
  // the CANs it has just written (a serial line cannot lose them), so the
  // host side says it once more.
  ASSERT_TRUE(pty.WriteMaster(std::string(10, '\x18') + std::string(10, '\b')));
  // A line drains even with nobody listening; a pty with a dead peer would
  // block our writes instead, so the test side reads what we keep sending.
  std::atomic<bool> done{false};
  std::thread drain([&] {
    while (!done) pty.ReadMaster(1 << 16, 50ms);
  });
  sender.join();
  done = true;
  drain.join();
  EXPECT_EQ(result, 0);
}

}  // namespace
