/*
 * Exercises the cell grid that terminal output is written into and the viewport that shows part of
 * it. A typical test builds a ScreenHarness, pushes bytes or calls a grid operation directly, then
 * reads back rows, attributes, cursor, page_end or view origin. Two pairs of state matter
 * throughout: the visible attributes against the shadow that undoes a highlight, and the grid
 * against the view, which follows it but must not change it. The last tests cover character sets,
 * from split UTF-8 input to converting a screen already written.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "tests/terminal_grid/screen_harness.h"

namespace {

TEST(GridWriter, ThreeHundredLinesKeepTheLastTwoHundredForty) {
  ScreenHarness h;
  h.PushLines(300);
  EXPECT_EQ(h.Row(0), "line 61");
  EXPECT_EQ(h.Row(239), "line 300");
  EXPECT_EQ(h.Row(240), "");
  EXPECT_EQ(h.Row(241), "");
  EXPECT_EQ(h.Cursor(), std::make_pair(240, 0));
  EXPECT_EQ(h.grid().page_end, 240);
  for (int r = 0; r < 240; ++r) ASSERT_EQ(h.Row(r), "line " + std::to_string(r + 61)) << r;
}

TEST(GridWriter, ManyScrollsKeepTheGridIntact) {
  // Past the point where the grid's storage is compacted again (and again).
  ScreenHarness h;
  // The colour is set before any text, so the blank rows uncovered by scrolling carry it too. That
  // is what the checks below at row 241 and at column 100 look at, since no text reaches those
  // cells. SGR 36 is cyan, which is 3 in the attribute byte.
  h.grid().SetSgr(36);
  h.PushLines(1000);
  for (int r = 0; r < 240; ++r) ASSERT_EQ(h.Row(r), "line " + std::to_string(r + 761)) << r;
  EXPECT_EQ(h.Row(240), "");
  EXPECT_EQ(h.Attr(241, 5), 0x03);
  EXPECT_EQ(h.grid().ShadowAttr(100, 2), 0x03);
  EXPECT_EQ(h.Attr(100, 100), 0x03);
}

// Each case first writes start_col 'x' characters, then its own bytes. A tab writes six blanks and
// does not look for a tab stop: from column 75, five fill columns 75 to 79, the line wraps, and
// the sixth lands on row 1, leaving the cursor at (1, 1). A backspace at column 3 steps to column
// 2 and blanks it, so the Z that follows gives "xxZ". The wrap is not put off until the next
// character: the eightieth moves the cursor to row 1 immediately.
TEST(GridWriter, ControlCharacters) {
  struct Case {
    const char* name;
    int start_col;
    std::string bytes;
    int row, col;           // cursor afterwards
    std::string row0, row1; // text of rows 0 and 1 afterwards
  };
  const std::string x75(75, 'x');
  const Case cases[] = {
      {"tab at 75 wraps after five blanks", 75, "\t", 1, 1, x75, ""},
      {"tab at 0 moves six", 0, "\tA", 0, 7, "      A", ""},
      {"backspace at 0 erases and stays", 0, "\b", 0, 0, "", ""},
      {"backspace erases the cell left", 3, "\bZ", 0, 3, "xxZ", ""},
      {"line feed returns the carriage", 3, "\nab", 1, 2, "xxx", "ab"},
      {"carriage return", 3, "\rA", 0, 1, "Axx", ""},
      {"escape is a character", 0, "\eX", 0, 2, "\eX", ""},
      {"other controls are characters", 0, std::string("\x01\x00\x1b", 3), 0, 3, std::string("\x01\x00\x1b", 3), ""},
      {"eightieth character wraps at once", 0, std::string(80, 'y'), 1, 0, std::string(80, 'y'), ""},
      {"eighty-first goes to the next row", 0, std::string(81, 'y'), 1, 1, std::string(80, 'y'), "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenHarness h;
    h.Push(std::string(c.start_col, 'x'));
    h.Push(c.bytes);
    EXPECT_EQ(h.Cursor(), std::make_pair(c.row, c.col));
    EXPECT_EQ(h.Row(0), c.row0);
    EXPECT_EQ(h.Row(1), c.row1);
  }
}

TEST(GridWriter, CursorBeyondANarrowedLastColumnWrapsAfterOneCharacter) {
  // After a switch from 132 columns back to 80 the cursor may stand beyond
  // last_col: the next character lands there and the line wraps.
  ScreenHarness h;
  // The wide setting lets all 100 dots stay on row 0 and leaves the cursor at column 100, which is
  // beyond the last column once it is narrowed to 79.
  h.grid().last_col = 131;
  h.Push(std::string(100, '.'));
  h.grid().last_col = 79;
  h.Push("ab");
  EXPECT_EQ(h.Cells(0, 100, 1), "a");
  EXPECT_EQ(h.Row(1), "b");
  EXPECT_EQ(h.Cursor(), std::make_pair(1, 1));
}

TEST(GridWriter, TabBlanksTakeTheCurrentAttribute) {
  ScreenHarness h;
  h.Push("abcdefg");
  // Moving the cursor back by hand puts the tab over existing text. Its six blanks replace
  // "abcdef" and take 0x17, while the 'g' in column 6 keeps both its character and its old
  // attribute.
  h.grid().cursor_col = 0;
  h.grid().SetSgr(44);
  h.Push("\t");
  for (int c = 0; c < 6; ++c) EXPECT_EQ(h.Attr(0, c), 0x17) << c;
  EXPECT_EQ(h.Row(0), "      g");
  EXPECT_EQ(h.Attr(0, 6), 0x07);
}

TEST(GridWriter, FormFeedOnAFreshGridLeavesOneBlankRow) {
  ScreenHarness h;
  h.viewport().SetVisible(25, 80);
  h.Push("top\f");
  // The text is on row 0 and row 1 stays blank, so the new page begins on row 2. With a page of 25
  // rows, page_end becomes 2 + 25 = 27.
  EXPECT_EQ(h.Cursor(), std::make_pair(2, 0));
  EXPECT_EQ(h.viewport().origin_row, 2);
  EXPECT_EQ(h.grid().page_end, 27);
  EXPECT_EQ(h.Row(0), "top");
}

TEST(GridWriter, FormFeedAfterTwoHundredThirtyRowsScrolls) {
  ScreenHarness h;
  h.viewport().SetVisible(25, 80);
  h.PushLines(230);
  ASSERT_EQ(h.Cursor(), std::make_pair(230, 0));
  h.Push("\f");
  EXPECT_EQ(h.Cursor(), std::make_pair(215, 0));
  EXPECT_EQ(h.grid().page_end, 240);
  EXPECT_EQ(h.viewport().origin_row, 215);
  // Scrolled up by 230 + 25 - 239 = 16 rows; nothing below the old text.
  EXPECT_EQ(h.Row(0), "line 17");
  EXPECT_EQ(h.Row(213), "line 230");
  for (int r = 214; r <= 241; ++r) EXPECT_EQ(h.Row(r), "") << r;
  h.Push("new");
  EXPECT_EQ(h.Row(215), "new");
  // A view taller than the page shows the page at its bottom.
  h.viewport().SetVisible(40, 80);
  h.Push("\f");
  // The page keeps its 25 rows although the view now has 40, so the cursor goes to row 215 again.
  // The view ends with the page: 240 - 40 = 200.
  EXPECT_EQ(h.viewport().origin_row, 200);
  EXPECT_EQ(h.Cursor(), std::make_pair(215, 0));
}

TEST(GridWriter, BellSoundsOnlyWithSound) {
  ScreenHarness h;
  // The bell takes no cell, so the characters on either side of it end up next to each other.
  h.Push("a\ab");
  EXPECT_EQ(h.alarms, 1);
  EXPECT_EQ(h.Row(0), "ab");
  h.settings().sound = 0;
  h.Push("\a");
  EXPECT_EQ(h.alarms, 1);
}

// The printer gets the text whatever strip_ansi says, while the capture gets it from the grid only
// when that setting is on. Both receive the bytes as sent: the tab arrives as a tab, not as the
// six blanks it leaves on the grid.
TEST(GridWriter, CaptureOnlyWithStripAnsiPrinterAlways) {
  ScreenHarness h;
  h.Push("one\r\n");
  EXPECT_EQ(h.captured, "");
  EXPECT_EQ(h.printed, "one\r\n");
  h.settings().strip_ansi = 1;
  h.Push("two\t");
  EXPECT_EQ(h.captured, "two\t");
  EXPECT_EQ(h.printed, "one\r\ntwo\t");
}

TEST(GridWriter, ScrollingBlankRowTakesTheBlankAttribute) {
  ScreenHarness h;
  h.grid().SetSgr(41);
  // 240 lines bring the cursor to row 240 without scrolling and the last one scrolls once. Row 241
  // is therefore the row just uncovered, and it must be coloured over all 132 columns, not just
  // the 80 in use.
  h.PushLines(241);
  EXPECT_EQ(h.Row(240), "");
  EXPECT_EQ(h.Attr(241, 0), 0x47);
  EXPECT_EQ(h.Attr(241, 131), 0x47);
}

TEST(GridWriter, WrittenCellsUpdateTheShadow) {
  ScreenHarness h;
  h.grid().SetSgr(32);
  h.Push("ab");
  EXPECT_EQ(h.grid().ShadowAttr(0, 0), 0x02);
  EXPECT_EQ(h.grid().ShadowAttr(0, 1), 0x02);
  // Only written cells change the shadow; column 2 still has the starting attribute.
  EXPECT_EQ(h.grid().ShadowAttr(0, 2), 0x07);
}

// Numbers apply one after another to an attribute byte: foreground in the low three bits, 0x08 for
// intensity, 0x70 for the background and 0x80 for blink. SGR colours are reordered on the way, so
// red, 31, becomes 4. In {31, 7, 27} the attribute goes to 0x04, then 7 keeps that in
// reverse_saved and sets 0x70, and 27 puts 0x04 back and zeroes reverse_saved. With nothing saved,
// 27 changes nothing. In {1, 44, 22} it goes 0x0F, 0x1F, 0x17. Numbers without a rule, such as 5
// or 100, are ignored.
TEST(GridSgr, Rules) {
  struct Case {
    uint8_t default_attribute;
    std::vector<int> numbers;
    uint8_t attr;
    uint8_t reverse_saved;
  };
  const Case cases[] = {
      {0x07, {7}, 0x70, 0x07},
      {0x07, {7, 0}, 0x07, 0},
      {0x07, {31, 7, 27}, 0x04, 0},
      {0x07, {27}, 0x07, 0},
      {0x1E, {27}, 0x1E, 0},
      {0x07, {1, 44, 22}, 0x17, 0},
      {0x07, {1, 31}, 0x0C, 0},
      {0x07, {0, 31, 44}, 0x14, 0},
      {0x07, {30, 31, 32, 33, 34, 35, 36, 37}, 0x07, 0},
      {0x07, {33}, 0x06, 0},
      {0x07, {46}, 0x37, 0},
      {0x87, {42}, 0x27, 0},   // background clears blink
      {0x8F, {31}, 0x8C, 0},   // foreground keeps intensity and blink
      {0x07, {5, 38, 39, 49, 100, -1, 1000000}, 0x07, 0},
  };
  for (const Case& c : cases) {
    ScreenHarness h;
    h.settings().default_attribute = c.default_attribute;
    // The grid has to be reset after the setting changes, so that the numbers start from the
    // attribute of this case and not from 0x07.
    h.ResetGrid();
    for (int n : c.numbers) h.grid().SetSgr(n);
    EXPECT_EQ(h.grid().current_attr, c.attr) << testing::PrintToString(c.numbers);
    // Blank cells are filled with blank_attr, so it has to follow every change of the current
    // attribute.
    EXPECT_EQ(h.grid().blank_attr, c.attr);
    EXPECT_EQ(h.grid().reverse_saved, c.reverse_saved);
  }
}

TEST(GridSgr, IgnoreAnsiColourOnlyInAnsiMode) {
  struct Case {
    uint16_t terminal;
    uint8_t attr;
  };
  // With the setting on, only the 174 case keeps its colour, the same value AnsiHarness is built
  // with; the other terminals still turn red.
  for (const Case& c : {Case{174, 0x07}, Case{161, 0x04}, Case{145, 0x04}, Case{162, 0x04}}) {
    ScreenHarness h(c.terminal);
    h.settings().ignore_ansi_color = 1;
    h.grid().SetSgr(31);
    EXPECT_EQ(h.grid().current_attr, c.attr) << c.terminal;
  }
}

TEST(GridHighlight, HighlightsAndRestoresFromTheShadow) {
  ScreenHarness h;
  h.grid().SetSgr(33);
  h.Push("hello\nworld");
  // The fields of CellRect are top, bottom, left, right, and both ends are included. Top 1 with
  // bottom 0 and left 3 with right 1 are each swapped, which gives rows 0 to 1 and columns 1 to 3.
  h.grid().Highlight(CellRect{1, 0, 3, 1});  // given corner to corner, normalised
  EXPECT_EQ(h.grid().selection, (CellRect{0, 1, 1, 3}));
  EXPECT_EQ(h.Attr(0, 1), kReverseAttr);
  EXPECT_EQ(h.Attr(1, 3), kReverseAttr);
  EXPECT_EQ(h.Attr(0, 0), 0x06);
  EXPECT_EQ(h.Attr(0, 4), 0x06);
  EXPECT_EQ(h.Row(0), "hello");

  // A new highlight replaces the old one: the cells of the previous rectangle get their shadow
  // attribute back, here 0x06, before the single cell at (1, 4) is reversed.
  h.grid().Highlight(CellRect{1, 1, 4, 4});
  EXPECT_EQ(h.Attr(0, 1), 0x06);
  EXPECT_EQ(h.Attr(1, 3), 0x06);
  EXPECT_EQ(h.Attr(1, 4), kReverseAttr);

  // A default rectangle is empty, and passing it is how a selection is cleared.
  h.grid().Highlight(CellRect{});
  EXPECT_TRUE(h.grid().selection.empty());
  for (int c = 0; c < 5; ++c) EXPECT_EQ(h.Attr(1, c), 0x06) << c;
}

TEST(GridHighlight, ClipsToTheGrid) {
  ScreenHarness h;
  // Row 500 is cut to 241, the last row. Left 120 and right -7 are swapped and the negative column
  // becomes 0.
  h.grid().Highlight(CellRect{239, 500, 120, -7});
  EXPECT_EQ(h.grid().selection, (CellRect{239, 241, 0, 120}));
  EXPECT_EQ(h.Attr(241, 0), kReverseAttr);
  h.grid().Highlight(CellRect{});
  EXPECT_EQ(h.Attr(241, 0), 0x07);
}

TEST(GridReadCells, Bounds) {
  ScreenHarness h;
  h.grid().PutChars(3, 0, reinterpret_cast<const uint8_t*>("abc"), 3, 7);
  h.grid().PutCell(3, 131, 'Z', 7);
  struct Case {
    int row, col, count;
    std::string text;
  };
  const Case cases[] = {
      {3, 0, 3, "abc"}, {3, 1, 1, "b"},  {3, 130, 10, " Z"}, {3, 131, 1, "Z"},
      {3, 132, 5, ""},  {-1, 0, 5, ""},  {242, 0, 5, ""},    {3, -1, 5, ""},
      {3, 0, 0, ""},    {241, 0, 2, "  "},
  };
  for (const Case& c : cases) {
    char buf[200];
    // The return value is the number of characters read, and the string is built from it, so
    // nothing relies on a closing zero. A read running past column 131 is shortened: ten cells
    // from column 130 give two. A start outside the grid gives 0.
    int n = h.grid().ReadCells(c.row, c.col, c.count, buf);
    EXPECT_EQ(std::string(buf, n), c.text) << c.row << "," << c.col << "," << c.count;
  }
}

// In how, 1 asks for vertical following and 3 for both directions. Below the view, the cursor
// becomes the last visible row: 100 - 10 + 1 = 91. To the right, the origin goes eight columns
// further than needed to stay level with the cursor: 45 - 40 + 8 = 13. For column 75 that would be
// 43, but the limit is 79 - 40 - 1 = 38. The limit on the origin row applies even when how is 0.
TEST(GridFollowCursor, Cases) {
  struct Case {
    int how, cursor_row, cursor_col, origin_row, origin_col, visible_rows, visible_cols;
    int want_row, want_col;
  };
  const Case cases[] = {
      {3, 100, 0, 0, 0, 10, 80, 91, 0},    // below the view
      {1, 100, 0, 0, 0, 10, 80, 91, 0},
      {2, 100, 0, 0, 0, 10, 80, 0, 0},     // vertical not asked
      {1, 5, 0, 50, 0, 10, 80, 5, 0},      // above the view
      {3, 0, 45, 0, 0, 25, 40, 0, 13},     // jumps eight ahead
      {3, 0, 75, 0, 0, 25, 40, 0, 38},     // but not past last_col - visible - 1
      {3, 0, 3, 0, 20, 25, 40, 0, 3},      // left of the view
      {0, 0, 0, 230, 0, 25, 80, 216, 0},   // origin limited to 241 - visible_rows
  };
  for (const Case& c : cases) {
    ScreenHarness h;
    CellGrid& g = h.grid();
    GridViewport& v = h.viewport();
    // The fields are set directly because SetOrigin would limit the origin itself, and the last
    // case needs to start from 230, which is beyond the limit of 216.
    v.visible_rows = c.visible_rows;
    v.visible_cols = c.visible_cols;
    v.origin_row = c.origin_row;
    v.origin_col = c.origin_col;
    g.cursor_row = c.cursor_row;
    g.cursor_col = c.cursor_col;
    FollowCursor(g, v, c.how);
    EXPECT_EQ(v.origin_row, c.want_row) << c.how << " " << c.cursor_row << "," << c.cursor_col;
    EXPECT_EQ(v.origin_col, c.want_col) << c.how << " " << c.cursor_row << "," << c.cursor_col;
    // The displayed cursor is brought up to date in each case, also when how asks for no movement.
    EXPECT_EQ(g.display_row, c.cursor_row);
    EXPECT_EQ(g.display_col, c.cursor_col);
  }
}

TEST(GridClear, ResetsAttributeCursorOriginAndTellsTheView) {
  RecordingSink sink;
  InstallMessageSink(&sink);
  ScreenHarness h;
  h.grid().SetSgr(44);
  h.PushLines(40);
  h.viewport().origin_row = 20;
  h.grid().ClearGrid();
  // The sink is a local object, so it is taken out before the checks: a failing ASSERT in the loop
  // below returns from the test at once and would leave the pointer to a destroyed sink installed.
  // What it recorded can still be read.
  InstallMessageSink(nullptr);
  EXPECT_EQ(h.Cursor(), std::make_pair(0, 0));
  EXPECT_EQ(h.viewport().origin_row, 0);
  EXPECT_EQ(h.grid().current_attr, 0x07);
  for (int r = 0; r <= 240; ++r) ASSERT_EQ(h.Row(r), "") << r;
  EXPECT_EQ(h.Attr(0, 0), 0x07);
  // The view hears of it through the host, once; the grid posts nothing
  // itself (a zero-count WM_RX_DATA would look like the feed protocol).
  EXPECT_EQ(h.host.repaints, 1);
  EXPECT_TRUE(sink.messages().empty());
}

TEST(GridCells, BlockOperations) {
  // Rows 0-5 start as "A0..." "B1..." etc., every cell attribute 7.
  auto make = [] {
    auto h = std::make_unique<ScreenHarness>();
    for (int r = 0; r < 6; ++r) {
      std::string s(10, static_cast<char>('A' + r));
      h->grid().PutChars(r, 0, reinterpret_cast<const uint8_t*>(s.data()), 10, 7);
    }
    return h;
  };
  struct Case {
    const char* name;
    std::function<void(CellGrid&)> op;
    std::vector<std::string> rows;  // rows 0-5 afterwards
  };
  // Regions include both end rows and end columns. Scrolling rows 1 to 4 up by two moves rows 3
  // and 4 to 1 and 2 and blanks 3 and 4; row 5 stays. Inserting three blanks at column 2 with last
  // column 9 moves columns 2 to 6 to 5 to 9, and the old 7 to 9 are lost. Filling 200 cells from
  // column 8 stops at column 131, which makes 124 dashes. Blanks use 0x17, unlike the 7 of the
  // text, so a shadow left behind would show in the comparison at the end.
  const Case cases[] = {
      {"scroll up two, full width", [](CellGrid& g) { g.ScrollUp(1, 4, 2, 0x17); },
       {"AAAAAAAAAA", "DDDDDDDDDD", "EEEEEEEEEE", "", "", "FFFFFFFFFF"}},
      {"scroll down one, full width", [](CellGrid& g) { g.ScrollDown(1, 4, 1, 0x17); },
       {"AAAAAAAAAA", "", "BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDDDD", "FFFFFFFFFF"}},
      {"scroll up within columns", [](CellGrid& g) { g.ScrollUp(0, 2, 1, 0x17, 2, 4); },
       {"AABBBAAAAA", "BBCCCBBBBB", "CC   CCCCC", "DDDDDDDDDD", "EEEEEEEEEE", "FFFFFFFFFF"}},
      {"scroll down within columns", [](CellGrid& g) { g.ScrollDown(3, 5, 1, 0x17, 0, 1); },
       {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC", "  DDDDDDDD", "DDEEEEEEEE", "EEFFFFFFFF"}},
      {"scroll more than the region blanks it", [](CellGrid& g) { g.ScrollUp(0, 1, 9, 0x17); },
       {"", "", "CCCCCCCCCC", "DDDDDDDDDD", "EEEEEEEEEE", "FFFFFFFFFF"}},
      {"insert blanks", [](CellGrid& g) { g.InsertBlanks(0, 2, 3, 79, 0x17); },
       {"AA   AAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDDDD", "EEEEEEEEEE", "FFFFFFFFFF"}},
      {"insert blanks loses the last columns", [](CellGrid& g) { g.InsertBlanks(1, 2, 3, 9, 0x17); },
       {"AAAAAAAAAA", "BB   BBBBB", "CCCCCCCCCC", "DDDDDDDDDD", "EEEEEEEEEE", "FFFFFFFFFF"}},
      {"delete cells", [](CellGrid& g) { g.DeleteCells(2, 1, 4, 9, 0x17); },
       {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCC", "DDDDDDDDDD", "EEEEEEEEEE", "FFFFFFFFFF"}},
      {"fill cells", [](CellGrid& g) { g.FillCells(3, 8, 200, '-', 0x17); },
       {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDD" + std::string(124, '-'), "EEEEEEEEEE", "FFFFFFFFFF"}},
      {"out-of-grid arguments do nothing",
       [](CellGrid& g) {
         // These calls cover a row above the grid, the first column past its width, a row and a
         // column far outside, and a region whose top is below its bottom.
         g.PutCell(-1, 0, 'x', 7);
         g.PutCell(0, 132, 'x', 7);
         g.InsertBlanks(300, 0, 1, 79, 7);
         g.DeleteCells(0, 200, 1, 79, 7);
         g.ScrollUp(5, 2, 1, 7);
       },
       {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDDDD", "EEEEEEEEEE", "FFFFFFFFFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make();
    c.op(h->grid());
    for (int r = 0; r < 6; ++r) EXPECT_EQ(h->Row(r), c.rows[r]) << r;
    // Cells and shadow move together.
    for (int r = 0; r < 6; ++r)
      for (int col = 0; col < kGridCols; ++col)
        ASSERT_EQ(h->grid().ShadowAttr(r, col), h->Attr(r, col)) << r << "," << col;
  }
}

TEST(GridCells, AttributeRunKeepsCharactersAndCrossesRows) {
  ScreenHarness h;
  h.Push("abc");
  // The run covers columns 130 and 131 of row 0 and goes on with columns 0 to 2 of row 1, five
  // cells in all.
  h.grid().SetAttrRun(0, 130, 5, 0x1F);
  EXPECT_EQ(h.Attr(0, 129), 0x07);
  EXPECT_EQ(h.Attr(0, 130), 0x1F);
  EXPECT_EQ(h.Attr(1, 2), 0x1F);
  EXPECT_EQ(h.Attr(1, 3), 0x07);
  h.grid().SetAttrRun(241, 100, 1000, 0x1F);  // stops at the end of the grid
  EXPECT_EQ(h.Attr(241, 131), 0x1F);
  EXPECT_EQ(h.Row(0), "abc");
}

TEST(GridDamage, ReportsTheChangedRectangleOnce) {
  ScreenHarness h;
  // The first call throws away whatever setting up the harness reported. Taking the damage also
  // resets it, so the second call finds none.
  h.grid().TakeDamage();
  EXPECT_TRUE(h.grid().TakeDamage().cells.empty());
  h.grid().cursor_row = 5;
  h.grid().cursor_col = 10;
  h.Push("ab");
  h.grid().PutCell(7, 3, 'x', 7);
  GridDamage d = h.grid().TakeDamage();
  // Damage is a single rectangle around all changes. Row 5, columns 10 to 11, and the cell at (7,
  // 3) join into rows 5 to 7 and columns 3 to 11, including cells that did not change.
  EXPECT_EQ(d.cells, (CellRect{5, 7, 3, 11}));
  EXPECT_FALSE(d.grid_moved);
  EXPECT_TRUE(h.grid().TakeDamage().cells.empty());
  h.grid().cursor_row = 240;
  h.Push("\n");  // scrolls the whole grid
  d = h.grid().TakeDamage();
  EXPECT_EQ(d.cells, (CellRect{0, 241, 0, 131}));
  EXPECT_TRUE(d.grid_moved);
}

TEST(GridView, CellSizeBlinkAndOriginClamp) {
  ScreenHarness h;
  GridViewport& g = h.viewport();
  g.font_sizes = {{8, 16}, {10, 20}};
  EXPECT_TRUE(g.SetCellSize(1));
  EXPECT_EQ(h.settings().cell_width, 10);
  EXPECT_EQ(h.settings().cell_height, 20);
  // The cursor takes the last two pixel lines of a cell: 20 - 2 = 18 and 20 - 1 = 19.
  EXPECT_EQ(g.cursor_start_line(), 18);
  EXPECT_EQ(g.cursor_end_line(), 19);
  // There are two font sizes, so 2 is the first index past the end. A refused index leaves the
  // current size in place.
  EXPECT_FALSE(g.SetCellSize(2));
  EXPECT_FALSE(g.SetCellSize(-1));
  EXPECT_EQ(g.cell_width, 10);

  const bool shown = g.cursor_shown;
  g.BlinkCursor();
  EXPECT_NE(g.cursor_shown, shown);
  g.BlinkCursor();
  EXPECT_EQ(g.cursor_shown, shown);

  g.SetVisible(25, 80);
  g.SetOrigin(500, -3);
  // 241 - 25 = 216 is the largest origin row for 25 visible rows.
  EXPECT_EQ(g.origin_row, 216);
  EXPECT_EQ(g.origin_col, 0);
}

}  // namespace

namespace {

TEST(GridHighlight, ScrollingWhileHighlightedLeavesNoReversedCells) {
  // The highlight marks grid cells; text scrolled through it must get its
  // own colours back when the selection is cleared.
  ScreenHarness h;
  h.grid().SetSgr(32);
  h.PushLines(240);
  h.grid().Highlight(CellRect{230, 235, 0, 9});
  // The reversed cells move from rows 230 to 235 up to 227 to 232. Restoring only the rectangle
  // first given would leave rows 227 to 229 reversed, which is why the check after clearing
  // compares each cell of the grid with its shadow.
  h.PushLines(3);  // scrolls three times
  EXPECT_EQ(h.Attr(227, 0), kReverseAttr);  // moved up with its text
  h.grid().Highlight(CellRect{});
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridCols; ++c) ASSERT_EQ(h.Attr(r, c), h.grid().ShadowAttr(r, c)) << r << "," << c;
  EXPECT_EQ(h.Attr(227, 0), 0x02);
}

}  // namespace

namespace {

// The model's whole state as a test compares it: cells, shadow, cursor,
// displayed cursor, page, attributes, selection and last column.
std::string ModelState(const CellGrid& g) {
  // The cells are compared as raw bytes, which relies on Cells() and Shadow() pointing to all rows
  // one after another. Nothing of the viewport is included, so two grids can compare equal while
  // their views differ.
  std::string s(reinterpret_cast<const char*>(g.Cells()), sizeof(Cell) * kGridRows * kGridCols);
  s.append(reinterpret_cast<const char*>(g.Shadow()), kGridRows * kGridCols);
  // The comma keeps neighbouring numbers apart, so 1 and 23 do not read like 12 and 3. The int{}
  // conversions give the braced list the single element type it needs.
  for (int v : {g.cursor_row, g.cursor_col, g.display_row, g.display_col, g.page_end, g.last_col,
                int{g.current_attr}, int{g.blank_attr}, g.selection.top, g.selection.bottom, g.selection.left,
                g.selection.right})
    s += "," + std::to_string(v);
  return s;
}

// The displayed cursor is part of the compared state. The free FollowCursor tested above updates
// it in the grid, but the member used here takes a const grid and has to leave it alone.
TEST(GridViewport, MovingTheViewNeverChangesTheModel) {
  struct Case {
    const char* name;
    std::function<void(GridViewport&, const CellGrid&)> op;
  };
  const Case cases[] = {
      {"scroll to the top", [](GridViewport& v, const CellGrid&) { v.SetOrigin(0, 0); }},
      {"scroll past the end", [](GridViewport& v, const CellGrid&) { v.SetOrigin(500, 200); }},
      {"resize", [](GridViewport& v, const CellGrid&) { v.SetVisible(7, 33); }},
      {"follow the cursor", [](GridViewport& v, const CellGrid& g) { v.FollowCursor(g, 3); }},
      {"cell size", [](GridViewport& v, const CellGrid&) { v.SetCellSize(1); }},
      {"blink", [](GridViewport& v, const CellGrid&) { v.BlinkCursor(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenHarness h;
    h.viewport().font_sizes = {{8, 16}, {10, 20}};
    h.viewport().SetVisible(25, 80);
    h.grid().SetSgr(34);
    h.PushLines(120);
    h.Push("partial");
    h.grid().Highlight(CellRect{100, 104, 2, 6});
    h.viewport().SetOrigin(60, 4);
    // Damage and movement left over from the set-up are taken first, so anything reported after
    // the operation was caused by it.
    h.grid().TakeDamage();
    h.viewport().TakeMoved();
    const std::string before = ModelState(h.grid());
    c.op(h.viewport(), h.grid());
    EXPECT_EQ(ModelState(h.grid()), before);
    const GridDamage d = h.grid().TakeDamage();
    EXPECT_TRUE(d.cells.empty());
    EXPECT_FALSE(d.grid_moved);
  }
}

TEST(GridViewport, TheModelIsTheSameWithOrWithoutAView) {
  // Form feeds, whole-grid scrolls and Clear Screen move an attached view;
  // without one the model ends up exactly the same.
  const std::string bytes = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "line " + std::to_string(i) + (i % 97 == 0 ? "\f" : "\r\n");
    return s;
  }();
  ScreenHarness with;
  // 30 visible rows differ from the 25 of a page, so a model that took its page size from the view
  // would show up as a different page_end.
  with.viewport().SetVisible(30, 80);
  ScreenHarness without;
  without.grid().SetListener(nullptr);
  with.Push(bytes);
  without.Push(bytes);
  EXPECT_EQ(ModelState(with.grid()), ModelState(without.grid()));
  // Shows that the attached view really moved; otherwise the equal states would prove little.
  EXPECT_GT(with.viewport().origin_row, 0);
  with.grid().ClearGrid();
  without.grid().ClearGrid();
  EXPECT_EQ(ModelState(with.grid()), ModelState(without.grid()));
  EXPECT_EQ(with.viewport().origin_row, 0);
}

TEST(GridViewport, WholeGridScrollsCarryTheViewWithTheText) {
  // The view keeps showing the same text while the grid scrolls under it,
  // until it reaches the top row.
  ScreenHarness h;
  h.viewport().SetVisible(25, 80);
  h.PushLines(240);
  h.viewport().SetOrigin(3, 0);
  const std::string top = h.Row(3);
  h.PushLines(2);
  EXPECT_EQ(h.viewport().origin_row, 1);
  EXPECT_EQ(h.Row(1), top);
  h.PushLines(5);
  EXPECT_EQ(h.viewport().origin_row, 0);
  EXPECT_EQ(h.Row(0), "line 8");
  EXPECT_TRUE(h.grid().TakeDamage().grid_moved);
}

}  // namespace

// ---------------------------------------------------------------- character sets

namespace {

std::string Text(const CellGrid& g, int row) {
  std::string s = g.ReadText(row, 0, kGridCols);
  // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
  // string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

// What a Linux host sends in UTF-8 reads back as the same text, whatever
// size the pieces it arrives in (every sequence split at every byte).
TEST(GridCharset, Utf8TextSplitAnywhereReadsBackAsSent) {
  // The literal is broken after \xBC because a hex escape takes in every hex digit that follows,
  // and the "be" of "ber" would be read as part of it.
  const std::string text = "caf\xC3\xA9 na\xC3\xAFve \xC3\xBC" "ber \xE2\x80\x94 \xE2\x82\xAC \xF0\x9F\x98\x80!";
  for (size_t chunk = 1; chunk <= 5; ++chunk) {
    ScreenHarness h;
    h.settings().strip_ansi = 1;  // capture on
    h.grid().SetCharset(Charset::kUtf8);
    h.PushChunks(text + "\r\n", chunk);
    EXPECT_EQ(Text(h.grid(), 0), text) << chunk;
    // é is one cell, the emoji two: "café naïve über — € " is 20 cells.
    EXPECT_EQ(h.grid().At(0, 3).ch, 0xE9u) << chunk;
    EXPECT_EQ(h.grid().At(0, 20).ch, 0x1F600u) << chunk;
    // The second cell of a wide character repeats its code point with kWideTail set, so either
    // half can be recognised.
    EXPECT_EQ(h.grid().At(0, 21).ch, 0x1F600u | kWideTail) << chunk;
    EXPECT_EQ(h.grid().At(0, 22).ch, static_cast<uint32_t>('!')) << chunk;
    EXPECT_EQ(h.captured, text + "\r\n") << chunk;  // capture keeps the UTF-8
  }
}

// A sequence that is only cut short gives one replacement for the bytes read so far, and the byte
// that broke it is still handled: the z after \xC3 is shown. Where the second byte is not allowed
// after the first, as in \xED\xA0\x80, the lead byte is replaced alone and each remaining byte
// counts as stray, which makes three. In the line end case the z is on row 1 and is not compared.
TEST(GridCharset, IllFormedBytesShowAsReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string cells;
  } cases[] = {
      {"stray continuation", "a\x80z", U"a\uFFFDz"},
      {"lone lead byte before ASCII", "a\xC3z", U"a\uFFFDz"},
      {"cut by a line end", "a\xE2\x82\r\nz", U"a\uFFFD"},
      {"overlong", "\xC0\xAF!", U"\uFFFD\uFFFD!"},
      {"surrogate", "\xED\xA0\x80!", U"\uFFFD\uFFFD\uFFFD!"},
      {"above U+10FFFF", "\xF4\x90\x80\x80!", U"\uFFFD\uFFFD\uFFFD\uFFFD!"},
      {"invalid byte", "\xFF\xFE!", U"\uFFFD\uFFFD!"},
  };
  for (const Case& c : cases) {
    ScreenHarness h;
    h.grid().SetCharset(Charset::kUtf8);
    h.Push(c.bytes);
    for (size_t i = 0; i < c.cells.size(); ++i)
      EXPECT_EQ(h.grid().At(0, static_cast<int>(i)).ch, static_cast<uint32_t>(c.cells[i])) << c.name << " " << i;
  }
}

// A wide character that does not fit at the end of the line starts the next
// one; CJK text keeps two cells per character.
TEST(GridCharset, WideCharactersTakeTwoCellsAndWrapWhole) {
  ScreenHarness h;
  h.grid().SetCharset(Charset::kUtf8);
  // The dots leave only column 79 free. It stays blank, and both characters go to row 1, in
  // columns 0 to 1 and 2 to 3.
  h.Push(std::string(79, '.') + "\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
  EXPECT_EQ(h.grid().At(0, 79).ch, static_cast<uint32_t>(' '));
  EXPECT_EQ(h.grid().At(1, 0).ch, 0x65E5u);
  EXPECT_EQ(h.grid().At(1, 1).ch, 0x65E5u | kWideTail);
  EXPECT_EQ(h.grid().At(1, 2).ch, 0x672Cu);
  EXPECT_EQ(h.Cursor(), std::make_pair(1, 4));
  // Four cells read back as two three-byte sequences: the tail cells add no text of their own.
  EXPECT_EQ(h.grid().ReadText(1, 0, 4), "\xE6\x97\xA5\xE6\x9C\xAC");
}

// PC-8 keeps every byte as it came (code page 437 on display); Latin-1
// bytes are their own code points; switching sets converts the screen so
// it shows the same characters.
TEST(GridCharset, Pc8AndLatin1KeepBytesAndSwitchingConvertsTheScreen) {
  ScreenHarness h;
  h.Push("\x82\xC9\xCD\xBB");  // é╔═╗ in code page 437
  EXPECT_EQ(h.grid().ReadText(0, 0, 4), "\x82\xC9\xCD\xBB");
  h.grid().SetCharset(Charset::kUtf8);
  EXPECT_EQ(h.grid().ReadText(0, 0, 4), "\xC3\xA9\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
  h.grid().SetCharset(Charset::kLatin1);
  h.Push("\xE9");
  EXPECT_EQ(h.grid().At(0, 4).ch, 0xE9u);
  // The question marks appear only in what is read out. The cells keep the box drawing characters,
  // as the switch back to PC-8 below shows by returning their original bytes. The é sent as \xE9
  // then reads as \x82, its PC-8 byte.
  EXPECT_EQ(h.grid().ReadText(0, 0, 5), "\xE9???\xE9");  // box drawing is not in Latin-1
  h.grid().SetCharset(Charset::kPc8);
  EXPECT_EQ(h.grid().ReadText(0, 0, 5), "\x82\xC9\xCD\xBB\x82");
}
