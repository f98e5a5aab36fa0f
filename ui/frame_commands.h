// The window-manager commands of the main frame: what the frame keys
// (Alt+F4, Alt+F5, ..., F10, Alt+Space) ask of the window the terminal view
// sits in, and the window menu that offers them.
#pragma once

#include <cstdint>

class QMenu;
class QWidget;

// A system command acting on the frame window `frame` (the view's top-level
// window): close, minimize, maximize, restore; move and size hand the
// window to the window manager's keyboard move and resize; the application
// menu opens the menu bar's first menu; the system menu pops up the window
// menu (ShowWindowMenu), whose items run these commands.
void RunFrameCommand(QWidget* frame, uint16_t command);
QMenu* ShowWindowMenu(QWidget* frame);
