// The main window: the frame with the menu bar, the client ("talvexframe")
// holding the terminal view above the status line, and the hub that worker
// threads talk to. userMessage dispatches the user messages posted to the
// main window and Command the menu commands, each to the feature controller
// that registered it.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/commands.h"
#include "core/messages.h"
#include "core/setup_file.h"
#include "terminal/grid.h"
#include "ui/controllers/feature_controller.h"
#include "ui/menu_table.h"
#include "ui/status_line.h"

class QAction;
class QMenu;

// The main window's client: lays the terminal view out above the status
// line and shows a note until the view exists.
class MainClient : public QWidget {
  Q_OBJECT
 public:
  explicit MainClient(QWidget* parent = nullptr);
  void SetView(QWidget* view);
  QWidget* view() const { return view_; }
  StatusLine* status_line() const { return status_; }
  // Space kept free below the view: the status line's height when it is
  // shown, else 0.
  int view_bottom() const;
  void Relayout();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QWidget> view_;
  StatusLine* status_;
};

// Every feature owns a controller (ui/controllers/) that registers with the
// main window what it handles: menu commands (OnCommand, OnDialogCommand),
// user messages (OnMessage), menu states when a menu opens (OnMenuOpen),
// its status-line pictures and their clicks (SetStatusField), its start
// states (InitMenuStates) and its end (Destroy). The window dispatches.
// Files dropped on the status line go to the field's drop handler
// (SetStatusDropHandler); drops on the terminal view (uploads) are the
// view's.
class MainWindow : public QMainWindow, public ExitHost {
  Q_OBJECT
 public:
  using CommandHandler = std::function<void(int id)>;
  using MessageHandler = std::function<void(quintptr mp1, quintptr mp2)>;
  // A status-line picture field: what it shows (0 off, 1 on) and what a
  // press on it does; `click` returns false to let the next field that
  // holds the same x take the press.
  struct StatusFieldSource {
    std::function<int()> picture;
    std::function<bool()> click;
  };

  // What the window is built with: a function that adds the feature
  // controllers (the program's start-up passes AddFeatureControllers,
  // ui/controllers/controllers.h), or none (the bare dispatcher, for a
  // controller of one's own).
  using Features = std::function<void(MainWindow&)>;
  explicit MainWindow(QWidget* parent = nullptr, const Features& features = nullptr);
  ~MainWindow() override;

  // ---- Registration by the feature controllers ----
  // Adds a controller: its registrations take effect, the items of the
  // commands it brings get their menu resource's state, then it sets its
  // start states. The window owns it from now on.
  FeatureController& AddController(std::unique_ptr<FeatureController> controller);
  // The handler of a command; a command nobody handles keeps its item
  // disabled.
  void OnCommand(int id, CommandHandler run);
  // A command that runs its installed dialog (SetCommandDialog) with steps
  // of its own around it: live only once the dialog is installed.
  void OnDialogCommand(int id, CommandHandler run);
  // A user message; several handlers of one message run in the order they
  // were registered.
  void OnMessage(uint32_t msg, MessageHandler handle);
  // Sets menu states when the submenu `menu_id` opens (WM_INITMENU).
  void OnMenuOpen(int menu_id, std::function<void()> init);
  void SetStatusField(StatusField field, StatusFieldSource source);
  // What a file dropped on a picture field does (a phone file on Line, a
  // script on Script). Only one file is taken, never a folder, and only
  // over a field that has a handler; the handler runs under the wait
  // pointer with the file's absolute path.
  using DropHandler = std::function<void(const QString& path)>;
  void SetStatusDropHandler(StatusField field, DropHandler take);
  // Runs the first of `ids` whose item is enabled; false when none is.
  bool CommandFirstEnabled(std::initializer_list<int> ids);

  // Menu items by command number.
  QAction* Item(int id) const;
  bool ItemEnabled(int id) const;
  // Items whose command nobody handles stay disabled whatever is asked.
  void EnableItem(int id, bool enabled);
  void CheckItem(int id, bool checked);

  // WM_COMMAND.
  void Command(int id);

  // Installs the modal dialog a command runs (the settings dialogs, the
  // dialing directory's setup, ...) and enables its item from now on. The
  // function returns the dialog's result (1 OK, 2 Cancel). A command whose
  // controller registered it with OnDialogCommand (Port, Status Line) adds
  // its own steps around the dialog; any other runs just the dialog.
  void SetCommandDialog(int id, std::function<int(QWidget* owner)> run);
  bool HasCommandDialog(int id) const { return dialogs_.count(id) != 0; }
  // Runs the installed dialog of `id`; 0 when there is none.
  int RunCommandDialog(int id);

  MainClient* client() const { return client_; }
  StatusLine* status_line() const { return client_->status_line(); }
  StatusState CurrentStatus() const;
  // Invalidates a status-line field while the status line is on.
  void InvalidateField(StatusField field);
  // A press on the status line at x, y (y up from its bottom edge).
  void StatusPressed(int x, int y);

  // Places the frame as slot 2 says; returns whether a position was stored.
  bool PlaceFromSlot();
  // The end of the window's life: the controllers close what they hold
  // (capture, printer, log, ...), the position of a fresh setup is saved,
  // the timer stops. Run once at shutdown before the window is deleted.
  void Destroy();

  // ---- Hooks to the parts that live outside the main window ----
  // The terminal view's selection and clipboard commands.
  std::function<bool()> selection_exists;
  std::function<void()> copy_selection;
  std::function<void()> paste_clipboard;
  // The normalised selection rectangle (Print selected).
  std::function<CellRect()> selection_rect;
  // Asked for the capture file name (the Enter File Name dialog by
  // default, installed by the capture commands); empty cancels.
  std::function<QString()> ask_capture_name;
  // Asked for the file to import (a file dialog by default).
  std::function<QString()> ask_import_name;
  // Switches the emulation (WM_TERMINAL_CHANGED).
  std::function<void(uint16_t type)> switch_terminal;
  // Recomputes the view after the screen settings changed.
  std::function<void()> view_recompute;
  // Discards a partly received escape sequence (after a transfer).
  std::function<void()> discard_partial_sequence;
  // Runs the Device Open Error dialog (1: the device is open, 2: give up).
  std::function<int(QWidget* parent)> run_device_open_dialog;

  // ExitHost
  Swp CurrentPlacement() override;
  ExitAnswer Ask(const ExitQuestion& question) override;
  void WarningAlarm() override;
  bool CarrierPresent() override;
  void BusyPointer(bool busy) override;
  void PostQuit() override;

  // The program is ending on a signal: the exit questions are no longer
  // asked (a question already open is answered Cancel by the ending loop).
  void set_terminating() { terminating_ = true; }

  // The line picture (1 offline, 2 online, else start-up) and the connect
  // time of the status line's text field.
  int line_state() const { return line_state_; }
  void set_line_state(int state);
  // The status line's word about the device (StatusState::notice).
  void SetStatusNotice(const QString& notice);
  const QString& status_notice() const { return status_notice_; }
  bool show_connect_time() const { return show_connect_time_; }
  // The connection began: the connect time starts from now and is shown.
  void StartConnectTime();
  // The minute timer's tick: the connect time is brought up to now and the
  // time text repainted; the warning sound plays once when the connect time
  // reaches first_warning and once when it reaches second_warning.
  void MinuteTick();
  // The clock in seconds (time() unless a test sets another) and the sound
  // of the connect-time warnings (played only while `sound` is on).
  std::function<int64_t()> clock_now;
  std::function<void()> warning_sound;
  // The connect time is no longer shown nor counted.
  void StopConnectTime();
  // The modem lines the status line's lamps show; a change repaints them.
  const ModemLines& modem_lines() const { return modem_lines_; }
  void SetModemLines(const ModemLines& lines);

 public slots:
  void userMessage(quint32 msg, quintptr mp1, quintptr mp2);

 signals:
  // The program is to end (WM_QUIT).
  void quitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool Live(int id) const;
  int64_t Now() const;
  // The picture field under x that takes drops, or -1.
  int DropFieldAt(int x) const;

  MainClient* client_;
  std::map<int, QAction*> items_;
  std::map<int, QMenu*> menus_;
  std::map<int, const MenuEntry*> menu_entries_;
  std::map<int, CommandHandler> commands_;
  std::set<int> dialog_commands_;
  std::map<int, std::function<int(QWidget*)>> dialogs_;
  std::map<uint32_t, std::vector<MessageHandler>> messages_;
  std::map<int, std::vector<std::function<void()>>> menu_opens_;
  StatusFieldSource fields_[kPictureFields];
  DropHandler drop_handlers_[kPictureFields];
  TimeColour warned_ = TimeColour::Cyan;
  std::vector<std::unique_ptr<FeatureController>> controllers_;
  bool controllers_ready_ = false;
  QTimer minute_timer_;

  int line_state_ = 0;
  ModemLines modem_lines_;
  QString status_notice_;
  bool show_connect_time_ = false;
  bool connect_timer_running_ = false;
  int64_t connect_start_ = 0;
  int64_t connect_now_ = 0;
  bool destroyed_ = false;
  bool terminating_ = false;
};

// The program's title, "Talvex32 Communications".
QString MainTitle();
