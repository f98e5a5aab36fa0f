// The per-chunk dispatch and the terminal-type switch.
#include <gtest/gtest.h>

#include "terminal/emulation.h"
#include "terminal/terminal_type.h"
#include "tests/terminal_vt/key_writer.h"
#include "tests/terminal_vt/vt_harness.h"

namespace {

// Feeds bytes through the terminal dispatch and checks what the grid, cursor, replies and key
// prefixes show, first with a fixed terminal type, then across switches between types. The harness
// points the base class's feed callback at TerminalEmulation::Feed, so Push takes the path that
// picks an interpreter by terminal type. The member order matters: ansi is built before the
// emulation that receives it and destroyed after it. The later tests check which switches reset
// the screen and which keep its state, and the last one checks the terminal-type table behind the
// lookups.
class EmulationHarness : public ScreenHarness {
 public:
  explicit EmulationHarness(uint16_t terminal) : ScreenHarness(terminal), ansi(grid()) {
    emulation = std::make_unique<TerminalEmulation>(grid(), ansi, &host);
    feed = [this](const uint8_t* b, size_t n) { emulation->Feed(b, n); };
  }
  AnsiEmulation ansi;
  std::unique_ptr<TerminalEmulation> emulation;
};

TEST(Emulation, DispatchesOnTheTerminalType) {
  // An interpreting type puts x at row 1, column 2 (0-based), leaving the cursor at column 3,
  // which the report gives 1-based as 2;4. TTY prints the bytes instead: 6 + 1 + 4 = 11 cells, and
  // no reply.
  const std::string bytes = "\x1b[2;3Hx\x1b[6n";
  struct Case { uint16_t terminal; int row, col; std::string replies; };
  const Case cases[] = {
      {TerminalTty, 0, 11, ""},
      {TerminalAnsi, 1, 3, "\x1b[2;4R"},
      {TerminalVt100, 1, 3, "\x1b[2;4R"},
      {TerminalVt220, 1, 3, "\x1b[2;4R"},
  };
  for (const Case& c : cases) {
    EmulationHarness h(c.terminal);
    h.Push(bytes);
    EXPECT_EQ(h.Cursor(), std::make_pair(c.row, c.col)) << c.terminal;
    EXPECT_EQ(h.replies, c.replies) << c.terminal;
  }
  EmulationHarness tty(TerminalTty);
  tty.Push("\x1b[1m");
  EXPECT_EQ(tty.Cells(0, 0, 4), "\x1b[1m");  // TTY shows ESC as a character
}

// Only the VT types hold the cursor on the last column; the TTY writer and
// the ANSI emulation wrap as soon as the last column is written.
TEST(Emulation, OnlyVtWaitsAtTheLastColumn) {
  struct Case { uint16_t terminal; int row, col; };
  const Case cases[] = {
      {TerminalTty, 1, 0},
      {TerminalAnsi, 1, 0},
      {TerminalVt100, 0, 79},
      {TerminalVt220, 0, 79},
  };
  for (const Case& c : cases) {
    EmulationHarness h(c.terminal);
    h.Push(std::string(80, 'a'));
    EXPECT_EQ(h.Cursor(), std::make_pair(c.row, c.col)) << c.terminal;
    h.Push("b");
    EXPECT_EQ(h.Row(1), "b") << c.terminal;
  }
}

TEST(Emulation, DiscardPartialSequence) {
  for (uint16_t terminal : {TerminalAnsi, TerminalVt100}) {
    EmulationHarness h(terminal);
    // Without the discard, the next push would complete ESC [ 10 C, moving the cursor from column
    // 2 to 12 before z. After it, 0C is plain text.
    h.Push("ab\x1b[1");
    h.emulation->DiscardPartialSequence();
    h.Push("0Cz");
    EXPECT_EQ(h.Row(0), "ab0Cz") << terminal;
  }
}

TEST(Emulation, SwitchFromAnsiToVt220AndBack) {
  EmulationHarness h(TerminalAnsi);
  h.settings().last_column = 131;
  h.Push("ansi text\x1b[1");  // leaves a pending ANSI sequence
  ASSERT_TRUE(h.emulation->SwitchTerminalType(TerminalVt220));
  EXPECT_EQ(h.settings().terminal, TerminalVt220);
  EXPECT_EQ(h.grid().last_col, 131);
  EXPECT_EQ(h.Row(0), "");  // the VT reset cleared the screen
  EXPECT_GE(h.host.column_changes, 1);
  h.Push("\x1b[c");
  EXPECT_EQ(h.replies, "\x9b?62;1;2;6c");
  h.replies.clear();
  // Column index 119 exists only at 132 columns, so the return to 80 has to pull the cursor back
  // to 79.
  h.Push("\x1b[1;120H");
  ASSERT_TRUE(h.emulation->SwitchTerminalType(TerminalAnsi));
  EXPECT_EQ(h.grid().last_col, 79);
  EXPECT_EQ(h.Cursor(), std::make_pair(0, 79));
  h.Push("\x1b[H");
  h.Push("0Cq");  // the old pending "\e[1" is gone
  EXPECT_EQ(h.Cells(0, 0, 3), "0Cq");
}

TEST(Emulation, SwitchBetweenVtTypesDoesNotReset) {
  EmulationHarness h(TerminalVt100);
  h.emulation->SwitchTerminalType(TerminalVt100);
  // A VT reset would clear the text and put the top margin back to 1, so both surviving shows that
  // the switch ran none.
  h.Push("keep\x1b[5;10r");
  ASSERT_TRUE(h.emulation->SwitchTerminalType(TerminalVt220));
  EXPECT_EQ(h.Row(0), "keep");
  EXPECT_EQ(h.emulation->vt().scroll_top(), 5);
  // The prefixes stay those of the VT100.
  EXPECT_FALSE(h.emulation->key_modes().eight_bit_controls);
}

// Returns the bytes one key message writes to the port. Settings and key modes are read on each
// call, so the result follows the latest switch.
std::string KeySends(EmulationHarness& h, KeyMessage key) {
  std::string written;
  KeyWriter host([&written](std::string_view b) { written += b; });
  KeyVt(host, h.settings(), h.emulation->key_modes(), key);
  return written;
}

// A VT220 on an 8-bit line uses 0x9B and 0x8F; switched to VT100 the keys
// go back to ESC [ and ESC O, as a VT100 host expects.
TEST(Emulation, SwitchFromVt220ToVt100SelectsSevenBitPrefixes) {
  auto vk = [](uint16_t v, uint16_t extra = 0, uint8_t scan = 0) {
    return KeyMessage{static_cast<uint16_t>(KC_VIRTUALKEY | extra | (scan ? KC_SCANCODE : 0)), 1, scan, 0, v};
  };
  struct Case { const char* name; KeyMessage key; std::string vt220; std::string vt100; };
  // Both columns differ only in the prefix: 0x8F against ESC O, 0x9B against ESC [. The literals
  // are cut after \x9b because a following digit would be read as part of the hex escape.
  const Case cases[] = {
      {"F1", vk(VK_F1, KC_KEYUP), "\x8fP", "\x1bOP"},
      {"F2", vk(VK_F2), "\x8fQ", "\x1bOQ"},
      {"F4", vk(VK_F4), "\x8fS", "\x1bOS"},
      {"F6", vk(VK_F6, KC_KEYUP), "\x9b" "17~", "\x1b[17~"},
      {"F7", vk(VK_F7), "\x9b" "18~", "\x1b[18~"},
      {"F10", vk(VK_F10), "\x9b" "21~", "\x1b[21~"},
      {"keypad 8, application mode", vk(VK_UP, 0, SCAN_PAD_8), "\x8fx", "\x1bOx"},
      {"keypad Enter, application mode", vk(VK_ENTER), "\x8fM", "\x1bOM"},
  };
  for (int from_ansi = 0; from_ansi < 2; ++from_ansi) {
    EmulationHarness h(from_ansi ? TerminalAnsi : TerminalVt100);
    // The line width has to be in place before the reset that selects the prefixes, and from ANSI
    // that reset happens inside the switch itself.
    h.settings().data_bits = 8;
    h.host.data_bits = 8;
    ASSERT_TRUE(h.emulation->SwitchTerminalType(TerminalVt220));
    if (!from_ansi) h.Push("\x1b" "c");  // VT to VT keeps the state: the host resets it
    // The keypad rows expect application codes in both columns, so this setting must also survive
    // the switch to VT100.
    h.settings().keypad_application = 1;
    ASSERT_TRUE(h.emulation->key_modes().eight_bit_controls);
    for (const Case& c : cases) EXPECT_EQ(KeySends(h, c.key), c.vt220) << c.name;
    ASSERT_TRUE(h.emulation->SwitchTerminalType(TerminalVt100));
    EXPECT_FALSE(h.emulation->key_modes().eight_bit_controls);
    for (const Case& c : cases) EXPECT_EQ(KeySends(h, c.key), c.vt100) << c.name << " from ansi " << from_ansi;
    h.Push("\x1b[c");
    EXPECT_EQ(h.replies, "\x1b[?1;2c");
  }
}

TEST(Emulation, SwitchFromAnsiToVt100UsesSevenBitPrefixes) {
  EmulationHarness h(TerminalAnsi);
  h.emulation->SwitchTerminalType(TerminalVt100);
  EXPECT_FALSE(h.emulation->key_modes().eight_bit_controls);
}

TEST(Emulation, SwitchToTtyResetsTheAttributeAndKeepsText) {
  EmulationHarness h(TerminalAnsi);
  h.Push("red\x1b[31;44m");
  // Guards the test: had the colours not taken effect, the checks for 0x07 below would prove
  // nothing.
  ASSERT_NE(h.grid().current_attr, 0x07);
  ASSERT_TRUE(h.emulation->SwitchTerminalType(TerminalTty));
  EXPECT_EQ(h.grid().current_attr, 0x07);
  EXPECT_EQ(h.grid().blank_attr, 0x07);
  EXPECT_EQ(h.Row(0), "red");
  EXPECT_EQ(h.settings().terminal, TerminalTty);
}

TEST(Emulation, UnknownTypeChangesNothing) {
  EmulationHarness h(TerminalVt220);
  h.settings().last_column = 131;
  // Building the harness may already have reported changes, so the count is compared with this
  // starting value.
  const int changes = h.host.column_changes;
  EXPECT_FALSE(h.emulation->SwitchTerminalType(0));
  EXPECT_FALSE(h.emulation->SwitchTerminalType(999));
  EXPECT_EQ(h.settings().terminal, TerminalVt220);
  EXPECT_EQ(h.host.column_changes, changes);
}

// Every reader of the terminal-type table finds each row by its code, its
// name in any case and its Terminal Setup button, and only the rows' codes.
TEST(TerminalTypeTable, EveryRowIsFoundEveryWay) {
  const struct { uint16_t code; const char* name; const char* typed; TerminalInterpreter interpreter; } want[] = {
      {TerminalTty, "TTY", "tty", TerminalInterpreter::kTty},
      {TerminalAnsi, "ANSI", "Ansi", TerminalInterpreter::kAnsi},
      {TerminalVt100, "VT100", "vt100", TerminalInterpreter::kVt},
      {TerminalVt220, "VT220", "vT220", TerminalInterpreter::kVt},
  };
  // Stops here on a size mismatch, since the loop indexes both tables with the same i and relies
  // on equal order.
  ASSERT_EQ(TerminalTypes().size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const TerminalTypeInfo& row = TerminalTypes()[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.code, want[i].code);
    EXPECT_STREQ(row.name, want[i].name);
    EXPECT_EQ(row.interpreter, want[i].interpreter);
    // The lookups are compared by address: they must return the table's own row, not an equal
    // copy.
    EXPECT_EQ(FindTerminalType(row.code), &row);
    EXPECT_EQ(TerminalTypeByName(want[i].typed), &row);
    EXPECT_EQ(TerminalTypeByButton(row.button_id), &row);
    EXPECT_STREQ(TerminalName(row.code), row.name);
    EXPECT_EQ(TerminalFromName(want[i].typed), row.code);
    EXPECT_EQ(IsVtTerminal(row.code), row.interpreter == TerminalInterpreter::kVt);
  }
  EXPECT_EQ(FindTerminalType(0), nullptr);
  EXPECT_EQ(TerminalName(999), nullptr);
  EXPECT_EQ(TerminalTypeByName("VT52"), nullptr);
  // A longer name that starts with a valid one must not match.
  EXPECT_EQ(TerminalTypeByName("VT2200"), nullptr);
  EXPECT_EQ(TerminalFromName(""), 0);
  EXPECT_EQ(InterpreterOf(999), TerminalInterpreter::kTty);
}

}  // namespace
