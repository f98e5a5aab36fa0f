#include "ui/controllers/rexx_controller.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <future>

#include "core/commands.h"
#include "core/messages.h"
#include "script/rexx_host.h"
#include "script/rexx_requests.h"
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
      std::string text(static_cast<size_t>(count), '\0');
      text.resize(static_cast<size_t>(ProgramEmulation().grid().ReadCells(row, column, count, text.data())));
      return text;
    });
  }
  void CancelCapture() override { Post(Target::MainWindow, WM_COMMAND, IDM_CANCEL_CAPTURE); }
  void CaptureOpened() override { Post(Target::MainWindow, WM_SCRIPT_CAPTURE); }
  // Dial and ChangeOption keep the defaults (nothing done) until the dialer
  // and the option keywords are joined here.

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
}

RexxController::~RexxController() {
  Destroy();
  SetRexxHostServices(nullptr);
}

void RexxController::Destroy() {
  services_->Close();
  StopRexxScript();
  JoinRexxLaunchThread();
}
