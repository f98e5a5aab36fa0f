// The main window: the frame with the menu bar, the client ("talvexframe")
// holding the terminal view above the status line, and the hub that worker
// threads talk to. userMessage handles the user messages posted to the main
// window; Command runs the menu commands.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "core/import_thread.h"
#include "core/messages.h"
#include "core/setup_file.h"
#include "terminal/grid.h"
#include "ui/status_line.h"
#include "ui/transfer_ui.h"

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

// TODO: files dropped on the status line (a phone file on field 0, a script
// on field 5, and their drop help) wait for the dialing directory and the
// scripts; drops on the terminal view (uploads) are the view's.
class MainWindow : public QMainWindow, public ExitHost {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Menu items by command number.
  QAction* Item(int id) const;
  bool ItemEnabled(int id) const;
  // Items whose feature is not built yet stay disabled whatever is asked.
  void EnableItem(int id, bool enabled);
  void CheckItem(int id, bool checked);

  // WM_COMMAND.
  void Command(int id);

  // Installs the modal dialog a command runs (the settings dialogs, the
  // dialing directory's setup, ...) and enables its item from now on. The
  // function returns the dialog's result (1 OK, 2 Cancel). Port (26) and
  // Status Line (2019) add their own steps around their dialogs.
  void SetCommandDialog(int id, std::function<int(QWidget* owner)> run);

  MainClient* client() const { return client_; }
  StatusLine* status_line() const { return client_->status_line(); }
  StatusState CurrentStatus() const;
  // A press on the status line at x, y (y up from its bottom edge).
  void StatusPressed(int x, int y);

  // Places the frame as slot 2 says; returns whether a position was stored.
  bool PlaceFromSlot();
  // The end of the window's life: closes capture, printer and log, saves
  // the position of a fresh setup, stops the timer. Run once at shutdown
  // before the window is deleted.
  void Destroy();

  // ---- Hooks to the parts that live outside the main window ----
  // The terminal view's selection and clipboard commands.
  std::function<bool()> selection_exists;
  std::function<void()> copy_selection;
  std::function<void()> paste_clipboard;
  // The normalised selection rectangle (Print selected).
  std::function<CellRect()> selection_rect;
  // Asked for the capture file name (a file dialog by default); empty
  // cancels.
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

  int line_state() const { return line_state_; }
  void set_line_state(int state);
  bool show_connect_time() const { return show_connect_time_; }

 public slots:
  void userMessage(quint32 msg, quintptr mp1, quintptr mp2);

 signals:
  // The program is to end (WM_QUIT).
  void quitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void InitMenuStates();
  void InitMenu(int menu_id);
  void InvalidateField(int field);
  void MinuteTick();
  void CarrierUp();
  void CarrierDown(quintptr mp2);
  void PortOpenFailed();

  void StartCapture();
  void CancelCapture();
  void StartLogging();
  void CancelLogging();
  void PrintJob(int id);
  void StartContinuousPrinting();
  void CancelContinuousPrinting();
  void Hangup();
  void InitializeModem();
  void FileImport();
  void PortSetup();
  void StatusLineSetup();
  void About();

  MainClient* client_;
  std::map<int, QAction*> items_;
  std::map<int, QMenu*> menus_;
  std::set<int> unbuilt_;
  std::map<int, std::function<int(QWidget*)>> dialogs_;
  QTimer minute_timer_;
  ImportThread import_thread_;
  TransferHost transfer_host_;

  int line_state_ = 0;
  bool show_connect_time_ = false;
  bool connect_timer_running_ = false;
  int64_t connect_start_ = 0;
  int64_t connect_now_ = 0;
  bool destroyed_ = false;
  bool terminating_ = false;
};

// The program's title (at most 20 characters of "Talvex32 Communications").
QString MainTitle();
