// vttest against our VT interpreter: vttest runs on a pty, we play the
// terminal, and the screens vttest draws are compared with the pictures it
// describes.
#include <gtest/gtest.h>

#include <algorithm>

#include "terminal/keys.h"
#include "terminal/terminal_type.h"
#include "tests/terminal_vt/key_writer.h"
#include "tests/terminal_vt/vttest_session.h"

namespace {

constexpr int kWait = 10000;

#define START_VTTEST(session)                                          \
  if (!testkit::HaveProgram("vttest")) GTEST_SKIP() << "vttest missing"; \
  ASSERT_TRUE((session).Start());                                      \
  ASSERT_TRUE((session).WaitFor("Enter choice number", kWait)) << (session).Screen()

TEST(Vttest, ScreenFeatures) {
  VttestSession s;
  START_VTTEST(s);
  s.Choose("2");
  // Auto-wrap: three full rows of stars, no empty line between.
  ASSERT_TRUE(s.WaitFor("Test of WRAP AROUND mode setting", kWait)) << s.Screen();
  for (int r = 0; r < 3; ++r) EXPECT_EQ(s.screen.Row(r), std::string(80, '*')) << s.Screen();
  EXPECT_EQ(s.screen.Row(3), "");
  s.Type("\r");
  // Tab stops set and cleared: two identical lines.
  ASSERT_TRUE(s.WaitFor("Test of TAB setting/resetting", kWait)) << s.Screen();
  EXPECT_EQ(s.screen.Row(0), s.screen.Row(1));
  const std::string tabs = s.screen.Row(0);
  EXPECT_EQ(tabs.find('*'), 6u);
  EXPECT_EQ(std::count(tabs.begin(), tabs.end(), '*'), 13);
  // 132 and 80 columns, light and dark background: the staircase of lines.
  const char* modes[] = {"132 column mode, light background.", "80 column mode, light background.",
                         "132 column mode, dark background.", "80 column mode, dark background."};
  for (const char* mode : modes) {
    s.Type("\r");
    const std::string line = std::string("This is ") + mode;
    ASSERT_TRUE(s.WaitFor(line, kWait)) << s.Screen();
    const bool wide = mode[0] == '1';
    EXPECT_EQ(s.screen.grid().last_col, wide ? 131 : 79) << mode;
    EXPECT_EQ(s.screen.Row(0).size(), wide ? 131u : 79u) << mode;
    EXPECT_EQ(s.screen.Row(0).substr(0, 12), "123456789012");
    for (int r = 2; r < 19; ++r) EXPECT_EQ(s.screen.Row(r), std::string(r, ' ') + line) << mode << " row " << r;
  }
  // Scrolling regions: soft and jump scroll, region 12..13 then the whole
  // screen; the full-screen pass leaves lines 29 down to 7 in order.
  for (const char* kind : {"Soft", "Jump"}) {
    s.Type("\r");
    ASSERT_TRUE(s.WaitFor(std::string(kind) + " scroll down region [12..13]", kWait)) << s.Screen();
    s.Type("\r");
    ASSERT_TRUE(s.WaitFor(std::string(kind) + " scroll down region [1..24] size 24 Line 7", kWait))
        << s.Screen();
    for (int r = 1; r < 24; ++r) {
      EXPECT_EQ(s.screen.Row(r),
                std::string(kind) + " scroll down region [1..24] size 24 Line " + std::to_string(30 - r))
          << s.Screen();
    }
  }
  // Origin mode: the lines land at the bottom and the top of the screen.
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor("This line should be the one above the bottom", kWait)) << s.Screen();
  EXPECT_EQ(s.screen.Row(22), "This line should be the one above the bottom of the screen. Push <RETURN>");
  EXPECT_EQ(s.screen.Row(23), "Origin mode test. This line should be at the bottom of the screen.");
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor("This line should be at the top of the screen", kWait)) << s.Screen();
  EXPECT_EQ(s.screen.Row(0), "This line should be at the top of the screen. Push <RETURN>");
  EXPECT_EQ(s.screen.Row(23), "Origin mode test. This line should be at the bottom of the screen.");
  // Graphic rendition: the pattern's words in place, with bold and negative.
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor("Graphic rendition test pattern:", kWait)) << s.Screen();
  EXPECT_EQ(s.screen.Row(3), "vanilla                                bold");
  EXPECT_EQ(s.screen.Attr(3, 0) & 0x08, 0);
  EXPECT_NE(s.screen.Attr(3, 39) & 0x08, 0);
  EXPECT_EQ(s.screen.Row(11), "negative                               bold negative");
  EXPECT_EQ(s.screen.Attr(11, 0), 0x70);
}

// The border vttest draws with cursor movements: '*' on the outer edge,
// '+' inside it, each ending in the bottom-right cell, which must not
// scroll the screen. In the middle, the frame of E's left from the screen
// alignment pattern (ESC # 8) after erasing inside and outside it, one free
// position around the text.
void ExpectEFrame(const VttestSession& s, int width) {
  int text = -1;
  for (int r = 0; r < 24; ++r)
    if (s.screen.Row(r).find("The screen should be cleared") != std::string::npos) text = r;
  ASSERT_GE(text, 3) << s.Screen();
  const int top = text - 2, bottom = text + 5;
  const std::string top_row = s.screen.Row(top);
  const size_t left = top_row.find('E');
  ASSERT_NE(left, std::string::npos) << s.Screen();
  const size_t right = top_row.find_last_of('E');
  const int frame_width = static_cast<int>(right - left) + 1;
  EXPECT_EQ(frame_width, 60) << s.Screen();
  const std::string es(frame_width, 'E');
  const std::string blank_inside = "E" + std::string(frame_width - 2, ' ') + "E";
  const int l = static_cast<int>(left);
  EXPECT_EQ(s.screen.Cells(top, l, frame_width), es) << s.Screen();
  EXPECT_EQ(s.screen.Cells(bottom, l, frame_width), es) << s.Screen();
  EXPECT_EQ(s.screen.Cells(top + 1, l, frame_width), blank_inside) << s.Screen();
  EXPECT_EQ(s.screen.Cells(bottom - 1, l, frame_width), blank_inside) << s.Screen();
  for (int r = top + 1; r < bottom; ++r) {
    const std::string row = s.screen.Cells(r, l, frame_width);
    EXPECT_EQ(row.front(), 'E') << "row " << r;
    EXPECT_EQ(row.back(), 'E') << "row " << r;
    EXPECT_EQ(row[1], ' ') << "row " << r;
    // Outside the frame, up to the '+' border, everything was erased.
    EXPECT_EQ(s.screen.Cells(r, 2, l - 2), std::string(l - 2, ' ')) << "row " << r;
    EXPECT_EQ(s.screen.Cells(r, l + frame_width, width - 2 - l - frame_width),
              std::string(width - 2 - l - frame_width, ' '))
        << "row " << r;
  }
  // No E is left anywhere else.
  for (int r = 0; r < 24; ++r) {
    if (r >= top && r <= bottom) continue;
    EXPECT_EQ(s.screen.Row(r).find('E'), std::string::npos) << "row " << r << "\n" << s.Screen();
  }
}

void ExpectBorder(const VttestSession& s, int width) {
  const std::string stars(width, '*');
  const std::string pluses = "*" + std::string(width - 2, '+') + "*";
  EXPECT_EQ(s.screen.grid().last_col, width - 1);
  EXPECT_EQ(s.screen.Row(0), stars) << s.Screen();
  EXPECT_EQ(s.screen.Row(1), pluses) << s.Screen();
  EXPECT_EQ(s.screen.Row(22), pluses) << s.Screen();
  EXPECT_EQ(s.screen.Row(23), stars) << s.Screen();
  for (int r = 2; r < 22; ++r) {
    EXPECT_EQ(s.screen.Cells(r, 0, 2), "*+") << "row " << r;
    EXPECT_EQ(s.screen.Cells(r, width - 2, 2), "+*") << "row " << r;
  }
  EXPECT_TRUE(s.ScreenHas("The screen should be cleared,  and have an unbroken bor-")) << s.Screen();
  ExpectEFrame(s, width);
}

// The autowrap picture: rows 2 to 19 carry I to Z at the left margin and
// i to z at the right one, each pair placed by a wrap, a backspace at the
// margin, a tab to the right margin (no tab stop ahead) or a new line at
// the margin.
void ExpectAutowrap(const VttestSession& s, int width) {
  EXPECT_EQ(s.screen.grid().last_col, width - 1);
  EXPECT_EQ(s.screen.Row(0), "Test of autowrap, mixing control and print characters.");
  for (int i = 0; i < 18; ++i) {
    const char upper = static_cast<char>('I' + i);
    const char lower = static_cast<char>('i' + i);
    const int r = 2 + i;
    EXPECT_EQ(s.screen.Row(r), upper + std::string(width - 2, ' ') + lower) << s.Screen();
  }
  EXPECT_EQ(s.screen.Row(20), "");
}

TEST(Vttest, CursorMovementLeadingZeros) {
  VttestSession s;
  START_VTTEST(s);
  s.Choose("1");
  // The border (80 and 132 columns), autowrap (80 and 132) and
  // control-character screens come first.
  ASSERT_TRUE(s.WaitFor("Push <RETURN>", kWait)) << s.Screen();
  ExpectBorder(s, 80);
  ASSERT_TRUE(s.NextScreen(kWait)) << "132-column border";
  ExpectBorder(s, 132);
  ASSERT_TRUE(s.NextScreen(kWait)) << "autowrap";
  ExpectAutowrap(s, 80);
  ASSERT_TRUE(s.NextScreen(kWait)) << "132-column autowrap";
  ExpectAutowrap(s, 132);
  // BS, CR and VT inside the sequences act there and the sequences go on:
  // four identical lines.
  ASSERT_TRUE(s.NextScreen(kWait)) << "controls inside sequences";
  ASSERT_TRUE(s.ScreenHas("Test of cursor-control characters inside ESC sequences.")) << s.Screen();
  EXPECT_EQ(s.screen.Row(1), "Below should be four identical lines:");
  for (int r = 3; r < 7; ++r) EXPECT_EQ(s.screen.Row(r), "A B C D E F G H I") << "row " << r << "\n" << s.Screen();
  EXPECT_EQ(s.screen.Row(2), "");
  EXPECT_EQ(s.screen.Row(7), "");
  ASSERT_TRUE(s.NextScreen(kWait)) << "leading zeros";
  ASSERT_TRUE(s.ScreenHas("Test of leading zeros in ESC sequences.")) << s.Screen();
  EXPECT_EQ(s.screen.Row(3), "This is a correct sentence");
}

TEST(Vttest, CharacterSets) {
  VttestSession s;
  START_VTTEST(s);
  s.Choose("3");
  ASSERT_TRUE(s.WaitFor("These are the installed character sets.", kWait)) << s.Screen();
  int british = -1, graphics = -1;
  for (int r = 0; r < 24; ++r) {
    if (s.screen.Row(r).rfind("Character set A (British)", 0) == 0) british = r;
    if (s.screen.Row(r).rfind("Character set 0 (DEC Special graphics", 0) == 0) graphics = r;
  }
  ASSERT_GE(british, 0) << s.Screen();
  ASSERT_GE(graphics, 0) << s.Screen();
  // The pound sign stands where '#' would, in G0 and in G1.
  const std::string pound_row = s.screen.Row(british + 1);
  EXPECT_EQ(std::count(pound_row.begin(), pound_row.end(), '\x9c'), 2) << pound_row;
  EXPECT_EQ(pound_row.find('#'), std::string::npos);
  // Line drawing: the corners, the horizontal lines, tees and the bar.
  const std::string drawing = s.screen.Row(graphics + 3);
  const std::string expected = "\xd9\xbf\xda\xc0\xc5\xc4\xc4\xc4\xc4\xc4\xc3\xb4\xc1\xc2\xb3";
  size_t first = drawing.find(expected);
  ASSERT_NE(first, std::string::npos) << drawing;
  EXPECT_NE(drawing.find(expected, first + 1), std::string::npos) << drawing;
  // The line above still shows plain letters: only 0x5F..0x7E are mapped.
  EXPECT_NE(s.screen.Row(graphics + 2).find("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^"), std::string::npos);
}

TEST(Vttest, TerminalReports) {
  VttestSession s;
  START_VTTEST(s);
  s.Choose("6");
  ASSERT_TRUE(s.WaitFor("Menu 6: Terminal Reports/Responses", kWait)) << s.Screen();
  s.Choose("3");
  ASSERT_TRUE(s.WaitFor("Report is: <27> [ 5 ; 1 R  -- OK", kWait)) << s.Screen();
  EXPECT_TRUE(s.ScreenHas("Report is: <27> [ 0 n  -- means \"TERMINAL OK\"")) << s.Screen();
  // The rest of the status test waits for a key; leave it and ask for DA.
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor("Push <RETURN>", kWait)) << s.Screen();
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor("Enter choice number (0 - 7)", kWait)) << s.Screen();
  s.Choose("4");
  ASSERT_TRUE(s.WaitFor("Report is: <27> [ ? 1 ; 2 c  -- means VT100 with AVO", kWait)) << s.Screen();
}

// Menu 8, line and character editing, at 80 and then 132 columns: every
// picture fills rows up to the last column of the bottom row.
TEST(Vttest, Vt220InsertCharacter) {
  VttestSession s(TerminalVt220);
  START_VTTEST(s);
  s.Choose("8");
  ASSERT_TRUE(s.WaitFor("Screen accordion test", kWait)) << s.Screen();
  for (int width : {80, 132}) {
    if (width == 132) {
      ASSERT_TRUE(s.NextScreen(kWait)) << "132 columns";
    }
    auto letters = [](int r, int n) { return std::string(n, static_cast<char>('A' + r)); };
    // The accordion starts from a full screen of A to X.
    ASSERT_TRUE(s.ScreenHas("Screen accordion test (Insert & Delete Line). Push <RETURN>")) << s.Screen();
    EXPECT_EQ(s.screen.grid().last_col, width - 1);
    for (int r = 0; r < 24; ++r) {
      const std::string expected = r == 3 ? "Screen accordion test (Insert & Delete Line). Push <RETURN>" +
                                                letters(3, width - 59)
                                          : letters(r, width);
      EXPECT_EQ(s.screen.Row(r), expected) << width << " row " << r;
    }
    ASSERT_TRUE(s.NextScreen(kWait));
    EXPECT_EQ(s.screen.Row(0), letters(0, width)) << s.Screen();
    EXPECT_EQ(s.screen.Row(1), "Top line: A's, bottom line: X's, this line, nothing more. Push <RETURN>");
    for (int r = 2; r < 23; ++r) EXPECT_EQ(s.screen.Row(r), "") << width << " row " << r;
    EXPECT_EQ(s.screen.Row(23), letters(23, width)) << s.Screen();
    ASSERT_TRUE(s.NextScreen(kWait));
    EXPECT_EQ(s.screen.Row(0), "A" + std::string(width - 2, '*') + "B") << s.Screen();
    EXPECT_TRUE(s.ScreenHas("Test of 'Insert Mode'. The top line should be 'A*** ... ***B'.")) << s.Screen();
    ASSERT_TRUE(s.NextScreen(kWait));
    EXPECT_EQ(s.screen.Row(0), "AB") << s.Screen();
    EXPECT_TRUE(s.ScreenHas("Test of 'Delete Character'. The top line should be 'AB'.")) << s.Screen();
    // Two staircases, the right column staggered by one, from one column
    // short of the full row and from one short of half of it.
    for (int full : {width - 1, width / 2 - 1}) {
      ASSERT_TRUE(s.NextScreen(kWait));
      ASSERT_TRUE(s.ScreenHas("The right column should be staggered")) << s.Screen();
      for (int r = 0; r < 24; ++r) {
        const std::string row = s.screen.Row(r);
        EXPECT_EQ(row.size(), static_cast<size_t>(full - r)) << width << " row " << r << "\n" << s.Screen();
        // Rows 3 and 4 carry the message over the letters.
        if (r != 3 && r != 4 && !row.empty()) {
          EXPECT_EQ(row.back(), 'A' + r) << width << " row " << r;
        }
      }
    }
    ASSERT_TRUE(s.NextScreen(kWait));
    ASSERT_TRUE(s.WaitFor("'Insert Character' function", kWait)) << s.Screen();
    int below = -1;
    for (int r = 0; r < 23; ++r)
      if (s.screen.Row(r) == "below:") below = r;
    ASSERT_GE(below, 1) << s.Screen();
    EXPECT_EQ(s.screen.Row(below - 1), "  A B C D E F G H I J K L M N O P Q R S T U V W X Y Z");
    int drawn = below + 1;
    while (drawn < 23 && s.screen.Row(drawn).empty()) ++drawn;
    EXPECT_EQ(s.screen.Row(drawn), s.screen.Row(below - 1)) << s.Screen();
  }
}

// Keys go through the key translator with the modes vttest set in our
// interpreter (DECCKM, DECKPAM), and vttest names the key it received.
class TypingHost : public KeyWriter {
 public:
  explicit TypingHost(VttestSession& s) : KeyWriter([&s](std::string_view b) { s.Type(std::string(b)); }) {}
};

void PressKey(VttestSession& s, uint16_t vk, uint8_t scan) {
  TypingHost host(s);
  KeyMessage key{static_cast<uint16_t>(KC_VIRTUALKEY | (scan ? KC_SCANCODE : 0)), 1, scan, 0, vk};
  KeyVt(host, s.screen.settings(), s.screen.vt->key_modes(), key);
}

TEST(Vttest, CursorAndKeypadKeysThroughTheTranslator) {
  VttestSession s;
  START_VTTEST(s);
  s.Choose("5");
  ASSERT_TRUE(s.WaitFor("Menu 5: Keyboard Tests", kWait)) << s.Screen();
  s.Choose("4");
  ASSERT_TRUE(s.WaitFor("Cursor key mode RESET", kWait)) << s.Screen();
  struct Arrow { uint16_t vk; uint8_t scan; const char* name; char final_char; };
  const Arrow arrows[] = {{VK_UP, SCAN_UP, "Up arrow key", 'A'}, {VK_DOWN, SCAN_DOWN, "Down arrow key", 'B'},
                          {VK_RIGHT, SCAN_RIGHT, "Right arrow key", 'C'}, {VK_LEFT, SCAN_LEFT, "Left arrow key", 'D'}};
  for (const Arrow& a : arrows) {
    PressKey(s, a.vk, a.scan);
    ASSERT_TRUE(s.WaitFor(std::string(" <27> [ ") + a.final_char + "  (" + a.name + ")", kWait)) << s.Screen();
  }
  PressKey(s, VK_TAB, 0);
  ASSERT_TRUE(s.WaitFor("Cursor key mode SET", kWait)) << s.Screen();
  EXPECT_EQ(s.screen.vt->key_modes().cursor_key_char, 'O');
  for (const Arrow& a : arrows) {
    PressKey(s, a.vk, a.scan);
    ASSERT_TRUE(s.WaitFor(std::string(" <27> O ") + a.final_char + "  (" + a.name + ")", kWait)) << s.Screen();
  }
  PressKey(s, VK_TAB, 0);
  ASSERT_TRUE(s.WaitFor("<VT52 Mode>", kWait)) << s.Screen();
  PressKey(s, VK_TAB, 0);
  ASSERT_TRUE(s.WaitFor("Push <RETURN>", kWait)) << s.Screen();
  PressKey(s, VK_NEWLINE, 0);
  ASSERT_TRUE(s.WaitFor("Menu 5: Keyboard Tests", kWait)) << s.Screen();

  // The numeric keypad in application mode, as Num Lock off delivers it.
  s.Choose("5");
  ASSERT_TRUE(s.WaitFor("<ANSI Numeric mode>", kWait)) << s.Screen();
  PressKey(s, VK_TAB, 0);
  ASSERT_TRUE(s.WaitFor("<ANSI Application mode>", kWait)) << s.Screen();
  EXPECT_EQ(s.screen.settings().keypad_application, 1);
  struct Pad { uint16_t vk; uint8_t scan; const char* shown; };
  const Pad pads[] = {{VK_UP, SCAN_PAD_8, "<27> O x  (Numeric 8 key)"},
                      {VK_NONE, SCAN_PAD_5, "<27> O u  (Numeric 5 key)"},
                      {VK_DELETE, SCAN_PAD_PERIOD, "<27> O n  (Point key)"},
                      {VK_NONE, SCAN_PAD_PLUS, "<27> O l  (Comma key)"},
                      {VK_NONE, SCAN_PAD_MINUS, "<27> O m  (Minus key)"},
                      {VK_ENTER, 0, "<27> O M  (ENTER key)"}};
  for (const Pad& p : pads) {
    TypingHost host(s);
    KeyMessage key{static_cast<uint16_t>((p.vk ? KC_VIRTUALKEY : 0) | (p.scan ? KC_SCANCODE : 0)), 1, p.scan, 0, p.vk};
    KeyVt(host, s.screen.settings(), s.screen.vt->key_modes(), key);
    ASSERT_TRUE(s.WaitFor(p.shown, kWait)) << s.Screen();
  }
}

TEST(Vttest, Vt220FunctionAndEditingKeys) {
  VttestSession s(TerminalVt220);
  START_VTTEST(s);
  s.Choose("5");
  ASSERT_TRUE(s.WaitFor("Menu 5: Keyboard Tests", kWait)) << s.Screen();
  s.Choose("7");
  ASSERT_TRUE(s.WaitFor("Press each function key", kWait)) << s.Screen();
  TypingHost host(s);
  auto vk = [](uint16_t v, uint16_t extra = 0) {
    return KeyMessage{static_cast<uint16_t>(KC_VIRTUALKEY | extra), 1, 0, 0, v};
  };
  struct Fn { KeyMessage key; const char* shown; };
  const Fn keys[] = {
      {vk(VK_F6, KC_KEYUP), "<27> [ 1 7 ~  (F6 key)"},
      {vk(VK_F7), "<27> [ 1 8 ~  (F7 key)"},
      {vk(VK_F10), "<27> [ 2 1 ~  (F10 key)"},
      {vk(VK_F1, KC_KEYUP | KC_ALT), "<27> [ 2 3 ~  (F11 key)"},
      {vk(VK_F2, KC_ALT), "<27> [ 2 4 ~  (F12 key)"},
      {vk(VK_F3, KC_ALT), "<27> [ 2 5 ~  (F13 key)"},
      {vk(VK_F6, KC_KEYUP | KC_ALT), "<27> [ 2 9 ~  (Do (F16) key)"},
  };
  for (const Fn& f : keys) {
    KeyVt(host, s.screen.settings(), s.screen.vt->key_modes(), f.key);
    ASSERT_TRUE(s.WaitFor(f.shown, kWait)) << s.Screen();
  }
  // The frame's system commands continue the series: Alt+F4 is F14,
  // Alt+F5 Help, Alt+F7 F17, Alt+F10 F20.
  const std::pair<uint16_t, const char*> frame[] = {{SC_CLOSE, "<27> [ 2 6 ~  (F14 key)"},
                                                    {SC_RESTORE, "<27> [ 2 8 ~  (Help (F15) key)"},
                                                    {SC_MOVE, "<27> [ 3 1 ~  (F17 key)"},
                                                    {SC_MAXIMIZE, "<27> [ 3 4 ~  (F20 key)"}};
  for (const auto& [command, shown] : frame) {
    EXPECT_EQ(ViewFrameCommand(host, s.screen.settings(), s.screen.vt->key_modes(), command, CMDSRC_ACCELERATOR),
              FrameAction::SentSequence);
    ASSERT_TRUE(s.WaitFor(shown, kWait)) << s.Screen();
  }
  // The editing keypad, in a fresh session.
  VttestSession e(TerminalVt220);
  START_VTTEST(e);
  e.Choose("5");
  ASSERT_TRUE(e.WaitFor("Menu 5: Keyboard Tests", kWait)) << e.Screen();
  e.Choose("6");
  ASSERT_TRUE(e.WaitFor("Press each function key", kWait)) << e.Screen();
  // The keys by name, as a Linux host's VT220 description reads them:
  // Home Find, Insert Insert Here, Delete Remove, End Select, Page Up Prev,
  // Page Down Next.
  const std::pair<uint16_t, uint8_t> editing[] = {{VK_HOME, SCAN_HOME},     {VK_INSERT, SCAN_INSERT},
                                                  {VK_DELETE, SCAN_DELETE}, {VK_END, SCAN_END},
                                                  {VK_PAGEUP, SCAN_PAGEUP}, {VK_PAGEDOWN, SCAN_PAGEDOWN}};
  const char* names[] = {"<27> [ 1 ~  (Find key)",   "<27> [ 2 ~  (Insert Here key)", "<27> [ 3 ~  (Remove key)",
                         "<27> [ 4 ~  (Select key)", "<27> [ 5 ~  (Prev key)",        "<27> [ 6 ~  (Next key)"};
  for (int i = 0; i < 6; ++i) {
    PressKey(e, editing[i].first, editing[i].second);
    ASSERT_TRUE(e.WaitFor(names[i], kWait)) << e.Screen();
  }
}

TEST(Vttest, Vt220Identifies) {
  VttestSession s(TerminalVt220);
  START_VTTEST(s);
  // vttest asked for the device attributes at start and got the VT220 answer.
  EXPECT_EQ(s.reply_log.rfind("\x1b[?62;1;2;6c", 0), 0u) << s.reply_log;
  s.Choose("11");
  ASSERT_TRUE(s.WaitFor("Menu 11: Non-VT100 Tests", kWait)) << s.Screen();
  s.Choose("1");
  ASSERT_TRUE(s.WaitFor("Menu 11.1: VT220 Tests", kWait)) << s.Screen();
}

}  // namespace
