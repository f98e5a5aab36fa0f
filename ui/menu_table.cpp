#include "ui/menu_table.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

// clang-format off
const MenuItemSpec kItems[] = {
  {10, "~File", 0, true},
  {29, "~Save Setup", 10, false, false, false, false, true},
  {37, "~Capture", 10, true},
  {35, "Start Capture", 37},
  {36, "Cancel Capture", 37, false, true},
  {33, "Sc~ripts", 10, true},
  {32, "Start Script", 33},
  {56, "Script Dialog", 33},
  {31, "Cancel Script", 33},
  {993, "Start Script Generator...", 33},
  {994, "Cancel Script Generator", 33},
  {52, "~Log File", 10, true},
  {50, "Start Logging", 52},
  {51, "Cancel Logging", 52},
  {45, "~File Import...", 10, false, false, false, false, true},
  {40, "~Print", 10, true},
  {38, "Print visible screen", 40},
  {39, "Print buffer", 40},
  {53, "Print selected", 40},
  {986, "Print continous", 40, true},
  {987, "Start continuous printing", 986},
  {988, "Cancel continuous printing", 986},
  {12, "~About...", 10},
  {169, "E~xit\tF3", 10, false, false, false, true},
  {62, "~Edit", 0, true},
  {47, "~Copy\tCtrl+Ins", 62},
  {49, "~Paste\tShift+Ins", 62},
  {55, "Clear ~Screen", 62},
  {63, "~Connect", 0, true},
  {18, "~Dial...", 63},
  {58, "Send ~Break \tCtrl+Break", 63},
  {2030, "~Initialize Modem", 63},
  {19, "~Transfer", 0, true},
  {20, "~Download...\tPgdn", 19},
  {21, "~Upload...\tPgup", 19},
  {22, "~Hangup!", 0},
  {24, "~Options", 0, true},
  {26, "~Port...", 24},
  {61, "~Dial...", 24},
  {23, "~Modem...", 24},
  {25, "P~rotocols...", 24},
  {27, "P~aths...", 24},
  {59, "Macr~os...", 24},
  {2019, "Status ~Line...", 24},
  {28, "~Screen...", 24},
  {57, "~Terminal...", 24},
  {68, "C~hat", 24, false, false, true},
  {64, "~Macros", 0, true},
  {927, "Macro 1", 64},
  {928, "Macro 2", 64},
  {929, "Macro 3", 64},
  {930, "Macro 4", 64},
  {931, "Macro 5", 64},
  {932, "Macro 6", 64},
  {933, "Macro 7", 64},
  {934, "Macro 8", 64},
  {935, "Macro 9", 64},
  {936, "Macro 10", 64},
  {256, "Help", 0, true},
  {259, "~Help for help...", 256},
  {32788, "~Extended help...", 256},
  {32786, "~Keys help...", 256},
  {32787, "Help ~index...", 256},
};
// clang-format on

}  // namespace

const MenuItemSpec* MainMenuItems(int* count) {
  *count = static_cast<int>(sizeof kItems / sizeof kItems[0]);
  return kItems;
}

QString MenuText(const char* text) {
  QString s = QString::fromLatin1(text);
  s.replace(QLatin1Char('&'), QLatin1String("&&"));
  s.replace(QLatin1Char('~'), QLatin1Char('&'));
  return s;
}

void BuildMainMenu(QMenuBar* bar, std::map<int, QAction*>& actions) {
  std::map<int, QMenu*> menus;
  int count = 0;
  const MenuItemSpec* items = MainMenuItems(&count);
  for (int i = 0; i < count; ++i) {
    const MenuItemSpec& it = items[i];
    QMenu* parent_menu = it.parent == 0 ? nullptr : menus.at(it.parent);
    if (it.separator_before && parent_menu) parent_menu->addSeparator();
    QAction* action = nullptr;
    if (it.submenu) {
      QMenu* menu = parent_menu ? parent_menu->addMenu(MenuText(it.text)) : bar->addMenu(MenuText(it.text));
      menu->setObjectName(QStringLiteral("menu%1").arg(it.id));
      menus[it.id] = menu;
      action = menu->menuAction();
    } else {
      action = parent_menu ? parent_menu->addAction(MenuText(it.text)) : bar->addAction(MenuText(it.text));
    }
    action->setObjectName(QStringLiteral("id%1").arg(it.id));
    action->setData(it.id);
    action->setCheckable(it.checkable);
    action->setEnabled(!it.disabled);
    // The keys shown after the tab are handled elsewhere (accelerators and
    // the terminal view's key translation), never by the menu itself.
    action->setShortcutContext(Qt::WidgetShortcut);
    actions[it.id] = action;
    if (it.separator_after && parent_menu) parent_menu->addSeparator();
  }
}
