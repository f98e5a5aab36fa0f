#include "ui/frame_commands.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include "terminal/keys.h"

void RunFrameCommand(QWidget* frame, uint16_t command) {
  if (!frame) return;
  QWindow* handle = frame->windowHandle();
  switch (command) {
    case SC_CLOSE: frame->close(); break;
    case SC_MINIMIZE: frame->showMinimized(); break;
    case SC_MAXIMIZE: frame->showMaximized(); break;
    case SC_RESTORE: frame->showNormal(); break;
    // Moving and sizing with the keyboard are the window manager's; where
    // it offers no such mode the command does nothing.
    case SC_MOVE:
      if (handle) handle->startSystemMove();
      break;
    case SC_SIZE:
      if (handle) handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
      break;
    case SC_APPMENU: {
      // The menu bar takes the keyboard with its first menu open.
      auto* main = qobject_cast<QMainWindow*>(frame);
      QMenuBar* bar = main ? main->menuBar() : frame->findChild<QMenuBar*>();
      if (!bar) break;
      for (QAction* action : bar->actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
          bar->setActiveAction(action);
          break;
        }
      }
      break;
    }
    case SC_SYSMENU: ShowWindowMenu(frame); break;
    default: break;
  }
}

// The frame's window menu (what a system menu offers), at its top-left
// corner; each item runs the frame command of the same name.
QMenu* ShowWindowMenu(QWidget* frame) {
  auto* menu = new QMenu(frame);
  menu->setObjectName(QStringLiteral("window_menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool normal = !frame->isMaximized() && !frame->isMinimized();
  const struct { const char* text; uint16_t command; bool enabled; } items[] = {
      {"&Restore", SC_RESTORE, !normal},       {"&Move", SC_MOVE, normal},
      {"&Size", SC_SIZE, normal},              {"Mi&nimize", SC_MINIMIZE, !frame->isMinimized()},
      {"Ma&ximize", SC_MAXIMIZE, !frame->isMaximized()}, {"&Close", SC_CLOSE, true},
  };
  for (const auto& item : items) {
    if (item.command == SC_CLOSE) menu->addSeparator();
    QAction* action = menu->addAction(QString::fromLatin1(item.text));
    action->setEnabled(item.enabled);
    const uint16_t command = item.command;
    QObject::connect(action, &QAction::triggered, frame, [frame, command] { RunFrameCommand(frame, command); });
  }
  menu->popup(frame->mapToGlobal(QPoint(0, 0)));
  return menu;
}
