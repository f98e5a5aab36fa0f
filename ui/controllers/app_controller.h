// The program's own commands: Save Setup, Exit, About,
// Chat, File Import (with its thread and its end), and the Status Line
// settings with the relayout that follows them.
#pragma once

#include "core/import_thread.h"
#include "ui/controllers/feature_controller.h"

class MainWindow;
class QString;

// The About box's text: the title, the version and what the program does.
QString AboutText();

class AppController : public FeatureController {
 public:
  explicit AppController(MainWindow& window);
  void InitMenuStates() override;
  // Stops a running file import and waits for it.
  void Destroy() override;

 private:
  void SaveSetupCommand();
  void About();
  void ToggleChat();
  void FileImport();
  void StatusLineSetup();

  MainWindow& window_;
  ImportThread import_thread_;
};
