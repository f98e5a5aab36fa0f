#include "ui/controllers/rexx_controller.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <future>

#include "core/commands.h"
#include "core/messages.h"
#include "core/reader_pause.h"
#include "core/setup_record.h"
#include "dialing/dial_hooks.h"
#include "script/apply_option.h"
#include "script/rexx_host.h"
#include "script/rexx_requests.h"
#include "script/script_hooks.h"
#include "script/script_state.h"
#include "terminal/emulation.h"
#include "transfer/threads.h"
#include "ui/main_window.h"
#include "ui/transfer_ui.h"

// Runs the program's side of REXX requests. Everything that touches the
// grid or a window runs on the user-interface thread; the request thread
// waits for it, unless the window is closing.
class ProgramRexxServices : public RexxHostServices {
 public:
  explicit ProgramRexxServices(MainWindow& window) : window_(window) {}

  void Close() { closing_ = true; }

  TransferResult RunTransfer(TransferDirection direction) override {
    bool ran = OnUiThread<bool>([this] {
      if (TransferRunning()) return false;
      window_.EnableItem(IDM_TRANSFER, false);
      transfer_dialogs().run_statistics(&window_, transfer_environment());
      return true;
    });
    if (!ran) return 0;
    JoinTransferThread();
    return LastTransferResult();
  }
  void CursorPosition(int& row, int& column) override {
    auto position = OnUiThread<std::pair<int, int>>([] {
      const CellGrid& grid = ProgramEmulation().grid();
      return std::make_pair(grid.cursor_row, grid.cursor_col);
    });
    row = position.first;
    column = position.second;
  }
  int LastColumn() override {
    return OnUiThread<int>([] { return ProgramEmulation().grid().last_col; });
  }
  std::string RowText(int row, int column, int count) override {
    return OnUiThread<std::string>([=] {
      return ProgramEmulation().grid().ReadText(row, column, count);
    });
  }
  void CancelCapture() override { Post(Target::MainWindow, WM_COMMAND, IDM_CANCEL_CAPTURE); }
  void CaptureOpened() override { Post(Target::MainWindow, WM_SCRIPT_CAPTURE); }
  // The dialer's hand-off, as a script's `dial`; a closing window ends the wait.
  bool Dial(const std::string& entry) override {
    return DialFromScript(entry, [this] { return closing_.load(); }) == DialWaitResult::kConnected;
  }
  // The option keywords every script changes settings with.
  bool ChangeOption(const std::string& option) override { return ApplyOption(option) == OptionResult::kApplied; }

 private:
  // Runs `f` on the user-interface thread and returns its value; a
  // default value when the window closes first.
  template <typename T, typename F>
  T OnUiThread(F f) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    QMetaObject::invokeMethod(
        &window_, [promise, f] { promise->set_value(f()); }, Qt::QueuedConnection);
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      if (closing_) return T{};
    return result.get();
  }

  MainWindow& window_;
  std::atomic<bool> closing_{false};
};

RexxController::RexxController(MainWindow& window) : services_(std::make_unique<ProgramRexxServices>(window)) {
  SetRexxHostServices(services_.get());
  // REXX scripts (names ending in "cmd" or "exe") from every launcher, and
  // an internal script's `shell`, which runs one to its end with the line
  // to itself.
  SetRexxLauncher([this](const std::string& path, RexxRun mode) {
    if (mode == RexxRun::kLaunch) return LaunchRexxScript(path);
    ReaderPause& pause = receive_pause();
    pause.Suspend();
    port_owner = kPortOwnerRexx;
    const RexxRunResult result = RunRexxScript(JoinScriptPath(FieldText(setup.script_directory), path), *services_);
    port_owner = kPortOwnerProgram;
    pause.Resume();
    return result == kRexxRan;
  });
  SetRexxSessionStopper([] { StopRexxScript(); });
  // A launched script counts as a running script (status line, menus) and
  // owns the port meanwhile.
  SetRexxRunHook([](bool running) {
    if (running) {
      ++script_depth;
      port_owner = kPortOwnerRexx;
    } else {
      --script_depth;
      port_owner = kPortOwnerProgram;
    }
  });
}

RexxController::~RexxController() {
  Destroy();
  SetRexxHostServices(nullptr);
  SetRexxLauncher(nullptr);
  SetRexxSessionStopper(nullptr);
  SetRexxRunHook(nullptr);
}

void RexxController::Destroy() {
  services_->Close();
  StopRexxScript();
  JoinRexxLaunchThread();
}
