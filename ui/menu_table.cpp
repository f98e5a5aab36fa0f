/*
 * Holds the main menu as one constant table and turns it into Qt menus in a single pass.
 * BuildMainMenu reads the rows through MainMenuItems, converts each text with MenuText and hangs
 * the new item under the submenu its row names. The order of the rows is the order on screen, and
 * a submenu's row has to stand before the rows of its children. No handler is connected here; the
 * caller gets each action by command number through the map it passes in.
 */
#include "ui/menu_table.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "ui/dialog_kit.h"

namespace {

// clang-format off
const MenuEntry kItems[] = {
  {IDM_FILE, "~File", 0, true},
  {IDM_SAVE_SETUP, "~Save Setup", IDM_FILE, false, false, false, false, true},
  {IDM_CAPTURE, "~Capture", IDM_FILE, true},
  {IDM_START_CAPTURE, "Start Capture", IDM_CAPTURE},
  {IDM_CANCEL_CAPTURE, "Cancel Capture", IDM_CAPTURE, false, true},
  {IDM_SCRIPTS, "Sc~ripts", IDM_FILE, true},
  {IDM_START_SCRIPT, "Start Script", IDM_SCRIPTS},
  {IDM_SCRIPT_DIALOG, "Script Dialog", IDM_SCRIPTS},
  {IDM_CANCEL_SCRIPT, "Cancel Script", IDM_SCRIPTS},
  {IDM_START_GENERATOR, "Start Script Generator...", IDM_SCRIPTS},
  {IDM_CANCEL_GENERATOR, "Cancel Script Generator", IDM_SCRIPTS},
  {IDM_LOG_FILE, "~Log File", IDM_FILE, true},
  {IDM_START_LOG, "Start Logging", IDM_LOG_FILE},
  {IDM_CANCEL_LOG, "Cancel Logging", IDM_LOG_FILE},
  {IDM_FILE_IMPORT, "~File Import...", IDM_FILE, false, false, false, false, true},
  {IDM_PRINT, "~Print", IDM_FILE, true},
  {IDM_PRINT_SCREEN, "Print visible screen", IDM_PRINT},
  {IDM_PRINT_BUFFER, "Print buffer", IDM_PRINT},
  {IDM_PRINT_SELECTED, "Print selected", IDM_PRINT},
  {IDM_PRINT_CONTINUOUS, "Print continuously", IDM_PRINT, true},
  {IDM_START_CONTINUOUS, "Start continuous printing", IDM_PRINT_CONTINUOUS},
  {IDM_CANCEL_CONTINUOUS, "Cancel continuous printing", IDM_PRINT_CONTINUOUS},
  {IDM_ABOUT, "~About...", IDM_FILE},
  {IDM_EXIT, "E~xit\tF3", IDM_FILE, false, false, false, true},
  {IDM_EDIT, "~Edit", 0, true},
  {IDM_COPY, "~Copy\tCtrl+Ins", IDM_EDIT},
  {IDM_PASTE, "~Paste\tShift+Ins", IDM_EDIT},
  {IDM_CLEAR_SCREEN, "Clear ~Screen", IDM_EDIT},
  {IDM_CONNECT, "~Connect", 0, true},
  {IDM_DIAL, "~Dial...", IDM_CONNECT},
  {IDM_SEND_BREAK, "Send ~Break \tCtrl+Break", IDM_CONNECT},
  {IDM_INIT_MODEM, "~Initialize Modem", IDM_CONNECT},
  {IDM_LINE_DTR, "DT~R", IDM_CONNECT, false, false, true, true},
  {IDM_LINE_RTS, "R~TS", IDM_CONNECT, false, false, true},
  {IDM_PULSE_DTR, "~Pulse DTR", IDM_CONNECT},
  {IDM_LINE_TIMES, "Break and Pulse ~Lengths...", IDM_CONNECT},
  {IDM_TRANSFER, "~Transfer", 0, true},
  {IDM_DOWNLOAD, "~Download...\tPgdn", IDM_TRANSFER},
  {IDM_UPLOAD, "~Upload...\tPgup", IDM_TRANSFER},
  {IDM_HANGUP, "~Hangup!", 0},
  {IDM_OPTIONS, "~Options", 0, true},
  {IDM_PORT, "~Port...", IDM_OPTIONS},
  {IDM_DIAL_SETUP, "~Dial...", IDM_OPTIONS},
  {IDM_MODEM, "~Modem...", IDM_OPTIONS},
  {IDM_PROTOCOLS, "P~rotocols...", IDM_OPTIONS},
  {IDM_PATHS, "P~aths...", IDM_OPTIONS},
  {IDM_MACROS_SETUP, "Macr~os...", IDM_OPTIONS},
  {IDM_STATUS_LINE, "Status ~Line...", IDM_OPTIONS},
  {IDM_SCREEN, "~Screen...", IDM_OPTIONS},
  {IDM_TERMINAL, "~Terminal...", IDM_OPTIONS},
  {IDM_CAPTURE_LOG_SETUP, "~Capture/Log...", IDM_OPTIONS},
  {IDM_CHAT, "C~hat", IDM_OPTIONS, false, false, true},
  {IDM_VIEW, "~View", 0, true},
  {IDM_LINE_MONITOR, "Line ~Monitor\tCtrl+Shift+M", IDM_VIEW},
  {IDM_SEND_BYTES, "~Send Bytes...\tCtrl+Shift+B", IDM_VIEW},
  {IDM_RESET_COUNTERS, "~Reset Byte Counters", IDM_VIEW},
  {IDM_MACROS, "~Macros", 0, true},
  {IDM_MACRO_1, "Macro 1", IDM_MACROS},
  {IDM_MACRO_2, "Macro 2", IDM_MACROS},
  {IDM_MACRO_3, "Macro 3", IDM_MACROS},
  {IDM_MACRO_4, "Macro 4", IDM_MACROS},
  {IDM_MACRO_5, "Macro 5", IDM_MACROS},
  {IDM_MACRO_6, "Macro 6", IDM_MACROS},
  {IDM_MACRO_7, "Macro 7", IDM_MACROS},
  {IDM_MACRO_8, "Macro 8", IDM_MACROS},
  {IDM_MACRO_9, "Macro 9", IDM_MACROS},
  {IDM_MACRO_10, "Macro 10", IDM_MACROS},
  {IDM_HELP, "Help", 0, true},
  {IDM_HELP_FOR_HELP, "~Help for help...", IDM_HELP},
  {IDM_HELP_EXTENDED, "~Extended help...", IDM_HELP},
  {IDM_HELP_KEYS, "~Keys help...", IDM_HELP},
  {IDM_HELP_INDEX, "Help ~index...", IDM_HELP},
};
// clang-format on

}  // namespace

// The count comes from the array's size, so a new row needs no second edit. It is written
// unconditionally, so `count` must not be null.
const MenuEntry* MainMenuItems(int* count) {
  *count = static_cast<int>(sizeof kItems / sizeof kItems[0]);
  // The table has static storage, so pointers to its rows stay valid for the whole run.
  return kItems;
}

// Example: "E~xit\tF3" becomes "E&xit\tF3"; the tab passes through untouched.
QString MenuText(const char* text) {
  QString s = QString::fromLatin1(text);
  // Doubling has to come first. In the other order "~File" would turn into "&File" and then
  // "&&File", which shows a literal ampersand and has no mnemonic.
  s.replace(QLatin1Char('&'), QLatin1String("&&"));
  s.replace(QLatin1Char('~'), QLatin1Char('&'));
  return s;
}

// Items are appended to whatever `bar` already holds. The menus and actions belong to Qt's object
// tree, so the pointers put in `actions` are not the caller's to delete.
void BuildMainMenu(QMenuBar* bar, std::map<int, QAction*>& actions) {
  std::map<int, QMenu*> menus;
  int count = 0;
  const MenuEntry* items = MainMenuItems(&count);
  for (int i = 0; i < count; ++i) {
    const MenuEntry& it = items[i];
    // at() throws std::out_of_range when the parent's row has not been passed yet or is not a
    // submenu, so a misplaced row stops the build.
    QMenu* parent_menu = it.parent == 0 ? nullptr : menus.at(it.parent);
    // Separators exist only inside submenus; the flag has no effect on a menu bar row. Exit's
    // flag, for example, draws the line between About and Exit.
    if (it.separator_before && parent_menu) parent_menu->addSeparator();
    QAction* action = nullptr;
    if (it.submenu) {
      QMenu* menu = parent_menu ? parent_menu->addMenu(MenuText(it.text)) : bar->addMenu(MenuText(it.text));
      menu->setObjectName(QStringLiteral("menu%1").arg(it.id));
      // Stored at once, because the rows that follow look their parent up here.
      menus[it.id] = menu;
      // From here on a submenu is treated like a plain item; disabling this action disables the
      // way into the whole submenu.
      action = menu->menuAction();
    } else {
      action = parent_menu ? parent_menu->addAction(MenuText(it.text)) : bar->addAction(MenuText(it.text));
    }
    action->setObjectName(ControlName(it.id));
    action->setData(it.id);
    action->setCheckable(it.checkable);
    action->setEnabled(!it.disabled);
    // The keys shown after the tab are handled elsewhere (accelerators and
    // the terminal view's key translation), never by the menu itself.
    action->setShortcutContext(Qt::WidgetShortcut);
    // A repeated command number would replace the earlier action in the map, though both items
    // would still show in the menu.
    actions[it.id] = action;
    if (it.separator_after && parent_menu) parent_menu->addSeparator();
  }
}
