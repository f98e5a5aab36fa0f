// The Dialing dialog over the real receive thread and a pty, with a
// scripted modem on the other end: failures move on to the next entry, a
// silent modem times out, a connection is recorded and ends the dialog, and
// Cancel gives up.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>

#include "core/commands.h"
#include "core/port.h"
#include "core/reader_pause.h"
#include "core/receive_loop.h"
#include "core/result_line.h"
#include "dialing/dialer.h"
#include "dialing/vmodem/virtual_modem.h"
#include "script/apply_option.h"
#include "tests/testkit/silent_host.h"
#include "tests/ui_app/ui_test_support.h"
#include "tools/modem_sim.h"
#include "ui/dialing/dialing_dialog.h"
#include "ui/dialog_kit.h"
#include "ui/message_sink.h"

using namespace std::chrono_literals;

namespace {

// Takes what the terminal would show and lets the receive thread go on at
// once, as the terminal view does.
class TerminalStandIn : public QObject {
  Q_OBJECT
 public slots:
  void userMessage(quint32 msg, quintptr, quintptr) {
    if (msg == WM_RX_DATA) receive_gate().Post();
  }
};

class DialingDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    ws = std::make_unique<uitest::Workspace>();
    ASSERT_TRUE(pty.ok());
    sink = std::make_unique<QtMessageSink>();
    const std::string& p = pty.slave_path();
    SetFieldText(setup.device, p.rfind("/dev/", 0) == 0 ? p.substr(5) : p);
    SetFieldText(setup.init_string, "");
    setup.dial_timeout = 5000;
    setup.redial_delay = 20;
    setup.sound = 0;
    setup.show_dial_message = 0;
    setup.save_dial = 0;
    book().path = ws->File("talvex.fon");
    book().entries.fill(PhoneEntry{});
    const char* names[] = {"Busy Board", "Open Board"};
    for (int i = 0; i < 2; ++i) {
      book().entries[i] = NewEntry(names[i], 9600, TerminalVt100, 0);
      SetFieldText(book().entries[i].number, std::to_string(111 * (i + 1)));
    }
    ASSERT_TRUE(SavePhoneTable(book(), 2));
    dial_queue().indices = {0, 1};
    dial_queue().pos = 0;
  }
  void TearDown() override {
    if (modem) modem->Stop();
    ReceiveThreadStop();
    ProgramPort().Close();
    sink->Unregister(Target::TerminalView, &view);
    sink.reset();
  }
  PhoneBook& book() { return phone_book(); }
  void StartLine(std::vector<std::string> answers) {
    modem = std::make_unique<ModemSim>(pty.master(), std::move(answers));
    modem->Start();
    ReceiveOptions options;
    options.pause = &pause;
    ASSERT_TRUE(ReceiveThreadStart(options));
    receive_gate().Post();
    ASSERT_TRUE(testkit::WaitUntil([] { return receive_stats().port_ready.load(); }, 5s));
  }
  int RunDialog(const std::function<void(DialingDialog&)>& during = nullptr) {
    DialingDialog dialog(nullptr, [this](QWidget*, const DialConnection& c) { connections.push_back(c); }, clock);
    QTimer poll;
    if (during) {
      QObject::connect(&poll, &QTimer::timeout, [&] { during(dialog); });
      poll.start(5);
    }
    return dialog.Run();
  }

  std::unique_ptr<uitest::Workspace> ws;
  testkit::PtyPair pty;
  std::unique_ptr<QtMessageSink> sink;
  std::unique_ptr<ModemSim> modem;
  ReaderPause pause;
  ManualClock clock;
  std::vector<DialConnection> connections;
  TerminalStandIn view;  // registered by the tests that need it
};

TEST_F(DialingDialogTest, BusyMovesOnAndConnectEndsTheDialog) {
  StartLine({"BUSY", "CONNECT 2400"});
  EXPECT_EQ(RunDialog(), kDialConnected);
  std::vector<std::string> dials;
  for (const auto& c : modem->commands())
    if (IsDialCommand(c)) dials.push_back(c);
  EXPECT_EQ(dials, (std::vector<std::string>{"ATDT111", "ATDT222"}));
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].name, "Open Board");
  EXPECT_EQ(connections[0].baud, 2400u);
  EXPECT_EQ(connections[0].line, "CONNECT 2400");
  EXPECT_EQ(current_line.baud, 9600u);  // the entry's speed: the port keeps it
  EXPECT_EQ(connected_entry, 1);
  EXPECT_EQ(awaiting_result.load(), 0);
  PhoneBook reread;
  reread.path = book().path;
  ASSERT_TRUE(LoadPhoneTable(reread));
  EXPECT_EQ(reread.entries[1].times_on, 1);
  EXPECT_EQ(reread.entries[0].times_on, 0);
}

// A modem reports the connection's rate; its speed towards the computer
// stays the entry's. The rate is shown and recorded, the port keeps its
// speed, also when a script then changes a line option.
TEST_F(DialingDialogTest, ConnectRateIsRecordedAndThePortKeepsItsSpeed) {
  dial_queue().indices = {1};
  StartLine({"CONNECT 115200"});
  EXPECT_EQ(RunDialog(), kDialConnected);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].baud, 115200u);
  EXPECT_EQ(current_line.baud, 9600u);
  EXPECT_EQ(ProgramPort().GetLine().baud, 9600u);
  EXPECT_EQ(ApplyOption("hardware = OFF"), OptionResult::kApplied);
  EXPECT_EQ(ProgramPort().GetLine().baud, 9600u);
  EXPECT_EQ(current_line.baud, 9600u);
}

// The window keeps answering while the virtual modem dials a host that
// never answers, and through Skip and Cancel, which drop DTR: a timer of
// the event loop is measured all along. (A thread that blocks on the dial
// or sleeps through the hang-up shows as a gap of half a second or more.)
TEST_F(DialingDialogTest, WindowAnswersWhileTheVirtualModemDialsAHostThatNeverAnswers) {
  testkit::SilentHost silent;
  ASSERT_FALSE(silent.Target().empty());
  RegisterProgramVirtualModem();
  SetFieldText(setup.device, "VMODEM");
  SetFieldText(setup.prefix1, "ATDT");
  SetFieldText(setup.suffix1, "^M");
  setup.dtr_hangup = 1;
  setup.dial_timeout = 60000;
  SetFieldText(book().entries[0].number, silent.Target());
  book().entries[0].prefix_choice = 1;
  book().entries[0].suffix_choice = 1;
  dial_queue().indices = {0};
  setup.redial_delay = 300;
  sink->Register(Target::TerminalView, &view);
  ReceiveOptions options;
  options.pause = &pause;
  ASSERT_TRUE(ReceiveThreadStart(options));
  receive_gate().Post();
  ASSERT_TRUE(testkit::WaitUntil([] { return receive_stats().port_ready.load(); }, 5s));

  DialingDialog dialog(nullptr, [this](QWidget*, const DialConnection& c) { connections.push_back(c); },
                       SystemClock());
  QElapsedTimer since_tick, since_dial;
  qint64 worst_gap = 0;
  int step = 0;  // 0 dialing, 1 skipped and dialing again, 2 cancelled
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    worst_gap = std::max(worst_gap, since_tick.restart());
    if (!dialog.StatusText().startsWith("Dialing attempt")) {
      since_dial.invalidate();
      return;
    }
    if (!since_dial.isValid()) since_dial.start();
    // Each dial runs a while before the next button is pressed.
    if (since_dial.elapsed() < 1000 || step >= 2) return;
    since_dial.invalidate();
    int button = step == 0 ? static_cast<int>(DID_DIAL_SKIP) : static_cast<int>(DID_CANCEL);
    ++step;
    // Clicked from an event of its own: the probe goes on meanwhile.
    QTimer::singleShot(0, &dialog, [&dialog, button] { dialog.findChild<QPushButton*>(ControlName(button))->click(); });
  });
  since_tick.start();
  probe.start(10);
  QTimer::singleShot(30000, &dialog, [&] { dialog.done(99); });  // a frozen dialog never gets here in time
  int result = dialog.Run();
  probe.stop();
  EXPECT_EQ(step, 2);
  EXPECT_EQ(result, kDialGivenUp);
  EXPECT_LT(worst_gap, 400) << "the event loop stood still for " << worst_gap << " ms";
  EXPECT_TRUE(connections.empty());
  EXPECT_FALSE(ProgramPort().Carrier());
}

TEST_F(DialingDialogTest, SilentModemTimesOutAndNextEntryConnects) {
  setup.dial_timeout = 150;
  StartLine({"", "CONNECT"});
  EXPECT_EQ(RunDialog(), kDialConnected);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].baud, 300u);
  // The time-out's carriage return reached the modem before the next dial.
  std::vector<std::string> commands = modem->commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], "ATDT111");
  EXPECT_EQ(commands[1], "");
  EXPECT_EQ(commands[2], "ATDT222");
}

TEST_F(DialingDialogTest, CancelGivesUpAndLeavesLineMode) {
  dial_queue().indices = {0};
  StartLine({""});
  bool clicked = false;
  int result = RunDialog([&](DialingDialog& d) {
    if (clicked || modem->dials() < 1) return;
    clicked = true;
    EXPECT_EQ(d.StatusText(), "Dialing attempt 1");
    EXPECT_EQ(d.NameText(), "Busy Board");
    EXPECT_EQ(d.windowTitle(), "Dialing - Busy Board");
    d.findChild<QPushButton*>(ControlName(DID_CANCEL))->click();
  });
  EXPECT_EQ(result, kDialGivenUp);
  EXPECT_TRUE(connections.empty());
  EXPECT_EQ(awaiting_result.load(), 0);
  EXPECT_EQ(clock.NowMs(), kDialHangupMs);
}

// The dialog's place is kept in the setup's Dialing slot only while the
// setup asks to retain it; otherwise the slot keeps what it held and the
// dialog opens where the window system puts it.
TEST_F(DialingDialogTest, PositionIsRestoredAndStoredOnlyWhenRetained) {
  struct Case {
    uint8_t save_dial;
    bool opens_at_stored;
    int stored_x, stored_y;
  };
  const Case cases[] = {{0, false, 11, 22}, {1, true, 123, 45}};
  dial_queue().indices = {0};
  StartLine({"", "", "", ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "save_dial " << int(c.save_dial));
    ASSERT_EQ(SaveSetup(), 1);
    Swp before;
    before.x = 11;
    before.y = 22;
    before.cx = 300;
    before.cy = 100;
    ASSERT_EQ(SavePosition(kSlotDialing, before), 1);
    setup.save_dial = c.save_dial;
    const size_t dials_before = modem->dials();
    QPoint opened_at;
    bool clicked = false;
    int result = RunDialog([&](DialingDialog& d) {
      if (clicked || modem->dials() <= dials_before) return;
      clicked = true;
      opened_at = d.pos();
      d.move(123, 45);
      d.findChild<QPushButton*>(ControlName(DID_CANCEL))->click();
    });
    EXPECT_EQ(result, kDialGivenUp);
    EXPECT_EQ(opened_at == QPoint(11, 22), c.opens_at_stored);
    Swp stored{};
    ASSERT_EQ(LoadPosition(kSlotDialing, stored), 1);
    EXPECT_EQ(stored.x, c.stored_x);
    EXPECT_EQ(stored.y, c.stored_y);
  }
}

}  // namespace

#include "dialing_dialog_test.moc"
