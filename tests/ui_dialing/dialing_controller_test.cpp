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
#include "ui/dialing/directory_dialog.h"
#include "core/port.h"
#include "dialing/dialer.h"
#include "dialing/vmodem/virtual_modem.h"
#include "tests/testkit/pty_pair.h"
#include "tests/testkit/silent_host.h"
#include "ui/dialing/dialing_dialog.h"
#include "ui/dialog_kit.h"
#include "ui/terminal_view.h"

#include <QMessageBox>
#include <QPushButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Dialing while a call is up asks first. "No" keeps the call and dials
// nothing; "Yes" hangs up and dials; a dial then cancelled leaves the
// status line's settings, the port and the title in agreement with the
// line: offline, not the entry's settings.
TEST_F(DialingControllerTest, DialingWhileACallIsUpAsksFirst) {
  using namespace std::chrono_literals;
  // A host that answers (the kernel completes the connection) and one that never does.
  int host = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(host, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(listen(host, 8), 0);
  getsockname(host, reinterpret_cast<sockaddr*>(&a), &len);
  testkit::SilentHost silent;
  ASSERT_FALSE(silent.Target().empty());

  RegisterProgramVirtualModem();
  SetFieldText(setup.device, "VMODEM");
  SetFieldText(setup.prefix1, "ATDT");
  SetFieldText(setup.suffix1, "^M");
  setup.dtr_hangup = 1;
  setup.redial_delay = 300;
  setup.show_dial_message = 0;
  SetFieldText(setup.hangup_string, "");
  PhoneBook& book = phone_book();
  book.path = ws_->File("talvex.fon");
  book.entries.fill(PhoneEntry{});
  book.entries[0] = NewEntry("Silent", 9600, TerminalAnsi, 0);
  SetFieldText(book.entries[0].number, silent.Target());
  ASSERT_TRUE(SavePhoneTable(book, 1));
  ASSERT_TRUE(ProgramPort().Open());
  const LineSettings line{19200, 'N', 8, 1};
  current_line = line;
  ProgramPort().Configure(line.baud, line.parity, line.data_bits, line.stop_bits);
  const std::string call = "ATDT127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\r";
  ProgramPort().Write(call.data(), static_cast<int>(call.size()));
  ASSERT_TRUE(testkit::WaitUntil([] { return ProgramPort().Carrier(); }, 5s));
  window_->setWindowTitle("Talvex32 - Host - 57600");

  // Answers the modal windows as they come, in order: one function each.
  auto run_dial = [&](std::vector<std::function<void(QWidget*)>> answers) {
    std::vector<QWidget*> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || std::find(seen.begin(), seen.end(), modal) != seen.end()) return;
      seen.push_back(modal);
      if (seen.size() <= answers.size()) answers[seen.size() - 1](modal);
      else if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
    poll.start(10);
    window_->Command(IDM_DIAL);
    return seen.size();
  };
  auto dial_in_directory = [](QWidget* w) { QMetaObject::invokeMethod(w, [w] { static_cast<DirectoryDialog*>(w)->Dial(); }, Qt::QueuedConnection); };
  auto answer = [](QMessageBox::StandardButton b) {
    return [b](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr) << "no question before the call is dropped";
      EXPECT_TRUE(box->text().contains("call is up"));
      box->button(b)->click();
    };
  };

  // No: the call stays, nothing is dialed.
  EXPECT_EQ(run_dial({dial_in_directory, answer(QMessageBox::No)}), 2u);
  EXPECT_TRUE(ProgramPort().Carrier());

  // Yes: hung up, then dialed; Cancel while it dials.
  bool cancelled = false;
  auto cancel_dialing = [&](QWidget* w) {
    auto* d = qobject_cast<DialingDialog*>(w);
    ASSERT_NE(d, nullptr);
    QTimer* later = new QTimer(d);
    QObject::connect(later, &QTimer::timeout, d, [d, &cancelled] {
      if (cancelled || !d->StatusText().startsWith("Dialing attempt")) return;
      cancelled = true;
      d->reject();
    });
    later->start(20);
  };
  EXPECT_EQ(run_dial({dial_in_directory, answer(QMessageBox::Yes), cancel_dialing}), 3u);
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(ProgramPort().Carrier());
  EXPECT_EQ(window_->windowTitle(), "Talvex32 - Offline");
  // Offline: the status line shows the line as the port has it (the
  // setup's settings once the carrier went), not the entry's 9600.
  EXPECT_NE(current_line.baud, 9600u);
  EXPECT_EQ(ProgramPort().GetLine().baud, current_line.baud);
  ProgramPort().Close();
  close(host);
}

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
