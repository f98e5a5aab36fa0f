// Our engines against a scripted remote on the other end of a pty: the
// corner cases no real peer produces on demand.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "transfer/ascii.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

using namespace std::chrono_literals;
using testkit::PtyPair;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

// One-byte strings rather than chars, so they go straight to Send and join with +: kCan + kCan is
// the two-byte cancel.
const std::string kAck(1, '\x06'), kNak(1, '\x15'), kEot(1, '\x04'), kCan(1, '\x18');
// Three CANs, then three backspaces: what the receiver is expected to put on the wire when it
// gives up by itself.
const std::string kShortAbort = "\x18\x18\x18\x08\x08\x08";

// The remote side, on the pty master; our engine runs on the slave.
struct Remote {
  PtyPair pty;
  void Send(const std::string& s) { pty.WriteMaster(s); }
  // Reads until `c` arrives; false after the deadline.
  bool Await(char c, std::chrono::milliseconds t = 15s) {
    // Bytes read ahead of `c` are dropped without a check. Waiting for 'C' therefore also passes
    // over an ACK sent just before it.
    return pty.ReadMasterUntil(std::string(1, c), t).find(c) != std::string::npos;
  }
  bool AwaitText(const std::string& s, std::chrono::milliseconds t = 15s) {
    return pty.ReadMasterUntil(s, t).find(s) != std::string::npos;
  }
  // For the places where the exact bytes matter, since nothing is skipped here as it is in Await.
  std::string Read(size_t n, std::chrono::milliseconds t = 15s) { return pty.ReadMaster(n, t); }
};

// Builds a valid frame around `data`, zero-filled to the block size and cut if longer. `size` must
// not exceed the 1024-byte buffer. For example, 44 bytes in a 128-byte block are followed by 84
// zeros, which is why the received files below are compared with '\0' padding.
std::string Frame(int size, uint8_t number, const std::string& data, XmodemCheck mode = XmodemCheck::kCrc) {
  uint8_t block[1024] = {};
  std::memcpy(block, data.data(), std::min<size_t>(data.size(), static_cast<size_t>(size)));
  uint8_t frame[kMaxXmodemFrame];
  // The length depends on the check: a 128-byte block makes 133 bytes with a CRC and 132 with a
  // checksum.
  int n = BuildXmodemFrame(block, frame, mode, size, number);
  return std::string(reinterpret_cast<char*>(frame), static_cast<size_t>(n));
}

// A YMODEM block 0: name, NUL, decimal size, zeros to 128 bytes. With both arguments empty the
// block is all zeros, which ends the batch.
std::string Header(const std::string& name, const std::string& size) {
  std::string data = name + std::string(1, '\0') + size;
  return Frame(128, 0, data);
}

// ---------------------------------------------------------------------------
// YMODEM names chosen by the remote host.

TEST(YmodemNames, HostileNamesStayInTheDownloadDirectory) {
  TempDir dir;
  // The download directory lies three levels deep in the temporary one, so a name that climbed
  // with "../.." would still land where the search below finds it.
  const std::string dl = dir.File("a/b/dl");
  std::filesystem::create_directories(dl);
  Remote r;
  EngineRun run;
  run.settings.download_directory = dl + "/";
  run.Start(r.pty.slave(), [](TransferLink& l) { return YmodemReceive(l, YmodemMode::kBatch); });

  const std::vector<std::string> names = {"../../etc/x", "/abs", ".", "..", "ctl\x01\x1b[m",
                                          "C:\\win\\evil.exe"};
  // Each file is one lockstep round: C, header, ACK and C, one data block, ACK, EOT, ACK. Every
  // send waits for the engine's answer to the one before.
  for (size_t i = 0; i < names.size(); ++i) {
    std::string body = "file " + std::to_string(i);
    ASSERT_TRUE(r.Await('C')) << i;
    r.Send(Header(names[i], std::to_string(body.size())));
    ASSERT_TRUE(r.Await('\x06')) << i;
    ASSERT_TRUE(r.Await('C')) << i;
    // Six bytes of body in a 1024-byte block: only the size announced in the header tells the
    // receiver to drop the other 1018.
    r.Send(Frame(1024, 1, body));
    ASSERT_TRUE(r.Await('\x06')) << i;
    r.Send(kEot);
    ASSERT_TRUE(r.Await('\x06')) << i;
  }
  ASSERT_TRUE(r.Await('C'));
  r.Send(Header("", ""));
  ASSERT_TRUE(run.Wait(20s));
  // A batch returns the number of files received.
  EXPECT_EQ(run.result(), 6);

  std::vector<std::string> found;
  // Walks the whole temporary directory, not just the download one, so a file written a level too
  // high shows up as an extra path. The list is sorted because directory iteration has no fixed
  // order.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) found.push_back(e.path().lexically_relative(dir.path()).string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a/b/dl/abs", "a/b/dl/ctl__[m", "a/b/dl/evil.exe", "a/b/dl/unnamed",
                                             "a/b/dl/unnamed.1", "a/b/dl/x"}));
  // "." and ".." both became "unnamed": the later file went under a free
  // name, the earlier one stayed.
  EXPECT_EQ(testkit::ReadFile(dl + "/unnamed"), "file 2");
  EXPECT_EQ(testkit::ReadFile(dl + "/unnamed.1"), "file 3");
  EXPECT_EQ(testkit::ReadFile(dl + "/x"), "file 0");  // cut to the announced size
}

TEST(YmodemNames, HeaderWithoutSizeKeepsThePaddingAndShowsNoSize) {
  TempDir dir;
  Remote r;
  EngineRun run;
  run.settings.download_directory = dir.path() + "/";
  run.Start(r.pty.slave(), [](TransferLink& l) { return YmodemReceive(l, YmodemMode::kBatch); });
  ASSERT_TRUE(r.Await('C'));
  r.Send(Header("nosize.bin", ""));
  // The ACK for the header comes first and is passed over by this wait.
  ASSERT_TRUE(r.Await('C'));
  r.Send(Frame(128, 1, "abc"));
  ASSERT_TRUE(r.Await('\x06'));
  r.Send(kEot);
  ASSERT_TRUE(r.Await('\x06'));
  ASSERT_TRUE(r.Await('C'));
  r.Send(Header("", ""));
  ASSERT_TRUE(run.Wait(20s));
  EXPECT_EQ(run.result(), 1);
  // With no announced size there is nothing to cut to, so the 3 data bytes keep their 125 zeros.
  EXPECT_EQ(testkit::ReadFile(dir.File("nosize.bin")), xfertest::Padded("abc", 128, '\0'));
  EXPECT_EQ(run.stats.Get(StatField::FileSize), "");
}

// ---------------------------------------------------------------------------
// XMODEM receiver.

TEST(XmodemReceiver, OneKReceiverTakesBlockZeroRepeatsAnd128ByteBlocks) {
  TempDir dir;
  Remote r;
  EngineRun run;
  const std::string path = dir.File("got.bin");
  run.Start(r.pty.slave(), [&](TransferLink& l) { return XmodemReceive(l, path, 1024, XmodemCheck::kCrc); });
  // 300 bytes make two full 128-byte blocks and a third of 44 bytes.
  const std::string data = testkit::RandomBytes(300, 9);
  ASSERT_TRUE(r.Await('C'));
  r.Send(Header("name", "300"));  // a YMODEM sender's block 0
  ASSERT_TRUE(r.Await('\x06'));
  r.Send(Frame(128, 1, data.substr(0, 128)));
  ASSERT_TRUE(r.Await('\x06'));
  r.Send(Frame(128, 1, data.substr(0, 128)));  // our ACK was "lost": a repeat
  ASSERT_TRUE(r.Await('\x06'));
  r.Send(Frame(128, 2, data.substr(128, 128)));
  ASSERT_TRUE(r.Await('\x06'));
  r.Send(Frame(128, 3, data.substr(256)));
  ASSERT_TRUE(r.Await('\x06'));
  r.Send(kEot);
  ASSERT_TRUE(r.Await('\x06'));
  ASSERT_TRUE(run.Wait(10s));
  EXPECT_EQ(run.result(), 1);
  EXPECT_TRUE(run.Showed("Received Block 0"));
  EXPECT_EQ(testkit::ReadFile(path), xfertest::Padded(data, 128, '\0'));
  // Three blocks of 128. Neither block 0 nor the repeat of block 1 is counted, though both are
  // acknowledged.
  EXPECT_EQ(run.stats.Get(StatField::Bytes), "384");
}

TEST(XmodemReceiver, LoneCanIsAHeaderErrorAndBadCrcIsRefused) {
  TempDir dir;
  Remote r;
  EngineRun run;
  const std::string path = dir.File("got.bin");
  run.Start(r.pty.slave(), [&](TransferLink& l) { return XmodemReceive(l, path, 128, XmodemCheck::kCrc); });
  ASSERT_TRUE(r.Await('C'));
  // One CAN with something else behind it is noise, answered with a NAK. It takes two in a row to
  // cancel, as the SenderCancel case below shows.
  r.Send(kCan + "x");
  ASSERT_TRUE(r.Await('\x15'));
  std::string bad = Frame(128, 1, "data");
  // Byte 10 is past the three header bytes, in the padding after "data". The block number stays
  // valid and only the CRC can fail.
  bad[10] ^= 1;
  r.Send(bad);
  ASSERT_TRUE(r.Await('\x15'));
  // The same number again: the refused block did not advance the count.
  r.Send(Frame(128, 1, "data"));
  ASSERT_TRUE(r.Await('\x06'));
  r.Send(kEot);
  ASSERT_TRUE(run.Wait(10s));
  EXPECT_EQ(run.result(), 1);
  EXPECT_TRUE(run.Showed("Header Error"));
  EXPECT_TRUE(run.Showed("Crc Error"));
  EXPECT_EQ(testkit::ReadFile(path), xfertest::Padded("data", 128, '\0'));
}

// One way for a receive to fail, with the traces it must leave on the wire, in the status text and
// in the session log.
struct FailCase {
  // Also the suffix of the generated test's name, so letters, digits and underscores only, and no
  // two alike.
  const char* name;
  std::string after_start;  // what the remote sends after our C
  // Empty when the engine is not expected to answer; the check is then skipped.
  std::string expect_wire;  // what it then sees from us
  const char* status;
  const char* log;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class XmodemReceiverFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(XmodemReceiverFails, EndsWithResultZeroAndSaysSo) {
  const FailCase& c = GetParam();
  TempDir dir;
  Remote r;
  EngineRun run;
  MemoryFileStore store;
  // Only DiskFull gets as far as a write, where 128 bytes meet room for 100. The other two cases
  // end before a block is accepted, so the limit does not touch them.
  store.set_capacity(100);  // less than one block
  run.files = &store;
  run.Start(r.pty.slave(), [&](TransferLink& l) { return XmodemReceive(l, "got.bin", 128, XmodemCheck::kCrc); });
  ASSERT_TRUE(r.Await('C'));
  r.Send(c.after_start);
  if (!c.expect_wire.empty()) {
    EXPECT_TRUE(r.AwaitText(c.expect_wire, 10s));
  }
  ASSERT_TRUE(run.Wait(10s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_EQ(run.stats.Get(StatField::Status), c.status);
  EXPECT_TRUE(run.Logged(c.log)) << ::testing::PrintToString(run.log());
  // The dialog closes with command 2 after a failure.
  EXPECT_EQ(run.DialogCommand(), 2);
}

// Built at start-up from kCan, kShortAbort and Frame. Objects in one source file are initialised
// in order of definition, so the table must stay below those constants.
const FailCase kFailCases[] = {
    {"BlockNumberJump", Frame(128, 2, "x"), kShortAbort, "Block Number Error", "Transfer Aborted on "},
    {"SenderCancel", kCan + kCan, "", "Sender Canceled", "Sender Aborted on "},
    {"DiskFull", Frame(128, 1, "x"), kShortAbort, "Transfer Aborted", "Transfer Aborted on "},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmodemReceiverFails, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmodemReceiver, UncreatableFileSaysSoAndFails) {
  Remote r;
  EngineRun run;
  // The engine's pauses run on this clock, so the two seconds checked below cost no real time.
  ManualClock clock;
  run.clock = &clock;
  // The remote sends nothing at all: the engine has to end on the open error without waiting for a
  // sender.
  run.Start(r.pty.slave(), [&](TransferLink& l) { return XmodemReceive(l, "/nonexistent/dir/x", 128, XmodemCheck::kCrc); });
  ASSERT_TRUE(run.Wait(10s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_EQ(run.statuses(), (std::vector<std::string>{"File Open Error", "Chk Download Path"}));
  EXPECT_EQ(run.DialogCommand(), 2);
  EXPECT_EQ(clock.NowMs(), 2000u);
}

// ---------------------------------------------------------------------------
// XMODEM sender.

TEST(XmodemSender, NakAnswerSwitchesACrcRequestToChecksum) {
  TempDir dir;
  const std::string data = testkit::RandomBytes(300, 4);
  testkit::WriteFile(dir.File("src.bin"), data);
  Remote r;
  EngineRun run;
  run.Start(r.pty.slave(), [&](TransferLink& l) { return XmodemSend(l, dir.File("src.bin"), 128, XmodemCheck::kCrc); });
  // The engine was started for CRC. A NAK where a C could have come asks for checksums instead.
  r.Send(kNak);
  std::string got;
  for (uint8_t n = 1; n <= 3; ++n) {
    // 3 header bytes, 128 of data and 1 of checksum. A frame with a CRC would be 133 bytes and
    // fail the comparison.
    std::string frame = r.Read(132, 10s);
    // Block 3 starts at offset 256 and has 44 bytes left, so this also requires the sender to pad
    // with zeros. int(n) prints the number, not a character.
    ASSERT_EQ(frame, Frame(128, n, data.substr((n - 1) * 128u, 128), XmodemCheck::kChecksum)) << int(n);
    r.Send(kAck);
  }
  EXPECT_EQ(r.Read(1, 10s), kEot);
  r.Send(kAck);
  ASSERT_TRUE(run.Wait(10s));
  EXPECT_EQ(run.result(), 1);
  // The label follows the check actually used, not the one asked for.
  EXPECT_EQ(run.stats.Get(StatField::Protocol), "Xmodem Chk");
  EXPECT_EQ(run.stats.Get(StatField::FileSize), "300");
}

TEST(XmodemSender, EmptyFileSendsOnlyEot) {
  TempDir dir;
  testkit::WriteFile(dir.File("empty"), "");
  Remote r;
  EngineRun run;
  run.Start(r.pty.slave(), [&](TransferLink& l) { return XmodemSend(l, dir.File("empty"), 1024, XmodemCheck::kCrc); });
  r.Send("C");
  // No data block comes first, not even a padded one.
  EXPECT_EQ(r.Read(1, 10s), kEot);
  r.Send(kAck);
  ASSERT_TRUE(run.Wait(10s));
  EXPECT_EQ(run.result(), 1);
}

TEST(XmodemSender, RemoteCancelIsAnsweredWithTwoCans) {
  TempDir dir;
  testkit::WriteFile(dir.File("src.bin"), testkit::RandomBytes(5000, 4));
  Remote r;
  EngineRun run;
  run.Start(r.pty.slave(), [&](TransferLink& l) { return XmodemSend(l, dir.File("src.bin"), 128, XmodemCheck::kCrc); });
  r.Send("C");
  // Takes the whole first frame off the line, so the CAN arrives as the answer to a block. A
  // single one is enough to stop the sender, unlike the receiver.
  EXPECT_EQ(r.Read(133, 10s).size(), 133u);
  r.Send(kCan);
  EXPECT_TRUE(r.AwaitText(kCan + kCan, 10s));
  ASSERT_TRUE(run.Wait(10s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_TRUE(run.Showed("Remote Can"));
  EXPECT_EQ(run.stats.Get(StatField::Status), "Aborted");
  EXPECT_TRUE(run.Logged("Transfer Aborted at "));
}

// ---------------------------------------------------------------------------
// ASCII.

TEST(AsciiSend, SendsTheFileUnchangedWithTheDelayBetweenPieces) {
  TempDir dir;
  // 201 + 10 + 10 bytes: a line too long for one piece, a CR LF ending and a last line without
  // any, none of which may be altered.
  const std::string text = std::string(200, 'a') + "\n" + "line two\r\n" + "no newline";
  testkit::WriteFile(dir.File("t.txt"), text);
  Remote r;
  EngineRun run;
  ManualClock clock;
  run.clock = &clock;
  run.settings.import_delay = 100;
  run.Start(r.pty.slave(), [&](TransferLink& l) { return AsciiSend(l, dir.File("t.txt")); });
  EXPECT_EQ(r.Read(text.size(), 10s), text);
  ASSERT_TRUE(run.Wait(10s));
  EXPECT_EQ(run.result(), 1);
  // Pieces 79, 79, 43 ("...a\n"), 10 and 10 bytes: four pauses, none after the last.
  EXPECT_EQ(clock.NowMs(), 400u);
  EXPECT_EQ(run.stats.Get(StatField::Bytes), "0");
  EXPECT_EQ(run.stats.Get(StatField::FileSize), std::to_string(text.size()));
}

TEST(AsciiReceive, CapturesUntilCancelled) {
  TempDir dir;
  Remote r;
  EngineRun run;
  run.Start(r.pty.slave(), [&](TransferLink& l) { return AsciiReceive(l, dir.File("cap.txt")); });
  // The engine opens with a carriage return of its own, before any text comes in.
  EXPECT_EQ(r.Read(1, 10s), "\r");
  r.Send("hello, world\r\n");
  // Cancelling before all 14 bytes are counted could cut the capture short.
  ASSERT_TRUE(testkit::WaitUntil([&] { return run.stats.Get(StatField::Bytes) == "14"; }, 10s));
  // An ASCII capture has no end mark, so cancelling is its normal end and the result is still 1.
  run.cancel.store(1);
  ASSERT_TRUE(run.Wait(15s));
  EXPECT_EQ(run.result(), 1);
  EXPECT_EQ(testkit::ReadFile(dir.File("cap.txt")), "hello, world\r\n");
  EXPECT_EQ(run.stats.Get(StatField::Protocol), "Ascii");
}

}  // namespace
