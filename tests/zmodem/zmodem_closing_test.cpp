// The host's text after a ZMODEM session reaches the terminal whole: the
// transfers run as in the program, on a push-back port that the receive
// loop reads between them, against lrzsz started by a host shell that
// writes its own text as soon as the transfer program ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <mutex>
#include <string>

#include "core/messages.h"
#include "core/push_back_port.h"
#include "core/receive_loop.h"
#include "core/setup_record.h"
#include "tests/zmodem/peer_helpers.h"
#include "transfer/protocols.h"
#include "transfer/threads.h"
#include "transfer/zmodem_auto.h"

using namespace std::chrono_literals;

namespace {

// The program's end of a pty: one push-back port for the receive loop and
// the transfer thread, what the loop hands to the screen collected.
class Terminal {
 public:
  explicit Terminal(const std::string& download_dir) : tty_(pty.slave()), port(tty_) {
    RegisterZmodemEngines();
    setup = SetupRecord{};
    setup.auto_zmodem = 1;
    settings.baud = 115200;
    settings.download_directory = download_dir + "/";
    settings.zmodem_crc32 = true;
    env.port = &port;
    env.pause = &pause_;
    env.settings = &settings;
    sink_.on_post = [this](const RecordingSink::Message& m) {
      if (m.msg == WM_RX_DATA) {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
        receive_gate().Post();
      } else if (m.target == Target::MainWindow && m.msg == WM_AUTO_ZMODEM) {
        StartTransfer(AutoDownloadRequest(Zmodem), env);  // what the main window does, without its dialog
      }
    };
    InstallMessageSink(&sink_);
    ReceiveOptions options;
    options.pause = &pause_;
    options.port = &port;
    receive_gate().Reset();
    started_ = ReceiveThreadStart(options);
    receive_gate().Post();
  }
  ~Terminal() {
    JoinTransferThread(20000);
    if (started_) ReceiveThreadStop();
    InstallMessageSink(nullptr);
  }
  bool started() const { return started_; }

  std::string shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  bool Shows(const std::string& text, std::chrono::milliseconds timeout) {
    return testkit::WaitUntil([&] { return shown().find(text) != std::string::npos; }, timeout);
  }
  bool TransferDone(int count, std::chrono::milliseconds timeout) {
    return sink_.WaitFor(Target::MainWindow, WM_XFER_DONE, count, timeout);
  }

  testkit::PtyPair pty;

 private:
  TtyPort tty_;

 public:
  PushBackPort port;
  TransferSettings settings;
  TransferEnvironment env;

 private:
  ReaderPause pause_;
  RecordingSink sink_;
  std::mutex mutex_;
  std::string shown_;
  bool started_ = false;
};

bool HaveLrzsz() { return testkit::HaveProgram("sz") && testkit::HaveProgram("rz"); }

// The user's upload to a host that runs rz and then prints its own text:
// the text shows on the screen after the transfer.
TEST(ZmodemClosing, HostTextAfterAnUploadIsShown) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz not installed";
  testkit::TempDir src, host;
  ASSERT_TRUE(testkit::WriteFile(src.File("up.bin"), testkit::RandomBytes(40000, 5)));
  Terminal terminal("");
  ASSERT_TRUE(terminal.started());

  // rz runs on a socket relayed to the line (on a tty it flushes as it
  // leaves, which drops what it wrote last).
  testkit::PeerOnSocket shell(terminal.pty.master());
  ASSERT_TRUE(shell.Start({"sh", "-c", "rz -q; printf 'Done.\\r\\n$ '"}, host.path()));
  TransferRequest request;
  request.protocol = Zmodem;
  request.direction = Upload;
  request.file_list = {src.File("up.bin")};
  request.file_count = 1;
  ASSERT_TRUE(StartTransfer(request, terminal.env));
  ASSERT_TRUE(terminal.TransferDone(1, 60s));
  ASSERT_TRUE(JoinTransferThread(10000));
  EXPECT_EQ(LastTransferResult(), 1);
  EXPECT_NE(shell.Wait(20s), -1) << "the host shell did not end";
  EXPECT_EQ(testkit::FileHash(host.File("up.bin")), testkit::FileHash(src.File("up.bin")));
  EXPECT_TRUE(terminal.Shows("Done.\r\n$ ", 10s)) << testing::PrintToString(terminal.shown());
}

// Downloads started by the host's sz, whose shell then writes a text that
// begins with "O" (sz on the tty itself, whose flush on leaving may drop
// its closing "OO"): every text shows whole, none loses its "O".
TEST(ZmodemClosing, HostTextBeginningWithOAfterADownloadIsShownWhole) {
  if (!HaveLrzsz() || !testkit::HaveProgram("setsid")) GTEST_SKIP() << "lrzsz or setsid not installed";
  testkit::TempDir host, down;
  ASSERT_TRUE(testkit::WriteFile(host.File("down.bin"), testkit::RandomBytes(20000, 9)));
  Terminal terminal(down.path());
  ASSERT_TRUE(terminal.started());
  constexpr int kRounds = 4;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string text = "OK-DL-DONE-" + std::to_string(round);
    testkit::PeerProcess shell;
    ASSERT_TRUE(shell.Start({"setsid", "sh", "-c", "sz -q down.bin; printf '" + text + "\\r\\n'"},
                            terminal.pty.master(), host.path(), /*keep_stderr=*/true, /*setsid_ctty=*/false));
    ASSERT_TRUE(terminal.TransferDone(round, 60s));
    int status = shell.Wait(30s);
    if (status == -1) kill(-shell.pid(), SIGKILL);
    EXPECT_NE(status, -1) << "the host shell did not end";
    EXPECT_TRUE(terminal.Shows(text + "\r\n", 10s)) << testing::PrintToString(terminal.shown());
    EXPECT_EQ(testkit::FileHash(down.File("down.bin")), testkit::FileHash(host.File("down.bin")));
    ASSERT_TRUE(JoinTransferThread(10000));
    std::remove(down.File("down.bin").c_str());
  }
}

}  // namespace
