/*
 * Builds the feature controllers and hands each to the main window, which takes ownership through
 * the unique_ptr. The constructors do the registering of commands, messages and status fields, so
 * a feature without a line here has no handlers in the window.
 */
#include "ui/controllers/controllers.h"

#include <memory>

#include "ui/controllers/app_controller.h"
#include "ui/controllers/dialing_controller.h"
#include "ui/controllers/generator_controller.h"
#include "ui/controllers/help_controller.h"
#include "ui/controllers/line_controller.h"
#include "ui/controllers/modem_lines_controller.h"
#include "ui/controllers/monitor_controller.h"
#include "ui/controllers/output_controller.h"
#include "ui/controllers/rexx_controller.h"
#include "ui/controllers/script_controller.h"
#include "ui/controllers/settings_controller.h"
#include "ui/controllers/terminal_controller.h"
#include "ui/controllers/transfer_controller.h"
#include "ui/main_window.h"

void AddFeatureControllers(MainWindow& window) {
  // make_unique runs the whole constructor before AddController is entered, so a controller cannot
  // count on being in the window's list while it registers.
  window.AddController(std::make_unique<OutputController>(window));
  window.AddController(std::make_unique<TransferController>(window));
  window.AddController(std::make_unique<TerminalController>(window));
  window.AddController(std::make_unique<LineController>(window));
  window.AddController(std::make_unique<ModemLinesController>(window));
  window.AddController(std::make_unique<DialingController>(window));
  window.AddController(std::make_unique<ScriptController>(window));
  window.AddController(std::make_unique<RexxController>(window));
  window.AddController(std::make_unique<GeneratorController>(window));
  // Added after the generator, so at the window's end a script being recorded is finished before
  // the import thread is stopped and joined.
  window.AddController(std::make_unique<AppController>(window));
  window.AddController(std::make_unique<HelpController>(window));
  window.AddController(std::make_unique<SettingsController>(window));
  window.AddController(std::make_unique<MonitorController>(window));
}
