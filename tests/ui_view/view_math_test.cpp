// The view's pure parts: glyph table, colours, scroll arithmetic, pointer
// mapping, and the paste thread against a pty.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "core/tty_port.h"
#include "core/messages.h"
#include "tests/testkit/pty_pair.h"
#include "ui/paste_thread.h"
#include "ui/view_geometry.h"
#include "ui/view_glyphs.h"

TEST(Cp437, GlyphSamples) {
  struct Case {
    uint8_t byte;
    char16_t glyph;
  } cases[] = {
      {0x00, u' '},    {0x01, u'\u263A'}, {0x1B, u'\u2190'}, {'A', u'A'},      {0x7F, u'\u2302'},
      {0x80, u'\u00C7'}, {0x9E, u'\u20A7'}, {0xB0, u'\u2591'}, {0xB3, u'\u2502'}, {0xC4, u'\u2500'},
      {0xC9, u'\u2554'}, {0xCD, u'\u2550'}, {0xDB, u'\u2588'}, {0xDF, u'\u2580'}, {0xE1, u'\u00DF'},
      {0xE6, u'\u00B5'}, {0xF9, u'\u2219'}, {0xFE, u'\u25A0'}, {0xFF, u'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, UpperHalfRoundTripsAndControlsStayControls) {
  for (int b = 0x80; b <= 0xFF; ++b) EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(static_cast<uint8_t>(b))), b);
  EXPECT_EQ(Cp437FromUnicode(U'\r'), 13);
  EXPECT_EQ(Cp437FromUnicode(U'\u263A'), -1);  // the picture of 0x01 is not a control
  EXPECT_EQ(TextToCp437(u"a\u2554\u20AC\U0001F600\n"), std::string("a\xC9??\n"));
  EXPECT_EQ(Cp437ToText(std::string("\xC9\xCD\xBB", 3)), u"\u2554\u2550\u2557");
}

TEST(Colours, AttributeIndexesAndRgb) {
  EXPECT_EQ(ColourRgb(0), 0x000000u);
  EXPECT_EQ(ColourRgb(1), 0x000080u);   // dark blue
  EXPECT_EQ(ColourRgb(7), 0xCCCCCCu);   // pale grey
  EXPECT_EQ(ColourRgb(14), 0xFFFF00u);  // yellow
  EXPECT_EQ(ColourRgb(15), 0xFFFFFFu);
  EXPECT_EQ(AttrForeground(0x1E), 14);
  EXPECT_EQ(AttrBackground(0x1E), 1);
  EXPECT_EQ(AttrBackground(0xF0), 7);
  EXPECT_TRUE(AttrBlink(0x87));
  EXPECT_FALSE(AttrBlink(0x7F));
}

TEST(ScrollMath, CommandsAndClamps) {
  struct Case {
    ScrollCommand command;
    int origin, slider, expect;
  } rows[] = {
      {ScrollCommand::LineBack, 0, 0, 0},         {ScrollCommand::LineForward, 10, 0, 11},
      {ScrollCommand::PageForward, 200, 0, 216},  // 241 - 25
      {ScrollCommand::PageForward, 216, 0, 216},  {ScrollCommand::PageBack, 20, 0, 0},
      {ScrollCommand::SliderPosition, 3, 300, 216}, {ScrollCommand::Other, 7, 99, 7},
  };
  for (const Case& c : rows) {
    EXPECT_EQ(ScrollOriginRow(c.origin, c.command, c.slider, 25), c.expect) << c.origin;
  }
  // Horizontal pages are 8 columns; the line ends at last_col + 1 - visible_cols.
  EXPECT_EQ(ScrollOriginCol(0, ScrollCommand::PageForward, 0, 60, 79), 8);
  EXPECT_EQ(ScrollOriginCol(16, ScrollCommand::PageForward, 0, 60, 79), 20);
  EXPECT_EQ(ScrollOriginCol(5, ScrollCommand::PageBack, 0, 60, 79), 0);
  EXPECT_EQ(ScrollOriginCol(5, ScrollCommand::LineForward, 0, 100, 79), 0);  // wider than the line
  EXPECT_EQ(VerticalBarRange(25).maximum, 216);
  EXPECT_EQ(HorizontalBarRange(60, 131).maximum, 72);
  EXPECT_EQ(HorizontalBarRange(100, 79).maximum, 0);
}

TEST(ScrollMath, OriginAfterResize) {
  EXPECT_EQ(OriginRowAfterResize(100, 10), 90);
  EXPECT_EQ(OriginRowAfterResize(5, 10), 0);
  EXPECT_EQ(OriginRowAfterResize(240, 25), 214);  // at most 239 - visible_rows
  EXPECT_EQ(OriginColAfterResize(30, 60, 79), 19);
  EXPECT_EQ(OriginColAfterResize(30, 100, 79), 0);
  EXPECT_EQ(VisibleRows(415, 16), 25);
  EXPECT_EQ(VisibleCols(639, 8), 79);
}

TEST(PointerMath, CellUnderPointer) {
  // Cells of 8 x 16 pels from the origin (10, 4); y counts from the top.
  ViewPlacement view{10, 4, 8, 16};
  struct Case {
    int x, y, row, col;
  } cases[] = {
      {0, 0, 10, 4},     // top-left pel
      {15, 1, 10, 5},    // upper part of the top row
      {7, 15, 10, 4},    // last pel of the first cell
      {8, 16, 11, 5},    // first pel of the next row and column
      {0, 399, 34, 4},   // bottom pel of the 25th row
      {0, 400, 35, 4},   // a part row below it
      {-1, -1, 9, 3},    // above and left of the window: the cells before
      {-16, -17, 8, 2},
  };
  for (const Case& c : cases) {
    GridCell cell = PointToCell(view, c.x, c.y);
    EXPECT_EQ(cell, (GridCell{c.row, c.col})) << c.x << "," << c.y;
  }
  EXPECT_EQ(ClampSelectionCell({-3, 200}, 79), (GridCell{0, 79}));
  EXPECT_EQ(ClampSelectionCell({241, -1}, 131), (GridCell{240, 0}));
}

TEST(PasteThread, WritesPiecesToPtyAndReportsDone) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  RecordingSink sink;
  InstallMessageSink(&sink);
  TtyPort port(pty.slave());
  std::vector<int> pieces;
  ManualClock clock;
  std::string text = testkit::RandomBytes(200, 7);
  PasteThread paste;
  ASSERT_TRUE(paste.Start(
      text,
      [&](const uint8_t* b, int n) {
        pieces.push_back(n);
        return port.Write(b, n);
      },
      25, clock));
  EXPECT_EQ(pty.ReadMaster(text.size(), std::chrono::seconds(5)), text);
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_PASTE_DONE, 1, std::chrono::seconds(5)));
  paste.Join();
  EXPECT_EQ(pieces, (std::vector<int>{80, 80, 40}));
  EXPECT_EQ(clock.NowMs(), 50u);  // a pause between pieces, none after the last
  EXPECT_FALSE(paste.Start("", [](const uint8_t*, int n) { return n; }, 0, clock));
  InstallMessageSink(nullptr);
}

TEST(PasteThread, StopEndsALongPasteAfterThePieceInFlight) {
  RecordingSink sink;
  InstallMessageSink(&sink);
  std::atomic<int> written{0};
  PasteThread paste;
  // Ten pieces a second apart would take nine seconds to send.
  ASSERT_TRUE(paste.Start(std::string(800, 'x'),
                          [&](const uint8_t*, int n) {
                            written += n;
                            return n;
                          },
                          1000));
  ASSERT_TRUE(testkit::WaitUntil([&] { return written.load() > 0; }, std::chrono::seconds(5)));
  paste.Stop();
  EXPECT_TRUE(testkit::WaitUntil([&] { return !paste.running(); }, std::chrono::seconds(2)));
  paste.Join();
  EXPECT_LT(written.load(), 800);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_PASTE_DONE), 1);  // the menu items come back
  InstallMessageSink(nullptr);
}
