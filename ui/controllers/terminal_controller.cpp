#include "ui/controllers/terminal_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QShortcut>

#include "core/commands.h"
#include "core/messages.h"
#include "core/modem_lines.h"
#include "core/port.h"
#include "core/setup_file.h"
#include "terminal/grid.h"
#include "terminal/keys.h"
#include "terminal/terminal_type.h"
#include "ui/main_window.h"

namespace {

// The Macros menu runs a macro as Alt with a digit does: the macro runner
// of the key translation, with the port as the place its text goes.
class MenuMacroHost : public KeyHost {
 public:
  explicit MenuMacroHost(MainWindow& window) : window_(window) {}
  void Write(const uint8_t* bytes, size_t n) override { ProgramPort().Write(bytes, static_cast<int>(n)); }
  void SendString(std::string_view text) override { ProgramPort().SendString(text); }
  void Break() override { ProgramPort().Break(BreakLengthMs(), SystemClock()); }
  void Echo(const uint8_t*, size_t) override {}
  bool MenuItemEnabled(int item) override { return window_.ItemEnabled(item); }
  void Command(int command) override { window_.Command(command); }
  int HandToScrollBar(const KeyMessage&, bool) override { return 0; }
  void PostToMainFrame(uint16_t) override {}

 private:
  MainWindow& window_;
};

}  // namespace

TerminalController::TerminalController(MainWindow& window) : window_(window) {
  window.OnCommand(IDM_COPY, [this](int) {
    if (window_.copy_selection) window_.copy_selection();
  });
  window.OnCommand(IDM_PASTE, [this](int) {
    if (window_.paste_clipboard) window_.paste_clipboard();
  });
  window.OnCommand(IDM_CLEAR_SCREEN, [](int) { ProgramGrid().ClearGrid(); });
  for (int id = IDM_MACRO_FIRST; id <= IDM_MACRO_LAST; ++id)
    window.OnCommand(id, [this](int which) { RunMacro(which); });

  window.OnMessage(WM_PASTE_DONE, [this](quintptr, quintptr) {
    window_.EnableItem(IDM_COPY, true);
    window_.EnableItem(IDM_PASTE, true);
  });
  window.OnMessage(WM_SCREEN_CHANGED, [this](quintptr, quintptr) {
    if (window_.view_recompute) window_.view_recompute();
  });
  window.OnMessage(WM_TERMINAL_CHANGED, [this](quintptr mp1, quintptr) {
    if (window_.switch_terminal) window_.switch_terminal(static_cast<uint16_t>(mp1));
    window_.EnableItem(IDM_HELP, true);
  });
  window.OnMenuOpen(IDM_EDIT, [this] { EditMenuOpens(); });

  // Accelerators of the frame.
  auto* paste_key = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert), &window);
  // Shift+Insert pastes whatever the clipboard holds now, whatever state the
  // Paste item was left in when the Edit menu last opened (a running paste
  // still refuses a second).
  QObject::connect(paste_key, &QShortcut::activated, &window, [this] {
    if (window_.paste_clipboard) window_.paste_clipboard();
  });
  auto* copy_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert), &window);
  QObject::connect(copy_key, &QShortcut::activated, &window, [this] { window_.CommandFirstEnabled({IDM_COPY}); });
}

void TerminalController::InitMenuStates() {
  // The Help menu works in every mode: in VT100 and VT220 mode F1 belongs
  // to the host, and the menu is how help is reached there.
  window_.EnableItem(IDM_HELP, true);
}

void TerminalController::EditMenuOpens() {
  window_.EnableItem(IDM_COPY, window_.selection_exists && window_.selection_exists());
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  window_.EnableItem(IDM_PASTE, mime && mime->hasText() && !mime->text().isEmpty());
}

void TerminalController::RunMacro(int id) {
  MenuMacroHost host(window_);
  RunKeyMacro(host, setup, id - IDM_MACRO_FIRST);
}
