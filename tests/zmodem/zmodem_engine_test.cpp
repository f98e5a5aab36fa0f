// Our sender against our receiver over an in-memory line, clean and noisy,
// plus scripted hostile or odd senders against the receiver.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/testkit/pty_pair.h"
#include "tests/zmodem/fault_pipe.h"
#include "transfer/crc.h"
#include "transfer/file_store.h"
#include "transfer/link.h"
#include "transfer/zmodem_headers.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"
#include "transfer/zmodem_subpackets.h"

using zmtest::Faults;
using zmtest::FastClock;
using zmtest::Pipe;
using zmtest::PipeEnd;

namespace {

constexpr int kDivisor = 20;  // time-outs and pauses run 20 times faster

// One end of a session: its own files, statistics, cancel flag and memory.
struct Side {
  explicit Side(PipeEnd& port, int divisor = kDivisor)
      : clock(divisor), progress(stats, clock, 115200), link{port, clock, files, progress, TransferSettings{}, &cancel} {
    link.settings.baud = 115200;
    link.settings.download_directory = "/down/";
    link.settings.zmodem_crc32 = true;
  }
  FastClock clock;
  MemoryFileStore files;
  TransferStats stats;
  TransferProgress progress;
  std::atomic<uint16_t> cancel{0};
  ZmodemMemory memory;
  TransferLink link;
};

struct Outcome {
  TransferResult received = 0;
  TransferResult sent = 0;
};

Outcome RunPair(Side& rx, Side& tx, const std::vector<std::string>& paths) {
  Outcome o;
  std::thread receiver([&] { o.received = ZmodemReceive(rx.link, rx.memory); });
  o.sent = ZmodemSend(tx.link, paths, tx.memory);
  receiver.join();
  return o;
}

struct TestFile {
  std::string name;
  std::string bytes;
};

std::vector<TestFile> MixedFiles() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " with @\r\n and ~~ tildes\r\n";
  return {
      {"random.bin", testkit::RandomBytes(150000, 11)},
      {"text.txt", text},
      {"empty", ""},
      {"spaces", std::string(40000, ' ') + "x" + std::string(7, ' ')},
      {"tilde", "~"},
      {"controls.bin", std::string(3000, '\x18') + std::string(3000, '\x11') + std::string(3000, '\r')},
  };
}

std::vector<std::string> Seed(Side& tx, const std::vector<TestFile>& files) {
  std::vector<std::string> paths;
  for (const auto& f : files) {
    tx.files.Put("/up/" + f.name, f.bytes);
    paths.push_back("/up/" + f.name);
  }
  return paths;
}

TEST(ZmodemEngine, CleanTransfers) {
  struct Case {
    const char* what;
    bool rx_crc32;
    bool tx_crc32;
    bool escape_all;
    const char* protocol;
  } cases[] = {
      {"rle", true, true, false, "Zmodem-RLE"},
      {"crc16 receiver", false, true, false, "Zmodem-16"},
      {"crc16 sender", true, false, false, "Zmodem-16"},
      {"escape all", true, true, true, "Zmodem-RLE"},
  };
  auto files = MixedFiles();
  for (const auto& c : cases) {
    Pipe pipe;
    Side rx(pipe.a), tx(pipe.b);
    rx.link.settings.zmodem_crc32 = c.rx_crc32;
    tx.link.settings.zmodem_crc32 = c.tx_crc32;
    tx.memory.escape_all = c.escape_all;
    auto paths = Seed(tx, files);
    Outcome o = RunPair(rx, tx, paths);
    EXPECT_EQ(o.received, files.size()) << c.what;
    EXPECT_EQ(o.sent, files.size()) << c.what;
    for (const auto& f : files) EXPECT_TRUE(rx.files.Get("/down/" + f.name) == f.bytes) << c.what << " " << f.name;
    EXPECT_EQ(tx.stats.Get(StatField::Protocol), c.protocol) << c.what;
    // Escape-all asked by ZSINIT stays on for the receiver's next sessions.
    EXPECT_EQ(rx.memory.escape_all.load(), c.escape_all) << c.what;
  }
}

// Noise on both directions: every file the receiver counts is intact, and
// at this level of noise the session still completes.
TEST(ZmodemEngine, NoisyLineCompletesIntact) {
  std::vector<TestFile> files = {{"a.bin", testkit::RandomBytes(120000, 3)},
                                 {"b.txt", std::string(30000, 'q') + testkit::RandomBytes(20000, 4)}};
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Pipe pipe;
    Side rx(pipe.a), tx(pipe.b);
    pipe.b.SetFaults(Faults{2e-5, 3e-5, 1e-5, seed});
    pipe.a.SetFaults(Faults{1e-3, 1e-3, 1e-3, seed + 100});
    auto paths = Seed(tx, files);
    Outcome o = RunPair(rx, tx, paths);
    EXPECT_EQ(o.received, files.size()) << seed;
    for (const auto& f : files) EXPECT_TRUE(rx.files.Get("/down/" + f.name) == f.bytes) << seed << " " << f.name;
  }
}

// Heavy noise may end the session, but only as a failure: a file counted
// complete is always identical.
std::string DiffText(const std::string& a, const std::string& b) {
  size_t first = 0, last = 0, n = 0;
  bool any = false;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) { if (!any) first = i; any = true; last = i; ++n; }
  return "first " + std::to_string(first) + " last " + std::to_string(last) + " count " + std::to_string(n);
}
TEST(ZmodemEngine, HeavyNoiseNeverReportsCorruptFiles) {
  std::vector<TestFile> files = {{"a.bin", testkit::RandomBytes(40000, 5)},
                                 {"b.bin", testkit::RandomBytes(40000, 6)}};
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    // Time runs 50 times faster here: many waits for lost answers.
    Pipe pipe(50);
    Side rx(pipe.a, 50), tx(pipe.b, 50);
    pipe.b.SetFaults(Faults{3e-4, 3e-4, 3e-4, seed});
    pipe.a.SetFaults(Faults{1e-3, 1e-3, 1e-3, seed + 50});
    rx.link.settings.zmodem_crc32 = seed != 2;  // one run with CRC-16
    auto paths = Seed(tx, files);
    Outcome o = RunPair(rx, tx, paths);
    for (size_t i = 0; i < o.received && i < files.size(); ++i)
      EXPECT_TRUE(rx.files.Get("/down/" + files[i].name) == files[i].bytes)
          << seed << " " << files[i].name << " " << rx.files.Get("/down/" + files[i].name).size() << " " << DiffText(rx.files.Get("/down/" + files[i].name), files[i].bytes);
    if (o.received < files.size()) {
      EXPECT_EQ(o.sent, 0) << seed;
    }
  }
}

TEST(ZmodemEngine, CrashRecovery) {
  std::string full = testkit::RandomBytes(100000, 9);
  for (bool recovery : {true, false}) {
    Pipe pipe;
    Side rx(pipe.a), tx(pipe.b);
    rx.link.settings.zmodem_recovery = recovery;
    tx.files.Put("/up/big.bin", full);
    rx.files.Put("/down/big.bin", full.substr(0, 10000));
    Outcome o = RunPair(rx, tx, {"/up/big.bin"});
    EXPECT_EQ(o.received, 1);
    // Resuming sends only the rest; without recovery the partial file is
    // kept and the whole file arrives under a free name.
    if (recovery) {
      EXPECT_TRUE(rx.files.Get("/down/big.bin") == full);
      EXPECT_LT(pipe.ab_in.pushed(), 95000u);
    } else {
      EXPECT_TRUE(rx.files.Get("/down/big.bin") == full.substr(0, 10000));
      EXPECT_TRUE(rx.files.Get("/down/big.bin.1") == full);
      EXPECT_GT(pipe.ab_in.pushed(), 100000u);
    }
  }
  // Without recovery an existing different file is neither replaced nor
  // appended to: the new one gets a free name.
  Pipe pipe;
  Side rx(pipe.a), tx(pipe.b);
  tx.files.Put("/up/f", "new contents");
  rx.files.Put("/down/f", "old contents that are longer");
  EXPECT_EQ(RunPair(rx, tx, {"/up/f"}).received, 1);
  EXPECT_EQ(rx.files.Get("/down/f"), "old contents that are longer");
  EXPECT_EQ(rx.files.Get("/down/f.1"), "new contents");
  EXPECT_EQ(rx.stats.Get(StatField::FileName), "f.1");
}

// With recovery on, an existing file continues only when the sender's
// CRC-32 of as many bytes confirms it; anything else is received whole,
// under a free name, and the local file stays as it was.
TEST(ZmodemEngine, RecoveryChecksTheExistingPart) {
  std::string full = testkit::RandomBytes(100000, 9);
  std::string other = testkit::RandomBytes(100000, 10);
  struct Case {
    const char* what;
    std::string local;
    bool resumes;
  } cases[] = {
      {"matching part", full.substr(0, 30000), true},
      {"one matching byte", full.substr(0, 1), true},
      {"whole file already here", full, true},
      {"older different file, shorter", other.substr(0, 30000), false},
      {"different file of the same length", other, false},
      {"matching part with one byte changed", full.substr(0, 29999) + static_cast<char>(full[29999] ^ 1), false},
      {"longer local file", full + other.substr(0, 500), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe pipe;
    Side rx(pipe.a), tx(pipe.b);
    rx.link.settings.zmodem_recovery = true;
    tx.link.settings.zmodem_recovery = true;
    tx.files.Put("/up/big.bin", full);
    rx.files.Put("/down/big.bin", c.local);
    Outcome o = RunPair(rx, tx, {"/up/big.bin"});
    EXPECT_EQ(o.received, 1);
    EXPECT_EQ(o.sent, 1);
    if (c.resumes) {
      EXPECT_TRUE(rx.files.Get("/down/big.bin") == full) << rx.files.Get("/down/big.bin").size();
      EXPECT_FALSE(rx.files.Has("/down/big.bin.1"));
    } else {
      EXPECT_TRUE(rx.files.Get("/down/big.bin") == c.local);
      EXPECT_TRUE(rx.files.Get("/down/big.bin.1") == full) << rx.files.Get("/down/big.bin.1").size();
    }
    // Resuming sends only the rest; starting over sends everything.
    size_t rest = full.size() - (c.resumes ? c.local.size() : 0);
    EXPECT_GE(pipe.ab_in.pushed(), rest);
    EXPECT_LT(pipe.ab_in.pushed(), rest + 5000);
  }
}

// The line dies part way (the sender's side is cut); a second session with
// recovery on finishes the file from where the first one stopped.
TEST(ZmodemEngine, ResumeAfterCutLine) {
  std::string full = testkit::RandomBytes(200000, 21);
  MemoryFileStore disk;
  disk.Put("/up/f.bin", full);
  {
    Pipe pipe(200);
    Side rx(pipe.a, 200), tx(pipe.b, 200);
    rx.link.settings.zmodem_recovery = true;
    tx.files.Put("/up/f.bin", full);
    pipe.b.CutAfter(90000);
    Outcome o = RunPair(rx, tx, {"/up/f.bin"});
    EXPECT_EQ(o.received, 0);
    std::string partial = rx.files.Get("/down/f.bin");
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), full.size());
    EXPECT_TRUE(full.compare(0, partial.size(), partial) == 0);
    disk.Put("/down/f.bin", partial);
  }
  Pipe pipe;
  Side rx(pipe.a), tx(pipe.b);
  rx.link.settings.zmodem_recovery = true;
  rx.files.Put("/down/f.bin", disk.Get("/down/f.bin"));
  tx.files.Put("/up/f.bin", full);
  EXPECT_EQ(RunPair(rx, tx, {"/up/f.bin"}).received, 1);
  EXPECT_TRUE(rx.files.Get("/down/f.bin") == full);
}

TEST(ZmodemEngine, RefusedFileIsSkipped) {
  Pipe pipe;
  Side rx(pipe.a), tx(pipe.b);
  rx.files.DenyOpen("/down/b");
  std::vector<TestFile> files = {{"a", "first"}, {"b", "second"}, {"c", "third"}};
  auto paths = Seed(tx, files);
  paths.insert(paths.begin() + 1, "/up/missing");  // passed over silently
  Outcome o = RunPair(rx, tx, paths);
  EXPECT_EQ(o.received, 2);
  // The refused file counts as not sent.
  EXPECT_EQ(o.sent, 2);
  EXPECT_EQ(tx.stats.Get(StatField::Status), "Some files skipped");
  EXPECT_EQ(rx.files.Get("/down/a"), "first");
  EXPECT_FALSE(rx.files.Has("/down/b"));
  EXPECT_EQ(rx.files.Get("/down/c"), "third");
}

TEST(ZmodemEngine, DiskFullFailsBothSides) {
  Pipe pipe;
  Side rx(pipe.a), tx(pipe.b);
  rx.files.set_capacity(70000);
  tx.files.Put("/up/big", testkit::RandomBytes(200000, 1));
  Outcome o = RunPair(rx, tx, {"/up/big"});
  EXPECT_EQ(o.received, 0);
  EXPECT_EQ(o.sent, 0);
  EXPECT_EQ(rx.stats.Get(StatField::Status).rfind("Disk Write error", 0), 0u) << rx.stats.Get(StatField::Status);
}

// Cancel on either side ends both: the cancelling side sends CANs, the
// other side sees them.
TEST(ZmodemEngine, CancelEndsBothSides) {
  for (bool receiver_cancels : {true, false}) {
    Pipe pipe;
    Side rx(pipe.a), tx(pipe.b);
    tx.files.Put("/up/big", testkit::RandomBytes(4000000, 2));
    std::atomic<bool> done{false};
    std::thread canceller([&] {
      testkit::WaitUntil([&] { return pipe.ab_in.pushed() > 300000 || done; }, std::chrono::seconds(20));
      (receiver_cancels ? rx.cancel : tx.cancel) = 1;
    });
    auto start = std::chrono::steady_clock::now();
    Outcome o = RunPair(rx, tx, {"/up/big"});
    done = true;
    canceller.join();
    EXPECT_EQ(o.received, 0) << receiver_cancels;
    EXPECT_EQ(o.sent, 0) << receiver_cancels;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

// A scripted sender: each offered name gets "hello" as contents.
struct RawSender {
  explicit RawSender(PipeEnd& port) : z(port, SystemClock(), memory) { z.read_timeout = 100; }
  ZmodemMemory memory;
  ZLink z;
  uint8_t hdr[ZMAX_HEADER_DATA];

  int Header() { return ZReadHeader(z, hdr); }
  void Hex(int type, uint32_t pos) {
    uint8_t h[4];
    ZStorePosition(h, pos);
    ZSendHexHeader(z, 4, type, h);
  }
  void Bin(int type, const uint8_t h[4]) { ZSendBinaryHeader(z, 4, type, h); }
  bool WaitFor(int type) {
    for (int i = 0; i < 10; ++i)
      if (Header() == type) return true;
    return false;
  }
  bool SendFile(const std::string& info, const std::string& data) {
    uint8_t f[4] = {0, 0, 0, 1};
    Bin(ZFILE, f);
    ZSendData(z, reinterpret_cast<const uint8_t*>(info.data()), info.size(), ZCRCW);
    if (!WaitFor(ZRPOS)) return false;
    uint8_t p[4];
    ZStorePosition(p, z.rx_pos);
    Bin(ZDATA, p);
    ZSendData(z, reinterpret_cast<const uint8_t*>(data.data()), data.size(), ZCRCE);
    ZStorePosition(p, static_cast<uint32_t>(data.size()));
    Bin(ZEOF, p);
    return WaitFor(ZRINIT);
  }
  void Finish() {
    Hex(ZFIN, 0);
    if (WaitFor(ZFIN)) z.port.Write(reinterpret_cast<const uint8_t*>("OO"), 2);
  }
};

// Our receiver in its own thread against a scripted sender.
struct ScriptedDownload {
  ~ScriptedDownload() {
    if (receiver.joinable()) receiver.join();
  }
  TransferResult Join() {
    receiver.join();
    return received;
  }
  Pipe pipe;
  Side rx{pipe.a};
  RawSender tx{pipe.b};
  TransferResult received = 99;
  std::thread receiver{[this] { received = ZmodemReceive(rx.link, rx.memory); }};
};

TEST(ZmodemEngine, HostileNamesStayInDownloadDirectory) {
  ScriptedDownload session;
  Side& rx = session.rx;
  RawSender& tx = session.tx;
  ASSERT_TRUE(tx.WaitFor(ZRINIT));
  struct Name {
    std::string info;
    std::string stored;
  } names[] = {
      {std::string("../../etc/passwd\0" "5 0 0", 22), "/down/passwd"},
      {std::string("/abs/path/secret\0" "5", 18), "/down/secret"},
      {std::string("..\0" "5", 4), "/down/unnamed"},
      {std::string("a\x01" "b\0" "5", 6), "/down/a_b"},
      {std::string("C:\\dos\\name.txt\0" "5", 17), "/down/name.txt"},
      {std::string("a-rather-long-file-name.extension\0" "5", 36), "/down/a-rather-long-file-name.extension"},
      {std::string("dir/sub/plain.", 15), "/down/dir_sub_plain"},
  };
  for (const auto& n : names) EXPECT_TRUE(tx.SendFile(n.info, "hello")) << n.stored;
  tx.Finish();
  EXPECT_EQ(session.Join(), std::size(names));
  for (const auto& n : names) EXPECT_EQ(rx.files.Get(n.stored), "hello") << n.stored;
  for (const auto& stored : rx.files.Names()) {
    ASSERT_EQ(stored.rfind("/down/", 0), 0u) << stored;
    EXPECT_EQ(stored.find('/', 6), std::string::npos) << stored;
  }
}

TEST(ZmodemEngine, CommandIsAnsweredNotRun) {
  ScriptedDownload session;
  Side& rx = session.rx;
  RawSender& tx = session.tx;
  ASSERT_TRUE(tx.WaitFor(ZRINIT));
  uint8_t h[4] = {0, 0, 0, 0};
  tx.Bin(ZCOMMAND, h);
  std::string cmd = "touch /tmp/zmodem-command-ran";
  ZSendData(tx.z, reinterpret_cast<const uint8_t*>(cmd.c_str()), cmd.size() + 1, ZCRCW);
  EXPECT_TRUE(tx.WaitFor(ZCOMPL));
  tx.Finish();
  EXPECT_EQ(session.Join(), 0);
  EXPECT_FALSE(testkit::FileExists("/tmp/zmodem-command-ran"));
  EXPECT_TRUE(rx.files.Names().empty());
}

// ZFREECNT is answered with the free space as a 32-bit count: capped at
// 0xFFFFFFFF, which also stands for "unknown" (0 would read as a full disk).
TEST(ZmodemEngine, FreeSpaceAnswer) {
  struct Case {
    const char* what;
    int64_t free_bytes;
    uint32_t answer;
  } cases[] = {
      {"unknown", -1, 0xFFFFFFFFu},
      {"none", 0, 0},
      {"small", 12345, 12345},
      {"just below 4 GiB", 0xFFFFFFFFll, 0xFFFFFFFFu},
      {"exactly 4 GiB", int64_t{1} << 32, 0xFFFFFFFFu},
      {"above 4 GiB", (int64_t{1} << 32) + 12345, 0xFFFFFFFFu},
      {"a terabyte", int64_t{1} << 40, 0xFFFFFFFFu},
  };
  ScriptedDownload session;
  Side& rx = session.rx;
  RawSender& tx = session.tx;
  ASSERT_TRUE(tx.WaitFor(ZRINIT));
  for (const auto& c : cases) {
    rx.files.set_free_space(c.free_bytes);
    tx.Hex(ZFREECNT, 0);
    ASSERT_TRUE(tx.WaitFor(ZACK)) << c.what;
    EXPECT_EQ(tx.z.rx_pos, c.answer) << c.what;
  }
  tx.Finish();
  EXPECT_EQ(session.Join(), 0);
}

TEST(ZmodemEngine, WrongPositionsAndOldEof) {
  ScriptedDownload session;
  Side& rx = session.rx;
  RawSender& tx = session.tx;
  ASSERT_TRUE(tx.WaitFor(ZRINIT));
  uint8_t f[4] = {0, 0, 0, 1};
  tx.Bin(ZFILE, f);
  std::string info = std::string("w\0" "10", 5);
  ZSendData(tx.z, reinterpret_cast<const uint8_t*>(info.data()), info.size(), ZCRCW);
  ASSERT_TRUE(tx.WaitFor(ZRPOS));
  EXPECT_EQ(tx.z.rx_pos, 0u);
  // Data at the wrong place: answered with ZRPOS 0 again.
  uint8_t p[4];
  ZStorePosition(p, 5);
  tx.Bin(ZDATA, p);
  ZSendData(tx.z, reinterpret_cast<const uint8_t*>("fghij"), 5, ZCRCW);
  ASSERT_TRUE(tx.WaitFor(ZRPOS));
  EXPECT_EQ(tx.z.rx_pos, 0u);
  ZStorePosition(p, 0);
  tx.Bin(ZDATA, p);
  ZSendData(tx.z, reinterpret_cast<const uint8_t*>("abcde"), 5, ZCRCW);
  ASSERT_TRUE(tx.WaitFor(ZACK));
  EXPECT_EQ(tx.z.rx_pos, 5u);
  // A ZEOF for another position is ignored; the data go on.
  ZStorePosition(p, 3);
  tx.Bin(ZEOF, p);
  ZStorePosition(p, 5);
  tx.Bin(ZDATA, p);
  ZSendData(tx.z, reinterpret_cast<const uint8_t*>("fghij"), 5, ZCRCE);
  ZStorePosition(p, 10);
  tx.Bin(ZEOF, p);
  EXPECT_TRUE(tx.WaitFor(ZRINIT));
  tx.Finish();
  EXPECT_EQ(session.Join(), 1);
  EXPECT_EQ(rx.files.Get("/down/w"), "abcdefghij");
}

// A sender that moved on to its next file while the receiver still wants
// data for the first: the receiver fails instead of appending.
TEST(ZmodemEngine, OfferOfAnotherFileMidwayFails) {
  ScriptedDownload session;
  Side& rx = session.rx;
  RawSender& tx = session.tx;
  ASSERT_TRUE(tx.WaitFor(ZRINIT));
  uint8_t f[4] = {0, 0, 0, 1};
  tx.Bin(ZFILE, f);
  std::string one = std::string("one\0" "10", 7);
  ZSendData(tx.z, reinterpret_cast<const uint8_t*>(one.data()), one.size(), ZCRCW);
  ASSERT_TRUE(tx.WaitFor(ZRPOS));
  uint8_t p[4];
  ZStorePosition(p, 0);
  tx.Bin(ZDATA, p);
  ZSendData(tx.z, reinterpret_cast<const uint8_t*>("abcde"), 5, ZCRCE);
  // The same file offered again is answered with ZRPOS 5 ...
  tx.Bin(ZFILE, f);
  ZSendData(tx.z, reinterpret_cast<const uint8_t*>(one.data()), one.size(), ZCRCW);
  ASSERT_TRUE(tx.WaitFor(ZRPOS));
  EXPECT_EQ(tx.z.rx_pos, 5u);
  // ... another one ends the session.
  std::string two = std::string("two\0" "10", 7);
  tx.Bin(ZFILE, f);
  ZSendData(tx.z, reinterpret_cast<const uint8_t*>(two.data()), two.size(), ZCRCW);
  EXPECT_EQ(tx.Header(), ZCAN);
  EXPECT_EQ(session.Join(), 0);
  EXPECT_EQ(rx.files.Get("/down/one"), "abcde");
  EXPECT_FALSE(rx.files.Has("/down/two"));
}

// Our sender in its own thread, offering the given files from /up/,
// against a scripted receiver.
struct ScriptedUpload {
  // Full duplex, overlapped I/O, CRC-32.
  static constexpr uint8_t kInit[4] = {0, 0, 0, 0x23};

  explicit ScriptedUpload(const std::vector<TestFile>& files) {
    for (const auto& f : files) {
      tx.files.Put("/up/" + f.name, f.bytes);
      paths.push_back("/up/" + f.name);
    }
    sender = std::thread([this] { sent = ZmodemSend(tx.link, paths, tx.memory); });
  }
  ~ScriptedUpload() {
    if (sender.joinable()) sender.join();
  }
  // Answers ZRQINIT with kInit and reads the first offer's subpacket.
  bool TakeFirstOffer() {
    if (!rx.WaitFor(ZRQINIT)) return false;
    ZSendHexHeader(rx.z, 4, ZRINIT, kInit);
    return rx.WaitFor(ZFILE) && ZReadData(rx.z, buf.data(), ZMAX_SUBPACKET) == ZCRCW;
  }
  TransferResult Join() {
    sender.join();
    return sent;
  }
  Pipe pipe;
  Side tx{pipe.b};
  RawSender rx{pipe.a};
  std::vector<uint8_t> buf = std::vector<uint8_t>(ZMAX_SUBPACKET);
  std::vector<std::string> paths;
  TransferResult sent = 99;
  std::thread sender;
};

// A ZRINIT left over from the start reaches our sender in the middle of a
// file: it keeps sending that file and ends it with ZEOF.
TEST(ZmodemEngine, LateZrinitDoesNotEndTheFile) {
  std::string first = testkit::RandomBytes(30000, 8);
  ScriptedUpload session({{"first", first}, {"second", "2nd"}});
  RawSender& rx = session.rx;
  const uint8_t* init = ScriptedUpload::kInit;
  std::vector<uint8_t>& buf = session.buf;
  ASSERT_TRUE(session.TakeFirstOffer());
  rx.Hex(ZRPOS, 0);
  ASSERT_TRUE(rx.WaitFor(ZDATA));
  std::string got;
  bool stale_sent = false;
  int h = ZDATA;
  for (int guard = 0; guard < 1000; ++guard) {
    if (h == ZDATA) {
      int r;
      do {
        r = ZReadData(rx.z, buf.data(), ZMAX_SUBPACKET);
        if (r >= ZCRCE && r <= ZCRCW) got.append(reinterpret_cast<char*>(buf.data()), rx.z.rx_count);
        if (!stale_sent && got.size() >= 4096) {
          // Written raw: sending a header would drop what we read ahead.
          auto stale = ZBuildHexHeader(rx.z, 4, ZRINIT, init);
          ZWriteRaw(rx.z, stale.data(), stale.size());
          stale_sent = true;
        }
      } while (r == ZCRCG);
      if (r == ZCRCW) rx.Hex(ZACK, static_cast<uint32_t>(got.size()));
    }
    h = rx.Header();
    if (h == ZEOF || h == ZFILE || h < 0) break;
  }
  EXPECT_TRUE(stale_sent);
  ASSERT_EQ(h, ZEOF);
  EXPECT_EQ(rx.z.rx_pos, first.size());
  EXPECT_TRUE(got == first) << got.size() << " " << first.size() << " first diff at " << std::distance(got.begin(), std::mismatch(got.begin(), got.end(), first.begin(), first.end()).first);
  ZSendHexHeader(rx.z, 4, ZRINIT, init);
  ASSERT_TRUE(rx.WaitFor(ZFILE));
  ASSERT_EQ(ZReadData(rx.z, buf.data(), ZMAX_SUBPACKET), ZCRCW);
  rx.Hex(ZSKIP, 0);
  ASSERT_TRUE(rx.WaitFor(ZFIN));
  rx.Hex(ZFIN, 0);
  // The second file was refused: one file sent.
  EXPECT_EQ(session.Join(), 1);
}

// Our sender answers ZCRC for position n with the CRC-32 of the file's
// first n bytes (0: the whole file), as lrzsz's sz does.
TEST(ZmodemEngine, SenderAnswersCrcRequests) {
  std::string data = testkit::RandomBytes(5000, 12);
  ScriptedUpload session({{"f", data}});
  RawSender& rx = session.rx;
  std::vector<uint8_t>& buf = session.buf;
  ASSERT_TRUE(session.TakeFirstOffer());
  auto crc_of = [&](size_t n) {
    return ~Crc32Update(reinterpret_cast<const uint8_t*>(data.data()), n, kCrc32Init);
  };
  struct Ask {
    uint32_t pos;
    uint32_t crc;
  } asks[] = {
      {1, crc_of(1)},       {1000, crc_of(1000)},       {1000, crc_of(1000)},  // asked again
      {4999, crc_of(4999)}, {5000, crc_of(5000)},       {0, crc_of(5000)},     // 0: the whole file
      {9000, crc_of(5000)},                                                    // past the end: all there is
  };
  for (const auto& a : asks) {
    rx.Hex(ZCRC, a.pos);
    ASSERT_TRUE(rx.WaitFor(ZCRC)) << a.pos;
    EXPECT_EQ(rx.z.rx_pos, a.crc) << a.pos;
  }
  // The session goes on after the questions: the file is still sent whole.
  rx.Hex(ZRPOS, 0);
  std::string got;
  for (int guard = 0; guard < 1000; ++guard) {
    int h = rx.Header();
    if (h == ZEOF || h < 0) break;
    if (h != ZDATA) continue;
    int r;
    do {
      r = ZReadData(rx.z, buf.data(), ZMAX_SUBPACKET);
      if (r >= ZCRCE && r <= ZCRCW) got.append(reinterpret_cast<char*>(buf.data()), rx.z.rx_count);
    } while (r == ZCRCG || r == ZCRCQ);
  }
  EXPECT_TRUE(got == data) << got.size();
  ZSendHexHeader(rx.z, 4, ZRINIT, ScriptedUpload::kInit);
  ASSERT_TRUE(rx.WaitFor(ZFIN));
  rx.Hex(ZFIN, 0);
  EXPECT_EQ(session.Join(), 1);
}

// What a scripted receiver sees of our frames: subpacket lengths by bit
// rate, and a ZCRCW wherever its announced buffer fills.
struct FrameLog {
  std::vector<std::pair<int, int>> subpackets;  // length, end marker
};

FrameLog ReceiveFramesFrom(Side& tx, uint32_t baud, uint16_t buffer_length, size_t file_size) {
  Pipe pipe;
  FrameLog log;
  {
    RawSender rx(pipe.a);
    TransferLink link{pipe.b, tx.clock, tx.files, tx.progress, tx.link.settings, &tx.cancel};
    link.settings.baud = baud;
    tx.files.Put("/up/f", testkit::RandomBytes(file_size, 4));
    TransferResult sent = 99;
    std::thread sender([&] { sent = ZmodemSend(link, {"/up/f"}, tx.memory); });
    EXPECT_TRUE(rx.WaitFor(ZRQINIT));
    // Full duplex only: no CRC-32, so the frames come with CRC-16.
    uint8_t init[4] = {static_cast<uint8_t>(buffer_length), static_cast<uint8_t>(buffer_length >> 8), 0, 0x01};
    ZSendHexHeader(rx.z, 4, ZRINIT, init);
    EXPECT_TRUE(rx.WaitFor(ZFILE));
    std::vector<uint8_t> buf(ZMAX_SUBPACKET);
    EXPECT_EQ(ZReadData(rx.z, buf.data(), ZMAX_SUBPACKET), ZCRCW);
    rx.Hex(ZRPOS, 0);
    size_t got = 0;
    for (int guard = 0; guard < 10000; ++guard) {
      int h = rx.Header();
      if (h == ZEOF) break;
      if (h != ZDATA) continue;
      int r;
      do {
        r = ZReadData(rx.z, buf.data(), ZMAX_SUBPACKET);
        if (r < ZCRCE || r > ZCRCW) break;
        got += static_cast<size_t>(rx.z.rx_count);
        log.subpackets.emplace_back(rx.z.rx_count, r);
        if (r == ZCRCW) rx.Hex(ZACK, static_cast<uint32_t>(got));
      } while (r == ZCRCG || r == ZCRCQ);
    }
    EXPECT_EQ(got, file_size);
    uint8_t done[4] = {0, 0, 0, 0x01};
    ZSendHexHeader(rx.z, 4, ZRINIT, done);
    EXPECT_TRUE(rx.WaitFor(ZFIN));
    rx.Hex(ZFIN, 0);
    sender.join();
    EXPECT_EQ(sent, 1);
  }
  return log;
}

TEST(ZmodemEngine, SubpacketLengthsAndReceiverBuffer) {
  Pipe unused;  // the sides' own ports stay idle
  {
    Side tx(unused.b);
    FrameLog at9600 = ReceiveFramesFrom(tx, 9600, 0, 20000);
    ASSERT_FALSE(at9600.subpackets.empty());
    EXPECT_EQ(at9600.subpackets[0].first, 1024);
    EXPECT_EQ(tx.stats.Get(StatField::Protocol), "Zmodem-16");  // no CRC-32 announced
  }
  {
    Side tx(unused.b);
    FrameLog at1200 = ReceiveFramesFrom(tx, 1200, 0, 8000);
    ASSERT_GT(at1200.subpackets.size(), 8u);
    EXPECT_EQ(at1200.subpackets[0].first, 256);
    EXPECT_EQ(at1200.subpackets[7].first, 512);
  }
  {
    // A 2,048-byte receiver buffer: ZCRCW after every 2,048 bytes.
    Side tx(unused.b);
    FrameLog buffered = ReceiveFramesFrom(tx, 115200, 2048, 10240);
    size_t since_wait = 0;
    int waits = 0;
    for (auto [length, marker] : buffered.subpackets) {
      since_wait += static_cast<size_t>(length);
      if (marker == ZCRCW) {
        EXPECT_EQ(since_wait, 2048u);
        since_wait = 0;
        ++waits;
      }
    }
    EXPECT_GE(waits, 4);
  }
}

TEST(ZmodemEngine, NobodyOnTheOtherEnd) {
  {
    Pipe pipe(200);
    Side rx(pipe.a, 200);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZmodemReceive(rx.link, rx.memory), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  {
    // A sender without receiver ends normally with 0 and sends no cancel.
    Pipe pipe(200);
    Side tx(pipe.b, 200);
    tx.files.Put("/up/x", "x");
    EXPECT_EQ(ZmodemSend(tx.link, {"/up/x"}, tx.memory), 0);
    uint8_t buf[256];
    std::string sent;
    int n;
    while ((n = pipe.ab_in.Pop(buf, sizeof buf, std::chrono::milliseconds(1))) > 0) sent.append(reinterpret_cast<char*>(buf), n);
    EXPECT_EQ(sent.rfind("rz\r", 0), 0u);
    EXPECT_EQ(sent.find("\x18\x18\x18\x18\x18"), std::string::npos);
  }
}

TEST(ZmodemEngine, VanishedFilesCancel) {
  Pipe pipe;
  Side rx(pipe.a), tx(pipe.b);
  Outcome o = RunPair(rx, tx, {"/up/gone1", "/up/gone2"});
  EXPECT_EQ(o.sent, 0);
  EXPECT_EQ(o.received, 0);
}

}  // namespace
