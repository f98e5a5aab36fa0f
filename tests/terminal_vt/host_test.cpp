// The one host interface: whatever leaves the TTY writer, the ANSI emulation
// or the VT interpreter reaches the grid's TerminalHost, and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "terminal/emulation.h"
#include "terminal/terminal_type.h"
#include "tests/terminal_vt/vt_harness.h"

namespace {

// The harness with the three interpreters behind the per-chunk dispatch,
// all of them wired to the harness's recording host by one set_host.
class DispatchHarness : public ScreenHarness {
 public:
  explicit DispatchHarness(uint16_t terminal) : ScreenHarness(terminal), ansi(grid()) {
    grid().set_host(nullptr);
    emulation = std::make_unique<TerminalEmulation>(grid(), ansi);
    emulation->set_host(&host);
    if (IsVtTerminal(terminal)) emulation->vt().VtReset();
    host = RecordingTerminalHost{};  // forget what the reset reported
    feed = [this](const uint8_t* b, size_t n) { emulation->Feed(b, n); };
  }
  AnsiEmulation ansi;
  std::unique_ptr<TerminalEmulation> emulation;
};

TEST(TerminalHost, EverythingLeavingAnInterpreterReachesTheOneHost) {
  struct Case {
    const char* name;
    uint16_t terminal;
    std::string bytes;
    std::string replies;
    int repaints;
    std::string printer;
    std::vector<int> commands;
    int alarms, beeps, column_changes;
  };
  const Case cases[] = {
      {"ANSI cursor position report", TerminalAnsi, "ab\x1b[6n", "\x1b[1;3R", 0, "", {}, 0, 0, 0},
      {"TTY bell", TerminalTty, "a\ab", "", 0, "", {}, 1, 0, 0},
      {"ANSI bell", TerminalAnsi, "\a", "", 0, "", {}, 1, 0, 0},
      {"VT bell", TerminalVt100, "\a", "", 0, "", {}, 0, 1, 0},
      {"VT status and attributes", TerminalVt100, "\x1b[5n\x1b[c", "\x1b[0n\x1b[?1;2c", 0, "", {}, 0, 0, 0},
      {"VT cursor position report", TerminalVt220, "\x1b[3;4H\x1b[6n", "\x1b[3;4R", 0, "", {}, 0, 0, 0},
      {"VT erase display asks for a repaint", TerminalVt220, "x\x1b[2J", "", 1, "", {}, 0, 0, 0},
      {"VT reset asks for a repaint", TerminalVt100, "x\x1b" "c", "", 1, "", {}, 0, 0, 0},
      {"VT column mode", TerminalVt100, "\x1b[?3h", "", 1, "", {}, 0, 0, 1},
      {"VT printer controller", TerminalVt220, "\x1b[5iAB\x1b[4i", "", 0, "AB<close>", {}, 0, 0, 0},
      {"VT print commands", TerminalVt220, "\x1b[0i\x1b[?5i\x1b[?4i", "", 0, "", {38, 987, 988}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DispatchHarness h(c.terminal);
    h.Push(c.bytes);
    EXPECT_EQ(h.host.replies, c.replies);
    EXPECT_EQ(h.host.repaints, c.repaints);
    EXPECT_EQ(h.host.printer, c.printer);
    EXPECT_EQ(h.host.commands, c.commands);
    EXPECT_EQ(h.host.alarms, c.alarms);
    EXPECT_EQ(h.host.beeps, c.beeps);
    EXPECT_EQ(h.host.column_changes, c.column_changes);
  }
}

TEST(TerminalHost, ClearScreenAsksTheHostOnceAndPostsNothing) {
  RecordingSink sink;
  InstallMessageSink(&sink);
  ScreenHarness h;
  h.PushLines(3);
  h.grid().ClearGrid();
  InstallMessageSink(nullptr);
  EXPECT_EQ(h.host.repaints, 1);
  EXPECT_TRUE(sink.messages().empty());
}

TEST(TerminalHost, TheWritersCopiesFollowTheSettings) {
  // Capture only with strip_ansi, the TTY/ANSI alarm only with sound, the
  // continuous-printing copy always; the VT beep ignores sound.
  struct Case { uint16_t terminal; uint16_t strip_ansi, sound; std::string captured, printed; int alarms, beeps; };
  const Case cases[] = {
      {TerminalTty, 1, 1, "a\ab\r\n", "a\ab\r\n", 1, 0},
      {TerminalTty, 0, 0, "", "a\ab\r\n", 0, 0},
      {TerminalVt100, 1, 0, "ab\r\n", "ab\r\n", 0, 1},
      {TerminalVt100, 0, 1, "", "ab\r\n", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal * 100 + c.strip_ansi * 10 + c.sound);
    DispatchHarness h(c.terminal);
    h.settings().strip_ansi = c.strip_ansi;
    h.settings().sound = c.sound;
    h.Push("a\ab\r\n");
    EXPECT_EQ(h.host.captured, c.captured);
    EXPECT_EQ(h.host.printed, c.printed);
    EXPECT_EQ(h.host.alarms, c.alarms);
    EXPECT_EQ(h.host.beeps, c.beeps);
  }
}

TEST(TerminalHost, WithoutAHostTheScreenIsTheSame) {
  // Replies, bells and printing go nowhere; the cells and cursor are as
  // with a host (the printer controller stays off: no printer opens).
  const std::string bytes = "one\a\x1b[6n\x1b[5n\x1b[2;2Htwo\x1b[0i\x1b[5iAB\x1b[4i\x1b[2J\x1b[3;3Hthree";
  for (uint16_t terminal : {TerminalTty, TerminalAnsi, TerminalVt100, TerminalVt220}) {
    SCOPED_TRACE(terminal);
    DispatchHarness with(terminal);
    with.host.printer_available = false;
    with.Push(bytes);
    DispatchHarness without(terminal);
    without.emulation->set_host(nullptr);
    without.Push(bytes);
    EXPECT_EQ(without.host.replies, "");
    EXPECT_EQ(without.host.repaints, 0);
    std::string a = with.Snapshot(), b = without.Snapshot();
    a.erase(a.find(" replies "));
    b.erase(b.find(" replies "));
    EXPECT_EQ(a, b);
  }
}

}  // namespace
