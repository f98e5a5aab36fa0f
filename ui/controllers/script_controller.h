// Scripts as far as the window goes: Start Script (32), Cancel Script (31),
// Script Dialog (56), the start-up script (WM_RUN_STARTUP_SCRIPT), the end
// of a script, and the status-line fields Generator and Script.
#pragma once

#include <QString>

#include <functional>

#include "ui/controllers/feature_controller.h"

class MainWindow;
class QWidget;

class ScriptController : public FeatureController {
 public:
  explicit ScriptController(MainWindow& window);
  void InitMenuStates() override;
  // Stops a running script (the end of the program).
  void Destroy() override;

  // Asks for the script to start (a file dialog in script_directory by
  // default); empty cancels. Tests replace it.
  static std::function<QString(QWidget* owner, const QString& start_dir)>& ask_script_name();

 private:
  void StartScript();
  void CancelScript();
  void ShowScriptDialog();
  void RunStartupScript();
  void ScriptEnded();

  MainWindow& window_;
  // The start-up script was launched: with --exit-after-script its end
  // ends the program.
  bool startup_launched_ = false;
};
