#include "ui/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScrollBar>
#include <QSessionManager>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/device_list.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/profile.h"
#include "core/receive_loop.h"
#include "core/session_options.h"
#include "core/session_outputs.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "dialing/dialer.h"
#include "dialing/vmodem/virtual_modem.h"
#include "terminal/emulation.h"
#include "terminal/grid.h"
#include "terminal/keys.h"
#include "core/reader_pause.h"
#include "transfer/cisb_session_start.h"
#include "transfer/engines.h"
#include "transfer/request.h"
#include "transfer/threads.h"
#include "ui/capture_log_dialog.h"
#include "ui/controllers/controllers.h"
#include "ui/main_window.h"
#include "ui/message_sink.h"
#include "ui/script_launch.h"
#include "script/script_state.h"
#include "ui/terminal_view.h"
#include "ui/transfer_ui.h"

namespace {

// The write end is written by the signal handler; the read end wakes the
// message loop.
int signal_pipe[2] = {-1, -1};
// The signal that ended the program (0: none), for its exit status.
volatile sig_atomic_t ending_signal = 0;

void OnTerminationSignal(int sig) {
  int saved = errno;
  if (ending_signal == 0) ending_signal = sig;
  char byte = 1;
  if (signal_pipe[1] >= 0) (void)!write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// What the receive thread tells the program.
class ProgramReceiveListener : public NoReceiveListener {
 public:
  void DiscardPartialSequence() override { ProgramEmulation().DiscardPartialSequence(); }
  int StartupDialQueue() override {
    QueueStartupEntries(phone_book(), dial_queue());
    return static_cast<int>(dial_queue().indices.size());
  }
  void CisbEnquiry() override { CisbAnswerEnquiry(ProgramPort()); }
  // The host's first B+ packet has begun: its text goes back onto the line
  // for the engine, which WM_AUTO_CISB starts.
  void CisbStart(const uint8_t* text, int length) override {
    CisbHandOver(receive_pause(), ProgramPort(), text, length);
  }
  void SetScriptName(const char* path) override { ::SetScriptName(path); }
};

ProgramReceiveListener& ReceiveListenerInstance() {
  static ProgramReceiveListener listener;
  return listener;
}

// Set once the orderly shutdown has hung up and closed the port.
std::atomic<bool> port_released{false};

// Last resort when the process exits without the orderly shutdown (the
// window system connection lost, a fatal error that calls exit): the modem
// must not be left off-hook.
void EmergencyHangup() {
  if (port_released.exchange(true)) return;
  if (ProgramPort().IsOpen()) ProgramPort().EndOfProgram();
}

// What the TTY writer and the emulations cause outside the grid: replies to
// the port, the bells, the capture file and continuous printing, the printer
// controller and its commands, the column mode and repaints of the view.
class ProgramTerminalHost : public TerminalHost {
 public:
  std::function<void()> columns_changed;
  std::function<void()> repaint_requested;
  void Reply(const uint8_t* bytes, size_t n) override { ProgramPort().Write(bytes, static_cast<int>(n)); }
  void Alarm() override { QApplication::beep(); }
  void Beep() override { QApplication::beep(); }
  void CaptureText(const uint8_t* bytes, size_t n) override {
    if (capturing) CaptureWrite(bytes, n);
  }
  void PrintText(const uint8_t* bytes, size_t n) override {
    if (continuous_print) ContinuousPrintWrite(bytes, n);
  }
  void Command(int command) override { Post(Target::MainWindow, WM_COMMAND, static_cast<uintptr_t>(command)); }
  bool OpenPrinter() override { return printer_.IsOpen() || printer_.Open(); }
  void PrinterWrite(const uint8_t* bytes, size_t n) override { printer_.Write(bytes, n); }
  void ClosePrinter() override { printer_.Close(); }
  void ColumnsChanged() override {
    if (columns_changed) columns_changed();
  }
  void RepaintRequested() override {
    if (repaint_requested) repaint_requested();
  }
  int DataBits() override { return current_line.data_bits; }

 private:
  PrinterStream printer_;
};

ProgramTerminalHost& TerminalHostInstance() {
  static ProgramTerminalHost host;
  return host;
}

}  // namespace

void ShowAbortMessage(QWidget* owner) {
  QApplication::beep();
  MessageBoxSpec message{"Not enough available resources to load program", "Talvex32 aborting", MbButtons::Ok,
                      MbIcon::Error, 0};
  RunMessageBox(message, owner);
}

Program::Program() = default;

Program::~Program() {
  Shutdown();
  for (int& fd : signal_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (fifo_fd_ >= 0) close(fifo_fd_);
  if (fifo_keep_open_fd_ >= 0) close(fifo_keep_open_fd_);
}

bool Program::Startup() {
  sink_ = std::make_unique<QtMessageSink>();
  InstallSignalHandlers();
  QApplication::setOverrideCursor(Qt::WaitCursor);

  // The line settings in use start as the setup says.
  current_line = LineSettings{setup.baud, setup.parity, setup.data_bits, setup.stop_bits};

  // The TTY writer and the emulations reach the world through the
  // program's host.
  ProgramEmulation().set_host(&TerminalHostInstance());
  // Transfers run over the program's port.
  RegisterProtocolEngines();
  transfer_environment().port = &ProgramPort();
  // The device name VMODEM is the virtual modem.
  RegisterProgramVirtualModem();

  // The main frame, placed as slot 2 says (or where the desktop puts it).
  main_window_ = new MainWindow(nullptr, AddFeatureControllers);
  if (!main_window_->PlaceFromSlot()) main_window_->resize(820, 560);
  QApplication::restoreOverrideCursor();
  connect(main_window_, &MainWindow::quitRequested, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  main_window_->show();

  // The terminal view; its creation posts the receive gate.
  TerminalViewHooks hooks;
  hooks.interpret = [](const uint8_t* bytes, size_t n) { ProgramEmulation().Feed(bytes, n); };
  hooks.key_modes = []() -> const VtKeyModes& { return ProgramEmulation().key_modes(); };
  hooks.reset_vt = [] { ProgramEmulation().vt().VtReset(); };
  hooks.rx_buffer = rx_buffer;
  hooks.receive_gate = &receive_gate();
  MainWindow* w = main_window_;
  hooks.menu_item_enabled = [w](int item) { return w->ItemEnabled(item); };
  hooks.enable_menu_item = [w](int item, bool enabled) { w->EnableItem(item, enabled); };
  hooks.command = [w](int command) { w->Command(command); };
  hooks.start_script_macro = [w](std::string_view text) { RunMacroScript(*w, text); };
  // System commands the view's keys forward act on the main frame, the
  // view's top-level window (TerminalView's default).
  view_ = new TerminalView(ProgramGrid(), setup, hooks);
  view_->viewport()->setObjectName(QStringLiteral("talvexclient"));
  main_window_->client()->SetView(view_);
  view_->setFocus();

  TerminalView* v = view_;
  main_window_->selection_exists = [v] { return v->selection_exists(); };
  main_window_->selection_rect = [v] { return v->SelectionRect(); };
  main_window_->copy_selection = [v] { v->Copy(); };
  main_window_->paste_clipboard = [v] { v->Paste(); };
  main_window_->view_recompute = [v] { v->ViewRecompute(); };
  main_window_->discard_partial_sequence = [] { ProgramEmulation().DiscardPartialSequence(); };
  main_window_->switch_terminal = [v](uint16_t type) {
    if (ProgramEmulation().SwitchTerminalType(type)) v->ViewRecompute();
  };
  TerminalHostInstance().columns_changed = [v] { v->ViewRecompute(); };
  TerminalHostInstance().repaint_requested = [v] { v->RequestRepaint(); };

  // The session log follows call_logging from the start.
  if (setup.call_logging) main_window_->Command(IDM_START_LOG);

  OpenCommandFifo();

  // Logging out of the desktop saves the window's placement (the session
  // end itself arrives as SIGTERM or SIGHUP).
  connect(qApp, &QGuiApplication::commitDataRequest, main_window_,
          [w](QSessionManager&) { SaveMainPosition(w->CurrentPlacement()); });
  ProgramPort();  // constructed before the exit handler is registered
  std::atexit(EmergencyHangup);

  ReceiveOptions receive;
  receive.listener = &ReceiveListenerInstance();
  if (ReconnectEnabled()) receive.reconnect = &ProgramPort();
  if (!ReceiveThreadStart(receive)) {
    ShowAbortMessage(main_window_);
    Post(Target::MainWindow, WM_QUIT);
  }
  return true;
}

int Program::Run() { return QApplication::exec(); }

void Program::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // A transfer still running is cancelled and waited for: its thread owns
  // the port and must not outlive the program.
  if (TransferRunning()) {
    transfer_cancel() = 1;
    JoinTransferThread(30000);
  }
  JoinTransferThread(0);
  // The receive thread first: nothing reads the port any more.
  ReceiveThreadStop();
  ProgramPort().WriteByte(' ');
  // The windows: capture, printer and log are closed on the way.
  if (main_window_) {
    main_window_->Destroy();
    if (view_) view_->WaitForPaste();
    delete main_window_;  // deletes the view with it
    main_window_ = nullptr;
    view_ = nullptr;
  }
  CloseSessionOutputs();
  // Hang up as the settings ask, then give the device back as it was.
  if (!port_released.exchange(true)) ProgramPort().EndOfProgram();
  sink_.reset();
}

void Program::InstallSignalHandlers() {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal_notifier_ = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
  connect(signal_notifier_.get(), &QSocketNotifier::activated, this, [this] {
    char buf[16];
    while (read(signal_pipe[0], buf, sizeof buf) > 0) {
    }
    // As WM_QUIT, without the exit questions (QApplication::quit would ask
    // the windows to close, which runs them). Every running loop ends, and
    // no exit question opens after this.
    if (main_window_) main_window_->set_terminating();
    QCoreApplication::exit(0);
  });
}

// A testing aid: when TALVEX_COMMAND_FIFO names a FIFO, every line written
// into it that holds a decimal number is posted to the main window as that
// WM_COMMAND, as a menu choice would be. Nothing else is read from it.
void Program::OpenCommandFifo() {
  const char* path = std::getenv("TALVEX_COMMAND_FIFO");
  if (!path || !*path) return;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  fifo_fd_ = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fifo_fd_ < 0) return;
  // Held open so a writer closing its end does not leave the FIFO at end of
  // file (which would wake the loop for ever).
  fifo_keep_open_fd_ = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  fifo_notifier_ = std::make_unique<QSocketNotifier>(fifo_fd_, QSocketNotifier::Read);
  connect(fifo_notifier_.get(), &QSocketNotifier::activated, this, &Program::ReadCommandFifo);
}

void Program::ReadCommandFifo() {
  char buf[256];
  ssize_t n;
  while ((n = read(fifo_fd_, buf, sizeof buf)) > 0) fifo_pending_.append(buf, static_cast<size_t>(n));
  size_t eol;
  while ((eol = fifo_pending_.find('\n')) != std::string::npos) {
    std::string line = fifo_pending_.substr(0, eol);
    fifo_pending_.erase(0, eol + 1);
    char* end = nullptr;
    long command = std::strtol(line.c_str(), &end, 10);
    if (end != line.c_str() && command > 0 && command <= 0xFFFF)
      Post(Target::MainWindow, WM_COMMAND, static_cast<uintptr_t>(command));
  }
  if (fifo_pending_.size() > 1024) fifo_pending_.clear();
}

int RunProgram(int argc, char** argv) {
  // The options first: --help and --version answer without a window.
  CommandOptions options = ParseCommandOptions(argc, argv);
  const char* program_name = argc > 0 && argv[0] ? argv[0] : "talvex32";
  if (!options.error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program_name, options.error.c_str(), program_name);
    return 2;
  }
  if (options.help) {
    std::fputs(CommandUsage(program_name).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("talvex32 %s\n", TVX_VERSION);
    return 0;
  }
  if (options.list_devices) {
    std::fputs(DeviceListText(ListDevices(ProgramDeviceRoots())).c_str(), stdout);
    return 0;
  }
  // The command line, the profile and the setup file come before any window;
  // the options then hold for this run.
  std::vector<const char*> names{program_name};
  for (const std::string& arg : options.rest) names.push_back(arg.c_str());
  IniProfile profile;
  ReadCommandLine(static_cast<int>(names.size()), names.data(), profile);
  LoadModemAttached(profile, setup_defaulted);
  LoadCaptureLogSettings(profile);
  LoadReconnect(profile);
  ApplyCommandOptions(options);
  // The line's character set: --charset for this run, else the profile's
  // choice, else what suits the emulation.
  std::optional<Charset> charset = options.charset;
  if (!charset) {
    if (std::optional<std::string> stored = profile.Query(kProfileApp, kCharsetProfileKey))
      charset = CharsetFromName(*stored);
  }
  SetProgramCharset(charset ? *charset : DefaultCharset(setup.terminal));
  // A script the run is for that cannot be read: said on standard error;
  // a run without a window (offscreen) or one asked to end with its script
  // ends here with the status rather than wait for nobody.
  const bool unattended = !command_line_script.empty() || ExitAfterScript();
  std::string missing_script;
  if (unattended) {
    std::string path = StartupScriptPath();
    struct stat st;
    const char* why = nullptr;
    if (!path.empty()) {
      if (stat(path.c_str(), &st) != 0) why = std::strerror(errno);
      else if (!S_ISREG(st.st_mode)) why = "not a regular file";
      else if (access(path.c_str(), R_OK) != 0) why = std::strerror(errno);
    }
    if (why) {
      std::fprintf(stderr, "%s: cannot open script %s: %s\n", program_name, path.c_str(), why);
      const char* platform = std::getenv("QT_QPA_PLATFORM");
      if (ExitAfterScript() || (platform && std::string_view(platform) == "offscreen")) return kScriptNotOpened;
      missing_script = "Cannot open script " + path + ": " + why;
      NoteScriptOutcome(kScriptNotOpened);
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("talvex32"));
  QApplication::setApplicationVersion(QStringLiteral(TVX_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/talvex32.png")));
  QGuiApplication::setDesktopFileName(QStringLiteral("talvex32"));
  Program program;
  if (!program.Startup()) return 0;
  if (!missing_script.empty())
    PostMessageBox({missing_script, "Talvex32 - Script", MbButtons::Ok, MbIcon::Error, 0});
  program.Run();
  program.Shutdown();
  // 128 + the signal after a signal, as a shell reports it; otherwise how
  // the run's script went.
  if (ending_signal != 0) return 128 + ending_signal;
  return unattended ? ScriptOutcomeStatus() : 0;
}
