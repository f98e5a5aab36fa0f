// The Options menu's settings dialogs: installs each as the dialog of its
// command (Port, Modem, Protocols, Paths, Macros, Status Line, Screen,
// Terminal) and gives the dialogs what they change outside the setup
// record: the main window's line state when carrier monitoring is stored,
// the log commands, the terminal view's fonts. The steps around a dialog
// (reprogramming the port, relaying the status line out) belong to the
// controllers that own those commands.
#pragma once

#include "ui/controllers/feature_controller.h"

class MainWindow;
class TerminalView;

class SettingsController : public FeatureController {
 public:
  explicit SettingsController(MainWindow& window);

 private:
  void MonitorDcdStored(bool on);
  TerminalView* View() const;

  MainWindow& window_;
};
