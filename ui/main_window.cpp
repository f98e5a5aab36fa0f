/*
 * Lays out the main window, a view above a status line, and passes menu picks, messages, file
 * drops and clicks to handlers that the features register. The constructor builds the menu, lets
 * the features register, greys the items nobody handles and then has the controllers set their
 * start states; the order matters, because EnableItem asks Live whether an item has a handler.
 * Menu picks and WM_COMMAND messages meet in Command. The status line fetches its contents through
 * CurrentStatus, so the setters store a value and mark the field for redrawing. Destroy ends the
 * controllers and runs its steps once.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QResizeEvent>

#include <ctime>
#include <string>

#include "core/port.h"
#include "core/session_options.h"
#include "core/setup_record.h"
#include "ui/device_open_dialog.h"
#include "ui/dialog_kit.h"
#include "ui/message_sink.h"
#include "ui/status_drop.h"

namespace {

constexpr int kMinuteMs = 60000;

}  // namespace

QString MainTitle() { return QStringLiteral("Talvex32 Communications"); }

// ---------------------------------------------------------------------------
// MainClient

MainClient::MainClient(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("talvexframe"));
  status_ = new StatusLine(this);
  status_->setVisible(setup.status_line != 0);
}

// The height the view has to leave free at the bottom: 0 while the status line is switched off.
int MainClient::view_bottom() const { return setup.status_line ? status_->icon_cy() : 0; }

// setParent hides a widget, so show() has to come after it; laying out in between lets the view
// appear at its final size.
void MainClient::SetView(QWidget* view) {
  view_ = view;
  view->setParent(this);
  Relayout();
  view->show();
  update();
}

// Reads setup.status_line afresh, so calling this after the setting changes shows or hides the
// line and gives the view the space that is left.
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
  // Until SetView is called, a notice fills the place of the view.
  if (!view_) {
    QRect area(0, 0, width(), height() - view_bottom());
    p.drawText(area, Qt::AlignCenter, QStringLiteral("Setting up communication port.."));
  }
}

// ---------------------------------------------------------------------------
// MainWindow: creation and destruction

MainWindow::MainWindow(QWidget* parent, const Features& features) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainframe"));
  setWindowTitle(MainTitle());
  // Every dialog and message box of the program shows its whole title.
  KeepTitlesWhole();
  client_ = new MainClient(this);
  setCentralWidget(client_);

  BuildMainMenu(menuBar(), items_);
  int count = 0;
  const MenuEntry* entries = MainMenuItems(&count);
  // Keeps pointers into the entry table, which therefore has to outlive the window.
  for (int i = 0; i < count; ++i) menu_entries_[entries[i].id] = &entries[i];
  for (auto& [id, action] : items_) {
    if (QMenu* m = action->menu()) {
      menus_[id] = m;
      // The list is looked up when the menu opens, so initialisers registered later through
      // OnMenuOpen run too.
      connect(m, &QMenu::aboutToShow, this, [this, id = id] {
        for (auto& init : menu_opens_[id]) init();
      });
    } else {
      connect(action, &QAction::triggered, this, [this, id = id] { Command(id); });
    }
  }

  // The status line asks for its state through this call.
  status_line()->state = [this] { return CurrentStatus(); };
  connect(status_line(), &StatusLine::pressed, this, &MainWindow::StatusPressed);
  new StatusDropFilter(
      status_line(), [this](int x) { return DropFieldAt(x) >= 0; },
      [this](int x, const QString& path) {
        // Looked up again at the drop, because the position may differ from the one that was
        // tested, and the handler is called without a further check.
        int k = DropFieldAt(x);
        if (k < 0) return;
        BusyPointer(true);
        drop_handlers_[k](path);
        BusyPointer(false);
      });
  clock_now = [] { return static_cast<int64_t>(time(nullptr)); };
  warning_sound = [] { QApplication::beep(); };

  ask_import_name = [this] {
    return AskOpenFileName(this, QStringLiteral("File Import"), QString::fromStdString(working_dir));
  };
  run_device_open_dialog = [](QWidget* parent) { return RunDeviceOpenDialog(parent); };

  // The features register their commands, messages and fields; what nobody
  // handles stays disabled; then each sets its start states.
  if (features) features(*this);
  // Has to follow the registration above, since Live judges by what has been registered.
  for (auto& [id, action] : items_)
    if (!Live(id)) action->setEnabled(false);
  // From here on AddController starts a new controller itself and OnCommand enables a late
  // command's item; up to here the constructor does both for all of them together.
  controllers_ready_ = true;
  for (auto& controller : controllers_) controller->InitMenuStates();

  connect_start_ = connect_now_ = Now();
  minute_timer_.setObjectName(QStringLiteral("timer7FFB"));
  connect(&minute_timer_, &QTimer::timeout, this, &MainWindow::MinuteTick);
  // Runs without a connection as well, because MinuteTick also redraws the time text.
  minute_timer_.start(kMinuteMs);

  if (QtMessageSink* sink = ProgramSink()) {
    sink->Register(Target::MainWindow, this);
    sink->SetBoxOwner(this);
  }
}

// Destroy comes first, so the window is still registered with the sink while the controllers shut
// down.
MainWindow::~MainWindow() {
  Destroy();
  if (QtMessageSink* sink = ProgramSink()) sink->Unregister(Target::MainWindow, this);
}

void MainWindow::Destroy() {
  // The destructor calls this too, so an earlier call must not make the controllers end twice.
  if (destroyed_) return;
  destroyed_ = true;
  // Each controller ends what it owns (a REXX session, the recording, the
  // session's files).
  for (auto& controller : controllers_) controller->Destroy();
  if (setup_fresh) SavePosition(kSlotMain, CurrentPlacement());
  minute_timer_.stop();
}

// ---------------------------------------------------------------------------
// Registration

FeatureController& MainWindow::AddController(std::unique_ptr<FeatureController> controller) {
  // The controller is held by pointer, so the returned reference stays good when the list grows.
  controllers_.push_back(std::move(controller));
  FeatureController& added = *controllers_.back();
  if (controllers_ready_) added.InitMenuStates();
  return added;
}

// A second handler for the same number replaces the first, whereas OnMessage and OnMenuOpen
// collect theirs.
void MainWindow::OnCommand(int id, CommandHandler run) {
  bool was_live = Live(id);
  commands_[id] = std::move(run);
  // A command that arrives after the start gets its item as the menu
  // resource has it.
  if (controllers_ready_ && !was_live && Live(id)) {
    auto entry = menu_entries_.find(id);
    if (QAction* a = Item(id)) a->setEnabled(entry == menu_entries_.end() || !entry->second->disabled);
  }
}

void MainWindow::OnDialogCommand(int id, CommandHandler run) {
  // Marked first, so that Live does not take the handler alone as enough and OnCommand leaves the
  // item grey. SetCommandDialog brings it to life.
  dialog_commands_.insert(id);
  OnCommand(id, std::move(run));
}

void MainWindow::OnMessage(uint32_t msg, MessageHandler handle) { messages_[msg].push_back(std::move(handle)); }

void MainWindow::OnMenuOpen(int menu_id, std::function<void()> init) {
  menu_opens_[menu_id].push_back(std::move(init));
}

void MainWindow::SetStatusField(StatusField field, StatusFieldSource source) {
  fields_[FieldIndex(field)] = std::move(source);
}

void MainWindow::SetStatusDropHandler(StatusField field, DropHandler take) {
  // Only picture fields take drops; a handler for a field beyond them is ignored.
  if (FieldIndex(field) < kPictureFields) drop_handlers_[FieldIndex(field)] = std::move(take);
}

// The first picture field from the left that has a handler and holds x, or -1. With the status
// line off nothing takes a drop.
int MainWindow::DropFieldAt(int x) const {
  if (!setup.status_line) return -1;
  int slot = status_line()->slot_width();
  for (int k = 0; k < kPictureFields; ++k)
    if (drop_handlers_[k] && FieldHolds(static_cast<StatusField>(k), x, slot)) return k;
  return -1;
}

int64_t MainWindow::Now() const { return clock_now ? clock_now() : static_cast<int64_t>(time(nullptr)); }

// The order of the ids is the order of preference, and at most one runs. Unlike Command, this
// respects greyed items.
bool MainWindow::CommandFirstEnabled(std::initializer_list<int> ids) {
  for (int id : ids) {
    if (ItemEnabled(id)) {
      Command(id);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Menu helpers

bool MainWindow::Live(int id) const {
  // Decides whether a number can do anything: submenus always can, then numbers with a dialog,
  // then those with a handler. A handler from OnDialogCommand does not count until its dialog has
  // been set.
  auto entry = menu_entries_.find(id);
  if (entry != menu_entries_.end() && entry->second->submenu) return true;
  if (dialogs_.count(id)) return true;
  return commands_.count(id) && !dialog_commands_.count(id);
}

QAction* MainWindow::Item(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

bool MainWindow::ItemEnabled(int id) const {
  QAction* a = Item(id);
  return a && a->isEnabled();
}

void MainWindow::EnableItem(int id, bool enabled) {
  // A request to enable an item nobody handles disables it instead, so callers need not check.
  if (QAction* a = Item(id)) a->setEnabled(enabled && Live(id));
}

void MainWindow::SetCommandDialog(int id, std::function<int(QWidget*)> run) {
  // Stored before the item is enabled, because EnableItem asks Live, which looks for the dialog.
  dialogs_[id] = std::move(run);
  EnableItem(id, true);
}

int MainWindow::RunCommandDialog(int id) {
  // Returns 0 when no dialog is set for the number, otherwise the dialog's own result.
  auto run = dialogs_.find(id);
  return run == dialogs_.end() ? 0 : run->second(this);
}

void MainWindow::CheckItem(int id, bool checked) {
  if (QAction* a = Item(id)) a->setChecked(checked);
}

// ---------------------------------------------------------------------------
// Status line

StatusState MainWindow::CurrentStatus() const {
  StatusState s;
  // The line picture comes from line_state_, so the loop starts at the field after it and a source
  // set for Line is not asked. A field without a source shows picture 0.
  s.picture(StatusField::Line) = line_state_;
  for (int k = FieldIndex(StatusField::Line) + 1; k < kPictureFields; ++k)
    s.pictures[k] = fields_[k].picture ? fields_[k].picture() : 0;
  s.show_connect_time = show_connect_time_;
  s.connect_start = connect_start_;
  s.connect_now = connect_now_;
  s.first_warning = setup.first_warning;
  s.second_warning = setup.second_warning;
  s.device = QString::fromStdString(SessionDeviceName());
  s.line = current_line;
  s.modem_lines = modem_lines_;
  s.notice = status_notice_;
  return s;
}

void MainWindow::SetModemLines(const ModemLines& lines) {
  // Unchanged lines cause no redraw, so this can be called as often as the port is polled.
  if (lines == modem_lines_) return;
  modem_lines_ = lines;
  if (setup.status_line) status_line()->InvalidateModemLines();
}

void MainWindow::InvalidateField(StatusField field) {
  if (setup.status_line) status_line()->InvalidateField(field);
}

void MainWindow::SetStatusNotice(const QString& notice) {
  status_notice_ = notice;
  InvalidateField(StatusField::Text);
}

void MainWindow::set_line_state(int state) {
  line_state_ = state;
  InvalidateField(StatusField::Line);
}

void MainWindow::StartConnectTime() {
  if (!setup.status_line) return;
  // One reading for both, so the connect time starts at exactly zero.
  connect_start_ = connect_now_ = Now();
  show_connect_time_ = true;
  connect_timer_running_ = true;
  warned_ = TimeColour::Cyan;
  // Restarts the running timer, so the first tick comes a full minute after the connection and not
  // somewhere within it.
  minute_timer_.start(kMinuteMs);
  status_line()->InvalidateTime();
}

void MainWindow::StopConnectTime() {
  show_connect_time_ = false;
  connect_timer_running_ = false;
}

void MainWindow::MinuteTick() {
  if (connect_timer_running_) {
    // Updated before the colour is worked out, since CurrentStatus passes this value on.
    connect_now_ = Now();
    // Each warning sounds once, when the connect time reaches it.
    TimeColour level = TimeTextColour(CurrentStatus());
    // Relies on the colours being ordered by urgency, with Cyan lowest. A jump over one level
    // sounds once. The level is noted even with sound off, so switching sound on later does not
    // replay a warning already passed.
    if (level > warned_) {
      warned_ = level;
      if (setup.sound && warning_sound) warning_sound();
    }
  }
  if (setup.status_line) status_line()->InvalidateTime();
}

void MainWindow::StatusPressed(int x, int y) {
  int slot = status_line()->slot_width();
  // The pictures from the left: the first field that holds x and takes
  // the press ends it.
  for (int k = 0; k < kPictureFields; ++k) {
    const StatusFieldSource& f = fields_[k];
    // A click source that returns false lets the press go on to later fields and to the text field
    // below.
    if (FieldHolds(static_cast<StatusField>(k), x, slot) && f.click && f.click()) return;
  }
  // The text field: the time text toggles connect time and clock, the
  // line settings above or below it open the Port settings.
  QRect t = status_line()->time_rect();
  // Across, the press has to fall within the width of the time text; its height then decides
  // between the time and the line settings.
  if (x >= FieldIndex(StatusField::Text) * slot && x >= t.left() && x <= t.right()) {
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
  // Without a stored placement the window is left as it is, and the caller learns so from the
  // false.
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
  // Qt can report minimised and maximised together; minimised wins then.
  swp.fl = (st & Qt::WindowMinimized) ? SWP_MINIMIZE : (st & Qt::WindowMaximized) ? SWP_MAXIMIZE : SWP_RESTORE;
  return swp;
}

ExitAnswer MainWindow::Ask(const ExitQuestion& question) {
  // While terminating no box is opened, and the caller gets the same answer as for a cancelled
  // one.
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
    // Takes in the Cancel button and any result not listed above.
    default: return ExitAnswer::Cancel;
  }
}

void MainWindow::WarningAlarm() { QApplication::beep(); }
bool MainWindow::CarrierPresent() { return ProgramPort().Carrier(); }

// Qt keeps override cursors on a stack, so each call with true needs one with false, or the wait
// pointer stays.
void MainWindow::BusyPointer(bool busy) {
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// Queued, so the signal goes out from the event loop after the present handler has returned.
// WM_QUIT in userMessage emits it at once.
void MainWindow::PostQuit() { QMetaObject::invokeMethod(this, &MainWindow::quitRequested, Qt::QueuedConnection); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window stays until the program ends; the exit procedure decides.
  event->ignore();
  ConfirmExit(*this);
}

// ---------------------------------------------------------------------------
// Dispatch

void MainWindow::userMessage(quint32 msg, quintptr mp1, quintptr mp2) {
  if (msg == WM_COMMAND) {
    // The command number is the low 16 bits: an mp1 of 0x00010234 runs command 0x0234.
    Command(static_cast<int>(mp1 & 0xFFFF));
  } else if (msg == WM_QUIT) {
    emit quitRequested();
  } else {
    auto handlers = messages_.find(msg);
    if (handlers == messages_.end()) return;  // nobody handles it (yet)
    // Runs every handler of the message in the order they were registered.
    for (auto& handle : handlers->second) handle(mp1, mp2);
  }
}

void MainWindow::Command(int id) {
  // Tests for a handler, not for the state of the menu item, so a greyed command still runs when
  // called from code.
  if (!Live(id)) return;  // unknown numbers and commands nobody handles
  auto run = commands_.find(id);
  // A handler goes before a dialog under the same number; if the dialog is to open, the handler
  // has to call RunCommandDialog itself.
  if (run != commands_.end()) {
    run->second(id);
    return;
  }
  RunCommandDialog(id);
}
