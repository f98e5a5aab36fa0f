// The main menu: every item with its command number, its text (with the
// mnemonic as "&" and the key shown at the right after a tab), where it
// sits and whether the resource starts it disabled.
#pragma once

#include <QString>

#include <map>

#include "core/commands.h"

class QAction;
class QMenuBar;

struct MenuEntry {
  int id;                 // the command number (core/commands.h)
  const char* text;       // "~" marks the mnemonic, "\t" separates the key text
  int parent;             // id of the submenu holding it; 0 for the menu bar
  bool submenu = false;   // opens a submenu
  bool disabled = false;  // disabled in the resource
  bool checkable = false;
  bool separator_before = false;
  bool separator_after = false;
};

// The table in menu order.
const MenuEntry* MainMenuItems(int* count);

// "~" becomes Qt's mnemonic marker "&" (a literal "&" is doubled first).
QString MenuText(const char* text);

// Builds the menus into `bar`; every item's action (for a submenu: its menu
// action) gets the object name "id<N>" and is entered into `actions`.
void BuildMainMenu(QMenuBar* bar, std::map<int, QAction*>& actions);
