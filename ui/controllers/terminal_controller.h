// The terminal: Copy, Paste (with their frame accelerators Ctrl+Insert and
// Shift+Insert), Clear Screen, the Macros menu, the Edit menu's states, and
// the screen and terminal-type changes (the Terminal settings dialog is the
// settings controller's). The Help
// menu is off in VT100 and VT220 mode, where the function keys belong to
// the host.
#pragma once

#include "ui/controllers/feature_controller.h"

class MainWindow;

class TerminalController : public FeatureController {
 public:
  explicit TerminalController(MainWindow& window);
  void InitMenuStates() override;

 private:
  void RunMacro(int id);
  void EditMenuOpens();

  MainWindow& window_;
};
