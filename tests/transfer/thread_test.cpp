// The download and upload threads: receive pause, line mode, registered
// engines, the end message, the script result and the upload list.
#include <gtest/gtest.h>

#include <termios.h>

#include <cstring>

#include "core/tty_port.h"
#include "core/messages.h"
#include "core/reader_pause.h"
#include "tests/testkit/pty_pair.h"
#include "transfer/engines.h"
#include "transfer/line_mode.h"
#include "transfer/link.h"
#include "transfer/protocols.h"
#include "transfer/threads.h"
#include "transfer/xmodem.h"

using namespace std::chrono_literals;
using testkit::PtyPair;
using testkit::TempDir;

namespace {

// A port that only remembers its line settings.
class LinePort : public SerialPort {
 public:
  // Reads give nothing and writes claim every byte, so this port is for tests in which no data has
  // to cross the line.
  int Read(uint8_t*, int, int) override { return 0; }
  int Write(const uint8_t*, int n) override { return n; }
  void FlushInput() override {}
  void FlushOutput() override {}
  int RxCount() override { return 0; }
  bool Carrier() override { return true; }
  int TxCount() override { return 0; }
  void SetDtr(bool) override {}
  void Break(uint32_t ms, Clock& clock) override { clock.SleepMs(ms); }
  // GetLine returns what SetLine stored last, so a test can compare the settings before, during
  // and after a transfer.
  LineSettings GetLine() override { return line; }
  void SetLine(const LineSettings& l) override { line = l; }
  LineSettings line;
};

// A test fills request, points env.port at its own port and calls StartTransfer. env holds plain
// pointers to the fixture's stats, pause and settings, so the thread must be over before the
// fixture goes. The port is a local of the test body and goes even earlier, which is why the
// bodies join the thread themselves and do not leave it to TearDown.
class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProtocolEngines();
    InstallMessageSink(&sink);
    // The flag outlives a single test: the cancelled upload leaves it at 1, so every test starts
    // by clearing it.
    transfer_cancel() = 0;
    // The tests give downloads a bare name such as "got.bin" and then look for the file in this
    // directory.
    settings.download_directory = dir.path() + "/";
    env.stats = &stats;
    env.pause = &pause;
    env.settings = &settings;
  }
  void TearDown() override {
    JoinTransferThread(30000);
    // Every test here starts a thread; its last act is this post.
    sink.WaitFor(Target::MainWindow, WM_XFER_DONE, 1, std::chrono::seconds(5));
    // The sink is a member of the fixture, so it is taken out before it is destroyed, and only
    // after the thread's last post has had its chance to arrive.
    InstallMessageSink(nullptr);
  }
  TempDir dir;
  RecordingSink sink;
  TransferStats stats;
  ReaderPause pause;
  TransferSettings settings;
  TransferEnvironment env;
  TransferRequest request;
};

// The test plays the XMODEM sender by hand: it waits for the receiver's C, sends one block, waits
// for the ACK (0x06) and ends the file with EOT (0x04).
TEST_F(ThreadTest, DownloadSuspendsTheReaderAndResumesItWhenDone) {
  PtyPair pty;
  TtyPort port(pty.slave());
  env.port = &port;
  // -1 means that no end message has been seen yet. The value is atomic because the hook runs with
  // the post, outside the test's own flow.
  std::atomic<int> running_at_done{-1};
  // The state is sampled at the moment of the post. Asking after the join would not show whether a
  // listener could start the next transfer straight from the message.
  sink.on_post = [&](const RecordingSink::Message& m) {
    if (m.msg == WM_XFER_DONE) running_at_done = TransferRunning();
  };
  request.protocol = XmodemCrc;
  request.direction = Download;
  std::strcpy(request.file_name, "got.bin");
  ASSERT_TRUE(StartTransfer(request, env));
  // The thread has its own copy: what the caller does with its request
  // afterwards changes nothing.
  std::strcpy(request.file_name, "other.bin");
  EXPECT_FALSE(StartTransfer(request, env)) << "one transfer at a time";

  // C is the receiver's request for CRC blocks. Once it arrives the engine is running, so the
  // suspend depth can be checked without a race.
  ASSERT_NE(pty.ReadMasterUntil("C", 15s).find('C'), std::string::npos);
  EXPECT_EQ(pause.suspend_depth(), 1);
  uint8_t data[128] = {'h', 'i'};
  uint8_t frame[kMaxXmodemFrame];
  // A CRC frame has 5 bytes around its data: the start byte, the number, its complement and two
  // check bytes, so n is 128 + 5 = 133.
  int n = BuildXmodemFrame(data, frame, XmodemCheck::kCrc, 128, 1);
  pty.WriteMaster(std::string(reinterpret_cast<char*>(frame), n));
  ASSERT_NE(pty.ReadMasterUntil("\x06", 10s).find('\x06'), std::string::npos);
  pty.WriteMaster("\x04");

  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_XFER_DONE, 1, 15s));
  ASSERT_TRUE(JoinTransferThread(10000));
  EXPECT_EQ(LastTransferResult(), 1);
  ASSERT_TRUE(testkit::WaitUntil([&] { return running_at_done.load() != -1; }, 5s));
  EXPECT_EQ(running_at_done.load(), 0) << "a new transfer can start on WM_XFER_DONE";
  EXPECT_EQ(pause.suspend_depth(), 0);
  // XMODEM carries no file length, so the block's 126 zero bytes stay in the file and only the
  // first two bytes are compared.
  EXPECT_EQ(testkit::ReadFile(dir.File("got.bin")).substr(0, 2), "hi");
  EXPECT_FALSE(testkit::FileExists(dir.File("other.bin")));
  EXPECT_FALSE(TransferRunning());
}

TEST_F(ThreadTest, CancelledUploadReleasesTheReader) {
  PtyPair pty;
  TtyPort port(pty.slave());
  env.port = &port;
  testkit::WriteFile(dir.File("a.bin"), testkit::RandomBytes(50000, 1));
  request.protocol = YmodemBatch;
  request.direction = Upload;
  request.file_list = {dir.File("a.bin"), dir.File("a.bin")};
  request.file_count = 2;
  ASSERT_TRUE(StartTransfer(request, env));
  pty.WriteMaster("C");
  // The YMODEM header block carries the file name, so seeing it means the sender has sent the
  // header and still needs an answer.
  ASSERT_NE(pty.ReadMasterUntil("a.bin", 10s).find("a.bin"), std::string::npos);
  EXPECT_EQ(pause.suspend_depth(), 1);
  // The flag is set before the ACK goes out, so the sender finds it already set when the ACK frees
  // it from its wait. The other way round, data blocks could start first.
  transfer_cancel() = 1;
  pty.WriteMaster("\x06");  // the header's answer, so the sender moves on
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_XFER_DONE, 1, 30s));
  ASSERT_TRUE(JoinTransferThread(10000));
  EXPECT_EQ(LastTransferResult(), 0);
  EXPECT_EQ(pause.suspend_depth(), 0);
}

// An ASCII upload counts as a running transfer but does not suspend the reader, so TransferRunning
// is true while the depth stays 0.
TEST_F(ThreadTest, AsciiUploadLeavesTheReaderRunning) {
  PtyPair pty;
  TtyPort port(pty.slave());
  env.port = &port;
  // The delay between lines gives the checks below a moment when the first line is out and the
  // thread is still busy.
  settings.import_delay = 500;
  testkit::WriteFile(dir.File("t.txt"), "one\ntwo\n");
  request.protocol = Ascii;
  request.direction = Upload;
  std::strcpy(request.file_name, dir.File("t.txt").c_str());
  ASSERT_TRUE(StartTransfer(request, env));
  EXPECT_EQ(pty.ReadMaster(4, 10s), "one\n");
  // The thread now waits out the import delay before the second line.
  EXPECT_TRUE(TransferRunning());
  EXPECT_EQ(pause.suspend_depth(), 0);
  EXPECT_EQ(pty.ReadMaster(4, 10s), "two\n");
  ASSERT_TRUE(JoinTransferThread(10000));
  EXPECT_EQ(LastTransferResult(), 1);
  EXPECT_EQ(stats.Get(StatField::Protocol), "Ascii");
}

// The depth is read inside the engine, where it must be 1, and again after the join, where it must
// be back to 0.
TEST_F(ThreadTest, RegisteredEngineRunsSuspendedAndItsResultPassesThrough) {
  LinePort port;
  env.port = &port;
  std::atomic<int> depth{-1};
  RegisterTransferEngine(Zmodem, Download, [&](TransferLink& link, const TransferRequest& req) {
    depth = pause.suspend_depth();
    link.progress.Status("engine ran");
    // 7 is neither the 0 nor the 1 that the other tests expect, so finding it again shows that the
    // engine's own value came through.
    return static_cast<TransferResult>(7);
  });
  request.protocol = Zmodem;
  request.direction = Download;
  ASSERT_TRUE(StartTransfer(request, env));
  ASSERT_TRUE(JoinTransferThread(10000));
  EXPECT_EQ(LastTransferResult(), 7);
  EXPECT_EQ(depth.load(), 1);
  EXPECT_EQ(pause.suspend_depth(), 0);
  EXPECT_EQ(stats.Get(StatField::Status), "engine ran");
  EXPECT_TRUE(sink.WaitFor(Target::MainWindow, WM_XFER_DONE, 1, 5s));
  // The engine refers to locals of this test, so it must not stay registered after they are gone.
  RegisterTransferEngine(Zmodem, Download, nullptr);
}

// Even with nothing to run, the thread must post WM_XFER_DONE, since that message is how a
// listener learns of the end.
TEST_F(ThreadTest, UnknownProtocolReportsZeroAndStillEnds) {
  LinePort port;
  env.port = &port;
  RegisterTransferEngine(IndFile, Download, nullptr);
  request.protocol = IndFile;
  request.direction = Download;
  ASSERT_TRUE(StartTransfer(request, env));
  ASSERT_TRUE(JoinTransferThread(10000));
  EXPECT_EQ(LastTransferResult(), 0);
  EXPECT_TRUE(sink.WaitFor(Target::MainWindow, WM_XFER_DONE, 1, 5s));
}

// Rows without an engine (the rows below, their engines cleared first) run
// nothing, report 0 and leave the reader alone; an upload still shows the
// row's Protocol text first.
TEST_F(ThreadTest, RowsWithoutAnEngineRunNothing) {
  LinePort port;
  env.port = &port;
  RegisterTransferEngine(Zmodem, Upload, nullptr);
  for (TransferProtocol p : {CisB, CisBAuto, IndFile}) RegisterTransferEngine(p, Download, nullptr);
  RegisterTransferEngine(CisB, Upload, nullptr);
  RegisterTransferEngine(Kermit, Download, nullptr);
  RegisterTransferEngine(Kermit, Upload, nullptr);
  struct Case {
    TransferProtocol protocol;
    TransferDirection direction;
    const char* protocol_text;
  };
  // An empty text means that the field must stay as the loop cleared it. Of these rows only the
  // Zmodem upload sets one.
  const Case cases[] = {
      {Kermit, Download, ""}, {Kermit, Upload, ""},     {CisB, Download, ""},        {CisB, Upload, ""},
      {CisBAuto, Download, ""}, {IndFile, Download, ""}, {Zmodem, Upload, "Zmodem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FindProtocol(c.protocol)->name);
    // Cleared for each row, so a text left by an earlier row cannot satisfy the check.
    stats.Set(StatField::Protocol, "");
    request.protocol = c.protocol;
    request.direction = c.direction;
    request.file_list = {"a", "b"};
    request.file_count = 2;
    ASSERT_TRUE(StartTransfer(request, env));
    // Only one transfer runs at a time, so each row must be joined before the next StartTransfer
    // can succeed.
    ASSERT_TRUE(JoinTransferThread(10000));
    EXPECT_EQ(LastTransferResult(), 0);
    EXPECT_EQ(pause.suspend_depth(), 0);
    EXPECT_EQ(stats.Get(StatField::Protocol), c.protocol_text);
  }
}

// With XON/XOFF chosen for the terminal the tty driver would swallow data
// bytes 0x11 and 0x13: the transfer runs without it and gets it back after.
TEST_F(ThreadTest, XonXoffIsOffWhileABinaryDownloadRuns) {
  PtyPair pty;
  struct termios t;
  ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
  t.c_cc[VSTART] = 0x11;  // as on a real line (the pair starts with them 0)
  t.c_cc[VSTOP] = 0x13;
  ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &t), 0);
  TtyPort port(pty.slave());
  port.SetFlow({false, true});
  ASSERT_TRUE(port.GetFlow().xon_xoff);
  env.port = &port;
  settings.flow_control = 1;  // XON/XOFF only
  request.protocol = XmodemCrc;
  request.direction = Download;
  std::strcpy(request.file_name, "flow.bin");
  ASSERT_TRUE(StartTransfer(request, env));
  // The C shows that the engine has started, so the line mode is already in place when the flags
  // are read.
  ASSERT_NE(pty.ReadMasterUntil("C", 15s).find('C'), std::string::npos);
  ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
  EXPECT_NE(t.c_iflag & IGNBRK, 0u) << "breaks are ignored during the download";
  uint8_t data[128];
  // The block is nothing but XON and XOFF, 64 of each. If the driver still acted on them they
  // would vanish from the stream and the block would never be acknowledged.
  for (int i = 0; i < 128; ++i) data[i] = (i % 2) ? 0x13 : 0x11;
  uint8_t frame[kMaxXmodemFrame];
  int n = BuildXmodemFrame(data, frame, XmodemCheck::kCrc, 128, 1);
  pty.WriteMaster(std::string(reinterpret_cast<char*>(frame), n));
  ASSERT_NE(pty.ReadMasterUntil("\x06", 10s).find('\x06'), std::string::npos);
  pty.WriteMaster("\x04");
  ASSERT_TRUE(JoinTransferThread(15000));
  EXPECT_EQ(LastTransferResult(), 1);
  // The data fills the block exactly, so the whole file can be compared without allowing for
  // padding.
  EXPECT_EQ(testkit::ReadFile(dir.File("flow.bin")), std::string(reinterpret_cast<char*>(data), 128));
  EXPECT_TRUE(port.GetFlow().xon_xoff) << "the terminal's handshake comes back";
  ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
  EXPECT_EQ(t.c_iflag & IGNBRK, 0u);
}

// Bit 1 of the setting is XON/XOFF, which is dropped during a transfer; bit 2 turns on the first
// FlowControl member, which is kept. So 3 gives {true, false}. The port starts with {false, true},
// a state no case expects during the transfer, so leaving the port untouched would fail every
// case.
TEST(TransferLineMode, HandshakeFollowsTheFlowSetting) {
  struct Case { uint8_t flow_control; FlowControl during; } cases[] = {
      {0, {false, false}}, {1, {false, false}}, {2, {true, false}}, {3, {true, false}}};
  for (const auto& c : cases) {
    PtyPair pty;
    TtyPort port(pty.slave());
    port.SetFlow({false, true});
    {
      // The mode works by scope: the constructor changes the port and the destructor, at the
      // closing brace, puts the old state back.
      TransferLineMode mode(port, c.flow_control);
      EXPECT_EQ(port.GetFlow(), c.during) << int(c.flow_control);
    }
    EXPECT_EQ(port.GetFlow(), (FlowControl{false, true}));
  }
}

// The driver ignores break conditions during the transfer (its fast receive
// path) and the line's own input flags come back after.
TEST(TransferLineMode, BreaksAreIgnoredWhileItLivesThenTheKeptFlags) {
  // Both starting states are needed. If IGNBRK was set before, simply clearing it at the end would
  // be wrong.
  for (bool ignored_before : {false, true}) {
    PtyPair pty;
    struct termios t;
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    if (ignored_before) t.c_iflag |= IGNBRK;
    else t.c_iflag &= ~IGNBRK;
    t.c_iflag |= BRKINT;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &t), 0);
    // tcsetattr succeeds even if only some of the changes were made, so the flags are read back
    // and the comparison uses what the driver really holds.
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    const tcflag_t before = t.c_iflag;
    TtyPort port(pty.slave());
    {
      TransferLineMode mode(port, 2);
      ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
      EXPECT_NE(t.c_iflag & IGNBRK, 0u) << ignored_before;
    }
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(t.c_iflag, before) << ignored_before;
  }
}

TEST(TransferLineMode, EightNoneOneWhileItLivesThenTheKeptSettings) {
  LinePort port;
  // Parity, data bits and stop bits all differ from 8N1, so each must change and come back, while
  // the speed of 2400 must stay as it is.
  port.line = LineSettings{2400, 'E', 7, 2};
  {
    TransferLineMode mode(port);
    EXPECT_EQ(port.line, (LineSettings{2400, 'N', 8, 1}));
  }
  EXPECT_EQ(port.line, (LineSettings{2400, 'E', 7, 2}));
}

}  // namespace
