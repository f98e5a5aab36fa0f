// A REXX session for tests: the real Regina and libRxTvx32.so run a
// script through the script host on a pty whose master end is the remote
// host the test plays. Text the script writes for the terminal goes through
// the feed protocol into an ANSI emulation, which the screen requests read.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

#include "core/messages.h"
#include "core/receive_loop.h"
#include "core/session_outputs.h"
#include "core/tty_port.h"
#include "script/rexx_host.h"
#include "script/rexx_requests.h"
#include "terminal/ansi.h"
#include "terminal/emulation.h"
#include "tests/terminal_grid/screen_harness.h"
#include "tests/testkit/pty_pair.h"
#include "transfer/link.h"
#include "transfer/threads.h"

namespace rexxtest {

inline std::string BinaryDir() {
  const char* bin = std::getenv("TVX_BINARY_DIR");
  return bin ? bin : ".";
}

// The program's side: the terminal and the transfers over the same line.
class SessionServices : public RexxHostServices {
 public:
  explicit SessionServices(int port_fd) : port_(port_fd), screen_(174), ansi_(screen_.grid()) {
    emulation_ = std::make_unique<TerminalEmulation>(screen_.grid(), ansi_, &screen_.host);
    sink_.on_post = [this](const RecordingSink::Message& m) {
      if (m.target == Target::TerminalView && m.msg == WM_RX_DATA) {
        {
          std::lock_guard lock(mutex_);
          emulation_->Feed(rx_buffer, m.mp1);
          shown_.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
        }
        receive_gate().Post();
      }
    };
    InstallMessageSink(&sink_);
    settings_.download_directory = download_dir_.path() + "/";
  }
  ~SessionServices() override { InstallMessageSink(nullptr); }

  TransferResult RunTransfer(const TransferRequest& request) override {
    TransferEnvironment env;
    env.port = &port_;
    env.settings = &settings_;
    bool started = StartTransfer(request, env);
    if (!started) return 0;
    JoinTransferThread();
    return LastTransferResult();
  }
  void CursorPosition(int& row, int& column) override {
    std::lock_guard lock(mutex_);
    row = screen_.grid().cursor_row;
    column = screen_.grid().cursor_col;
  }
  int LastColumn() override {
    std::lock_guard lock(mutex_);
    return screen_.grid().last_col;
  }
  std::string RowText(int row, int column, int count) override {
    std::lock_guard lock(mutex_);
    return screen_.Cells(row, column, count);
  }
  void CancelCapture() override { CaptureClose(); }
  void CaptureOpened() override { ++captures_opened; }

  std::string Shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  const std::string& download_dir() const { return download_dir_.path(); }
  RecordingSink& sink() { return sink_; }
  int captures_opened = 0;

 private:
  TtyPort port_;
  std::mutex mutex_;
  ScreenHarness screen_;
  AnsiEmulation ansi_;
  std::unique_ptr<TerminalEmulation> emulation_;
  std::string shown_;
  RecordingSink sink_;
  TransferSettings settings_;
  testkit::TempDir download_dir_;
};

// The line and the script run.
class Session {
 public:
  Session() {
    port_fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    services = std::make_unique<SessionServices>(port_fd);
  }
  ~Session() {
    StopRexxScript();
    if (run.valid()) run.wait();
    services.reset();
    if (port_fd >= 0) close(port_fd);
  }
  // Writes the script (the usual opening lines first) and starts it.
  void Start(const std::string& body, const std::string& name = "t.cmd") {
    std::string text =
        "/* test */\n"
        "parse arg port portname screen_handle dde_output dde_input semaphore\n"
        "if RxFuncAdd('init_32dll','RxTvx32','init_32dll') <> 0 then exit 3\n"
        "if init_32dll() <> 1 then exit 4\n" +
        body + "\nexit 0\n";
    path = dir.File(name);
    testkit::WriteFile(path, text);
    RexxRunOptions options;
    options.library_dir = BinaryDir() + "/rexxlib";
    options.port_fd = port_fd;
    options.device = "pts";
    options.read_timeout_ms = 10000;
    options.pause = &pause;
    run = std::async(std::launch::async, [this, options] { return RunRexxScript(path, *services, options); });
  }
  // Reads the line until `text` came (the script's reports).
  bool Expect(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (seen.find(text) == std::string::npos) seen += pty.ReadMasterUntil(text, timeout);
    size_t at = seen.find(text);
    if (at == std::string::npos) return false;
    seen.erase(0, at + text.size());
    return true;
  }
  bool Finished(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return run.wait_for(timeout) == std::future_status::ready;
  }

  testkit::PtyPair pty;
  testkit::TempDir dir;
  ReaderPause pause;
  int port_fd = -1;
  std::unique_ptr<SessionServices> services;
  std::string path;
  std::future<RexxRunResult> run;
  std::string seen;
};

}  // namespace rexxtest
