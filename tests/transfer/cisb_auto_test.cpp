// The automatic B+ start through the real receive loop: the host begins
// with ENQ or with its first packet (DLE 'B', also with the DLE alone in a
// read); the loop answers or hands the packet's text over, the CisBAuto
// engine reads that text first, the file arrives, and afterwards the
// terminal shows the host's text again.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/messages.h"
#include "core/push_back_port.h"
#include "core/reader_pause.h"
#include "core/receive_listener.h"
#include "core/receive_loop.h"
#include "core/setup_record.h"
#include "core/tty_port.h"
#include "tests/testkit/pty_pair.h"
#include "tools/bplus_host.h"
#include "transfer/cisb_session_start.h"
#include "transfer/link.h"
#include "transfer/protocols.h"
#include "transfer/threads.h"

using namespace std::chrono_literals;

namespace {

// The program's listener, over the test's line and pause.
class Listener : public NoReceiveListener {
 public:
  Listener(ReaderPause& pause, SerialPort& line) : pause_(pause), line_(line) {}
  void CisbEnquiry() override { CisbAnswerEnquiry(line_); }
  void CisbStart(const uint8_t* text, int length) override { CisbHandOver(pause_, line_, text, length); }

 private:
  ReaderPause& pause_;
  SerialPort& line_;
};

struct AutoCase {
  const char* name;
  bool enq;
  int split_ms;
};
void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class CisbAuto : public ::testing::TestWithParam<AutoCase> {};

TEST_P(CisbAuto, HostStartsTheDownload) {
  const AutoCase& c = GetParam();
  RegisterCisbEngines();
  testkit::TempDir dir;
  std::filesystem::create_directory(dir.File("dl"));
  const std::string data = testkit::RandomBytes(40000, 21);
  ASSERT_TRUE(testkit::WriteFile(dir.File("host.bin"), data));
  setup = SetupRecord{};
  setup.auto_cisb = 1;

  testkit::PtyPair pty;
  TtyPort tty(pty.slave());
  PushBackPort line(tty);
  ReaderPause pause;
  Listener listener(pause, line);
  TransferSettings settings;
  settings.baud = 115200;
  settings.download_directory = dir.File("dl") + "/";
  TransferEnvironment env;
  env.port = &line;
  env.pause = &pause;
  env.settings = &settings;

  RecordingSink sink;
  std::mutex mutex;
  std::string shown;
  sink.on_post = [&](const RecordingSink::Message& m) {
    if (m.msg == WM_RX_DATA) {
      std::lock_guard<std::mutex> lock(mutex);
      shown.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
      receive_gate().Post();
    } else if (m.target == Target::MainWindow && m.msg == WM_AUTO_CISB) {
      // What the main window does on this message, without its dialog.
      StartTransfer(AutoDownloadRequest(CisBAuto), env);
    }
  };
  InstallMessageSink(&sink);
  ReceiveOptions options;
  options.pause = &pause;
  options.port = &line;
  options.listener = &listener;
  receive_gate().Reset();
  ASSERT_TRUE(ReceiveThreadStart(options));
  receive_gate().Post();
  auto showed = [&](const std::string& text) {
    return testkit::WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return shown.find(text) != std::string::npos;
        },
        10s);
  };
  ASSERT_TRUE(pty.WriteMaster("Host ready\r\n"));
  ASSERT_TRUE(showed("Host ready"));

  BplusHostOptions host;
  host.direction = 'D';
  host.file = dir.File("host.bin");
  host.remote_name = "AUTO.BIN";
  host.start_with_enq = c.enq;
  host.split_first_packet_ms = c.split_ms;
  host.timeout_ms = 2000;
  BplusHostResult r;
  std::thread host_thread([&] { r = RunBplusHost(pty.master(), host); });
  EXPECT_TRUE(sink.WaitFor(Target::MainWindow, WM_AUTO_CISB, 1, 20s));
  EXPECT_TRUE(sink.WaitFor(Target::MainWindow, WM_XFER_DONE, 1, 60s));
  ASSERT_TRUE(JoinTransferThread(10000));
  host_thread.join();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.resends, 0) << "the first packet was read from the handed-over text";
  EXPECT_EQ(LastTransferResult(), 1);
  EXPECT_EQ(testkit::ReadFile(dir.File("dl/AUTO.BIN")), data);
  EXPECT_FALSE(CisbHandOverPending());
  EXPECT_EQ(pause.suspend_depth(), 0);

  // Back in terminal mode: the host's text reaches the screen again.
  ASSERT_TRUE(pty.WriteMaster("$ after the transfer\r\n"));
  EXPECT_TRUE(showed("$ after the transfer"));
  ReceiveThreadStop();
  InstallMessageSink(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Starts, CisbAuto,
                         ::testing::Values(AutoCase{"ByEnq", true, 0}, AutoCase{"ByFirstPacket", false, 0},
                                           AutoCase{"ByFirstPacketSplitAfterDle", false, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
