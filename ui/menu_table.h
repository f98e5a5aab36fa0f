// The main menu: every item with its command number, its text (with the
// mnemonic as "&" and the key shown at the right after a tab), where it
// sits and whether the resource starts it disabled.
#pragma once

#include <QString>

#include <map>

class QAction;
class QMenuBar;

struct MenuItemSpec {
  int id;
  const char* text;       // "~" marks the mnemonic, "\t" separates the key text
  int parent;             // id of the submenu holding it; 0 for the menu bar
  bool submenu = false;   // opens a submenu
  bool disabled = false;  // disabled in the resource
  bool checkable = false;
  bool separator_before = false;
  bool separator_after = false;
};

// The table in menu order.
const MenuItemSpec* MainMenuItems(int* count);

// "~" becomes Qt's mnemonic marker "&" (a literal "&" is doubled first).
QString MenuText(const char* text);

// Builds the menus into `bar`; every item's action (for a submenu: its menu
// action) gets the object name "id<N>" and is entered into `actions`.
void BuildMainMenu(QMenuBar* bar, std::map<int, QAction*>& actions);

// Menu and command numbers the program uses by name.
enum MenuId : int {
  IDM_FILE = 10,
  IDM_ABOUT = 12,
  IDM_DIAL = 18,
  IDM_TRANSFER = 19,
  IDM_DOWNLOAD = 20,
  IDM_UPLOAD = 21,
  IDM_HANGUP = 22,
  IDM_MODEM = 23,
  IDM_OPTIONS = 24,
  IDM_PROTOCOLS = 25,
  IDM_PORT = 26,
  IDM_PATHS = 27,
  IDM_SCREEN = 28,
  IDM_SAVE_SETUP = 29,
  IDM_CANCEL_SCRIPT = 31,
  IDM_START_SCRIPT = 32,
  IDM_SCRIPTS = 33,
  IDM_START_CAPTURE = 35,
  IDM_CANCEL_CAPTURE = 36,
  IDM_CAPTURE = 37,
  IDM_PRINT_SCREEN = 38,
  IDM_PRINT_BUFFER = 39,
  IDM_PRINT = 40,
  IDM_FILE_IMPORT = 45,
  IDM_COPY = 47,
  IDM_PASTE = 49,
  IDM_START_LOG = 50,
  IDM_CANCEL_LOG = 51,
  IDM_LOG_FILE = 52,
  IDM_PRINT_SELECTED = 53,
  IDM_CLEAR_SCREEN = 55,
  IDM_SCRIPT_DIALOG = 56,
  IDM_TERMINAL = 57,
  IDM_SEND_BREAK = 58,
  IDM_MACROS_SETUP = 59,
  IDM_DIAL_SETUP = 61,
  IDM_EDIT = 62,
  IDM_CONNECT = 63,
  IDM_MACROS = 64,
  IDM_CHAT = 68,
  IDM_EXIT = 169,
  IDM_HELP = 256,
  IDM_HELP_FOR_HELP = 259,
  IDM_MACRO_FIRST = 927,
  IDM_MACRO_LAST = 936,
  IDM_DIAL_MARKED = 985,
  IDM_PRINT_CONTINUOUS = 986,
  IDM_START_CONTINUOUS = 987,
  IDM_CANCEL_CONTINUOUS = 988,
  IDM_START_GENERATOR = 993,
  IDM_CANCEL_GENERATOR = 994,
  IDM_STATUS_LINE = 2019,
  IDM_INIT_MODEM = 2030,
  IDM_HELP_KEYS = 32786,
  IDM_HELP_INDEX = 32787,
  IDM_HELP_EXTENDED = 32788,
};
