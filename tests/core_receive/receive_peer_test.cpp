// The receive thread against a real ZMODEM sender: lrzsz's sz announces
// itself with "rz" CR, which starts the automatic download.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "core/messages.h"
#include "core/port.h"
#include "core/receive_loop.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

namespace {

TEST(ReceivePeer, SzStartsTheAutomaticDownloadOnlyWhenAsked) {
  if (!testkit::HaveProgram("sz")) GTEST_SKIP() << "lrzsz not installed";
  for (uint8_t auto_zmodem : {1, 0}) {
    SCOPED_TRACE(auto_zmodem ? "auto_zmodem set" : "auto_zmodem clear");
    testkit::PtyPair pty;
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::WriteFile(dir.File("f.bin"), testkit::RandomBytes(2000, 5)));
    setup = SetupRecord{};
    SetFieldText(setup.device, pty.slave_path().substr(5));
    setup.baud = 38400;
    setup.parity = 'N';
    setup.data_bits = 8;
    setup.stop_bits = 1;
    setup.auto_zmodem = auto_zmodem;

    RecordingSink sink;
    std::mutex mutex;
    std::string shown;
    sink.on_post = [&](const RecordingSink::Message& m) {
      if (m.msg != WM_RX_DATA) return;
      std::lock_guard<std::mutex> lock(mutex);
      shown.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
      receive_gate().Post();
    };
    InstallMessageSink(&sink);
    ReaderPause pause;
    ReceiveOptions options;
    options.pause = &pause;
    receive_gate().Reset();
    ASSERT_TRUE(ReceiveThreadStart(options));
    receive_gate().Post();
    ASSERT_TRUE(testkit::WaitUntil([] { return receive_stats().port_ready.load(); }, 5s));

    // sz talks on the master side, as a host would on the far end of a line.
    testkit::PeerProcess sz;
    ASSERT_TRUE(sz.Start({"sz", dir.File("f.bin")}, pty.master(), dir.path(), false, false));
    if (auto_zmodem) {
      EXPECT_TRUE(sink.WaitFor(Target::MainWindow, WM_AUTO_ZMODEM, 1, 10s));
    } else {
      // The announcement and the first header reach the screen instead.
      EXPECT_TRUE(testkit::WaitUntil(
          [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return shown.find("rz\r**\x18" "B00") != std::string::npos;
          },
          10s));
      EXPECT_EQ(sink.Count(Target::MainWindow, WM_AUTO_ZMODEM), 0);
    }
    sz.Kill();
    sz.Wait(5s);
    ReceiveThreadStop();
    ProgramPort().Close();
    InstallMessageSink(nullptr);
  }
}

}  // namespace
