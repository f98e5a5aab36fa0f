// Dialog 240, "Dialing": the window of the dialer. It shows the entry being
// dialed and the modem's answers, runs the dialer's timer and buttons, and
// receives the modem lines the receive thread collects (WM_MODEM_LINE).
#pragma once

#include <QDialog>
#include <QTimer>

#include <memory>

#include "dialing/dialer.h"

class QLabel;

class DialingDialog : public QDialog, public DialerHost {
  Q_OBJECT
 public:
  // What happens on a connection besides the dialer's own steps: the
  // notice, the main window's title, the log line, the terminal switch.
  using ConnectedAction = std::function<void(QWidget* dialog, const DialConnection&)>;
  DialingDialog(QWidget* parent, ConnectedAction on_connected, Clock& clock = SystemClock());
  ~DialingDialog() override;

  // Runs the dialer over the program's dial queue; 1 connected, 2 given up.
  int Run();
  Dialer& dialer() { return *dialer_; }
  QString StatusText() const;
  QString NameText() const;
  bool TimerActive() const { return timer_.isActive(); }
  // The timer's firing, for tests that do not wait for it.
  void FireTimer() { dialer_->Timer(); }

  // DialerHost.
  void SendString(std::string_view text) override;
  void SetDtr(bool on) override;
  void SetCurrentLine(const LineSettings& line) override;
  void ConfigurePort() override;
  void PostReceiveGate() override;
  void StartTimer(uint32_t ms) override;
  void StopTimer() override;
  void ShowEntry(std::string_view name, std::string_view number) override;
  void ShowStatus(std::string_view text) override;
  void ShowWaiting(bool waiting) override;
  void SetTitle(const std::string& title) override;
  void Alarm() override;
  void Connected(const DialConnection& connection) override;
  void End(int result) override;

 public slots:
  void userMessage(quint32 msg, quintptr mp1, quintptr mp2);
  void reject() override;

 private:
  void SavePosition();

  // The dialer's clock: the given one, except that on the real clock its
  // pauses (the hang-up's) keep the window's events going, buttons held
  // back meanwhile.
  class WindowClock : public Clock {
   public:
    WindowClock(DialingDialog& dialog, Clock& clock) : dialog_(dialog), clock_(clock) {}
    uint64_t NowMs() override { return clock_.NowMs(); }
    int64_t WallSeconds() override { return clock_.WallSeconds(); }
    void SleepMs(uint32_t ms) override;

   private:
    DialingDialog& dialog_;
    Clock& clock_;
  };

  std::unique_ptr<Dialer> dialer_;
  ConnectedAction on_connected_;
  Clock& clock_;
  WindowClock window_clock_{*this, clock_};
  bool pausing_ = false;        // a pause runs the window's events
  bool cancel_waiting_ = false; // Cancel came during such a pause
  QTimer timer_;
  QLabel* picture_;
  QLabel* name_;
  QLabel* number_;
  QLabel* status_;
  bool ended_ = false;
};
