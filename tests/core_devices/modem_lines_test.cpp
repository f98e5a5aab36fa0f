// The modem lines below the window: what a pty reports (nothing), the
// lines passed through a push-back port, the DTR pulse's order and length,
// the break held for its length on a pty, and the times kept in the
// profile.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/modem_lines.h"
#include "core/profile.h"
#include "core/push_back_port.h"
#include "core/tty_port.h"
#include "tests/testkit/event_clock.h"
#include "tests/testkit/line_port.h"
#include "tests/testkit/pty_pair.h"

namespace {

using testkit::LinePort;
using testkit::EventClock;

// A pty has no modem lines to read or drive, so the answers must be "nothing known" and a refused
// set, not a guess. The invalid descriptor -1 ends the same way, as an empty ModemLines.
TEST(ModemLines, APtyReportsNoLinesAndRefusesThem) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  EXPECT_EQ(ReadModemLines(pty.slave()).known, 0u);
  EXPECT_FALSE(SetModemLine(pty.slave(), kLineDtr, false));
  EXPECT_FALSE(SetModemLine(pty.slave(), kLineRts, true));
  TtyPort port(pty.slave());
  EXPECT_EQ(port.GetModemLines(), ModemLines{});
  port.SetRts(false);  // ignored, without harm
  EXPECT_EQ(ReadModemLines(-1), ModemLines{});
  // A line state is only "on" where it is known.
  ModemLines partial{kLineDcd, kLineDcd | kLineCts};
  // The first member is the known mask and the second the on mask. CTS has its on bit set here but
  // not its known bit, so On must still answer false for it.
  EXPECT_TRUE(partial.On(kLineDcd));
  EXPECT_FALSE(partial.On(kLineCts));
  EXPECT_FALSE(partial.Known(kLineCts));
}

// LinePort writes each setter call into `events`, so a call that was lost, inverted or swapped on
// its way through the wrapper shows up in the list.
TEST(ModemLines, PushBackPortPassesTheLinesThrough) {
  std::vector<std::string> events;
  LinePort line(events);
  line.lines = ModemLines{kAllModemLines, kLineDtr | kLineCts};
  PushBackPort port(line);
  EXPECT_EQ(port.GetModemLines(), line.lines);
  port.SetRts(false);
  port.SetRts(true);
  EXPECT_EQ(events, (std::vector<std::string>{"rts 0", "rts 1"}));
}

TEST(ModemLines, PulseDropsDtrForItsTimeThenRaisesIt) {
  for (uint32_t ms : {10u, 100u, 2500u}) {
    std::vector<std::string> events;
    LinePort port(events);
    // The clock writes into the same vector as the port, which is what proves that the sleep falls
    // between the two DTR changes.
    EventClock clock(events);
    PulseDtr(port, ms, clock);
    EXPECT_EQ(events, (std::vector<std::string>{"dtr 0", "sleep " + std::to_string(ms), "dtr 1"}));
    EXPECT_EQ(clock.NowMs(), ms);
  }
}

TEST(ModemLines, BreakOnAPtyLastsItsLength) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TtyPort port(pty.slave());
  for (uint32_t ms : {120u, 400u}) {
    const auto start = std::chrono::steady_clock::now();
    port.Break(ms, SystemClock());
    // The length is a minimum: a break cut short fails, while a busy machine gets two seconds of
    // slack.
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, static_cast<long>(ms));
    EXPECT_LT(took, static_cast<long>(ms) + 2000);
  }
  // The line works on after it.
  ASSERT_EQ(port.Write(reinterpret_cast<const uint8_t*>("ok"), 2), 2);
  EXPECT_EQ(pty.ReadMaster(2, std::chrono::seconds(2)), "ok");
}

TEST(ModemLines, TimesComeFromTheProfileWithinBounds) {
  // A number out of bounds is moved to the nearer bound ("5" to kMinLineTimeMs, "9000" to
  // kMaxLineTimeMs). Text that is empty, negative, not a number or seven digits long counts as no
  // setting and leaves the default.
  const struct {
    const char* stored;  // nullptr: no key
    uint32_t want_break;
  } cases[] = {
      {nullptr, kBreakMs}, {"450", 450}, {"5", kMinLineTimeMs}, {"9000", kMaxLineTimeMs},
      {"x12", kBreakMs},   {"", kBreakMs}, {"-3", kBreakMs},     {"1234567", kBreakMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    // Both times are program-wide state, so each row starts from the defaults and not from what
    // the row before it loaded.
    SetBreakLengthMs(kBreakMs);
    SetDtrPulseMs(kDefaultDtrPulseMs);
    MemoryProfile profile;
    if (c.stored) profile.Write("talvex32", kBreakLengthKey, c.stored);
    LoadLineTimes(profile);
    EXPECT_EQ(BreakLengthMs(), c.want_break);
    EXPECT_EQ(DtrPulseMs(), kDefaultDtrPulseMs);
  }
  MemoryProfile profile;
  SetBreakLengthMs(750);
  SetDtrPulseMs(60);
  ASSERT_TRUE(StoreLineTimes(profile));
  EXPECT_EQ(profile.Query("talvex32", kBreakLengthKey), "750");
  EXPECT_EQ(profile.Query("talvex32", kDtrPulseKey), "60");
  SetBreakLengthMs(kBreakMs);
  SetDtrPulseMs(kDefaultDtrPulseMs);
}

}  // namespace
