#include "ui/controllers/rexx_controller.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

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
#include "ui/message_sink.h"
#include "ui/transfer_ui.h"

// Runs the program's side of REXX requests. Everything that touches the
// grid or a window runs on the user-interface thread; the request thread
// waits for it, unless the window is closing.
class ProgramRexxServices : public RexxHostServices {
 public:
  explicit ProgramRexxServices(MainWindow& window) : window_(window) {}

  void Close() { closing_ = true; }

  TransferResult RunTransfer(const TransferRequest& request) override {
    bool ran = OnUiThread<bool>([this, &request] {
      if (TransferRunning()) return false;
      window_.EnableItem(IDM_TRANSFER, false);
      transfer_dialogs().run_statistics(&window_, request, transfer_environment());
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
  // Both return once the window has acted, so the script's next request
  // finds the capture closed and the menus up to date.
  void CancelCapture() override { PostAndWait(Target::MainWindow, WM_COMMAND, IDM_CANCEL_CAPTURE, 0, Closing()); }
  void CaptureOpened() override { PostAndWait(Target::MainWindow, WM_SCRIPT_CAPTURE, 0, 0, Closing()); }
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
    return CallOnUiThread<T>(&window_, std::move(f), Closing());
  }
  std::function<bool()> Closing() {
    return [this] { return closing_.load(); };
  }

  MainWindow& window_;
  std::atomic<bool> closing_{false};
};

namespace {

// What REXX scripts write to their standard output and error (`say`,
// Regina's error messages): a window of its own that opens with the first
// text, so a desktop user sees it without a terminal. The text also goes to
// the program's standard error (the REXX host writes it there) for runs
// nobody watches.
class ScriptOutputWindow : public QDialog {
 public:
  explicit ScriptOutputWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("scriptOutput"));
    setWindowTitle(QStringLiteral("Talvex32 - Script Output"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("scriptOutputText"));
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setMaximumBlockCount(5000);
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);
    resize(560, 260);
  }
  void Append(const QString& text) {
    text_->moveCursor(QTextCursor::End);
    text_->insertPlainText(text);
    text_->moveCursor(QTextCursor::End);
    if (!isVisible()) show();
  }

 private:
  QPlainTextEdit* text_;
};

}  // namespace

RexxController::RexxController(MainWindow& window) : services_(std::make_unique<ProgramRexxServices>(window)) {
  SetRexxHostServices(services_.get());
  QPointer<MainWindow> owner(&window);
  SetRexxOutputHook([owner](const std::string& text) {
    QString piece = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    QMetaObject::invokeMethod(
        owner.data(),
        [owner, piece] {
          if (!owner) return;
          auto* window = owner->findChild<ScriptOutputWindow*>(QStringLiteral("scriptOutput"));
          if (!window) window = new ScriptOutputWindow(owner.data());
          window->Append(piece);
        },
        Qt::QueuedConnection);
  });
  // REXX scripts (names ending in "cmd" or "exe") from every launcher, and
  // an internal script's `shell`, which runs one to its end with the line
  // to itself.
  SetRexxLauncher([this](const std::string& path, RexxRun mode) {
    if (mode == RexxRun::kLaunch) return LaunchRexxScript(path);
    ReaderPause& pause = receive_pause();
    pause.Suspend();
    port_owner = kPortOwnerRexx;
    // `shell` runs the file through the REXX interpreter whatever its name.
    RexxRunOptions options;
    options.through_interpreter = true;
    const RexxRunResult result =
        RunRexxScript(JoinScriptPath(FieldText(setup.script_directory), path), *services_, options);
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
  SetRexxOutputHook(nullptr);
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
