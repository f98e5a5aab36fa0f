#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QThread>

#include <unistd.h>

#include <ctime>
#include <string>

#include "core/port.h"
#include "core/reader_pause.h"
#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "terminal/grid.h"
#include "terminal/viewport.h"
#include "terminal/keys.h"
#include "terminal/terminal_type.h"
#include "ui/device_open_dialog.h"
#include "ui/menu_table.h"
#include "ui/message_sink.h"
#include "ui/notices.h"
#include "ui/terminal_dialog.h"

namespace {

constexpr int kMinuteMs = 60000;

int64_t Now() { return static_cast<int64_t>(time(nullptr)); }

QString Field(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

// Commands whose feature is not part of the program yet: their items stay
// disabled. TODO: each owner removes its ids here when the feature lands
// (dialer, transfer dialogs, scripts and generator, settings dialogs,
// keyboard macros).
const int kUnbuiltCommands[] = {
    IDM_DIAL,          IDM_MODEM,         IDM_PROTOCOLS,
    IDM_PORT,          IDM_PATHS,         IDM_SCREEN,      IDM_CANCEL_SCRIPT,   IDM_START_SCRIPT,
    IDM_SCRIPT_DIALOG, IDM_MACROS_SETUP,  IDM_DIAL_SETUP,  IDM_START_GENERATOR, IDM_CANCEL_GENERATOR,
    IDM_STATUS_LINE,
};

// The Macros menu runs a macro as Alt with a digit does: the macro runner
// of the key translation, with the port as the place its text goes.
class MenuMacroHost : public KeyHost {
 public:
  explicit MenuMacroHost(MainWindow& window) : window_(window) {}
  void Write(const uint8_t* bytes, size_t n) override { PortWrite(bytes, static_cast<int>(n)); }
  void SendString(std::string_view text) override { PortSendString(text); }
  void Break() override { PortBreak(); }
  void Echo(const uint8_t*, size_t) override {}
  bool MenuItemEnabled(int item) override { return window_.ItemEnabled(item); }
  void Command(int command) override { window_.Command(command); }
  int HandToScrollBar(const KeyMessage&, bool) override { return 0; }
  void PostToMainFrame(uint16_t) override {}

 private:
  MainWindow& window_;
};

}  // namespace

QString MainTitle() { return QStringLiteral("Talvex32 Communications").left(20); }

// ---------------------------------------------------------------------------
// MainClient

MainClient::MainClient(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("talvexframe"));
  status_ = new StatusLine(this);
  status_->setVisible(setup.status_line != 0);
}

int MainClient::view_bottom() const { return setup.status_line ? status_->icon_cy() : 0; }

void MainClient::SetView(QWidget* view) {
  view_ = view;
  view->setParent(this);
  Relayout();
  view->show();
  update();
}

void MainClient::Relayout() {
  int bottom = view_bottom();
  status_->setVisible(setup.status_line != 0);
  status_->setGeometry(0, height() - status_->icon_cy(), width(), status_->icon_cy());
  if (view_) view_->setGeometry(0, 0, width(), height() - bottom);
}

void MainClient::resizeEvent(QResizeEvent*) {
  Relayout();
  status_->update();
}

void MainClient::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!view_) {
    QRect area(0, 0, width(), height() - view_bottom());
    p.drawText(area, Qt::AlignCenter, QStringLiteral("Setting up communication port.."));
  }
}

// ---------------------------------------------------------------------------
// MainWindow: creation and destruction

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainframe"));
  setWindowTitle(MainTitle());
  client_ = new MainClient(this);
  setCentralWidget(client_);

  for (int id : kUnbuiltCommands) unbuilt_.insert(id);
  BuildMainMenu(menuBar(), items_);
  for (auto& [id, action] : items_) {
    if (QMenu* m = action->menu()) menus_[id] = m;
    if (!action->menu())
      connect(action, &QAction::triggered, this, [this, id = id] { Command(id); });
    if (unbuilt_.count(id)) action->setEnabled(false);
  }
  for (int id : {IDM_EDIT, IDM_FILE}) {
    connect(menus_.at(id), &QMenu::aboutToShow, this, [this, id] { InitMenu(id); });
  }

  // Accelerators of the frame.
  auto* paste_key = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert), this);
  connect(paste_key, &QShortcut::activated, this, [this] {
    if (ItemEnabled(IDM_PASTE)) Command(IDM_PASTE);
  });
  auto* copy_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert), this);
  connect(copy_key, &QShortcut::activated, this, [this] {
    if (ItemEnabled(IDM_COPY)) Command(IDM_COPY);
  });

  status_line()->state = [this] { return CurrentStatus(); };
  connect(status_line(), &StatusLine::pressed, this, &MainWindow::StatusPressed);

  ask_capture_name = [this] {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Start Capture"),
                                        Field(FieldText(setup.capture_directory)), QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  };
  ask_import_name = [this] {
    return QFileDialog::getOpenFileName(this, QStringLiteral("File Import"),
                                        QString::fromStdString(working_dir));
  };

  run_device_open_dialog = [](QWidget* parent) { return RunDeviceOpenDialog(parent); };

  transfer_host_.owner = this;
  transfer_host_.transfer_item_enabled = [this] { return ItemEnabled(IDM_TRANSFER); };
  transfer_host_.enable_transfer_item = [this](bool on) { EnableItem(IDM_TRANSFER, on); };
  transfer_host_.hide_frame = [this](bool hide_it) { setVisible(!hide_it); };
  transfer_host_.repaint_view = [this] {
    if (client_->view()) client_->view()->update();
  };
  transfer_host_.alarm = [] { QApplication::beep(); };
  transfer_host_.post_upload = [] { Post(Target::MainWindow, WM_COMMAND, IDM_UPLOAD); };

  InitMenuStates();

  connect_start_ = connect_now_ = Now();
  minute_timer_.setObjectName(QStringLiteral("timer7FFB"));
  connect(&minute_timer_, &QTimer::timeout, this, &MainWindow::MinuteTick);
  minute_timer_.start(kMinuteMs);

  if (QtMessageSink* sink = ProgramSink()) {
    sink->Register(Target::MainWindow, this);
    sink->SetBoxOwner(this);
  }
}

void MainWindow::InitMenuStates() {
  EnableItem(IDM_START_SCRIPT, true);
  EnableItem(IDM_START_GENERATOR, true);
  EnableItem(IDM_START_CONTINUOUS, true);
  EnableItem(IDM_CANCEL_SCRIPT, false);
  EnableItem(IDM_CANCEL_GENERATOR, false);
  EnableItem(IDM_SCRIPT_DIALOG, false);
  EnableItem(IDM_CANCEL_CONTINUOUS, false);
  // There is no help library; the Help menu shows the About box, and it is
  // off in VT100 and VT220 mode as the function keys belong to the host.
  if (IsVtTerminal(setup.terminal)) EnableItem(IDM_HELP, false);
  // The session log starts closed unless call logging asks for it (the
  // start-up code sends Start Logging then).
  EnableItem(IDM_START_LOG, true);
  EnableItem(IDM_CANCEL_LOG, false);
  CheckItem(IDM_CHAT, setup.chat != 0);
}

MainWindow::~MainWindow() {
  Destroy();
  if (QtMessageSink* sink = ProgramSink()) sink->Unregister(Target::MainWindow, this);
}

void MainWindow::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // TODO: stop a REXX session and release the CompuServe B+ buffers once
  // those exist.
  if (capturing) CaptureClose();
  if (continuous_print) ContinuousPrintClose();
  if (setup_fresh) SavePosition(kSlotMain, CurrentPlacement());
  LogClose();
  // TODO: finish the script generator's recording once it exists.
  minute_timer_.stop();
  PrintJobJoin();
  import_thread_.Stop();
  import_thread_.Join();
}

// ---------------------------------------------------------------------------
// Menu helpers

QAction* MainWindow::Item(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

bool MainWindow::ItemEnabled(int id) const {
  QAction* a = Item(id);
  return a && a->isEnabled();
}

void MainWindow::EnableItem(int id, bool enabled) {
  if (QAction* a = Item(id)) a->setEnabled(enabled && !unbuilt_.count(id));
}

void MainWindow::SetCommandDialog(int id, std::function<int(QWidget*)> run) {
  dialogs_[id] = std::move(run);
  unbuilt_.erase(id);
  EnableItem(id, true);
}

void MainWindow::CheckItem(int id, bool checked) {
  if (QAction* a = Item(id)) a->setChecked(checked);
}

void MainWindow::InitMenu(int menu_id) {
  bool selection = selection_exists && selection_exists();
  if (menu_id == IDM_EDIT) {
    EnableItem(IDM_COPY, selection);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    EnableItem(IDM_PASTE, mime && mime->hasText() && !mime->text().isEmpty());
  } else if (menu_id == IDM_FILE) {
    EnableItem(IDM_PRINT_SELECTED, selection);
  }
}

// ---------------------------------------------------------------------------
// Status line

StatusState MainWindow::CurrentStatus() const {
  StatusState s;
  s.line_state = line_state_;
  s.capture = capturing;
  s.log = log_open;
  s.printing = continuous_print || print_busy;
  s.generator = false;  // TODO: the script generator's recording flag
  s.script = false;     // TODO: script_depth != 0 once scripts exist
  s.show_connect_time = show_connect_time_;
  s.connect_start = connect_start_;
  s.connect_now = connect_now_;
  s.first_warning = setup.first_warning;
  s.second_warning = setup.second_warning;
  s.device = Field(FieldText(setup.device));
  s.line = current_line;
  return s;
}

void MainWindow::InvalidateField(int field) {
  if (setup.status_line) status_line()->InvalidateField(field);
}

void MainWindow::set_line_state(int state) {
  line_state_ = state;
  InvalidateField(0);
}

void MainWindow::MinuteTick() {
  if (connect_timer_running_) connect_now_ = Now();
  if (setup.status_line) status_line()->InvalidateTime();
}

void MainWindow::StatusPressed(int x, int y) {
  int slot = status_line()->slot_width();
  if (x >= 0 && x <= slot) {
    if (!setup.monitor_dcd || !PortCarrier()) {
      // TODO: rebuild the dial queue from the marked phone entries and
      // send 985 when it is not empty, once the dialing directory exists.
      if (ItemEnabled(IDM_DIAL)) Command(IDM_DIAL);
      return;
    }
    if (ItemEnabled(IDM_HANGUP)) {
      Command(IDM_HANGUP);
      return;
    }
  }
  struct FieldCommands {
    int first;
    int second;
  };
  const FieldCommands kFields[6] = {{0, 0},
                                    {IDM_START_CAPTURE, IDM_CANCEL_CAPTURE},
                                    {IDM_START_LOG, IDM_CANCEL_LOG},
                                    {IDM_START_CONTINUOUS, IDM_CANCEL_CONTINUOUS},
                                    {IDM_START_GENERATOR, IDM_CANCEL_GENERATOR},
                                    {IDM_START_SCRIPT, IDM_CANCEL_SCRIPT}};
  for (int k = 1; k < 6; ++k) {
    if (x < k * slot || x > (k + 1) * slot) continue;
    if (k == 3 && selection_exists && selection_exists() && ItemEnabled(IDM_PRINT_SELECTED)) {
      Command(IDM_PRINT_SELECTED);
      return;
    }
    if (ItemEnabled(kFields[k].first)) {
      Command(kFields[k].first);
      return;
    }
    if (ItemEnabled(kFields[k].second)) {
      Command(kFields[k].second);
      return;
    }
  }
  QRect t = status_line()->time_rect();
  if (x >= 6 * slot && x >= t.left() && x <= t.right()) {
    if (y >= t.top() && y <= t.bottom()) {
      if (setup.monitor_dcd) {
        show_connect_time_ = !show_connect_time_;
        status_line()->InvalidateTime();
      }
    } else if (ItemEnabled(IDM_PORT)) {
      Command(IDM_PORT);
    }
  }
}

// ---------------------------------------------------------------------------
// Placement and the exit procedure

bool MainWindow::PlaceFromSlot() {
  Swp swp;
  if (!LoadPosition(kSlotMain, swp)) return false;
  move(swp.x, swp.y);
  resize(swp.cx, swp.cy);
  if (swp.fl & SWP_MINIMIZE)
    setWindowState(Qt::WindowMinimized);
  else if (swp.fl & SWP_MAXIMIZE)
    setWindowState(Qt::WindowMaximized);
  return true;
}

Swp MainWindow::CurrentPlacement() {
  Swp swp;
  // Position of the frame, size of the window: what move() and resize()
  // take back, so a stored placement comes back unchanged.
  swp.x = pos().x();
  swp.y = pos().y();
  swp.cx = width();
  swp.cy = height();
  Qt::WindowStates st = windowState();
  swp.fl = (st & Qt::WindowMinimized) ? SWP_MINIMIZE : (st & Qt::WindowMaximized) ? SWP_MAXIMIZE : SWP_RESTORE;
  return swp;
}

ExitAnswer MainWindow::Ask(const ExitQuestion& question) {
  if (terminating_) return ExitAnswer::Cancel;
  MessageBoxSpec message;
  message.text = question.text;
  message.title = question.title;
  message.buttons = question.buttons == ExitButtons::YesNoCancel ? MbButtons::YesNoCancel : MbButtons::OkCancel;
  message.icon = MbIcon::Question;
  switch (RunMessageBox(message, this)) {
    case QMessageBox::Yes: return ExitAnswer::Yes;
    case QMessageBox::No: return ExitAnswer::No;
    case QMessageBox::Ok: return ExitAnswer::Ok;
    default: return ExitAnswer::Cancel;
  }
}

void MainWindow::WarningAlarm() { QApplication::beep(); }
bool MainWindow::CarrierPresent() { return PortCarrier(); }

void MainWindow::BusyPointer(bool busy) {
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void MainWindow::PostQuit() { QMetaObject::invokeMethod(this, &MainWindow::quitRequested, Qt::QueuedConnection); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window stays until the program ends; the exit procedure decides.
  event->ignore();
  ConfirmExit(*this);
}

// ---------------------------------------------------------------------------
// User messages

void MainWindow::userMessage(quint32 msg, quintptr mp1, quintptr mp2) {
  switch (msg) {
    case WM_COMMAND: Command(static_cast<int>(mp1 & 0xFFFF)); break;
    case WM_QUIT: emit quitRequested(); break;
    // The transfer commands ignore these while a transfer runs (Transfer
    // disabled), hide the frame if asked and run the statistics dialog.
    case WM_AUTO_ZMODEM: RunAutoTransfer(transfer_host_, Zmodem); break;
    case WM_AUTO_CISB: RunAutoTransfer(transfer_host_, CisBAuto); break;
    case WM_PORT_OPEN_FAILED: PortOpenFailed(); break;
    case WM_SCRIPT_ENDED:
      EnableItem(IDM_CANCEL_SCRIPT, false);
      EnableItem(IDM_SCRIPT_DIALOG, false);
      EnableItem(IDM_CANCEL_GENERATOR, false);
      EnableItem(IDM_START_SCRIPT, true);
      EnableItem(IDM_START_GENERATOR, true);
      InvalidateField(5);
      break;
    case WM_PRINT_DONE:
      for (int id : {IDM_PRINT_SCREEN, IDM_PRINT_BUFFER, IDM_PRINT_SELECTED, IDM_START_CONTINUOUS})
        EnableItem(id, true);
      InvalidateField(3);
      break;
    case WM_IMPORT_DONE: EnableItem(IDM_FILE_IMPORT, true); break;
    case WM_PASTE_DONE:
      EnableItem(IDM_COPY, true);
      EnableItem(IDM_PASTE, true);
      break;
    case WM_XFER_DONE:
      if (discard_partial_sequence) discard_partial_sequence();
      EnableItem(IDM_TRANSFER, true);
      // TODO: while a script runs, suspend the receive thread again (the
      // REXX session owns the port), once scripts exist.
      if (view_recompute) view_recompute();
      break;
    case WM_CARRIER_UP: CarrierUp(); break;
    case WM_CARRIER_DOWN: CarrierDown(mp2); break;
    case WM_RUN_STARTUP_SCRIPT:
      // TODO: launch the start-up script named by script_name once the
      // script interpreter exists.
      break;
    case WM_DIAL_STARTUP_QUEUE:
      // TODO: DialStartupQueue once the dialer exists.
      break;
    case WM_SCRIPT_CAPTURE:
      EnableItem(IDM_CANCEL_CAPTURE, true);
      EnableItem(IDM_START_CAPTURE, false);
      InvalidateField(1);
      break;
    case WM_SCRIPT_STARTED:
      if (setup.status_line) status_line()->update();
      break;
    case WM_SCREEN_CHANGED:
      if (view_recompute) view_recompute();
      break;
    case WM_TERMINAL_CHANGED:
      if (switch_terminal) switch_terminal(static_cast<uint16_t>(mp1));
      EnableItem(IDM_HELP, !IsVtTerminal(setup.terminal));
      break;
    default: break;
  }
}

void MainWindow::PortOpenFailed() {
  hide();
  int result = run_device_open_dialog ? run_device_open_dialog(this) : 2;
  show();
  if (result == 2) PostQuit();
  // The opener waits on the event either way; it finds the port open or
  // not and goes on or gives up.
  port_retry_event().Post();
}

void MainWindow::CarrierUp() {
  EnableItem(IDM_HANGUP, true);
  EnableItem(IDM_TRANSFER, true);
  if (setup.status_line) {
    connect_start_ = connect_now_ = Now();
    show_connect_time_ = true;
    connect_timer_running_ = true;
    minute_timer_.start(kMinuteMs);
  }
  line_state_ = 2;
  if (setup.status_line) {
    InvalidateField(0);
    status_line()->InvalidateTime();
  }
}

void MainWindow::CarrierDown(quintptr) {
  show_connect_time_ = false;
  connect_timer_running_ = false;
  line_state_ = 1;
  setWindowTitle(QStringLiteral("Talvex32 - Offline"));
  EnableItem(IDM_TRANSFER, false);
  EnableItem(IDM_HANGUP, false);
  // The priority of the low bit rates: regular class, delta 25.
  PortSetPriority(2400);
  LogDisconnected();
  if (capturing) Command(IDM_CANCEL_CAPTURE);
  current_line = LineSettings{setup.baud, setup.parity, setup.data_bits, setup.stop_bits};
  InvalidateField(0);
  InvalidateField(6);
  // TODO: with exit_on_hangup, end the program when the call was dialed
  // from the directory (connected_entry != 0), once the dialer exists.
}

// ---------------------------------------------------------------------------
// Menu commands

void MainWindow::Command(int id) {
  if (unbuilt_.count(id)) return;  // TODO: see kUnbuiltCommands
  switch (id) {
    case IDM_SAVE_SETUP:
      BusyPointer(true);
      SaveSetup();
      SaveMainPosition(CurrentPlacement());
      BusyPointer(false);
      break;
    case IDM_EXIT: ConfirmExit(*this); break;
    case IDM_ABOUT:
    case IDM_HELP_FOR_HELP:
    case IDM_HELP_EXTENDED:
    case IDM_HELP_KEYS:
    case IDM_HELP_INDEX: About(); break;
    case IDM_START_CAPTURE: StartCapture(); break;
    case IDM_CANCEL_CAPTURE: CancelCapture(); break;
    case IDM_START_LOG: StartLogging(); break;
    case IDM_CANCEL_LOG: CancelLogging(); break;
    case IDM_PRINT_SCREEN:
    case IDM_PRINT_BUFFER:
    case IDM_PRINT_SELECTED: PrintJob(id); break;
    case IDM_START_CONTINUOUS: StartContinuousPrinting(); break;
    case IDM_CANCEL_CONTINUOUS: CancelContinuousPrinting(); break;
    case IDM_COPY:
      if (copy_selection) copy_selection();
      break;
    case IDM_PASTE:
      if (paste_clipboard) paste_clipboard();
      break;
    case IDM_CLEAR_SCREEN: ProgramGrid().ClearGrid(); break;
    case IDM_DOWNLOAD: StartDownload(transfer_host_); break;
    case IDM_UPLOAD: StartUpload(transfer_host_); break;
    case IDM_HANGUP: Hangup(); break;
    case IDM_SEND_BREAK:
      BusyPointer(true);
      PortBreak();
      BusyPointer(false);
      break;
    case IDM_INIT_MODEM: InitializeModem(); break;
    case IDM_FILE_IMPORT: FileImport(); break;
    case IDM_CHAT:
      setup.chat = setup.chat ? 0 : 1;
      CheckItem(IDM_CHAT, setup.chat != 0);
      setup_changed = true;
      break;
    case IDM_TERMINAL:
      if (dialogs_.count(id)) {
        dialogs_[id](this);
      } else {
        TerminalDialog dialog(this);
        dialog.exec();
      }
      break;
    case IDM_PORT: PortSetup(); break;
    case 927: case 928: case 929: case 930: case 931:
    case 932: case 933: case 934: case 935: case 936: {
      MenuMacroHost host(*this);
      RunKeyMacro(host, setup, id - IDM_MACRO_FIRST);
      break;
    }
    case IDM_STATUS_LINE: StatusLineSetup(); break;
    default:
      if (dialogs_.count(id)) dialogs_[id](this);
      break;  // unknown numbers are ignored
  }
}

void MainWindow::About() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("About Talvex32"),
                  QStringLiteral("Talvex32\nA serial communications terminal."), QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("id2"));
  QPushButton* ok = box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
  ok->setObjectName(QStringLiteral("id1"));
  box.exec();
}

void MainWindow::StartCapture() {
  QString name = ask_capture_name ? ask_capture_name() : QString();
  if (name.isEmpty()) return;
  std::string path = name.toStdString();
  if (path[0] != '/') path = std::string(FieldText(setup.capture_directory)) + path;
  bool append = false;
  if (access(path.c_str(), F_OK) == 0) {
    MessageBoxSpec message{"Overwrite current file?", "Warning file exists!", MbButtons::YesNoCancel,
                        MbIcon::Question, 387};
    switch (RunMessageBox(message, this)) {
      case QMessageBox::Yes: append = false; break;
      case QMessageBox::No: append = true; break;
      default: return;
    }
  }
  if (!CaptureOpen(path, append)) {
    MessageBoxSpec message{"Unable to open file!", "File Open Error!", MbButtons::Ok, MbIcon::Error, 387};
    RunMessageBox(message, this);
    return;
  }
  EnableItem(IDM_CANCEL_CAPTURE, true);
  EnableItem(IDM_START_CAPTURE, false);
  InvalidateField(1);
}

void MainWindow::CancelCapture() {
  if (CaptureClose()) {
    EnableItem(IDM_START_CAPTURE, true);
    EnableItem(IDM_CANCEL_CAPTURE, false);
    InvalidateField(1);
  }
}

void MainWindow::StartLogging() {
  EnableItem(IDM_START_LOG, false);
  EnableItem(IDM_CANCEL_LOG, true);
  if (!LogOpen()) {
    EnableItem(IDM_START_LOG, true);
    EnableItem(IDM_CANCEL_LOG, false);
    return;
  }
  InvalidateField(2);
}

void MainWindow::CancelLogging() {
  LogClose();
  EnableItem(IDM_START_LOG, true);
  EnableItem(IDM_CANCEL_LOG, false);
  InvalidateField(2);
}

void MainWindow::PrintJob(int id) {
  if (print_busy) return;
  CellGrid& grid = ProgramGrid();
  std::string rows;
  int line_length = grid.last_col + 1;
  auto add_row = [&](int row, int col, int count) {
    std::string text(static_cast<size_t>(count), ' ');
    int got = grid.ReadCells(row, col, count, text.data());
    text.resize(static_cast<size_t>(got < 0 ? 0 : got));
    text.resize(static_cast<size_t>(count), ' ');
    rows += text;
  };
  if (id == IDM_PRINT_SCREEN) {
    const GridViewport* view = grid.viewport();
    const int first = view ? view->origin_row : 0;
    const int rows = view ? view->visible_rows : kDefaultVisibleRows;
    for (int r = 0; r < rows && first + r < kGridRows; ++r) add_row(first + r, 0, line_length);
  } else if (id == IDM_PRINT_BUFFER) {
    for (int r = 0; r < kGridRows; ++r) add_row(r, 0, line_length);
  } else {
    if (!selection_rect) return;
    BusyPointer(true);
    CellRect sel = selection_rect();
    if (sel.empty()) {
      BusyPointer(false);
      return;
    }
    line_length = sel.right - sel.left + 1;
    for (int r = sel.top; r <= sel.bottom; ++r) add_row(r, sel.left, line_length);
    EnableItem(IDM_START_CONTINUOUS, false);
    BusyPointer(false);
  }
  if (!PrintJobStart(std::move(rows), static_cast<uint16_t>(line_length))) return;
  for (int item : {IDM_PRINT_SCREEN, IDM_PRINT_BUFFER, IDM_PRINT_SELECTED}) EnableItem(item, false);
  InvalidateField(3);
}

void MainWindow::StartContinuousPrinting() {
  if (!ContinuousPrintOpen()) {
    EnableItem(IDM_START_CONTINUOUS, true);
    EnableItem(IDM_CANCEL_CONTINUOUS, false);
    return;
  }
  for (int item : {IDM_PRINT_SCREEN, IDM_PRINT_BUFFER, IDM_PRINT_SELECTED, IDM_START_CONTINUOUS})
    EnableItem(item, false);
  EnableItem(IDM_CANCEL_CONTINUOUS, true);
  InvalidateField(3);
}

void MainWindow::CancelContinuousPrinting() {
  ContinuousPrintClose();
  for (int item : {IDM_START_CONTINUOUS, IDM_PRINT_SCREEN, IDM_PRINT_BUFFER, IDM_PRINT_SELECTED})
    EnableItem(item, true);
  EnableItem(IDM_CANCEL_CONTINUOUS, false);
  InvalidateField(3);
}

void MainWindow::Hangup() {
  if (WarningQuestion(this, QStringLiteral("Select OK to hangup phone.")) != QMessageBox::Ok) return;
  BusyPointer(true);
  PortDtrOff();
  QThread::msleep(1000);
  PortDtrOn();
  if (!FieldText(setup.hangup_string).empty()) PortSendString(FieldText(setup.hangup_string));
  BusyPointer(false);
}

void MainWindow::InitializeModem() {
  std::string_view init = FieldText(setup.init_string);
  if (init.empty()) return;
  PortWrite(init.data(), static_cast<int>(init.size()));
  PortWrite("\r", 1);
}

void MainWindow::FileImport() {
  QString name = ask_import_name ? ask_import_name() : QString();
  if (name.isEmpty()) return;
  EnableItem(IDM_FILE_IMPORT, false);
  import_thread_.Start(
      name.toStdString(), [](const uint8_t* bytes, int n) { return PortWrite(bytes, n); }, setup.import_delay);
}

void MainWindow::PortSetup() {
  auto run = dialogs_.find(IDM_PORT);
  if (run == dialogs_.end()) return;
  // The receive thread reads the handle that is closed and opened anew.
  receive_pause().Suspend();
  PortPutChar(' ');
  if (run->second(this) == 1) {
    BusyPointer(true);
    if (!setup.monitor_dcd) {
      show_connect_time_ = false;
      connect_timer_running_ = false;
    }
    // The device switch, with the Device Open Error dialog run here since
    // this is the user-interface thread.
    PortSwitchDevice([this] {
      hide();
      int result = run_device_open_dialog ? run_device_open_dialog(this) : 2;
      show();
      if (result == 2) {
        PostQuit();
        return false;
      }
      return true;
    });
    BusyPointer(false);
  }
  receive_pause().Resume();
}

void MainWindow::StatusLineSetup() {
  auto run = dialogs_.find(IDM_STATUS_LINE);
  if (run == dialogs_.end()) return;
  uint16_t before = setup.status_line;
  run->second(this);
  if (setup.status_line != before) client_->Relayout();
}
