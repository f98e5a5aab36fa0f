// The dialing commands in the program's main window: Dial stops a running
// script and, when the directory is closed without dialing, brings the
// cursor into view; leaving the program on a hang-up follows the entry
// connected last, which the Port setup forgets when exit on hang-up is
// chosen without a carrier.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QSignalSpy>
#include <QTimer>

#include "core/commands.h"
#include "core/messages.h"
#include "core/setup_record.h"
#include "dialing/phone_book.h"
#include "script/script_state.h"
#include "tests/ui_app/main_window_fixture.h"
#include "ui/dialog_kit.h"
#include "ui/terminal_view.h"

namespace {

class DialingControllerTest : public MainWindowFixture {
 protected:
  // Runs `action`; the first modal dialog it opens gets `on_dialog`.
  void WithDialog(const std::function<void()>& action, const std::function<void(QDialog*)>& on_dialog) {
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (seen || !dialog) return;
      seen = true;
      on_dialog(dialog);
    });
    poll.start(10);
    action();
    EXPECT_TRUE(seen);
  }
};

TEST_F(DialingControllerTest, ExitOnHangupFollowsTheEntryConnectedLast) {
  struct Case {
    uint16_t entry;
    uint16_t exit_on_hangup;
    bool quits;
  } cases[] = {{0, 1, false}, {3, 1, true}, {3, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    connected_entry = c.entry;
    setup.exit_on_hangup = c.exit_on_hangup;
    QSignalSpy quit(window_.get(), &MainWindow::quitRequested);
    Post(Target::MainWindow, WM_CARRIER_DOWN);
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_EQ(quit.count() > 0, c.quits);
  }
  setup.exit_on_hangup = 0;
  connected_entry = 0;
}

TEST_F(DialingControllerTest, PortSetupForgetsTheEntryWhenExitOnHangupIsChosenWithoutCarrier) {
  connected_entry = 4;
  setup.monitor_dcd = 1;
  setup.exit_on_hangup = 0;
  WithDialog([&] { window_->RunCommandDialog(IDM_PORT); },
             [](QDialog* d) {
               d->findChild<QCheckBox*>(ControlName(2037))->setChecked(true);
               d->accept();
             });
  EXPECT_EQ(setup.exit_on_hangup, 1);
  EXPECT_EQ(connected_entry, 0);
  setup.exit_on_hangup = 0;
}

TEST_F(DialingControllerTest, DialStopsARunningScriptAndBringsTheCursorIntoView) {
  static CellGrid grid;  // outlives the window, which owns the view
  auto* view = new TerminalView(grid, setup);
  window_->client()->SetView(view);
  QApplication::processEvents();
  setup.auto_vertical = 1;
  setup.auto_horizontal = 0;
  view->grid().cursor_row = 200;
  view->grid_viewport().SetOrigin(0, 0);
  script_abort = false;
  WithDialog([&] { window_->Command(IDM_DIAL); }, [](QDialog* d) { d->reject(); });
  EXPECT_TRUE(script_abort.load());
  const GridViewport& shown = view->grid_viewport();
  EXPECT_LE(shown.origin_row, 200);
  EXPECT_GT(shown.origin_row + shown.visible_rows, 200);
  script_abort = false;
}

}  // namespace
