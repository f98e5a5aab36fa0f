/*
 * Binds four Help menu commands to their pages and installs the F1 hook, whose condition reads the
 * terminal setting each time it is asked.
 */
#include "ui/controllers/help_controller.h"

#include "core/commands.h"
#include "core/setup_file.h"
#include "terminal/terminal_type.h"
#include "ui/help/help_browser.h"
#include "ui/help/help_hook.h"
#include "ui/help/help_pages.h"
#include "ui/main_window.h"

HelpController::HelpController(MainWindow& window) : window_(window) {
  struct MenuPage {
    int id;
    const char* page;
  };
  const MenuPage pages[] = {
      {IDM_HELP_FOR_HELP, kHelpUsingPage},
      {IDM_HELP_EXTENDED, kHelpMainPage},
      {IDM_HELP_KEYS, kHelpKeysPage},
      {IDM_HELP_INDEX, kHelpIndexPage},
  };
  // The page pointer is copied into the handler, since p and the array end with the constructor.
  for (const MenuPage& p : pages)
    window.OnCommand(p.id, [this, page = p.page](int) { ShowHelp(QString::fromLatin1(page), &window_); });
  // The window owns the hook. In the VT modes F1 is the host's PF1.
  new HelpHook(&window, [] { return !IsVtTerminal(setup.terminal); });
}
