// VT100/VT220 interpreter: bytes in, cursor, screen text and reply bytes out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "terminal/terminal_type.h"
#include "tests/terminal_vt/vt_harness.h"

namespace {

using Pos = std::pair<int, int>;  // row, column (0-based)

// One cursor test: the bytes go into a fresh harness and the cursor must end at the expected
// position. Parameters in the bytes count from 1, the expected pair from 0, so ESC [ 3;7 f gives
// {2, 6}.
struct CursorCase {
  const char* name;
  std::string bytes;
  Pos expected;
};

// Covers cursor motion, tabs, controls embedded in sequences, margins and save/restore. Margins
// limit vertical moves by where the cursor starts: with region 5;10 (rows 4 to 9), moving up 10
// from row 7 stops at row 4, but from row 2, above the region, it goes on to row 0.
TEST(VtCursor, MovesAndClampsAtTheMargins) {
  // A control inside a sequence acts at once and the sequence then finishes from the new position.
  // In "BS inside CUF" the cursor starts at column 9, BS takes it to 8 and the completed ESC [ 2 C
  // to 10. In "HT inside CUB" the tab goes to 8 and the move back by 2 ends at 6. Literals such as
  // "\x1b" "E" are split because E, D, 7, 8 and c are hex digits and would extend the escape.
  const CursorCase cases[] = {
      {"CUP bottom right", "\x1b[24;80H", {23, 79}},
      {"CUP defaults home", "\x1b[5;5H\x1b[H", {0, 0}},
      {"CUP zero params count as one", "\x1b[0;0H", {0, 0}},
      {"HVP", "\x1b[3;7f", {2, 6}},
      {"CUP below the screen clamps", "\x1b[25;1H", {23, 0}},
      {"CUP far beyond clamps", "\x1b[999;999H", {23, 79}},
      {"CUP row only", "\x1b[7H", {6, 0}},
      {"CUU past the top stops at row 0", "\x1b[2;1H\x1b[5A", {0, 0}},
      {"CUU default one", "\x1b[4;1H\x1b[A", {2, 0}},
      {"CUD stops at the bottom", "\x1b[30B", {23, 0}},
      {"CUF stops at the last column", "\x1b[100C", {0, 79}},
      {"CUB stops at column 0", "\x1b[1;10H\x1b[20D", {0, 0}},
      {"CUF zero means one", "\x1b[0C", {0, 1}},
      {"BS at column 0 stays", "\b", {0, 0}},
      {"BS moves left", "ab\b", {0, 1}},
      {"CR", "\x1b[3;9H\r", {2, 0}},
      {"LF keeps the column", "\x1b[3;9H\n", {3, 8}},
      {"LF with new-line mode", "\x1b[20h\x1b[3;9H\n", {3, 0}},
      {"VT and FF index", "\x1b[1;5H\x0b\x0c", {2, 4}},
      {"NEL", "\x1b[1;5H\x1b" "E", {1, 0}},
      {"8-bit NEL", "\x1b[1;5H\x85", {1, 0}},
      {"IND", "\x1b[1;5H\x1b" "D", {1, 4}},
      {"RI at row 0 stays", "\x1b" "M", {0, 0}},
      {"RI moves up", "\x1b[5;1H\x1bM", {3, 0}},
      {"8-bit RI", "\x1b[5;1H\x8d", {3, 0}},
      {"tab at column 0", "\t", {0, 8}},
      {"tab to the next stop", "\x1b[1;9H\t", {0, 16}},
      {"tab without stops goes to the right margin", "\x1b[3g\x1b[1;5H\t", {0, 79}},
      {"HTS then tab", "\x1b[3g\x1b[1;12H\x1bH\r\t", {0, 11}},
      {"8-bit HTS", "\x1b[3g\x1b[1;4H\x88\r\t", {0, 3}},
      {"TBC 0 clears one stop", "\x1b[1;9H\x1b[g\r\t", {0, 16}},
      {"tab past the last stop goes to the right margin", "\x1b[1;79H\t", {0, 79}},
      {"tab at the right margin stays", "\x1b[1;80H\t", {0, 79}},
      {"tab past the last stop in 132 columns", "\x1b[?3h\x1b[1;130H\t", {0, 131}},
      {"tab before the last stop in 132 columns", "\x1b[?3h\x1b[1;122H\t", {0, 128}},
      // C0 controls inside a sequence act and the sequence goes on.
      {"BS inside CUF", "\x1b[1;10H\x1b[2\bC", {0, 10}},
      {"CR inside CUF", "\x1b[1;10H\x1b[\r5C", {0, 5}},
      {"VT inside CUU", "\x1b[1;10H\x1b[1\x0b" "A", {0, 9}},
      {"LF inside CUP", "\x1b[3;\n4H", {2, 3}},
      {"BEL inside CUP", "\x1b[3\x07;4H", {2, 3}},
      {"HT inside CUB", "\x1b[\t2D", {0, 6}},
      {"LF inside an escape sequence", "\x1b[1;5H\x1b\n" "D", {2, 4}},
      {"CR inside DECSTBM", "\x1b[1;5H\x1b[3;\r9r\x1b[20B", {8, 0}},
      {"controls inside a private sequence", "\x1b[1;5H\x1b[?\b6\rh\x1b[3;9r\x1b[1;1H", {2, 0}},
      {"ESC inside CSI starts a new sequence", "\x1b[5\x1b[2;2H", {1, 1}},
      // Scrolling region and origin mode.
      {"DECSTBM homes", "\x1b[10;10H\x1b[5;10r", {0, 0}},
      {"origin mode CUP", "\x1b[5;10r\x1b[?6h\x1b[1;1H", {4, 0}},
      {"origin mode CUP clamps to the region", "\x1b[5;10r\x1b[?6h\x1b[20;3H", {9, 2}},
      {"CUU stops at the region top", "\x1b[5;10r\x1b[8;1H\x1b[10A", {4, 0}},
      {"CUU above the region goes to row 0", "\x1b[5;10r\x1b[3;1H\x1b[10A", {0, 0}},
      {"CUD stops at the region bottom", "\x1b[5;10r\x1b[6;1H\x1b[20B", {9, 0}},
      {"CUD below the region goes to the bottom", "\x1b[5;10r\x1b[12;1H\x1b[30B", {23, 0}},
      {"LF below the region stops at the last row", "\x1b[5;10r\x1b[23;1H\n\n\n", {23, 0}},
      {"bad region ignored", "\x1b[3;3H\x1b[10;5r", {2, 2}},
      {"region bottom past screen ignored", "\x1b[3;3H\x1b[1;25r", {2, 2}},
      // Saving the cursor.
      {"DECSC DECRC", "\x1b[7;9H\x1b" "7\x1b[1;1H\x1b" "8", {6, 8}},
  };
  for (const CursorCase& c : cases) {
    VtHarness h;
    h.Push(c.bytes);
    EXPECT_EQ(h.Cursor(), c.expected) << c.name;
    // Split anywhere, the result is the same.
    for (size_t k = 1; k < c.bytes.size(); ++k) {
      // A fresh interpreter for each cut, so only the state carried from the first push to the
      // second can complete a sequence. ESC [ H, three bytes long, is tried with cuts after one
      // and after two bytes.
      VtHarness s;
      s.Push(c.bytes.substr(0, k));
      s.Push(c.bytes.substr(k));
      // A failed ASSERT leaves the whole test function, so the first bad split also ends the
      // remaining cases.
      ASSERT_EQ(s.Cursor(), c.expected) << c.name << " split at " << k;
    }
  }
}

// One screen test for a given terminal type. Only the rows listed are compared; an empty text
// means the row must be blank, and rows left out are not checked.
struct ScreenCase {
  const char* name;
  uint16_t terminal;
  std::string bytes;
  std::vector<std::pair<int, std::string>> rows;  // row, text with trailing blanks removed
  Pos cursor;
};

std::string Filled(char c, int n) { return std::string(n, c); }

// Covers printing, erasing, inserting, character sets and malformed sequences. Several inputs run
// on both VT types, because ICH, DCH and the selective erases act on a VT220 and must leave a
// VT100 screen untouched.
TEST(VtScreen, TextEraseEditAndCharsets) {
  const std::string row_of_x = Filled('x', 80);
  // Erases include the cursor cell: EL 1 at column 10 blanks 11 cells and leaves 69. Long
  // character edits run past the row end: ICH 3 at column 78 blanks columns 78 and 79 and shifts
  // xyz one cell right on the next row. A sequence takes at most 11 parameters; the separator
  // after the eleventh abandons it, so the rest, 12Hz, appears as text. Line drawing is stored as
  // PC-8 bytes, so l, q and k become 0xDA, 0xC4 and 0xBF.
  const ScreenCase cases[] = {
      {"81 characters wrap", TerminalVt100, Filled('a', 80) + "b", {{0, Filled('a', 80)}, {1, "b"}}, {1, 1}},
      {"no wrap overwrites the last column", TerminalVt100, "\x1b[?7l" + Filled('a', 79) + "bc",
       {{0, Filled('a', 79) + "c"}, {1, ""}}, {0, 79}},
      {"wrap on the bottom row scrolls the screen", TerminalVt100,
       "top\x1b[24;1H" + Filled('z', 80) + "n", {{0, ""}, {22, Filled('z', 80)}, {23, "n"}}, {23, 1}},
      {"DEC special graphics", TerminalVt100, "\x1b(0lqk\x1b(Bq",
       {{0, "\xda\xc4\xbfq"}}, {0, 4}},
      {"graphics ends at 0x7F, starts at 0x5F", TerminalVt100, "\x1b(0^_~",
       {{0, "^ \x07"}}, {0, 3}},
      {"United Kingdom pound", TerminalVt100, "\x1b(A#a", {{0, "\x9c" "a"}}, {0, 2}},
      {"G1 through SO and SI", TerminalVt100, "\x1b)0a\x0eq\x0fq", {{0, "a\xc4q"}}, {0, 3}},
      {"unknown designation keeps G0", TerminalVt100, "\x1b(0\x1b(Zq", {{0, "\xc4"}}, {0, 1}},
      {"C0 controls ignored, DEL shown", TerminalVt100, "a\x01\x05\x7f" "b", {{0, "a\x7f" "b"}}, {0, 3}},
      {"unhandled C1 shown", TerminalVt220, "a\x90" "b", {{0, "a\x90" "b"}}, {0, 3}},
      {"EL 1 through the cursor", TerminalVt100, row_of_x + "\x1b[1;11H\x1b[1K",
       {{0, Filled(' ', 11) + Filled('x', 69)}}, {0, 10}},
      {"EL 0 to the end", TerminalVt100, row_of_x + "\x1b[1;11H\x1b[K", {{0, Filled('x', 10)}}, {0, 10}},
      {"EL 2 whole row", TerminalVt100, row_of_x + "\x1b[1;11H\x1b[2K", {{0, ""}}, {0, 10}},
      {"ED 0", TerminalVt100, row_of_x + row_of_x + row_of_x + "\x1b[2;5H\x1b[J",
       {{0, row_of_x}, {1, "xxxx"}, {2, ""}}, {1, 4}},
      {"ED 1", TerminalVt100, row_of_x + row_of_x + row_of_x + "\x1b[2;5H\x1b[1J",
       {{0, ""}, {1, "     " + Filled('x', 75)}, {2, row_of_x}}, {1, 4}},
      {"ED 2 clears and homes", TerminalVt100, "abc\x1b[5;5H\x1b[2J", {{0, ""}}, {0, 0}},
      {"IRM inserts", TerminalVt100, "abcdef\x1b[1;2H\x1b[4hXY\x1b[4lZ", {{0, "aXYZcdef"}}, {0, 4}},
      {"IRM pushes the last column out", TerminalVt100, Filled('a', 79) + "b\x1b[1;1H\x1b[4hX",
       {{0, "X" + Filled('a', 79)}}, {0, 1}},
      {"IL in the region", TerminalVt100, "1\r\n2\r\n3\r\n4\x1b[1;3r\x1b[2;1H\x1b[L",
       {{0, "1"}, {1, ""}, {2, "2"}, {3, "4"}}, {1, 0}},
      {"DL in the region", TerminalVt100, "1\r\n2\r\n3\r\n4\x1b[1;3r\x1b[1;1H\x1b[2M",
       {{0, "3"}, {1, ""}, {2, ""}, {3, "4"}}, {0, 0}},
      {"IL below the region does nothing", TerminalVt100, "1\r\n2\r\n3\x1b[1;2r\x1b[3;1H\x1b[L",
       {{0, "1"}, {1, "2"}, {2, "3"}}, {2, 0}},
      {"ICH VT220", TerminalVt220, "abcdef\x1b[1;2H\x1b[2@", {{0, "a  bcdef"}}, {0, 1}},
      {"ICH ignored in VT100", TerminalVt100, "abcdef\x1b[1;2H\x1b[2@", {{0, "abcdef"}}, {0, 1}},
      {"ICH longer than the row continues", TerminalVt220, "abc\r\nxyz\x1b[1;79H\x1b[3@",
       {{0, "abc"}, {1, " xyz"}}, {0, 78}},
      {"DCH VT220", TerminalVt220, "abcdef\x1b[1;2H\x1b[2P", {{0, "adef"}}, {0, 1}},
      {"DCH ignored in VT100", TerminalVt100, "abcdef\x1b[1;2H\x1b[2P", {{0, "abcdef"}}, {0, 1}},
      {"ECH VT220", TerminalVt220, "abcdef\x1b[1;2H\x1b[3X", {{0, "a   ef"}}, {0, 1}},
      {"ECH to the end of the bottom row does not scroll", TerminalVt220,
       "top\x1b[24;1Habc\x1b[24;2H\x1b[79X", {{0, "top"}, {23, "a"}}, {23, 1}},
      {"ECH past the row runs on", TerminalVt220, "abc\r\nxyz\x1b[1;80H\x1b[3X",
       {{0, "abc"}, {1, "  z"}}, {0, 79}},
      {"selective ED VT220", TerminalVt220, "abc\x1b[1;2H\x1b[?K", {{0, "a"}}, {0, 1}},
      {"selective EL ignored VT100", TerminalVt100, "abc\x1b[1;2H\x1b[?K", {{0, "abc"}}, {0, 1}},
      {"ESC # with a line attribute skips one byte", TerminalVt100, "\x1b#3ab", {{0, "ab"}}, {0, 2}},
      {"DECALN fills the screen with E's and homes", TerminalVt100, "abc\x1b[3;3H\x1b#8",
       {{0, Filled('E', 80)}, {12, Filled('E', 80)}, {23, Filled('E', 80)}}, {0, 0}},
      {"DECALN in 132 columns", TerminalVt220, "\x1b[?3h\x1b#8x", {{0, "x" + Filled('E', 131)}, {23, Filled('E', 132)}},
       {0, 1}},
      {"DECALN ends the scrolling region", TerminalVt100, "\x1b[5;10r\x1b#8\x1b[24;1H\nz",
       {{0, Filled('E', 80)}, {22, Filled('E', 80)}, {23, "z"}}, {23, 1}},
      {"controls inside CSI are not shown", TerminalVt100, "a\x1b[\x01\x05\x0e\x0f" "1Cb", {{0, "a b"}}, {0, 3}},
      {"SO inside CSI selects G1", TerminalVt100, "\x1b)0\x1b[\x0e" "Cq", {{0, " \xc4"}}, {0, 2}},
      {"CAN abandons CSI", TerminalVt100, "\x1b[5\x18" "A", {{0, "A"}}, {0, 1}},
      {"SUB abandons escape", TerminalVt100, "\x1b\x1a" "A", {{0, "A"}}, {0, 1}},
      {"unknown escape dropped", TerminalVt100, "\x1bPab", {{0, "ab"}}, {0, 2}},
      {"? not first ends the sequence", TerminalVt100, "\x1b[1?hi", {{0, "hi"}}, {0, 2}},
      {"double quote is skipped", TerminalVt100, "\x1b[1\"Cx", {{0, " x"}}, {0, 2}},
      {"12 parameters abandon the sequence", TerminalVt100, "\x1b[1;2;3;4;5;6;7;8;9;10;11;12Hz",
       {{0, "12Hz"}}, {0, 4}},
      {"11 parameters are fine", TerminalVt100, "\x1b[0;0;0;0;0;0;0;0;0;0;0mz", {{0, "z"}}, {0, 1}},
      {"huge numbers saturate", TerminalVt100, "\x1b[99999999999999999999Cz", {{0, Filled(' ', 79) + "z"}},
       {0, 79}},
  };
  for (const ScreenCase& c : cases) {
    VtHarness h(c.terminal);
    h.Push(c.bytes);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(h.Row(row), text) << c.name << " row " << row;
    EXPECT_EQ(h.Cursor(), c.cursor) << c.name;
  }
}

// The last-column flag: a write into the last column leaves the cursor there
// and the wrap waits for the next printable character.
struct WrapCase {
  // Used as the label in failure messages, followed by the split position when the bytes were
  // pushed in two parts.
  const char* name;
  uint16_t terminal;
  std::string bytes;
  std::vector<std::pair<int, std::string>> rows;  // row, text with trailing blanks removed
  Pos cursor;
  // Expected wrap_pending() after the last byte. The cursor alone cannot tell: at column 79 a wrap
  // waits after a normal write, but not after a write with auto-wrap off.
  bool pending;
};

// Checks when the wrap flag is set, which operations drop it, and where the cursor goes once the
// wrap happens. The cases end with a printable character where the flag matters, because that
// character shows the difference: it lands on the next row if the wrap was still owed, and over
// the last column if not.
TEST(VtWrap, TheLastColumnWaitsForTheNextCharacter) {
  const std::string a80 = Filled('a', 80);
  const std::string at_last = Filled(' ', 79);  // the blanks before column 79
  // Where the wrap leads depends on the row. At the region bottom the region scrolls: with 5;10
  // set, X moves up to row 8 and Y starts row 9. On the last screen row below a region nothing
  // scrolls, so Y goes to column 0 of the same row 23 and X stays at column 79. Some "clears"
  // cases still expect a pending wrap: after a full row, CUP to column 80 drops the first one,
  // then b is written into column 79 and sets a new one. After BS, b goes to column 78 instead, so
  // none is pending.
  const WrapCase cases[] = {
      {"write at the last column stays there", TerminalVt100, "\x1b[1;80HX",
       {{0, at_last + "X"}, {1, ""}}, {0, 79}, true},
      {"a full row keeps the cursor on it", TerminalVt100, a80, {{0, a80}, {1, ""}}, {0, 79}, true},
      {"the next character wraps", TerminalVt100, a80 + "b", {{0, a80}, {1, "b"}}, {1, 1}, false},
      {"two rows and a half", TerminalVt100, a80 + a80 + "bc", {{0, a80}, {1, a80}, {2, "bc"}}, {2, 2}, false},
      {"bottom-right cell does not scroll", TerminalVt100, "top\x1b[24;80HZ",
       {{0, "top"}, {22, ""}, {23, at_last + "Z"}}, {23, 79}, true},
      {"full bottom row does not scroll", TerminalVt220, "top\x1b[24;1H" + a80,
       {{0, "top"}, {23, a80}}, {23, 79}, true},
      {"the character after the bottom-right cell scrolls", TerminalVt100, "top\x1b[24;80HZn",
       {{0, ""}, {22, at_last + "Z"}, {23, "n"}}, {23, 1}, false},
      {"region bottom written, nothing scrolls", TerminalVt100, "\x1b[5;10r\x1b[5;1Hfirst\x1b[10;80HX",
       {{4, "first"}, {9, at_last + "X"}}, {9, 79}, true},
      {"wrap at the region bottom scrolls the region only", TerminalVt100,
       "\x1b[4;1Habove\x1b[11;1Hbelow\x1b[24;1Hlast\x1b[5;10r\x1b[5;1Hfirst\x1b[10;80HXY",
       {{0, ""}, {3, "above"}, {4, ""}, {8, at_last + "X"}, {9, "Y"}, {10, "below"}, {23, "last"}}, {9, 1}, false},
      {"wrap above the region moves down", TerminalVt100, "\x1b[5;10r\x1b[2;80HXY",
       {{1, at_last + "X"}, {2, "Y"}}, {2, 1}, false},
      {"wrap on the last row below the region stays on that row", TerminalVt100,
       "top\x1b[5;10r\x1b[24;80HXY", {{0, "top"}, {22, ""}, {23, "Y" + Filled(' ', 78) + "X"}}, {23, 1}, false},
      {"wrap on the last row below a region from row 1", TerminalVt220,
       "top\x1b[1;12r\x1b[24;1H" + a80 + "bc", {{0, "top"}, {22, ""}, {23, "bc" + Filled('a', 78)}}, {23, 2}, false},
      {"wrap on the last row inside a lower region scrolls it", TerminalVt100,
       "top\x1b[20;1Hr20\x1b[20;24r\x1b[24;80HXY", {{0, "top"}, {18, ""}, {19, ""}, {22, at_last + "X"}, {23, "Y"}},
       {23, 1}, false},
      {"origin mode region bottom", TerminalVt100, "\x1b[5;10r\x1b[?6h\x1b[6;80HXY",
       {{8, at_last + "X"}, {9, "Y"}}, {9, 1}, false},
      // Everything that moves the cursor clears the flag: the next character
      // overwrites the last column instead of wrapping.
      {"CR clears", TerminalVt100, a80 + "\rb", {{0, "b" + Filled('a', 79)}, {1, ""}}, {0, 1}, false},
      {"BS clears", TerminalVt100, a80 + "\bb", {{0, Filled('a', 78) + "ba"}, {1, ""}}, {0, 79}, false},
      {"CUP to the same cell clears", TerminalVt100, a80 + "\x1b[1;80Hb", {{0, Filled('a', 79) + "b"}, {1, ""}},
       {0, 79}, true},
      {"CUP elsewhere clears", TerminalVt100, a80 + "\x1b[3;3Hb", {{0, a80}, {1, ""}, {2, "  b"}}, {2, 3}, false},
      {"CUF at the last column clears", TerminalVt100, a80 + "\x1b[Cb", {{0, Filled('a', 79) + "b"}, {1, ""}},
       {0, 79}, true},
      {"CUB clears", TerminalVt100, a80 + "\x1b[2Db", {{0, Filled('a', 77) + "baa"}}, {0, 78}, false},
      {"CUU at the top clears", TerminalVt100, a80 + "\x1b[Ab", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79}, true},
      {"HT clears", TerminalVt100, a80 + "\tb", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79}, true},
      {"LF clears, the column stays", TerminalVt100, a80 + "\nb", {{0, a80}, {1, at_last + "b"}, {2, ""}}, {1, 79},
       true},
      {"LF at the region bottom scrolls it and clears", TerminalVt100, "\x1b[5;10r\x1b[10;80HX\nY",
       {{8, at_last + "X"}, {9, at_last + "Y"}, {10, ""}}, {9, 79}, true},
      {"RI clears", TerminalVt100, "\x1b[2;1H" + a80 + "\x1bMb", {{0, at_last + "b"}, {1, a80}, {2, ""}}, {0, 79},
       true},
      {"NEL moves to the next row", TerminalVt100, a80 + "\x1b" "Eb", {{0, a80}, {1, "b"}}, {1, 1}, false},
      // DECSC saves the flag with the cursor, DECRC brings it back.
      {"DECSC DECRC keep a pending wrap", TerminalVt100, a80 + "\x1b" "7\x1b[10;10H\x1b" "8b",
       {{0, a80}, {1, "b"}, {9, ""}}, {1, 1}, false},
      {"DECRC of a cursor saved without it", TerminalVt100, "\x1b[1;80H\x1b" "7X\x1b" "8Y",
       {{0, at_last + "Y"}, {1, ""}}, {0, 79}, true},
      // Erasing, inserting and deleting clear it.
      {"EL clears", TerminalVt100, a80 + "\x1b[Kb", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79}, true},
      {"ED clears", TerminalVt100, a80 + "\x1b[Jb", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79}, true},
      {"selective EL clears", TerminalVt220, a80 + "\x1b[?Kb", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79},
       true},
      {"IL clears", TerminalVt100, a80 + "\x1b[Lb", {{0, at_last + "b"}, {1, a80}, {2, ""}}, {0, 79}, true},
      {"DL clears", TerminalVt100, a80 + "\r\nnext\x1b[1;80HX\x1b[Mb", {{0, "next" + Filled(' ', 75) + "b"}, {1, ""}},
       {0, 79}, true},
      {"ICH clears", TerminalVt220, a80 + "\x1b[@b", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79}, true},
      {"DCH clears", TerminalVt220, a80 + "\x1b[Pb", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79}, true},
      {"ECH clears", TerminalVt220, a80 + "\x1b[Xb", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79}, true},
      {"a mode change clears", TerminalVt100, a80 + "\x1b[?25hb", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79},
       true},
      {"DECAWM off and on clears", TerminalVt100, a80 + "\x1b[?7l\x1b[?7hb", {{0, Filled('a', 79) + "b"}, {1, ""}},
       {0, 79}, true},
      // What does not move the cursor keeps the flag.
      {"SGR keeps it", TerminalVt100, a80 + "\x1b[1mb", {{0, a80}, {1, "b"}}, {1, 1}, false},
      {"charset designation keeps it", TerminalVt100, a80 + "\x1b(0q", {{0, a80}, {1, "\xc4"}}, {1, 1}, false},
      {"BEL keeps it", TerminalVt100, a80 + "\x07" "b", {{0, a80}, {1, "b"}}, {1, 1}, false},
      // Auto-wrap off: the last column is overwritten, nothing waits.
      {"auto-wrap off overwrites the last column", TerminalVt100, "\x1b[?7l" + a80 + "bc",
       {{0, Filled('a', 79) + "c"}, {1, ""}}, {0, 79}, false},
      {"auto-wrap off, bottom-right cell", TerminalVt220, "top\x1b[?7l\x1b[24;79HXYZ",
       {{0, "top"}, {23, Filled(' ', 78) + "XZ"}}, {23, 79}, false},
      {"auto-wrap back on: the next write into the last column waits", TerminalVt100,
       "\x1b[?7l" + a80 + "\x1b[?7hb", {{0, Filled('a', 79) + "b"}, {1, ""}}, {0, 79}, true},
      // Insert mode wraps first, then inserts at the start of the next row.
      {"insert mode at the last column", TerminalVt100, "\x1b[2;1Hrow\x1b[1;80H\x1b[4hXb",
       {{0, at_last + "X"}, {1, "brow"}}, {1, 1}, false},
      // 132 columns: column 79 is an ordinary column, 131 the last one.
      {"132 columns pass column 79", TerminalVt220, "\x1b[?3h\x1b[1;80HXY", {{0, at_last + "XY"}}, {0, 81}, false},
      {"132 columns wait at column 131", TerminalVt220, "\x1b[?3h" + Filled('w', 132),
       {{0, Filled('w', 132)}, {1, ""}}, {0, 131}, true},
      {"132 columns wrap", TerminalVt220, "\x1b[?3h" + Filled('w', 132) + "v", {{0, Filled('w', 132)}, {1, "v"}},
       {1, 1}, false},
      {"132 columns bottom-right cell", TerminalVt220, "\x1b[?3htop\x1b[24;132HZ",
       {{0, "top"}, {23, Filled(' ', 131) + "Z"}}, {23, 131}, true},
      {"column change clears", TerminalVt220, "\x1b[?3h" + Filled('w', 132) + "\x1b[?3lb", {{0, "b"}, {1, ""}},
       {0, 1}, false},
  };
  for (const WrapCase& c : cases) {
    // Reports each mismatch and also returns whether the case held, because EXPECT alone gives the
    // caller nothing to decide on. The loops below use the result to stop early.
    auto check = [&c](VtHarness& h, const std::string& how) {
      bool ok = true;
      for (const auto& [row, text] : c.rows) {
        ok = ok && h.Row(row) == text;
        EXPECT_EQ(h.Row(row), text) << c.name << how << " row " << row;
      }
      EXPECT_EQ(h.Cursor(), c.cursor) << c.name << how;
      EXPECT_EQ(h.vt->wrap_pending(), c.pending) << c.name << how;
      return ok && h.Cursor() == c.cursor && h.vt->wrap_pending() == c.pending;
    };
    VtHarness whole(c.terminal);
    whole.Push(c.bytes);
    // A case that fails when pushed whole would fail at nearly every cut too, so its splits are
    // skipped and the messages stay short.
    if (!check(whole, "")) continue;
    // Chunks may end anywhere, between the last-column character and the next too.
    for (size_t k = 1; k < c.bytes.size(); ++k) {
      VtHarness h(c.terminal);
      h.Push(c.bytes.substr(0, k));
      h.Push(c.bytes.substr(k));
      // Ends only this case's splits; the next case still runs, unlike with an ASSERT.
      if (!check(h, " split at " + std::to_string(k))) break;
    }
  }
}

// Whole screens drawn row by row with the bottom-right cell last, as
// full-screen programs on a TERM=vt100 line do: nothing scrolls, whichever
// way the receive thread cuts the stream.
TEST(VtWrap, FullScreenPaintDoesNotScroll) {
  // The stream has no CR or LF. Each row after the first begins through the wrap left pending by
  // the row before, and the 1920th character fills the bottom-right cell, leaving one more wrap
  // that must not scroll the screen.
  std::string paint = "\x1b[H";
  for (int r = 0; r < 24; ++r) paint += std::string(80, static_cast<char>('A' + r));
  // Neither 7 nor 50 divides 80, so the chunk ends drift across the columns from row to row. Size
  // 1 separates each last-column write from the character that wraps, and the full size pushes the
  // stream in one piece.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{50}, paint.size()}) {
    VtHarness h(TerminalVt220);
    h.PushChunks(paint, chunk);
    for (int r = 0; r < 24; ++r) EXPECT_EQ(h.Row(r), std::string(80, static_cast<char>('A' + r))) << "chunk " << chunk;
    EXPECT_EQ(h.Cursor(), Pos(23, 79)) << "chunk " << chunk;
    // The rows alone could look right after the window had moved along the grid, so the origin is
    // checked as well.
    EXPECT_EQ(h.viewport().origin_row, 0);
    // The status-line rewrite that follows goes back over the bottom row.
    h.Push("\x1b[24;1Hstatus\x1b[K\x1b[24;80H*");
    EXPECT_EQ(h.Row(0), std::string(80, 'A'));
    // "status" takes 6 cells, the erase leaves 73 blanks, and the star fills column 79: 80 in
    // total. The cursor addressing that opens the rewrite drops the wrap still pending from the
    // paint, so row 0 keeps its text.
    EXPECT_EQ(h.Row(23), "status" + std::string(73, ' ') + "*");
  }
}

// A cursor moved by something other than this interpreter (the Clear Screen
// command, another emulation) no longer owes a wrap.
TEST(VtWrap, OutsideCursorMovesDropThePendingWrap) {
  VtHarness h;
  h.Push(std::string(80, 'a'));
  // Without a wrap pending here, the rest of the test would pass for the wrong reason.
  ASSERT_TRUE(h.vt->wrap_pending());
  // The grid moves the cursor home without going through the interpreter. If the flag still
  // counted after that, b would start row 1 instead of row 0.
  h.grid().ClearGrid();
  h.Push("b");
  EXPECT_EQ(h.Row(0), "b");
  EXPECT_EQ(h.Row(1), "");
  EXPECT_EQ(h.Cursor(), Pos(0, 1));
}

TEST(VtScreen, LineFeedScrollsOnlyTheRegion) {
  VtHarness h;
  // Labels count from 1 and row indexes from 0, so index 3 holds row4. That makes any shift
  // readable from the text alone.
  for (int r = 1; r <= 24; ++r) h.Push("\x1b[" + std::to_string(r) + ";1Hrow" + std::to_string(r));
  // The region covers indexes 4 to 9 and the line feed comes on its last row. row5 is scrolled
  // out, row6 to row10 move up by one and index 9 becomes blank, while row4 and row11 on either
  // side stay put.
  h.Push("\x1b[5;10r\x1b[10;1H\n");
  EXPECT_EQ(h.Row(3), "row4");
  EXPECT_EQ(h.Row(4), "row6");
  EXPECT_EQ(h.Row(8), "row10");
  EXPECT_EQ(h.Row(9), "");
  EXPECT_EQ(h.Row(10), "row11");
  EXPECT_EQ(h.Cursor(), Pos(9, 0));
  // Reverse index at the region top scrolls it down.
  h.Push("\x1b[5;1H\x1bM");
  // The blank line enters at the top this time. row10 goes back from index 8 to 9 and pushes out
  // the blank row that the line feed had left there.
  EXPECT_EQ(h.Row(4), "");
  EXPECT_EQ(h.Row(5), "row6");
  EXPECT_EQ(h.Row(9), "row10");
  EXPECT_EQ(h.Row(10), "row11");
}

// Attribute bytes hold the background in the high half: SGR 44 turns 0x07 into 0x17. Erasing and
// scrolling fill with that current value, while inserting and deleting lines or characters fill
// with plain 0x07.
TEST(VtScreen, ErasedAndScrolledCellsTakeTheCurrentAttribute) {
  VtHarness h;
  h.Push("abc\x1b[44m\x1b[1;2H\x1b[K");
  // This cell was written before the colour change and lies left of the erase, so it must keep its
  // old attribute.
  EXPECT_EQ(h.Attr(0, 0), 0x07);
  EXPECT_EQ(h.Attr(0, 1), 0x17);
  EXPECT_EQ(h.Attr(0, 79), 0x17);
  // A line feed on the bottom row scrolls the screen, and the row that comes in is blank but
  // coloured.
  h.Push("\x1b[24;1H\n");
  EXPECT_EQ(h.Attr(23, 0), 0x17);
  // Inserted and deleted lines and characters are plain.
  VtHarness v(TerminalVt220);
  // The inserted line pushes abc down to row 1, where deleting one character leaves bc. The red
  // background is still selected, yet the new row 0 and the cell freed at column 79 must both be
  // plain.
  v.Push("\x1b[41mabc\x1b[1;1H\x1b[L\x1b[2;1H\x1b[P");
  EXPECT_EQ(v.Attr(0, 0), 0x07);
  EXPECT_EQ(v.Attr(1, 79), 0x07);
  EXPECT_EQ(v.Row(1), "bc");
}

// One request test. The data bits reach the harness before its initial reset, so they decide which
// control prefixes the interpreter starts with. The reply is compared in full, so an empty one
// means that nothing may be sent.
struct ReplyCase {
  const char* name;
  uint16_t terminal;
  int data_bits;
  std::string bytes;
  std::string reply;
};

// Replies are compared byte for byte, since the host parses them. Positions are reported from 1
// and after clamping: a move to 999;999 on 80 columns reports 24;80.
TEST(VtReplies, ExactBytes) {
  // The device attributes reply of a VT220 starts with 0x9B when 8-bit controls are on, and with
  // ESC [ otherwise. The line width sets the starting choice, and ESC SP F or ESC SP G overrides
  // it: on a 7-bit line, ESC SP G still gives 0x9B. Cursor reports keep ESC [ even then, and a
  // VT100 uses it on an 8-bit line too.
  const ReplyCase cases[] = {
      {"CPR at home", TerminalVt100, 8, "\x1b[6n", "\x1b[1;1R"},
      {"CPR", TerminalVt100, 8, "\x1b[12;34H\x1b[6n", "\x1b[12;34R"},
      {"CPR after clamping", TerminalVt100, 8, "\x1b[999;999H\x1b[6n", "\x1b[24;80R"},
      {"CPR 132 columns", TerminalVt220, 8, "\x1b[?3h\x1b[1;200H\x1b[6n", "\x1b[1;132R"},
      {"CPR with a wrap pending", TerminalVt100, 8, "\x1b[1;80HX\x1b[6n", "\x1b[1;80R"},
      {"DSR ok", TerminalVt100, 8, "\x1b[5n", "\x1b[0n"},
      {"printer status", TerminalVt220, 8, "\x1b[15n", "\x1b[?10n"},
      {"keyboard status", TerminalVt220, 8, "\x1b[26n", "\x1b[?27;1n"},
      {"unknown DSR", TerminalVt100, 8, "\x1b[7n", ""},
      {"DA VT100", TerminalVt100, 8, "\x1b[c", "\x1b[?1;2c"},
      {"DA 0 VT100", TerminalVt100, 8, "\x1b[0c", "\x1b[?1;2c"},
      {"DECID VT100", TerminalVt100, 8, "\x1bZ", "\x1b[?1;2c"},
      {"DA VT220 8 bits", TerminalVt220, 8, "\x1b[c", "\x9b?62;1;2;6c"},
      {"DA VT220 7 bits", TerminalVt220, 7, "\x1b[c", "\x1b[?62;1;2;6c"},
      {"DA VT220 after S7C1T", TerminalVt220, 8, "\x1b F\x1b[c", "\x1b[?62;1;2;6c"},
      {"DA VT220 after S8C1T", TerminalVt220, 7, "\x1b G\x1bZ", "\x9b?62;1;2;6c"},
      {"8-bit CSI request", TerminalVt220, 8, "\x9b" "6n", "\x1b[1;1R"},
      {"CPR keeps ESC [ in 8-bit mode", TerminalVt220, 8, "\x1b G\x1b[6n", "\x1b[1;1R"},
      {"two requests", TerminalVt100, 8, "\x1b[5n\x1b[c", "\x1b[0n\x1b[?1;2c"},
      {"CR inside a CPR request", TerminalVt100, 8, "\x1b[1;9H\x1b[\r6n", "\x1b[1;1R"},
  };
  for (const ReplyCase& c : cases) {
    VtHarness h(c.terminal, c.data_bits);
    h.Push(c.bytes);
    EXPECT_EQ(h.replies, c.reply) << c.name;
    // A request cut between two chunks must be answered exactly once, when its final byte arrives.
    for (size_t k = 1; k < c.bytes.size(); ++k) {
      VtHarness s(c.terminal, c.data_bits);
      s.Push(c.bytes.substr(0, k));
      s.Push(c.bytes.substr(k));
      ASSERT_EQ(s.replies, c.reply) << c.name << " split at " << k;
    }
  }
}

// Follows mode switches to where they are stored. Cursor-key and prefix choices live in the
// interpreter's key modes, keypad, insert, echo and new-line modes in the setup record, and the
// print form feed in the host.
TEST(VtModes, KeyModesAndSettings) {
  VtHarness h(TerminalVt220);
  SetupRecord& s = h.settings();
  EXPECT_TRUE(h.vt->key_modes().eight_bit_controls);
  EXPECT_EQ(h.vt->key_modes().cursor_key_char, '[');
  h.Push("\x1b[?1h\x1b=");
  EXPECT_EQ(h.vt->key_modes().cursor_key_char, 'O');
  EXPECT_EQ(s.keypad_application, 1);
  h.Push("\x1b[?1l\x1b>");
  EXPECT_EQ(h.vt->key_modes().cursor_key_char, '[');
  EXPECT_EQ(s.keypad_application, 0);
  // One sequence may carry several modes, and each parameter has to be applied, not just the first
  // or the last.
  h.Push("\x1b[4;12;20h");
  EXPECT_EQ(s.insert_mode, 1);
  EXPECT_EQ(s.echo, 1);
  EXPECT_EQ(s.crlf_translate, 1);
  // The first sequence clears mode 20 together with the others, and the private form then sets it
  // again. The final value 1 therefore comes from ESC [ ?20 h.
  h.Push("\x1b[4;12;20l\x1b[?20h");
  EXPECT_EQ(s.insert_mode, 0);
  EXPECT_EQ(s.echo, 0);
  EXPECT_EQ(s.crlf_translate, 1);
  h.Push("\x1b[?6;7l\x1b[?18h");
  EXPECT_EQ(s.origin_relative, 0);
  EXPECT_EQ(s.line_wrap, 0);
  EXPECT_TRUE(h.host.form_feed);
  h.Push("\x1b[?6;7h\x1b[?18l");
  EXPECT_EQ(s.origin_relative, 1);
  EXPECT_EQ(s.line_wrap, 1);
  EXPECT_FALSE(h.host.form_feed);
}

TEST(VtModes, ColumnModeClearsAndHomes) {
  VtHarness h(TerminalVt220);
  // Text, region, origin mode and cursor are all moved away from their defaults first, so that
  // each check below can see the column change put it back.
  h.Push("text\x1b[5;10r\x1b[?6h\x1b[3;3H\x1b[?3h");
  EXPECT_EQ(h.grid().last_col, 131);
  EXPECT_EQ(h.settings().last_column, 131);
  EXPECT_EQ(h.host.column_changes, 1);
  EXPECT_EQ(h.Row(0), "");
  EXPECT_EQ(h.Cursor(), Pos(0, 0));
  EXPECT_EQ(h.settings().origin_relative, 0);
  // Margins are counted from 1, so 1 and 24 mean the full screen again.
  EXPECT_EQ(h.vt->scroll_top(), 1);
  EXPECT_EQ(h.vt->scroll_bottom(), 24);
  // With 132 columns the last index is 131: the w's fill row 0 exactly and v is the first
  // character to wrap.
  h.Push(std::string(132, 'w') + "v");
  EXPECT_EQ(h.Row(0), std::string(132, 'w'));
  EXPECT_EQ(h.Row(1), "v");
  // Going back to 80 columns clears the screen too, which is why the v on row 1 disappears.
  h.Push("\x1b[?3l");
  EXPECT_EQ(h.grid().last_col, 79);
  EXPECT_EQ(h.settings().last_column, 79);
  EXPECT_EQ(h.Row(1), "");
}

// The grid keeps a displayed position besides the real cursor. It follows the cursor while the
// cursor is visible, stays where it was while hidden, and catches up when the cursor is shown
// again.
TEST(VtModes, CursorVisibilityDrivesTheDisplayedCursor) {
  VtHarness h;
  h.Push("\x1b[5;6H");
  EXPECT_EQ(std::make_pair(h.grid().display_row, h.grid().display_col), Pos(4, 5));
  // The real cursor goes to row 8, column 8, but the displayed one must stay at row 4, column 5.
  h.Push("\x1b[?25l\x1b[9;9H");
  EXPECT_EQ(h.settings().cursor_visible, 0);
  EXPECT_EQ(std::make_pair(h.grid().display_row, h.grid().display_col), Pos(4, 5));
  h.Push("\x1b[?25h");
  EXPECT_EQ(std::make_pair(h.grid().display_row, h.grid().display_col), Pos(8, 8));
}

TEST(VtModes, SaveRestoreKeepsCharsetsAndOriginMode) {
  VtHarness h;
  // Saves with graphics in G1, G1 selected, origin mode on and the cursor at row 2, column 3. Then
  // it selects G0, loads the United Kingdom set there, turns origin mode off and moves away. After
  // the restore, q must print as 0xC4 at the saved cell, which takes the old position and the old
  // character set together.
  h.Push("\x1b)0\x0e\x1b[?6h\x1b[3;4H\x1b" "7\x0f\x1b(A\x1b[?6l\x1b[10;10H\x1b" "8q");
  EXPECT_EQ(h.settings().origin_relative, 1);
  EXPECT_EQ(h.vt->gl(), 1);
  EXPECT_EQ(h.vt->g0(), CharsetAscii);
  EXPECT_EQ(h.Cells(2, 3, 1), "\xc4");
}

TEST(VtReset, RestoresTheInitialState) {
  VtHarness h(TerminalVt220);
  // Leaves each piece of state checked below at a value other than its default: tab stops, region,
  // character sets, cursor-key mode, prefixes, position and saved cursor.
  h.Push("junk\x1b[3g\x1b[5;10r\x1b)0\x0e\x1b[?1h\x1b F\x1b[7;7H\x1b" "7");
  // Written straight into the settings, so the grid has not changed width yet. The reset has to
  // read it, which accounts for the single column change counted below.
  h.settings().last_column = 131;
  h.Push("\x1b" "c");
  EXPECT_EQ(h.Row(0), "");
  EXPECT_EQ(h.Cursor(), Pos(0, 0));
  EXPECT_EQ(h.grid().last_col, 131);
  EXPECT_EQ(h.host.column_changes, 1);
  EXPECT_EQ(h.vt->scroll_top(), 1);
  EXPECT_EQ(h.vt->scroll_bottom(), 24);
  EXPECT_EQ(h.vt->gl(), 0);
  EXPECT_EQ(h.vt->g1(), CharsetAscii);
  // The default stops stand every 8 columns and run past column 79 up to 128, so that they also
  // serve a 132-column screen.
  EXPECT_TRUE(h.vt->tab_stop(8));
  EXPECT_TRUE(h.vt->tab_stop(128));
  EXPECT_FALSE(h.vt->tab_stop(9));
  EXPECT_EQ(h.vt->key_modes().cursor_key_char, '[');
  // The earlier ESC SP F had chosen 7-bit prefixes. The reset decides afresh from terminal type
  // and data bits, and a VT220 on 8 bits gets the 8-bit ones.
  EXPECT_TRUE(h.vt->key_modes().eight_bit_controls);
  EXPECT_EQ(h.vt->last_byte(), 'c');  // the byte that ended the reset is remembered
  h.Push("\x1b" "8");  // the reset saved the home position
  EXPECT_EQ(h.Cursor(), Pos(0, 0));
  // VT100 always uses 7-bit prefixes.
  VtHarness v(TerminalVt100, 8);
  EXPECT_FALSE(v.vt->key_modes().eight_bit_controls);
}

TEST(VtPrinter, ControllerMediaCopyAndCommands) {
  VtHarness h(TerminalVt220);
  // Between ESC [ 5 i and ESC [ 4 i text goes to both the printer and the screen. The CR acts on
  // the screen alone: it is missing from the printer output, and cd overwrites ab at the start of
  // the row.
  h.Push("ab\x1b[5iPRINTED\r\x1b[4icd");
  EXPECT_EQ(h.host.printer, "PRINTED<close>");
  EXPECT_EQ(h.Row(0), "cdPRINTED");  // the screen shows it too
  EXPECT_FALSE(h.vt->printer_controller());
  // Prints the cursor's row at its full width: the 7 characters of "row two" and 73 blanks make
  // 80. The job is closed afterwards, and the recorded output grows because the host is still the
  // same one.
  h.Push("\x1b[2;1Hrow two\x1b[?1i");
  EXPECT_EQ(h.host.printer, "PRINTED<close>row two" + std::string(73, ' ') + "<close>");
  // These three requests are passed to the host as command numbers, and the order must match the
  // order of the sequences.
  h.Push("\x1b[0i\x1b[?5i\x1b[?4i");
  EXPECT_EQ(h.host.commands, (std::vector<int>{38, 987, 988}));
  // VT100 has no auto print.
  VtHarness v(TerminalVt100);
  v.Push("\x1b[?5i\x1b[?1i");
  EXPECT_TRUE(v.host.commands.empty());
  EXPECT_EQ(v.host.printer, "");
  // A printer that cannot be opened leaves the controller off.
  VtHarness n(TerminalVt220);
  // Has to be set before the request, because opening the printer is attempted when ESC [ 5 i
  // arrives. The controller then stays off and xy never reaches the printer.
  n.host.printer_available = false;
  n.Push("\x1b[5ixy");
  EXPECT_FALSE(n.vt->printer_controller());
  EXPECT_EQ(n.host.printer, "");
}

TEST(VtSideOutputs, BellCaptureAndContinuousPrinting) {
  VtHarness h;
  // Capture is off unless this is set; continuous printing does not depend on it.
  h.settings().strip_ansi = 1;
  h.Push("\x07" "a\x1b[1mb\tc\rd\x1b(0q");
  EXPECT_EQ(h.host.beeps, 1);
  // The capture drops the bell and the escape sequences, keeps the tab, turns the CR into CR LF
  // and holds the line-drawing byte as shown on screen. The printed copy differs only in leaving
  // out the tab.
  EXPECT_EQ(h.captured, "ab\tc\r\nd\xc4");
  EXPECT_EQ(h.printed, "abc\r\nd\xc4");
}

// Everything at once, pushed whole or split in two anywhere: same result.
TEST(VtSplit, AnySplitGivesTheSameScreen) {
  // Mixes sequences whose effect depends on earlier ones, such as origin mode, margins, both
  // character sets, insert mode, save and restore, an 8-bit CSI and two requests. State lost at a
  // chunk end would then show up further along the stream.
  const std::string stream =
      "Hello\x1b[2;3HWorld\x1b[1;31mred\x1b[0m\x1b[5;10r\x1b[?6h\x1b[2;2Hin\x1b[?6l"
      "\x1b(0lqk\x1b(B\x1b)A\x0e#\x0f\x1b[4hIns\x1b[4l\x1b[6n\x1b[c\x1b[1;80H\x1b[K"
      "\x1b" "7\x1b[10;1H\x1bM\x1b" "8\x9b" "3;4H8bit\x1b[3g\x1b[?25l\x1b#8x\x1b[2@\x1b[P\x1b[3X";
  // A new harness is made for each run, so nothing carries over between splits. The callback
  // returns whether the two results matched.
  ForEverySplit(
      stream, [] { return std::make_unique<VtHarness>(TerminalVt220); },
      [](size_t k, const std::string& whole, const std::string& split) {
        EXPECT_EQ(whole, split) << "split at " << k;
        return whole == split;
      });
}

}  // namespace

namespace {

// Gives a row as text without trailing blanks. On a blank row find_last_not_of returns npos, and
// adding 1 wraps it to 0, so the erase empties the string as intended.
std::string VtText(const CellGrid& g, int row) {
  std::string s = g.ReadText(row, 0, kGridCols);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

// Under UTF-8 the VT print path decodes: sequences split across chunks,
// the C1 range is text (continuation bytes), wide characters take two
// cells and wrap whole, line drawing becomes its Unicode characters, and
// capture, printer and the print-line request give UTF-8.
TEST(VtUtf8, DecodesSplitSequencesAndGivesUtf8Out) {
  // Holds characters of one, two and three bytes. On screen the first nine cells end with the
  // blank after the euro sign, the two wide characters take columns 9 to 12, then come a blank and
  // x at 14, which leaves the cursor at 15.
  const std::string text = "caf\xC3\xA9 \xE2\x80\x94 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC x";
  // Chunks of 1 and 2 bytes cut inside the three-byte characters, so the decoder has to keep a
  // partial character between pushes.
  for (size_t chunk : {1, 2, 3, 50}) {
    VtHarness h(TerminalVt220);
    h.grid().SetCharset(Charset::kUtf8);
    h.PushChunks("\x1b[2;1H" + text, chunk);
    EXPECT_EQ(VtText(h.grid(), 1), text) << chunk;
    EXPECT_EQ(h.grid().At(1, 9).ch, 0x65E5u) << chunk;
    // The second cell of a wide character repeats its code with the tail flag added, so the pair
    // can be recognised from either half.
    EXPECT_EQ(h.grid().At(1, 10).ch, 0x65E5u | kWideTail) << chunk;
    EXPECT_EQ(h.Cursor(), std::make_pair(1, 15)) << chunk;
    EXPECT_EQ(h.captured, "") << chunk;  // strip_ansi off in the harness
  }
  VtHarness h(TerminalVt220);
  h.settings().strip_ansi = 1;
  h.grid().SetCharset(Charset::kUtf8);
  // 0x85 and 0x9B are continuation bytes here (… and ›), not NEL and CSI.
  h.Push("\xE2\x80\xA6\xE2\x80\xBA\x1b(0lqk\x1b(B\xC3");
  // Supplies the second byte of the é whose first byte ended the previous push. The row is printed
  // only after that, so the copy includes the completed character.
  h.Push("\xA9\x1b[?1i");
  // The letters l, q and k come out as U+250C, U+2500 and U+2510, three bytes each, where PC-8
  // stores one byte.
  EXPECT_EQ(VtText(h.grid(), 0), "\xE2\x80\xA6\xE2\x80\xBA\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xC3\xA9");
  EXPECT_EQ(h.captured, "\xE2\x80\xA6\xE2\x80\xBA\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xC3\xA9");
  // The printed row is padded with blanks, so only the part as long as the trimmed text is
  // compared.
  EXPECT_EQ(h.host.printer.substr(0, VtText(h.grid(), 0).size()), VtText(h.grid(), 0));
  // A sequence cut off by a control shows one replacement character.
  h.Push("\r\n\xE2\x82\x1b[1mok");
  // The two bytes before ESC begin a three-byte character that never ends. They share a single
  // replacement character, and the sequence that cut them off still runs without appearing as
  // text.
  EXPECT_EQ(VtText(h.grid(), 1), "\xEF\xBF\xBDok");
  // A wide character at the last column starts the next row.
  h.Push("\x1b[3;80H\xE6\x97\xA5");
  // The cursor was on row index 2 at the last column, where two cells do not fit. The character
  // must not be divided, so both halves go to row 3.
  EXPECT_EQ(h.grid().At(3, 0).ch, 0x65E5u);
  EXPECT_EQ(h.grid().At(3, 1).ch, 0x65E5u | kWideTail);
}

// Under PC-8 nothing changes: 8-bit C1 controls act, bytes are stored.
TEST(VtUtf8, Pc8KeepsEightBitControlsAndBytes) {
  VtHarness h(TerminalVt220);
  // The same two bytes that make one é under UTF-8 fill two cells here. 0x9B is a control again
  // and opens a cursor move to column 5, so the exclamation mark goes to index 4.
  h.Push("\xC3\xA9\x9B" "1;5H!");
  EXPECT_EQ(h.grid().ReadText(0, 0, 2), "\xC3\xA9");
  EXPECT_EQ(h.grid().At(0, 4).ch, static_cast<uint32_t>('!'));
}
