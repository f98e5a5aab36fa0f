// The automatic download: the host runs sz while our receive loop sits in
// terminal mode; "rz" CR starts the download by itself, the file arrives,
// and the terminal shows text again afterwards.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "core/messages.h"
#include "core/receive_loop.h"
#include "core/setup_record.h"
#include "tests/zmodem/peer_helpers.h"
#include "transfer/protocols.h"
#include "transfer/zmodem_auto.h"

using namespace std::chrono_literals;

namespace {

TEST(ZmodemAuto, HostStartsTheDownload) {
  if (!testkit::HaveProgram("sz")) GTEST_SKIP() << "lrzsz not installed";
  RegisterZmodemEngines();
  testkit::TempDir host, down;
  ASSERT_TRUE(testkit::WriteFile(host.File("auto.bin"), testkit::RandomBytes(300000, 37)));
  setup = SetupRecord{};
  setup.auto_zmodem = 1;

  testkit::PtyPair pty;
  TtyPort terminal_port(pty.slave());  // the receive loop's
  TtyPort transfer_port(pty.slave());  // the transfer thread's own
  ReaderPause pause;
  TransferSettings settings;
  settings.baud = 115200;
  settings.download_directory = down.path() + "/";
  settings.zmodem_crc32 = true;
  TransferEnvironment env;
  env.port = &transfer_port;
  env.pause = &pause;
  env.settings = &settings;

  RecordingSink sink;
  std::mutex mutex;
  std::string shown;
  bool started = false;
  sink.on_post = [&](const RecordingSink::Message& m) {
    if (m.msg == WM_RX_DATA) {
      std::lock_guard<std::mutex> lock(mutex);
      shown.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
      receive_gate().Post();
    } else if (m.target == Target::MainWindow && m.msg == WM_AUTO_ZMODEM) {
      // What the main window does on this message, without its dialog.
      started = StartTransfer(AutoDownloadRequest(Zmodem), env);
    }
  };
  InstallMessageSink(&sink);
  ReceiveOptions options;
  options.pause = &pause;
  options.port = &terminal_port;
  receive_gate().Reset();
  ASSERT_TRUE(ReceiveThreadStart(options));
  receive_gate().Post();

  ASSERT_TRUE(pty.WriteMaster("login: "));
  EXPECT_TRUE(testkit::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return shown.find("login: ") != std::string::npos;
      },
      5s));

  testkit::PeerProcess sz;
  ASSERT_TRUE(zmtest::StartPeer(sz, {"sz", "-q", "auto.bin"}, pty.master(), host.path()));
  EXPECT_TRUE(sink.WaitFor(Target::MainWindow, WM_AUTO_ZMODEM, 1, 10s));
  EXPECT_TRUE(sink.WaitFor(Target::MainWindow, WM_XFER_DONE, 1, 60s));
  ASSERT_TRUE(JoinTransferThread(10000));
  EXPECT_TRUE(started);
  EXPECT_EQ(LastTransferResult(), 1);
  EXPECT_EQ(testkit::FileHash(down.File("auto.bin")), testkit::FileHash(host.File("auto.bin")));
  sz.Wait(10s);

  // Back in terminal mode: the host's text reaches the screen again.
  ASSERT_TRUE(pty.WriteMaster("$ after the transfer\r\n"));
  EXPECT_TRUE(testkit::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return shown.find("$ after the transfer") != std::string::npos;
      },
      10s));
  ReceiveThreadStop();
  InstallMessageSink(nullptr);
}

}  // namespace
