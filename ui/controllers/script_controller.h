// Scripts and the script generator as far as the window goes: their menu
// states, the end of a script, the status-line fields Generator and Script.
// TODO: the interpreter adds Start Script (32), Cancel Script (31), Script
// Dialog (56), the generator's commands (993, 994), the start-up script
// (WM_RUN_STARTUP_SCRIPT) and the fields' pictures (script_depth, the
// generator's recording flag); until then those items stay disabled.
#pragma once

#include "ui/controllers/feature_controller.h"

class MainWindow;

class ScriptController : public FeatureController {
 public:
  explicit ScriptController(MainWindow& window);
  void InitMenuStates() override;

 private:
  void ScriptEnded();

  MainWindow& window_;
};
