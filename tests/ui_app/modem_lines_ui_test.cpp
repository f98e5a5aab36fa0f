// The modem lines in the window: DTR and RTS from the Connect menu, the
// status line's lamps following what the port reports (and showing lines a
// pty does not report as such), Pulse DTR in order and for its time, the
// Break and Pulse Lengths dialog, and Send Break held for the chosen length
// on the program's port.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/commands.h"
#include "core/modem_lines.h"
#include "core/port.h"
#include "core/profile.h"
#include "core/serial_port.h"
#include "core/setup_record.h"
#include "tests/testkit/event_clock.h"
#include "tests/testkit/line_port.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/main_window_fixture.h"
#include "tests/ui_settings/modal.h"
#include "ui/controllers/line_controller.h"
#include "ui/controllers/modem_lines_controller.h"

namespace {

using namespace std::chrono_literals;

using testkit::LinePort;
using testkit::EventClock;

// Menu commands go to a real main window whose modem lines controller works on a LinePort and an
// EventClock instead of a device. Both write to the shared events_ list, so one comparison covers
// line changes and sleeps in their order. Tests prepare the port and the profile, call AddLines,
// send commands, then compare events, check marks, lamps and stored lengths. The Send Break test
// differs: it opens the program's port on a pty, adds a LineController and measures real time.
class ModemLinesUiTest : public MainWindowFixture {
 protected:
  MainWindow::Features Features() const override { return nullptr; }
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The two lengths are set through free functions and outlive the window, so they are put back
    // before and after each test; otherwise a 700 ms break would carry over into the next one.
    SetBreakLengthMs(kBreakMs);
    SetDtrPulseMs(kDefaultDtrPulseMs);
  }
  void TearDown() override {
    SetBreakLengthMs(kBreakMs);
    SetDtrPulseMs(kDefaultDtrPulseMs);
    MainWindowFixture::TearDown();
  }
  // The hooks hold plain pointers to fixture members, while the window takes ownership of the
  // controller. A short poll lets a test wait for the timer; 60000 keeps the timer out of a test
  // that checks exact events.
  void AddLines(int poll_ms = 20) {
    ModemLinesHooks hooks;
    hooks.port = &port_;
    hooks.clock = &clock_;
    hooks.profile = &profile_;
    hooks.poll_ms = poll_ms;
    window_->AddController(std::make_unique<ModemLinesController>(*window_, hooks));
  }
  bool Checked(int id) { return window_->findChild<QAction*>(QStringLiteral("id%1").arg(id))->isChecked(); }
  LampState Lamp(unsigned line) { return ModemLamp(window_->modem_lines(), line); }
  // The colour inside the k-th lamp, beside its text.
  QColor LampColour(int k) {
    StatusLine* s = window_->status_line();
    s->repaint();
    QImage image = s->grab().toImage();
    QRect box = s->lamp_rect(k);
    return image.pixelColor(box.left() + 2, box.center().y());
  }

  // Declared ahead of port_ and clock_ because both receive it in their initializers, and members
  // are built in declaration order.
  std::vector<std::string> events_;
  LinePort port_{events_};
  EventClock clock_{events_};
  MemoryProfile profile_;
};

TEST_F(ModemLinesUiTest, DtrAndRtsToggleFromTheConnectMenuAndTheLampsFollow) {
  AddLines();
  // No event loop has run yet, so the lines must already be read when the controller is added.
  EXPECT_EQ(window_->modem_lines(), port_.lines);
  EXPECT_TRUE(Checked(IDM_LINE_DTR));
  EXPECT_TRUE(Checked(IDM_LINE_RTS));
  EXPECT_TRUE(window_->ItemEnabled(IDM_LINE_DTR));
  EXPECT_TRUE(window_->ItemEnabled(IDM_PULSE_DTR));

  const struct {
    int command;
    const char* event;
    bool dtr, rts;
  } steps[] = {
      {IDM_LINE_DTR, "dtr 0", false, true},
      {IDM_LINE_RTS, "rts 0", false, false},
      {IDM_LINE_DTR, "dtr 1", true, false},
      {IDM_LINE_RTS, "rts 1", true, true},
  };
  // Each row starts from the state the row before left, so their order matters: from both raised,
  // the steps pass through RTS only, neither, DTR only and back to both.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.event);
    events_.clear();
    window_->Command(s.command);
    EXPECT_EQ(events_, std::vector<std::string>{s.event});
    EXPECT_EQ(Checked(IDM_LINE_DTR), s.dtr);
    EXPECT_EQ(Checked(IDM_LINE_RTS), s.rts);
    EXPECT_EQ(Lamp(kLineDtr), s.dtr ? LampState::On : LampState::Off);
    EXPECT_EQ(Lamp(kLineRts), s.rts ? LampState::On : LampState::Off);
  }
}

TEST_F(ModemLinesUiTest, LampsFollowTheDeviceOnTheirOwn) {
  AddLines();
  EXPECT_EQ(Lamp(kLineCts), LampState::On);
  EXPECT_EQ(Lamp(kLineDcd), LampState::Off);
  // The far end drops CTS and raises DCD and RI: the timer finds it.
  port_.Set(kLineCts, false);
  port_.Set(kLineDcd, true);
  port_.Set(kLineRi, true);
  // Comparing the whole set waits until all three changes are in, not just the first.
  ASSERT_TRUE(uitest::ProcessUntil([&] { return window_->modem_lines() == port_.lines; }, 5000));
  EXPECT_EQ(Lamp(kLineCts), LampState::Off);
  EXPECT_EQ(Lamp(kLineDcd), LampState::On);
  // Drawn so: green when raised, dark when dropped.
  EXPECT_EQ(LampColour(4), QColor(0x55, 0xFF, 0x55));  // DCD
  // Lamps count from 0 in the tooltip's order, DTR, RTS, CTS, DSR, DCD, RI, which makes CTS 2 and
  // DCD 4.
  EXPECT_EQ(LampColour(2), QColor(0, 0, 0x55));        // CTS
  EXPECT_EQ(ModemLinesToolTip(window_->modem_lines()),
            "Modem lines: DTR on, RTS on, CTS off, DSR on, DCD on, RI on "
            "(DTR, RTS and Pulse DTR are on the Connect menu)");
  // Unplugged (or a pty): nothing reported, drawn hollow over the status
  // line's blue.
  port_.reports = false;
  ASSERT_TRUE(uitest::ProcessUntil([&] { return window_->modem_lines() == ModemLines{}; }, 5000));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(LampColour(k), QColor(0, 0, 0xAA)) << k;
}

TEST_F(ModemLinesUiTest, OnAPtyTheChecksFollowTheChoiceAndTheLampsSayUnknown) {
  port_.reports = false;
  AddLines();
  EXPECT_EQ(window_->modem_lines(), ModemLines{});
  for (const ModemLineName& l : kModemLineNames) EXPECT_EQ(Lamp(l.line), LampState::Unknown) << l.name;
  // The first 59 characters end inside the third "not reported", enough to see the wording repeat
  // from line to line.
  EXPECT_EQ(ModemLinesToolTip(ModemLines{}).left(59),
            "Modem lines: DTR not reported, RTS not reported, CTS not re");
  window_->Command(IDM_LINE_DTR);
  window_->Command(IDM_LINE_RTS);
  // The port still receives the changes although it reports nothing back, so the check marks can
  // only follow what was last chosen.
  EXPECT_EQ(events_, (std::vector<std::string>{"dtr 0", "rts 0"}));
  EXPECT_FALSE(Checked(IDM_LINE_DTR));
  EXPECT_FALSE(Checked(IDM_LINE_RTS));
  window_->Command(IDM_LINE_DTR);
  EXPECT_TRUE(Checked(IDM_LINE_DTR));
}

TEST_F(ModemLinesUiTest, PulseDtrDropsItForThePulseTimeAndLeavesItRaised) {
  AddLines(60000);  // no timer reads in between
  window_->Command(IDM_LINE_DTR);  // dropped by hand first
  events_.clear();
  window_->Command(IDM_PULSE_DTR);
  // DTR was already down, yet the pulse drops it again and ends with it raised; it does not
  // restore the earlier state.
  EXPECT_EQ(events_, (std::vector<std::string>{"dtr 0", "sleep 100", "dtr 1"}));
  EXPECT_TRUE(Checked(IDM_LINE_DTR));
  EXPECT_EQ(Lamp(kLineDtr), LampState::On);
  events_.clear();
  SetDtrPulseMs(250);
  // The new length applies to the next pulse without adding the controller again.
  window_->Command(IDM_PULSE_DTR);
  EXPECT_EQ(events_, (std::vector<std::string>{"dtr 0", "sleep 250", "dtr 1"}));
}

TEST_F(ModemLinesUiTest, LengthsDialogStoresBothTimesInTheProfileOrRefuses) {
  AddLines(60000);
  const struct {
    const char* break_text;
    const char* pulse_text;
    bool taken;
  } cases[] = {{"450", "40", true}, {"5", "40", false}, {"450", "6000", false}, {"abc", "40", false}};
  // One bad field refuses both: with 450 and 6000, the acceptable 450 is not kept either.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.break_text) + "/" + c.pulse_text);
    // Every pass starts from the defaults, since the dialog is expected to open with 300 and 100,
    // and from an empty profile, so that a missing key proves nothing was written.
    SetBreakLengthMs(kBreakMs);
    SetDtrPulseMs(kDefaultDtrPulseMs);
    profile_.values.clear();
    setup_changed = false;
    // A refused entry brings up one message box, so one Ok is prepared for it; an accepted entry
    // gets an empty list.
    uitest::BoxAnswerer answers(std::vector<QMessageBox::StandardButton>(c.taken ? 0 : 1, QMessageBox::Ok));
    int result = -1;
    settingstest::WhenModal modal("id2805", [&](QDialog& d) {
      EXPECT_EQ(settingstest::Control<QLineEdit>(d, 2806)->text(), "300");
      EXPECT_EQ(settingstest::Control<QLineEdit>(d, 2807)->text(), "100");
      settingstest::Control<QLineEdit>(d, 2806)->setText(c.break_text);
      settingstest::Control<QLineEdit>(d, 2807)->setText(c.pulse_text);
      settingstest::Press(d, DID_OK);
      // After a refusal the dialog is still open, and Command would not return until it closes;
      // Cancel ends it and becomes the result.
      if (d.isVisible()) settingstest::Press(d, DID_CANCEL);
      result = d.result();
    });
    window_->Command(IDM_LINE_TIMES);
    ASSERT_TRUE(modal.ran());
    EXPECT_EQ(answers.seen().size(), c.taken ? 0u : 1u);
    EXPECT_EQ(result, c.taken ? DID_OK : DID_CANCEL);
    EXPECT_EQ(BreakLengthMs(), c.taken ? 450u : kBreakMs);
    EXPECT_EQ(DtrPulseMs(), c.taken ? 40u : kDefaultDtrPulseMs);
    EXPECT_EQ(profile_.Query("talvex32", kBreakLengthKey), c.taken ? std::optional<std::string>("450") : std::nullopt);
    EXPECT_EQ(profile_.Query("talvex32", kDtrPulseKey), c.taken ? std::optional<std::string>("40") : std::nullopt);
    EXPECT_FALSE(setup_changed);  // the setup file is not concerned
  }
  // A controller started later reads them from the profile.
  SetBreakLengthMs(kBreakMs);
  // The length in memory was just reset to 300, so reading 900 afterwards can only come from the
  // profile.
  profile_.Write("talvex32", kBreakLengthKey, "900");
  AddLines(60000);
  EXPECT_EQ(BreakLengthMs(), 900u);
}

TEST_F(ModemLinesUiTest, SendBreakHoldsTheChosenLengthOnTheProgramsPort) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // The device name has to be in the setup record before the program's port is opened.
  SetFieldText(setup.device, pty.slave_path());
  ASSERT_TRUE(ProgramPort().Open());
  window_->AddController(std::make_unique<LineController>(*window_));
  for (uint32_t ms : {150u, 700u}) {
    SetBreakLengthMs(ms);
    const auto start = std::chrono::steady_clock::now();
    // Command returns only after the break has ended, so the time around it measures the break.
    window_->Command(IDM_SEND_BREAK);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The lower bound does the main work: at 700 a break of the default 300 would fail. The upper
    // bound leaves 2000 ms for a slow machine.
    EXPECT_GE(took, static_cast<long>(ms));
    EXPECT_LT(took, static_cast<long>(ms) + 2000);
  }
  // ProgramPort is reached through a free function, not owned by the fixture, so the test closes
  // it itself.
  ProgramPort().Close();
}

}  // namespace
