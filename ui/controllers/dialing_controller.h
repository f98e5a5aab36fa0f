// Dialing: the Connect menu's Dial, dialing the marked entries (985), the
// dialing at start-up, the Dialing Directory Setup dialog, the status
// line's Line field (dial the marked entries, else open the directory, or
// hang up while a call is up), a phone file dropped on it, leaving the
// program on a hang-up, and the phone table's hooks for the transfers.
#pragma once

#include <QString>

#include "dialing/dialer.h"
#include "ui/controllers/feature_controller.h"

class MainWindow;
class QWidget;

class DialingController : public FeatureController {
 public:
  explicit DialingController(MainWindow& window);
  ~DialingController() override;

  // Opens a phone file as the current one (a file dropped on the status
  // line) and dials its auto-selected entries when start-up dialing is on.
  void OpenDroppedPhoneFile(const QString& path);

 private:
  void DialCommand();
  void DialMarkedEntries();
  void DialStartupQueue();
  // Runs the Dialing dialog (hiding the window when hide_dial asks);
  // returns its result.
  int RunDialing();
  void StartEntryScript(const DialConnection* connection);
  void Announce(QWidget* dialog, const DialConnection& connection);
  void CarrierDown();
  bool ClickLine();
  // While a call is up: asks whether to hang it up, and does. False when
  // the call stays (the dial does not happen).
  bool HangUpFirst();

  MainWindow& window_;
  // The last connection the dialer made, for the script that follows it.
  DialConnection last_connection_;
  bool connected_ = false;
};

// A phone file dropped on the window (the window's drop handling calls it).
void OpenPhoneFileDropped(const QString& path);
