// The Options commands in the real main window: each item is live and runs
// its dialog, and what the dialog stored takes hold at once: the port is
// reprogrammed (checked on the pty), the emulation switched, the status
// line relaid out, carrier monitoring reflected in the window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <termios.h>

#include <chrono>

#include "core/commands.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/reader_pause.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "terminal/emulation.h"
#include "terminal/grid.h"
#include "tests/ui_app/main_window_fixture.h"
#include "tests/ui_settings/modal.h"
#include "ui/terminal_view.h"

using namespace std::chrono_literals;
using settingstest::Control;
using settingstest::Press;
using settingstest::WhenModal;
using uitest::ProcessUntil;

namespace {

// Adds nothing to the shared fixture, which supplies window_, but gives these tests a suite name
// of their own.
class SettingsCommandsTest : public MainWindowFixture {};

TEST_F(SettingsCommandsTest, EveryOptionsItemRunsItsDialog) {
  const struct {
    int command;
    const char* dialog;
  } cases[] = {{IDM_PORT, "id202"},     {IDM_MODEM, "id195"},  {IDM_PROTOCOLS, "id190"},
               {IDM_PATHS, "id189"},    {IDM_MACROS_SETUP, "id926"}, {IDM_STATUS_LINE, "id2022"},
               {IDM_SCREEN, "id179"},   {IDM_TERMINAL, "id917"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    EXPECT_TRUE(window_->ItemEnabled(c.command));
    // Cleared on each pass, so the check after Cancel speaks for this dialog alone.
    setup_changed = false;
    // Must exist before the command is triggered: trigger() does not return until the dialog has
    // ended, so nothing after it could press a button.
    WhenModal cancel(c.dialog, [&](QDialog& d) {
      // A picture of each dialog for a reviewer, beside the test's build.
      d.grab().save(QStringLiteral("settings-%1.png").arg(QString::fromLatin1(c.dialog)));
      Press(d, DID_CANCEL);
    });
    window_->Item(c.command)->trigger();
    EXPECT_TRUE(cancel.ran());
    EXPECT_FALSE(setup_changed);
  }
}

// Runs three different settings through one open port, so each OK has to reprogram a line that is
// already in use.
TEST_F(SettingsCommandsTest, PortOkReprogramsTheLine) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SetFieldText(setup.device, pty.slave_path());
  setup.baud = 9600;
  ASSERT_TRUE(ProgramPort().Open());
  const struct {
    const char* baud;
    const char* data_bits;
    const char* parity;
    const char* stop_bits;
    speed_t speed;
    tcflag_t parity_bits;
    bool two_stop;
  } cases[] = {
      {"4800", "7", "Even", "2", B4800, PARENB, true},
      {"115200", "8", "None", "1", B115200, 0, false},
      {"1200", "8", "Odd", "1", B1200, PARENB | PARODD, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    // The lambda may hold c by reference because the dialog is over before the loop moves on.
    WhenModal ok("id202", [&](QDialog& d) {
      Control<QComboBox>(d, 2026)->setCurrentText(c.baud);
      Control<QComboBox>(d, 2032)->setCurrentText(c.data_bits);
      Control<QComboBox>(d, 2033)->setCurrentText(c.parity);
      Control<QComboBox>(d, 2034)->setCurrentText(c.stop_bits);
      Press(d, DID_OK);
    });
    window_->Command(IDM_PORT);
    ASSERT_TRUE(ok.ran());
    // One space reaches the host side after OK. Reading it here also takes it out of the pty, so
    // the next pass and the final "ok" read start with nothing left over.
    EXPECT_EQ(pty.ReadMaster(1, 2s), " ");
    // Back at zero, reception is no longer suspended; a pause left without its resume would show
    // as a higher depth.
    EXPECT_EQ(receive_pause().suspend_depth(), 0);
    EXPECT_TRUE(setup_changed);
    struct termios t {};
    ASSERT_EQ(tcgetattr(ProgramPort().fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    // Compares the odd-parity bit alone, as PARENB does not survive on a pty. Even expects 0 here
    // just as None does, and the check of current_line.parity tells those two apart.
    EXPECT_EQ(t.c_cflag & PARODD, c.parity_bits & PARODD);
    // A pty always reports 8 bits without parity whatever it was given, so
    // the framing is read from what the port applied.
    EXPECT_EQ(current_line.baud, std::stoul(c.baud));
    EXPECT_EQ(current_line.data_bits, std::stoi(c.data_bits));
    // The port keeps parity as a letter, so "Even" is compared as 'E'.
    EXPECT_EQ(current_line.parity, c.parity[0]);
    EXPECT_EQ(current_line.stop_bits, c.two_stop ? 2 : 1);
  }
  // The line still carries data after the switch.
  ASSERT_EQ(ProgramPort().Write("ok", 2), 2);
  EXPECT_EQ(pty.ReadMaster(2, 2s), "ok");
  ProgramPort().Close();
}

// Starts on a working device, then enters a path that cannot be opened, so that OK has to fall
// back on the error dialog's hook to get a line again.
TEST_F(SettingsCommandsTest, PortDeviceThatWillNotOpenGoesThroughTheDeviceOpenError) {
  testkit::PtyPair first, second;
  ASSERT_TRUE(first.ok() && second.ok());
  SetFieldText(setup.device, first.slave_path());
  ASSERT_TRUE(ProgramPort().Open());
  bool window_hidden = false;
  // The Device Open Error dialog's part: the user names a device that opens.
  window_->run_device_open_dialog = [&](QWidget*) {
    // Noted inside the hook because the main window is visible again by the time the command
    // returns.
    window_hidden = !window_->isVisible();
    SetFieldText(setup.device, second.slave_path());
    return ProgramPort().Open() ? DID_OK : DID_CANCEL;
  };
  WhenModal ok("id202", [](QDialog& d) {
    Control<QLineEdit>(d, 201)->setText("/dev/nothere");
    Press(d, DID_OK);
  });
  window_->Command(IDM_PORT);
  ASSERT_TRUE(ok.ran());
  EXPECT_TRUE(window_hidden);
  EXPECT_TRUE(window_->isVisible());
  // The device chosen in the hook stays in the setup, not the failed path typed into the port
  // dialog.
  EXPECT_EQ(FieldText(setup.device), second.slave_path());
  ASSERT_EQ(ProgramPort().Write("z", 1), 1);
  // The byte arriving on the second pty shows that the open port really moved there, beyond what
  // the setup text says.
  EXPECT_EQ(second.ReadMaster(1, 2s), "z");
  ProgramPort().Close();
}

TEST_F(SettingsCommandsTest, CarrierMonitoringOffGivesTheLineItsStartPicture) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SetFieldText(setup.device, pty.slave_path());
  ASSERT_TRUE(ProgramPort().Open());
  setup.monitor_dcd = 1;
  // Hang-up disabled and the line offline are the opposite of what is expected after OK, so the
  // checks below cannot pass on leftover state.
  window_->EnableItem(IDM_HANGUP, false);
  window_->set_line_state(kLineOffline);
  WhenModal off("id202", [](QDialog& d) {
    Control<QCheckBox>(d, 703)->setChecked(false);
    Press(d, DID_OK);
  });
  window_->Command(IDM_PORT);
  ASSERT_TRUE(off.ran());
  EXPECT_EQ(setup.monitor_dcd, 0);
  EXPECT_EQ(window_->line_state(), 3);
  EXPECT_TRUE(window_->ItemEnabled(IDM_HANGUP));
  EXPECT_EQ(window_->windowTitle(), MainTitle());

  // Back on: a pty has carrier, so the line is online.
  WhenModal on("id202", [](QDialog& d) {
    Control<QCheckBox>(d, 703)->setChecked(true);
    Press(d, DID_OK);
  });
  window_->Command(IDM_PORT);
  ASSERT_TRUE(on.ran());
  // Waits with events running, as the online state need not be set yet when the command returns.
  EXPECT_TRUE(ProcessUntil([&] { return window_->line_state() == kLineOnline; }, 5000));
  ProgramPort().Close();
}

// Walks through four terminal types, each differing from the one before, so that no pass can
// succeed without a switch.
TEST_F(SettingsCommandsTest, TerminalOkSwitchesTheEmulation) {
  // The window reaches the emulation through this hook; here it is tied to the program's own
  // emulation, whose grid is checked below.
  window_->switch_terminal = [](uint16_t type) { ProgramEmulation().SwitchTerminalType(type); };
  ASSERT_TRUE(ProgramEmulation().SwitchTerminalType(162));
  // last_col counts from zero: 131 means 132 columns and 79 means 80. Button 925 gives the wide
  // grid with type 161 but not with 174, so the width depends on the type as well as on the
  // button.
  const struct {
    int type;
    int columns;
    int last_col;
  } cases[] = {{161, 925, 131}, {145, 924, 79}, {174, 925, 79}, {162, 924, 79}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    WhenModal ok("id917", [&](QDialog& d) {
      Control<QRadioButton>(d, c.type)->setChecked(true);
      Control<QRadioButton>(d, c.columns)->setChecked(true);
      Press(d, DID_OK);
    });
    window_->Command(IDM_TERMINAL);
    ASSERT_TRUE(ok.ran());
    EXPECT_TRUE(ProcessUntil([&] { return setup.terminal == c.type; }, 5000));
    EXPECT_EQ(ProgramGrid().last_col, c.last_col);
  }
}

// Hiding the status line must hand its height to the view, and showing it again must take the same
// height back.
TEST_F(SettingsCommandsTest, StatusLineSwitchRelaysTheViewOut) {
  auto* view = new QWidget;
  window_->client()->SetView(view);
  const int full = window_->client()->height();
  const int line = window_->status_line()->icon_cy();
  // The loop switches off first, which is a change only if the line is shown at the start.
  ASSERT_EQ(setup.status_line, 1);
  for (bool show : {false, true}) {
    WhenModal ok("id2022", [&](QDialog& d) {
      Control<QCheckBox>(d, 2018)->setChecked(show);
      Press(d, DID_OK);
    });
    window_->Command(IDM_STATUS_LINE);
    ASSERT_TRUE(ok.ran());
    // With the line shown, the view is shorter than the client area by the status line's
    // icon_cy().
    EXPECT_EQ(view->height(), show ? full - line : full);
    EXPECT_EQ(window_->status_line()->isVisible(), show);
  }
}

TEST_F(SettingsCommandsTest, ScreenFontListIsTheViewsAndANewFontResizesTheCells) {
  auto* view = new TerminalView(ProgramGrid(), setup);
  window_->client()->SetView(view);
  const std::vector<CellSize> sizes = view->font_sizes();
  if (sizes.size() < 2) GTEST_SKIP() << "this display offers one cell size";
  const int before = setup.font;
  // Picks an index other than the current one, 1 when it is 0 and otherwise 0, which is why at
  // least two sizes are needed.
  const int choice = before == 0 ? 1 : 0;
  int listed = 0;
  WhenModal ok("id179", [&](QDialog& d) {
    QComboBox* fonts = Control<QComboBox>(d, 2029);
    // Counted while the dialog is up and compared after the command has returned.
    listed = fonts->count();
    EXPECT_EQ(fonts->currentIndex(), before);
    fonts->setCurrentIndex(choice);
    Press(d, DID_OK);
  });
  window_->Command(IDM_SCREEN);
  ASSERT_TRUE(ok.ran());
  EXPECT_EQ(listed, static_cast<int>(sizes.size()));
  EXPECT_EQ(setup.font, choice);
  // The list position, setup.font and the index into sizes are the same number, so the chosen
  // entry's width and height must now be the view's cell size.
  EXPECT_EQ(view->grid_viewport().cell_width, sizes[choice].width);
  EXPECT_EQ(view->grid_viewport().cell_height, sizes[choice].height);
}

}  // namespace
