// A feature's part of the main window. A controller is constructed with the
// window and registers there what the feature handles: its menu commands
// (MainWindow::OnCommand, OnDialogCommand), the user messages it acts on
// (OnMessage), the menu states to set when a submenu opens (OnMenuOpen) and
// its status-line fields (SetStatusField). The window dispatches to it and
// calls the two steps below. The program's controllers are listed in
// AddFeatureControllers (ui/controllers/controllers.cpp); a new feature
// (the dialer, scripts, a settings dialog with its own steps) writes its
// controller and adds one line there.
#pragma once

class FeatureController {
 public:
  virtual ~FeatureController() = default;
  // The menu states the feature starts with (WM_CREATE), set once every
  // controller registered.
  virtual void InitMenuStates() {}
  // The end of the window's life (WM_DESTROY): close what the feature holds
  // open. Runs once, in the order the controllers were added.
  virtual void Destroy() {}
};
