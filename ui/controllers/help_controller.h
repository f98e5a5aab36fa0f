// The Help menu and F1: Help for help, Extended help (the main window's
// page), Keys help (the keys page) and Help index open the help window;
// F1 and the dialogs' Help buttons go through the application-wide
// HelpHook.
#pragma once

#include "ui/controllers/feature_controller.h"

class MainWindow;

class HelpController : public FeatureController {
 public:
  explicit HelpController(MainWindow& window);

 private:
  MainWindow& window_;
};
