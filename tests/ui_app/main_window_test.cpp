// The main window through its real widgets: the menu table, the status line
// and its clicks, the exit questions, the capture, log and print commands,
// and the user messages that switch menu items.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QApplication>
#include <QTimer>

#include <cstring>
#include <memory>
#include <regex>
#include <set>

#include "core/port.h"
#include "core/reader_pause.h"
#include "core/session_outputs.h"
#include "terminal/grid.h"
#include "tests/ui_app/main_window_fixture.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/controllers/app_controller.h"
#include "ui/controllers/script_controller.h"
#include "ui/main_window.h"
#include "ui/menu_table.h"
#include "ui/message_sink.h"
#include "ui/settings/terminal_setup_dialog.h"
#include "ui/transfer_ui.h"

using uitest::BoxAnswerer;
using uitest::ProcessUntil;
using namespace std::chrono_literals;

namespace {

// Drives a real MainWindow by command numbers, user messages and mouse clicks, and reads the
// outcome from item states, global flags, files in the workspace and bytes at the far end of a
// pty. A modal question would block the test, so a BoxAnswerer, a timer or a replaced callback is
// set up before the command that raises it. Results that come back through the event loop show
// only once events have been processed, hence the waits before many checks. The port and some
// callbacks are shared by the whole process, so a test that opens or replaces them closes or
// restores them at its end.
class MainWindowTest : public MainWindowFixture {
 protected:
  bool Enabled(int id) { return window_->ItemEnabled(id); }
};

// One expected menu entry. The id is the number passed to Command and also the N in the action's
// object name "idN"; parent is the N in the name "menuN" of the menu that holds it.
struct ItemCase {
  int id;
  const char* text;
  int parent;  // 0: menu bar
  bool enabled;
};

// The whole menu as a fresh window shows it. Items whose feature does not
// exist yet are disabled; so are the resource's and WM_CREATE's disabled
// items (36, 31, 56, 994, 988) and Cancel Logging with the log closed.
const ItemCase kItems[] = {
    {10, "&File", 0, true},
    {29, "&Save Setup", 10, true},
    {37, "&Capture", 10, true},
    {35, "Start Capture", 37, true},
    {36, "Cancel Capture", 37, false},
    {33, "Sc&ripts", 10, true},
    {32, "Start Script", 33, true},
    {56, "Script Dialog", 33, false},
    {31, "Cancel Script", 33, false},
    {993, "Start Script Generator...", 33, true},
    {994, "Cancel Script Generator", 33, false},
    {52, "&Log File", 10, true},
    {50, "Start Logging", 52, true},
    {51, "Cancel Logging", 52, false},
    {45, "&File Import...", 10, true},
    {40, "&Print", 10, true},
    {38, "Print visible screen", 40, true},
    {39, "Print buffer", 40, true},
    {53, "Print selected", 40, true},
    {986, "Print continuously", 40, true},
    {987, "Start continuous printing", 986, true},
    {988, "Cancel continuous printing", 986, false},
    {12, "&About...", 10, true},
    {169, "E&xit\tF3", 10, true},
    {62, "&Edit", 0, true},
    {47, "&Copy\tCtrl+Ins", 62, true},
    {49, "&Paste\tShift+Ins", 62, true},
    {55, "Clear &Screen", 62, true},
    {63, "&Connect", 0, true},
    {18, "&Dial...", 63, true},
    {58, "Send &Break \tCtrl+Break", 63, true},
    {2030, "&Initialize Modem", 63, true},
    {2801, "DT&R", 63, true},
    {2802, "R&TS", 63, true},
    {2803, "&Pulse DTR", 63, true},
    {2804, "Break and Pulse &Lengths...", 63, true},
    {19, "&Transfer", 0, true},
    {20, "&Download...\tPgdn", 19, true},
    {21, "&Upload...\tPgup", 19, true},
    {22, "&Hangup!", 0, true},
    {24, "&Options", 0, true},
    {26, "&Port...", 24, true},
    {61, "&Dial...", 24, true},
    {23, "&Modem...", 24, true},
    {25, "P&rotocols...", 24, true},
    {27, "P&aths...", 24, true},
    {59, "Macr&os...", 24, true},
    {2019, "Status &Line...", 24, true},
    {28, "&Screen...", 24, true},
    {57, "&Terminal...", 24, true},
    {2101, "&Capture/Log...", 24, true},
    {68, "C&hat", 24, true},
    {2102, "&View", 0, true},
    {2103, "Line &Monitor\tCtrl+Shift+M", 2102, true},
    {2104, "&Send Bytes...\tCtrl+Shift+B", 2102, true},
    {2105, "&Reset Byte Counters", 2102, true},
    {64, "&Macros", 0, true},
    {927, "Macro 1", 64, true},
    {930, "Macro 4", 64, true},
    {936, "Macro 10", 64, true},
    {256, "Help", 0, true},
    {259, "&Help for help...", 256, true},
    {32788, "&Extended help...", 256, true},
    {32786, "&Keys help...", 256, true},
    {32787, "Help &index...", 256, true},
};

// Finds the menu or menu bar an action sits in. A menu whose own menuAction is this action is the
// one it opens, not the one that holds it, and is passed over; otherwise a submenu could be
// reported as its own parent. Returns null when nothing holds the action.
QWidget* ParentMenuOf(QAction* a) {
  for (QObject* o : a->associatedObjects()) {
    if (auto* m = qobject_cast<QMenu*>(o)) {
      if (m->menuAction() != a) return m;
    } else if (auto* bar = qobject_cast<QMenuBar*>(o)) {
      return bar;
    }
  }
  return nullptr;
}

}  // namespace

TEST_F(MainWindowTest, EveryMenuItemHasItsIdTextPlaceAndInitialState) {
  int count = 0;
  MainMenuItems(&count);
  // kItems has 65 entries and names only Macro 1, 4 and 10 of the macros, so the total catches an
  // item added or dropped that the list doesn't mention. A new menu item needs this number raised.
  EXPECT_EQ(count, 72);
  for (const ItemCase& c : kItems) {
    SCOPED_TRACE(c.id);
    auto* a = window_->findChild<QAction*>(QStringLiteral("id%1").arg(c.id));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text().toStdString(), c.text);
    EXPECT_EQ(a->isEnabled(), c.enabled);
    QWidget* parent = ParentMenuOf(a);
    ASSERT_NE(parent, nullptr);
    if (c.parent == 0)
      EXPECT_TRUE(qobject_cast<QMenuBar*>(parent));
    else
      EXPECT_EQ(parent->objectName().toStdString(), "menu" + std::to_string(c.parent));
  }
  EXPECT_TRUE(window_->Item(68)->isCheckable());
  // Separators after Save Setup and File Import, and before Exit.
  QMenu* file = window_->findChild<QMenu*>("menu10");
  std::vector<std::string> order;
  // A separator is written as "-", so a single comparison checks both the order of the items and
  // the places of the separators.
  for (QAction* a : file->actions()) order.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
  EXPECT_EQ(order, (std::vector<std::string>{"id29", "-", "id37", "id33", "id52", "id45", "-", "id40", "id12",
                                             "-", "id169"}));
}

// F1 belongs to the host in the VT modes, so the Help menu is how help is
// reached there: it stays on, and the About text does not send the user to F1.
TEST_F(MainWindowTest, HelpMenuWorksInVtModes) {
  // The fixture's window was built with the default terminal. It is dropped before setup.terminal
  // changes, so that the new window starts out in the VT mode.
  window_.reset();
  setup.terminal = 161;
  window_ = std::make_unique<MainWindow>(nullptr, AddFeatureControllers);
  EXPECT_TRUE(Enabled(256));
  EXPECT_EQ(AboutText().indexOf(QStringLiteral("Press F1 in any window")), -1);
  EXPECT_NE(AboutText().indexOf(QStringLiteral("Help menu")), -1);
  uint16_t switched_to = 0;
  window_->switch_terminal = [&](uint16_t type) {
    // The replacement also stores the type in setup: AboutText takes no argument, and the last
    // check expects its F1 sentence to be back once the type is 174.
    switched_to = type;
    setup.terminal = type;
  };
  window_->userMessage(WM_TERMINAL_CHANGED, 145, 0);
  EXPECT_EQ(switched_to, 145);
  EXPECT_TRUE(Enabled(256));
  window_->userMessage(WM_TERMINAL_CHANGED, 174, 0);
  EXPECT_EQ(switched_to, 174);
  EXPECT_TRUE(Enabled(256));
  EXPECT_NE(AboutText().indexOf(QStringLiteral("Press F1 in any window")), -1);
}

// Tests the text and colour functions directly, with no window. Everything they need is passed in,
// so times and limits can be chosen freely.
TEST(StatusLineText, LineSettingsTimeAndColours) {
  // The initialiser gives parity before data bits, but the text shows data bits first. A stop
  // value of 3 is printed as 1.5, while 1 and 2 are printed as they are.
  const struct {
    LineSettings line;
    const char* text;
  } lines[] = {
      {{1200, 'N', 8, 1}, "COM1:1200,8,N,1"},
      {{115200, 'E', 7, 2}, "COM1:115200,7,E,2"},
      {{300, 'M', 5, 3}, "COM1:300,5,M,1.5"},
  };
  for (const auto& c : lines) EXPECT_EQ(LineSettingsText("COM1", c.line).toStdString(), c.text);

  StatusState s;
  s.show_connect_time = true;
  s.connect_start = 1000;
  // 3779 seconds have passed. The text shows 01:02 because the remaining 59 seconds are cut off,
  // not rounded up. The clock argument of 0 has no part in it.
  s.connect_now = 1000 + 3600 + 2 * 60 + 59;
  EXPECT_EQ(TimeText(s, 0).toStdString(), "Connect time 01:02 ");
  s.show_connect_time = false;
  // The current time can't be known beforehand, so only the form of the text is checked.
  EXPECT_TRUE(std::regex_match(TimeText(s, time(nullptr)).toStdString(),
                               std::regex("Current time [0-2][0-9]:[0-5][0-9]  ")));

  // Both limits are inclusive: 29 minutes is still cyan, 30 turns yellow, and 60 turns red. In the
  // last row 90 minutes stay cyan, because the warnings apply only while the connect time is
  // shown.
  const struct {
    bool connect;
    int minutes;
    TimeColour colour;
  } colours[] = {{true, 29, TimeColour::Cyan}, {true, 30, TimeColour::Yellow}, {true, 59, TimeColour::Yellow},
                 {true, 60, TimeColour::Red},  {false, 90, TimeColour::Cyan}};
  for (const auto& c : colours) {
    StatusState t;
    t.show_connect_time = c.connect;
    t.first_warning = 30;
    t.second_warning = 60;
    t.connect_start = 0;
    t.connect_now = c.minutes * 60;
    EXPECT_EQ(TimeTextColour(t), c.colour) << c.minutes;
  }
}

TEST_F(MainWindowTest, StatusFieldClicksRunTheirCommands) {
  // Answers the file name question directly, so that the click doesn't open a dialog.
  window_->ask_capture_name = [this] { return QString::fromStdString(ws_->File("cap.txt")); };
  // Field 1: capture on, then off.
  ClickField(1);
  EXPECT_TRUE(capturing);
  EXPECT_TRUE(Enabled(36));
  EXPECT_FALSE(Enabled(35));
  ClickField(1);
  EXPECT_FALSE(capturing);
  EXPECT_TRUE(Enabled(35));
  // Nothing was captured, yet the file holds a line end: stopping a capture adds one after the
  // data, just as "new" becomes "new\r\n" in the overwrite test.
  EXPECT_EQ(testkit::ReadFile(ws_->File("cap.txt")), "\r\n");
  // Field 2: the session log.
  ClickField(2);
  EXPECT_TRUE(log_open);
  EXPECT_TRUE(testkit::FileExists(ws_->File("talvex.log")));
  EXPECT_TRUE(Enabled(51));
  ClickField(2);
  EXPECT_FALSE(log_open);
  EXPECT_TRUE(Enabled(50));
  // Field 3 without a selection: continuous printing on and off.
  ClickField(3);
  EXPECT_TRUE(continuous_print);
  // Continuous printing shuts out the other three print commands and its own start item, and
  // switches on 988 to cancel it. The second click must reverse all of this.
  for (int id : {38, 39, 53, 987}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(988));
  ClickField(3);
  EXPECT_FALSE(continuous_print);
  for (int id : {38, 39, 53, 987}) EXPECT_TRUE(Enabled(id)) << id;
  // Field 4 runs Start Script Generator... (closed again here).
  QString generator_dialog;
  // The timer is queued before the click because ClickField returns only after the modal dialog
  // has closed. It fires inside the dialog's own event loop, notes the name and closes it. If no
  // dialog opens, the name stays empty and the check below fails.
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      generator_dialog = modal->objectName();
      modal->close();
    }
  });
  ClickField(4);
  EXPECT_EQ(generator_dialog, "id2000");
  // Field 5: Start Script asks for the script (cancelled here).
  auto ask_default = ScriptController::ask_script_name();
  int asked = 0;
  // The accessor hands out a reference to one shared callback, so the original was kept above and
  // is put back below. The empty string returned here counts as a cancelled question.
  ScriptController::ask_script_name() = [&asked](QWidget*, const QString&) {
    ++asked;
    return QString();
  };
  ClickField(5);
  EXPECT_EQ(asked, 1);
  ScriptController::ask_script_name() = ask_default;
  // The time text toggles connect time and clock only with carrier monitoring.
  StatusLine* s = window_->status_line();
  window_->status_line()->repaint();
  QRect t = s->time_rect();
  // The clicks below take their position from this rectangle, so an empty one would make them
  // meaningless.
  ASSERT_FALSE(t.isEmpty());
  setup.monitor_dcd = 0;
  QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(t.center().x(), s->height() - 1 - t.center().y()));
  EXPECT_FALSE(window_->show_connect_time());
  setup.monitor_dcd = 1;
  QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(t.center().x(), s->height() - 1 - t.center().y()));
  EXPECT_TRUE(window_->show_connect_time());
}

TEST_F(MainWindowTest, EveryStatusFieldHasATooltipThatFollowsItsState) {
  StatusLine* s = window_->status_line();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  // The tooltip a hover over field k shows now.
  auto tip_at = [s](int k) {
    QToolTip::hideText();
    const QPoint at(k * s->slot_width() + s->slot_width() / 2, s->height() / 2);
    // The help event goes straight to the widget, so neither the real pointer nor the tooltip
    // delay plays a part. It carries the same point in widget and in screen coordinates.
    QHelpEvent hover(QEvent::ToolTip, at, s->mapToGlobal(at));
    QApplication::sendEvent(s, &hover);
    return QToolTip::text().toStdString();
  };
  std::set<std::string> texts;
  for (int k = 0; k <= 6; ++k) {
    SCOPED_TRACE(k);
    const std::string tip = tip_at(k);
    EXPECT_NE(tip.find("click"), std::string::npos) << tip;
    texts.insert(tip);
  }
  // A field that repeated another's text, or still showed the previous tip, would leave fewer than
  // seven entries in the set.
  EXPECT_EQ(texts.size(), 7u);  // each field its own
  // The capture field says what a click does now.
  window_->ask_capture_name = [this] { return QString::fromStdString(ws_->File("cap.txt")); };
  EXPECT_EQ(tip_at(1), "No capture: click to start capturing");
  ClickField(1);
  ASSERT_TRUE(capturing);
  EXPECT_EQ(tip_at(1), "Capturing to a file: click to stop");
  ClickField(1);
  QToolTip::hideText();
}

TEST_F(MainWindowTest, ExitQuestionsThroughTheRealWindow) {
  ASSERT_EQ(SaveSetup(), 1);
  setup.monitor_dcd = 0;  // with it, a line without carrier would end at once
  // The window reports its end by this signal and doesn't close itself, so the spy's running count
  // tells which answers really end the program: it goes 1, 1, 2, 3 through the four steps.
  QSignalSpy quit(window_.get(), &MainWindow::quitRequested);

  // Unsaved settings: the save question; No ends without saving.
  setup_changed = true;
  {
    // The answers are used up in the order given, and seen() records each box. The block ends this
    // answerer before the next step sets up its own.
    BoxAnswerer answers({QMessageBox::No});
    window_->close();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text, "Save current setup ?");
    EXPECT_EQ(answers.seen()[0].title, "Talvex32: Close");
    EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Question);
    EXPECT_EQ(answers.seen()[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  }
  ASSERT_TRUE(ProcessUntil([&] { return quit.count() == 1; }, 2000));
  EXPECT_TRUE(window_->isVisible());  // the window stays until the loop ends

  // Cancel goes on to the exit question; Cancel there keeps the program.
  {
    BoxAnswerer answers({QMessageBox::Cancel, QMessageBox::Cancel});
    // The Exit item must lead to the same questions as closing the window does.
    window_->Command(169);
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[1].text, "Ok to exit Talvex32?");
    EXPECT_EQ(answers.seen()[1].title, "Talvex32: Close");
    EXPECT_EQ(answers.seen()[1].buttons, QMessageBox::Ok | QMessageBox::Cancel);
  }
  // Events are processed before the count is read, so that a quit request wrongly left in the
  // queue would still be noticed.
  QApplication::processEvents();
  EXPECT_EQ(quit.count(), 1);

  // Settings saved but no placement stored: the screen-size question; Yes
  // saves the setup and the placement.
  setup_changed = false;
  {
    BoxAnswerer answers({QMessageBox::Yes});
    window_->close();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text, "Save current screen size ?");
  }
  ASSERT_TRUE(ProcessUntil([&] { return quit.count() == 2; }, 2000));
  Swp stored;
  // The Yes above must have stored a placement in the main window's slot. This is also what leaves
  // only the exit question for the last step.
  ASSERT_EQ(LoadPosition(kSlotMain, stored), 1);
  EXPECT_EQ(stored.cx, window_->width());
  EXPECT_EQ(stored.cy, window_->height());

  // Nothing changed: only the exit question; OK ends the program.
  {
    BoxAnswerer answers({QMessageBox::Ok});
    window_->close();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text, "Ok to exit Talvex32?");
  }
  ASSERT_TRUE(ProcessUntil([&] { return quit.count() == 3; }, 2000));
}

// Start Capture asks for the name in the Enter File Name dialog; a name
// that is not absolute goes into the capture directory.
TEST_F(MainWindowTest, StartCaptureAsksInTheEnterFileNameDialog) {
  // The program has to put the separator in itself; simply joining the two texts would create the
  // file beside the workspace directory and not in it.
  SetFieldText(setup.capture_directory, ws_->dir().path());  // no trailing slash
  // An empty name confirmed with OK must start nothing, just like Cancel.
  const struct {
    const char* typed;
    int button;  // DID_OK or DID_CANCEL
    bool opened;
  } cases[] = {
      {"first.cap", 1, true},
      {"second.cap", 2, false},
      {"", 1, false},
  };
  for (const auto& c : cases) {
    QString title;
    int max_length = 0;
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      // Command(35) blocks while the dialog is open, so this timer does the typing from the
      // dialog's event loop. It ticks every 10 ms until the dialog appears, and the flag keeps
      // later ticks from answering a second time.
      if (answered || !modal) return;
      if (modal->objectName() != "id223") {
        // Some other dialog asks: refuse it, so the case fails instead of waiting.
        if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
        return;
      }
      answered = true;
      title = modal->windowTitle();
      auto* field = modal->findChild<QLineEdit*>("id224");
      ASSERT_NE(field, nullptr);
      max_length = field->maxLength();
      field->setText(c.typed);
      modal->findChild<QPushButton*>("id" + QString::number(c.button))->click();
    });
    answer.start(10);
    window_->Command(35);
    answer.stop();
    EXPECT_TRUE(answered) << c.typed;
    EXPECT_EQ(title, "Enter File Name");
    EXPECT_EQ(max_length, 255);
    EXPECT_EQ(capturing, c.opened) << c.typed;
    EXPECT_EQ(Enabled(36), c.opened) << c.typed;
    if (c.opened) {
      EXPECT_TRUE(testkit::FileExists(ws_->File(c.typed)));
      // Ends the capture so that the next row starts with none running.
      window_->Command(36);
    }
  }
  // A name that was typed and then cancelled must not leave a file behind.
  EXPECT_FALSE(testkit::FileExists(ws_->File("second.cap")));
}

TEST_F(MainWindowTest, StartCaptureOnExistingFileAsksOverwrite) {
  // Yes replaces the old content, No appends to it, and Cancel leaves both the file and the menu
  // alone. The file is written anew for every row, so no row sees what the one before it left.
  const struct {
    QMessageBox::StandardButton answer;
    bool opened;
    const char* content;
  } cases[] = {
      {QMessageBox::Yes, true, "new\r\n"},
      {QMessageBox::No, true, "old\r\nnew\r\n"},
      {QMessageBox::Cancel, false, "old\r\n"},
  };
  std::string path = ws_->File("existing.cap");
  // The path is captured by reference, so the new value assigned after the loop also reaches this
  // callback.
  window_->ask_capture_name = [&] { return QString::fromStdString(path); };
  for (const auto& c : cases) {
    ASSERT_TRUE(testkit::WriteFile(path, "old\r\n"));
    {
      BoxAnswerer answers({c.answer});
      window_->Command(35);
      ASSERT_EQ(answers.seen().size(), 1u);
      EXPECT_EQ(answers.seen()[0].text, "Overwrite current file?");
      EXPECT_EQ(answers.seen()[0].title, "Warning file exists!");
      EXPECT_EQ(answers.seen()[0].object_name, "id387");
    }
    EXPECT_EQ(bool(capturing), c.opened);
    EXPECT_EQ(Enabled(35), !c.opened);
    EXPECT_EQ(Enabled(36), c.opened);
    if (c.opened) {
      // The text is written without a line end; the one expected in the file comes from Cancel
      // Capture.
      CaptureWrite("new");
      window_->Command(36);
    }
    EXPECT_EQ(testkit::ReadFile(path), c.content);
  }
  // A name the capture cannot open: the error box, nothing changes.
  path = ws_->File("no/such/dir/x.cap");
  {
    BoxAnswerer answers({QMessageBox::Ok});
    window_->Command(35);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text, "Unable to open file!");
    EXPECT_EQ(answers.seen()[0].title, "File Open Error!");
    EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Critical);
  }
  EXPECT_FALSE(capturing);
  EXPECT_TRUE(Enabled(35));
}

TEST_F(MainWindowTest, LoggingAppendsAcrossSessions) {
  window_->Command(50);
  ASSERT_TRUE(log_open);
  EXPECT_FALSE(Enabled(50));
  EXPECT_TRUE(Enabled(51));
  LogWrite("first\r\n");
  window_->Command(51);
  EXPECT_FALSE(log_open);
  EXPECT_TRUE(Enabled(50));
  EXPECT_FALSE(Enabled(51));
  // Opening the log again asks nothing, unlike a capture onto an existing file, and goes on after
  // the old content.
  window_->Command(50);
  LogWrite("second\r\n");
  window_->Command(51);
  // The log holds exactly what was written to it; closing it adds no line end of its own.
  EXPECT_EQ(testkit::ReadFile(ws_->File("talvex.log")), "first\r\nsecond\r\n");
}

TEST_F(MainWindowTest, CarrierMessagesSwitchItemsTitleCaptureAndLog) {
  window_->userMessage(WM_CARRIER_UP, 0, 0);
  EXPECT_TRUE(Enabled(19));
  EXPECT_TRUE(Enabled(22));
  EXPECT_EQ(window_->line_state(), 2);
  EXPECT_TRUE(window_->show_connect_time());

  window_->ask_capture_name = [this] { return QString::fromStdString(ws_->File("call.cap")); };
  window_->Command(35);
  // The log is opened so that the line written at the loss of the carrier has somewhere to go.
  window_->Command(50);
  ASSERT_TRUE(capturing);
  window_->userMessage(WM_CARRIER_DOWN, 0, 0);
  EXPECT_EQ(window_->windowTitle().toStdString(), "Talvex32 - Offline");
  EXPECT_FALSE(Enabled(19));
  EXPECT_FALSE(Enabled(22));
  EXPECT_EQ(window_->line_state(), 1);
  EXPECT_FALSE(window_->show_connect_time());
  EXPECT_FALSE(capturing);  // the capture was cancelled
  EXPECT_TRUE(Enabled(35));
  // Losing the carrier ends the capture but not the log, which is closed here before its file is
  // read.
  window_->Command(51);
  std::string log = testkit::ReadFile(ws_->File("talvex.log"));
  // The pattern must match the whole file, so the disconnect line has to be its only content. A
  // day below 10 may be padded with a space.
  EXPECT_TRUE(std::regex_match(log, std::regex("Disconnected on \\w{3} \\w{3} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\r\n")))
      << log;
}

// The receive thread reads again as soon as a transfer lets go of the
// line, before the main window has handled WM_XFER_DONE: an automatic start
// that comes then runs once it has, and only one comes of it.
TEST_F(MainWindowTest, AutomaticStartBeforeTheEndOfTheLastTransferRunsAfterIt) {
  int statistics_runs = 0;
  auto saved = transfer_dialogs().run_statistics;
  // The replacement only counts its runs and returns at once. It posts no WM_XFER_DONE, so for the
  // window the transfer goes on until the test sends that message itself.
  transfer_dialogs().run_statistics = [&](QWidget*, const TransferRequest&, const TransferEnvironment&) { return ++statistics_runs; };
  window_->userMessage(WM_AUTO_ZMODEM, 0, 0);
  ASSERT_EQ(statistics_runs, 1);
  EXPECT_FALSE(Enabled(19));
  // A transfer is still running here, so the request is remembered and not started: the count
  // stays at 1 until WM_XFER_DONE arrives.
  window_->userMessage(WM_AUTO_ZMODEM, 0, 0);  // the next sz, in the gap
  EXPECT_EQ(statistics_runs, 1);
  window_->userMessage(WM_XFER_DONE, 0, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return statistics_runs == 2; }, 5000));
  // Ends the second transfer. The remembered request has been used up, so no third run may follow.
  window_->userMessage(WM_XFER_DONE, 0, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(statistics_runs, 2);
  EXPECT_TRUE(Enabled(19));

  // Transfer disabled because the line is down: nothing is kept for later.
  window_->userMessage(WM_CARRIER_DOWN, 0, 0);
  // Here the Transfer menu is off because of the carrier and not because of a transfer, so the
  // request is dropped. Neither the carrier's return nor another WM_XFER_DONE may bring it back.
  window_->userMessage(WM_AUTO_ZMODEM, 0, 0);
  window_->userMessage(WM_CARRIER_UP, 0, 0);
  window_->userMessage(WM_XFER_DONE, 0, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(statistics_runs, 2);
  transfer_dialogs().run_statistics = saved;
}

TEST_F(MainWindowTest, PrintCommandsPrintGridTextAndReenableOnPrintDone) {
  CellGrid& grid = ProgramGrid();
  grid.Reset();
  grid.WriteText("abcdef\r\nghijkl");
  // Print selected of a 2 x 3 selection: two lines of three characters.
  window_->selection_rect = [] { return CellRect{0, 1, 0, 2}; };
  // The rectangle gives first and last row, then first and last column, both ends included: rows 0
  // to 1 and columns 0 to 2 yield "abc" and "ghi".
  window_->Command(53);
  for (int id : {38, 39, 53, 987}) EXPECT_FALSE(Enabled(id)) << id;
  ASSERT_TRUE(ProcessUntil([&] { return Enabled(38) && Enabled(987); }, 5000));  // WM_PRINT_DONE
  EXPECT_EQ(testkit::ReadFile(ws_->File("printer.txt")), "abc\r\nghi\r\n");

  // Print buffer: 242 lines of last_col + 1 characters.
  std::remove(ws_->File("printer.txt").c_str());
  // The earlier output was removed first, so the size checked below counts this print alone.
  window_->Command(39);
  ASSERT_TRUE(ProcessUntil([&] { return Enabled(39); }, 5000));
  std::string all = testkit::ReadFile(ws_->File("printer.txt"));
  // Each line takes 80 characters plus CR and LF, so the file has 242 * 82 = 19844 bytes, and the
  // second line starts at byte 82.
  ASSERT_EQ(all.size(), 242u * 82);
  // Lines are padded with blanks to their full width: 6 letters and 74 spaces make 80.
  EXPECT_EQ(all.substr(0, 82), "abcdef" + std::string(74, ' ') + "\r\n");
  EXPECT_EQ(all.substr(82, 8), "ghijkl  ");
}

TEST_F(MainWindowTest, PortOpenFailureRunsTheDialogThenRetriesOrQuits) {
  QSignalSpy quit(window_.get(), &MainWindow::quitRequested);
  // 1 stands for a successful open and 2 for giving up. Both must bring the window back and post
  // the retry event; only 2 also asks the program to quit.
  for (int result : {1, 2}) {
    // The event belongs to the program's port and stays posted after the first round, so without
    // the reset the second round's check would prove nothing.
    ProgramPort().RetryEvent().Reset();
    bool was_hidden = false;
    window_->run_device_open_dialog = [&](QWidget*) {
      // Whether the window is hidden can only be seen while the dialog runs, so it is noted in
      // here.
      was_hidden = !window_->isVisible();
      return result;
    };
    window_->userMessage(WM_PORT_OPEN_FAILED, 0, 0);
    EXPECT_TRUE(was_hidden);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(ProgramPort().RetryEvent().IsPosted());
    // The quit request is counted only after the event loop has had its turn.
    QApplication::processEvents();
    EXPECT_EQ(quit.count(), result == 2 ? 1 : 0);
  }
}

TEST_F(MainWindowTest, TerminalChooserPostsTheChosenType) {
  RecordingSink recorder;
  // Takes the place of the Qt sink, so the message is recorded and never reaches the window, whose
  // terminal therefore stays as it is.
  InstallMessageSink(&recorder);
  setup.terminal = 174;
  TerminalSetupDialog dialog(window_.get());
  auto* ansi = dialog.findChild<QRadioButton*>("id174");
  ASSERT_NE(ansi, nullptr);
  EXPECT_TRUE(ansi->isChecked());
  for (int id : {162, 161, 145}) ASSERT_NE(dialog.findChild<QRadioButton*>(QStringLiteral("id%1").arg(id)), nullptr);
  dialog.findChild<QRadioButton*>("id161")->click();
  dialog.accept();
  // The fixture's sink must be back before the recorder, a local object, goes out of scope.
  InstallMessageSink(sink_.get());
  ASSERT_EQ(recorder.Count(Target::MainWindow, WM_TERMINAL_CHANGED), 1);
  EXPECT_EQ(recorder.messages()[0].mp1, 161u);
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_TRUE(setup_changed);
}

TEST_F(MainWindowTest, StatusLineSetupMovesTheViewWhenTheLineIsSwitched) {
  QWidget* view = new QWidget;
  window_->client()->SetView(view);
  int full = window_->client()->height();
  // The status line takes its height from the view: with it on, the view gets the client height
  // less icon_cy; with it off, the whole height.
  int line = window_->status_line()->icon_cy();
  ASSERT_EQ(setup.status_line, 1);
  EXPECT_EQ(view->height(), full - line);
  // Stands in for the settings dialog: it flips the setting and returns 1, the answer of a
  // confirmed dialog. The window itself then has to lay out the view again.
  window_->SetCommandDialog(2019, [](QWidget*) {
    setup.status_line = setup.status_line ? 0 : 1;
    return 1;
  });
  EXPECT_TRUE(Enabled(2019));
  window_->Command(2019);
  EXPECT_EQ(view->height(), full);
  EXPECT_FALSE(window_->status_line()->isVisible());
  window_->Command(2019);
  EXPECT_EQ(view->height(), full - line);
  EXPECT_TRUE(window_->status_line()->isVisible());
}

TEST_F(MainWindowTest, PortSetupSendsSpaceSuspendsAndSwitchesDevice) {
  testkit::PtyPair first, second;
  ASSERT_TRUE(first.ok() && second.ok());
  SetFieldText(setup.device, first.slave_path());
  ASSERT_TRUE(ProgramPort().Open());
  // No real depth is negative, so a value left at -1 would show that the dialog never ran.
  int depth_in_dialog = -1;
  // The lambda holds this by reference, so changing it later turns the same dialog from cancelled
  // into confirmed.
  int answer = 2;
  window_->SetCommandDialog(26, [&](QWidget*) {
    depth_in_dialog = receive_pause().suspend_depth();
    // This is written even in the cancelled run, so from then on setup names the second device
    // while the port is still open on the first.
    SetFieldText(setup.device, second.slave_path());
    return answer;
  });
  // Cancelled: the space still goes out, the reader is paused and released.
  window_->Command(26);
  EXPECT_EQ(first.ReadMaster(1, 2s), " ");
  EXPECT_EQ(depth_in_dialog, 1);
  EXPECT_EQ(receive_pause().suspend_depth(), 0);
  // Confirmed: the port is now the second device.
  answer = 1;
  window_->Command(26);
  // The space comes out at the first pty again, which shows that the cancelled dialog didn't
  // switch the port; the switch follows only after this confirmed one.
  EXPECT_EQ(first.ReadMaster(1, 2s), " ");
  ASSERT_EQ(ProgramPort().Write("x", 1), 1);
  EXPECT_EQ(second.ReadMaster(1, 2s), "x");
  EXPECT_EQ(receive_pause().suspend_depth(), 0);
  ProgramPort().Close();
}

TEST_F(MainWindowTest, EditAndFileMenusFollowSelectionAndClipboardWhenOpened) {
  bool selection = false;
  window_->selection_exists = [&] { return selection; };
  QMenu* edit = window_->findChild<QMenu*>("menu62");
  QMenu* file = window_->findChild<QMenu*>("menu10");
  // The four rows combine selection and clipboard in every way, so that Copy and Print selected
  // are seen to depend on the selection alone, and Paste on the clipboard alone.
  const struct {
    bool selection;
    const char* clipboard;
  } cases[] = {{false, ""}, {true, "text"}, {false, "text"}, {true, ""}};
  for (const auto& c : cases) {
    selection = c.selection;
    QApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
    // These items are brought up to date when their menu is about to open. Emitting the signal
    // does that without showing a menu; without it the checks would read old states.
    emit edit->aboutToShow();
    emit file->aboutToShow();
    EXPECT_EQ(Enabled(47), c.selection);
    EXPECT_EQ(Enabled(49), *c.clipboard != '\0');
    EXPECT_EQ(Enabled(53), c.selection);
  }
}

TEST_F(MainWindowTest, ModemCommandsOnTheLine) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SetFieldText(setup.device, pty.slave_path());
  ASSERT_TRUE(ProgramPort().Open());
  // Initialize Modem: the string as stored (no caret processing), then CR.
  SetFieldText(setup.init_string, "AT^M~Z");
  window_->Command(2030);
  // Six characters as stored plus the CR make seven bytes; the caret and the M arrive as two
  // ordinary characters.
  EXPECT_EQ(pty.ReadMaster(7, 2s), "AT^M~Z\r");
  SetFieldText(setup.init_string, "");
  window_->Command(2030);
  // With an empty string not even the CR goes out, so the read runs into its short time limit and
  // returns nothing.
  EXPECT_EQ(pty.ReadMaster(1, 200ms), "");
  // Hangup: refused, nothing is sent; confirmed, the hangup string goes out
  // in caret notation.
  SetFieldText(setup.hangup_string, "ATH^M");
  {
    BoxAnswerer answers({QMessageBox::Cancel});
    window_->Command(22);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text, "Select OK to hangup phone.");
    EXPECT_EQ(answers.seen()[0].title, "Warning!");
    EXPECT_EQ(answers.seen()[0].object_name, "id178");
  }
  EXPECT_EQ(pty.ReadMaster(1, 200ms), "");
  {
    BoxAnswerer answers({QMessageBox::Ok});
    window_->Command(22);
  }
  // Here "^M" becomes one control character, so the five characters stored arrive as four bytes.
  EXPECT_EQ(pty.ReadMaster(4, 3s), "ATH\r");
  // Macros 1 and 10 from the Macros menu: caret notation is sent as the
  // control character.
  SetFieldText(setup.macro1, "dir^M");
  SetFieldText(setup.macro10, "bye");
  window_->Command(927);
  EXPECT_EQ(pty.ReadMaster(4, 2s), "dir\r");
  window_->Command(936);
  EXPECT_EQ(pty.ReadMaster(3, 2s), "bye");
  ProgramPort().Close();
}

TEST_F(MainWindowTest, ChatTogglesItsCheckAndMarksTheSetupChanged) {
  uint16_t first = setup.chat;
  for (int i = 1; i <= 2; ++i) {
    // The flag is cleared in every round, so each of the two toggles has to set it by itself. The
    // second round brings the chat setting back to its first value.
    setup_changed = false;
    window_->Command(68);
    EXPECT_EQ(setup.chat != first, i == 1);
    EXPECT_EQ(window_->Item(68)->isChecked(), setup.chat != 0);
    EXPECT_TRUE(setup_changed);
  }
}

TEST_F(MainWindowTest, NoExitQuestionsOnceTheProgramIsEndingOnASignal) {
  ASSERT_EQ(SaveSetup(), 1);
  setup_changed = true;
  setup.monitor_dcd = 0;
  QSignalSpy quit(window_.get(), &MainWindow::quitRequested);
  // From here on closing must ask nothing, although unsaved settings would otherwise raise the
  // save question.
  window_->set_terminating();
  // The answers are there only so that a box raised by mistake is dismissed and recorded and
  // doesn't block the test.
  BoxAnswerer answers({QMessageBox::Ok, QMessageBox::Ok});
  window_->close();
  QApplication::processEvents();
  EXPECT_TRUE(answers.seen().empty());
  // A close in this state doesn't request the quit either.
  EXPECT_EQ(quit.count(), 0);
}

TEST_F(MainWindowTest, SaveSetupStoresRecordAndPlacementWhichTheNextStartUses) {
  window_->move(40, 30);
  window_->resize(640, 420);
  setup.baud = 19200;
  setup_changed = true;
  window_->Command(29);
  EXPECT_FALSE(setup_changed);
  Swp stored;
  ASSERT_EQ(LoadPosition(kSlotMain, stored), 1);
  EXPECT_EQ(stored.fl, SWP_RESTORE);
  EXPECT_EQ(stored.cx, 640);
  EXPECT_EQ(stored.cy, 420);
  std::string file = testkit::ReadFile(setup_path);
  // The file starts with the raw bytes of the record and may hold more after them, so only a
  // minimum size is required before the copy.
  ASSERT_GE(file.size(), sizeof(SetupRecord));
  SetupRecord saved;
  std::memcpy(&saved, file.data(), sizeof saved);
  EXPECT_EQ(saved.baud, 19200u);

  // A second window plays the part of the next program start: it takes its size and position from
  // the slot that Save Setup has just filled.
  MainWindow next(nullptr, AddFeatureControllers);
  ASSERT_TRUE(next.PlaceFromSlot());
  EXPECT_EQ(next.width(), 640);
  EXPECT_EQ(next.height(), 420);
  EXPECT_EQ(next.pos(), QPoint(stored.x, stored.y));
}

TEST_F(MainWindowTest, FileImportSendsTheFileAndEnablesItsItemAgain) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SetFieldText(setup.device, pty.slave_path());
  ASSERT_TRUE(ProgramPort().Open());
  setup.import_delay = 0;
  ASSERT_TRUE(testkit::WriteFile(ws_->File("import.txt"), "line one\nline two\n"));
  window_->ask_import_name = [this] { return QString::fromStdString(ws_->File("import.txt")); };
  window_->Command(45);
  // The import runs on a thread of its own, so Command returns at once, with the item off to keep
  // a second import from starting. It comes back only when WM_IMPORT_DONE is handled in the event
  // loop.
  EXPECT_FALSE(Enabled(45));
  // Two lines of nine bytes each, newline included, make 18.
  EXPECT_EQ(pty.ReadMaster(18, 3s), "line one\nline two\n");
  EXPECT_TRUE(ProcessUntil([&] { return Enabled(45); }, 5000));  // WM_IMPORT_DONE
  ProgramPort().Close();
}
