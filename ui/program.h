// The program's life: start-up on the user-interface thread (after the
// command line and the setup file are read), the message loop, and the
// orderly shutdown that hangs the line up and gives the device back as it
// was found. SIGTERM, SIGHUP and SIGINT end the loop like WM_QUIT, without
// the exit questions, so the shutdown still runs.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

class MainWindow;
class TerminalView;
class QtMessageSink;
class QApplication;

class Program : public QObject {
  Q_OBJECT
 public:
  Program();
  ~Program() override;

  // Creates the windows and starts the receive thread. False when the
  // program cannot run (the abort message was shown).
  bool Startup();
  // Runs the message loop until WM_QUIT or a termination signal.
  int Run();
  // Stops the receive thread, destroys the windows (closing capture, log and
  // printer), drops DTR and sends the hangup string as the settings ask,
  // restores the device's settings and closes it. Runs once.
  void Shutdown();

  MainWindow* main_window() const { return main_window_; }
  TerminalView* view() const { return view_; }

 private:
  void InstallSignalHandlers();
  void OpenCommandFifo();
  void ReadCommandFifo();

  std::unique_ptr<QtMessageSink> sink_;
  MainWindow* main_window_ = nullptr;
  TerminalView* view_ = nullptr;
  std::unique_ptr<QSocketNotifier> signal_notifier_;
  std::unique_ptr<QSocketNotifier> fifo_notifier_;
  int fifo_fd_ = -1;
  int fifo_keep_open_fd_ = -1;
  std::string fifo_pending_;
  bool shut_down_ = false;
};

// The abort message of a failed start-up ("Talvex32 aborting").
void ShowAbortMessage(QWidget* owner);

// The whole program: command line, start-up, loop, shutdown. Returns the
// exit code.
int RunProgram(int argc, char** argv);
