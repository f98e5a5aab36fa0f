// The modem lines at hand: DTR and RTS toggled from the Connect menu, a
// DTR pulse, the break and pulse lengths, and the status line's lamps for
// DTR, RTS, CTS, DSR, DCD and RI, read from the port on a modest timer.
#pragma once

#include <QTimer>

#include "core/modem_lines.h"
#include "ui/controllers/feature_controller.h"

class Clock;
class MainWindow;
class Profile;
class SerialPort;

// How often the lamps are brought up to date.
constexpr int kModemLinesPollMs = 250;

struct ModemLinesHooks {
  SerialPort* port = nullptr;  // the program's port when null
  Clock* clock = nullptr;      // the system clock when null
  Profile* profile = nullptr;  // the user's profile when null
  int poll_ms = kModemLinesPollMs;
};

class ModemLinesController : public FeatureController {
 public:
  explicit ModemLinesController(MainWindow& window, ModemLinesHooks hooks = {});
  ~ModemLinesController() override;
  void InitMenuStates() override;
  void Destroy() override;

  // Reads the lines now (what the timer does) and shows them.
  void Poll();

 private:
  SerialPort& port();
  void SetDtr(bool on);
  void SetRts(bool on);
  void Pulse();
  void Lengths();
  // DTR and RTS checked as the device reports them, else as last set.
  void ShowChecks();

  MainWindow& window_;
  ModemLinesHooks hooks_;
  Profile* own_profile_ = nullptr;
  QTimer poll_;
  ModemLines lines_;
  bool dtr_ = true;  // as the program last set them
  bool rts_ = true;
};
