#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "terminal/ansi.h"
#include "tests/terminal_grid/screen_harness.h"

namespace {

struct AnsiHarness : ScreenHarness {
  AnsiHarness() : ScreenHarness(174), ansi(grid()) {
    feed = [this](const uint8_t* b, size_t n) { ansi.AnsiFeed(b, n); };
  }
  AnsiEmulation ansi;
};

std::unique_ptr<AnsiHarness> MakeAnsi() { return std::make_unique<AnsiHarness>(); }

TEST(AnsiSplit, EverySplitPointGivesTheSameScreen) {
  // Every sequence shorter than the 14 characters a kept sequence may grow
  // to, and the cursor never more than a page above page_end.
  const std::string stream =
      "Hello\e[1;31mred\e[0m\r\n\e[5;10Hat\e[2Ax\e[3Cy\e[12Dz\e[K\e[s\e[10;1H"
      "\e[44mbg\e[1Kq\e[u!\e[6n\e[7mrev\e[27m\e[?7h\e[J\e[B\e[2J\e[3;4fend\e[m";
  ForEverySplit(stream, MakeAnsi, [](size_t k, const std::string& want, const std::string& got) {
    EXPECT_TRUE(want == got) << "split at " << k;
    return want == got;
  });
}

TEST(AnsiSplit, SmallChunksGiveTheSameScreen) {
  std::string stream;
  for (int i = 0; i < 60; ++i) {
    stream += "\e[" + std::to_string(31 + i % 7) + ";" + std::to_string(40 + i % 8) + "mcell " +
              std::to_string(i) + "\e[0m\e[1C\e[K";
    if (i % 5 == 4) stream += "\r\n";
    if (i % 11 == 10) stream += "\e[3;7H\e[6n\e[2A\e[1;1H";
  }
  auto whole = MakeAnsi();
  whole->Push(stream);
  for (size_t chunk : {1, 2, 3, 7, 13, 50}) {
    auto h = MakeAnsi();
    h->PushChunks(stream, chunk);
    EXPECT_TRUE(h->Snapshot() == whole->Snapshot()) << "chunk " << chunk;
  }
}

TEST(AnsiCursor, PageRelativePosition) {
  struct Case {
    int lines_before;   // lines written first
    std::string seq;
    int row, col;
  };
  const Case cases[] = {
      {0, "\e[5H", 4, 0},
      {0, "\e[1H", 0, 0},
      {0, "\e[H", 0, 0},
      {0, "\e[3;7H", 2, 6},
      {0, "\e[3;7f", 2, 6},
      {0, "\e[;7H", 0, 6},
      {0, "\e[3;H", 2, 0},
      {30, "\e[1;1H", 5, 0},      // page_end is 30: the page top is 5
      {30, "\e[H", 5, 0},
      {30, "xy\e[5H", 9, 0},
      {0, "abc\e[3;81H", 2, 3},   // column beyond last_col: unchanged
      {0, "abc\e[3;0H", 2, 3},    // column 0: unchanged
      {0, "\e[0;5H", 0, 4},       // row 0 is above the page top: clamped
      {0, "\e[99999999999999999999;1H", 240, 0},
      {0, "\e[300H", 240, 0},
  };
  for (const Case& c : cases) {
    AnsiHarness h;
    h.PushLines(c.lines_before);
    h.Push(c.seq);
    EXPECT_EQ(h.Cursor(), std::make_pair(c.row, c.col)) << c.lines_before << " lines, " << c.seq.substr(1);
  }
}

TEST(AnsiCursor, HomeMovesTheViewToThePageTop) {
  AnsiHarness h;
  h.viewport().SetVisible(20, 80);
  h.PushLines(60);
  h.Push("\e[H");
  EXPECT_EQ(h.Cursor(), std::make_pair(35, 0));
  EXPECT_EQ(h.viewport().origin_row, 35);
  // Never further than 241 - visible_rows.
  h.PushLines(210);  // from row 35 down to the last row, scrolling
  h.Push("\e[H");
  EXPECT_EQ(h.Cursor(), std::make_pair(215, 0));
  EXPECT_EQ(h.viewport().origin_row, 215);
  h.viewport().SetVisible(40, 80);
  h.Push("\e[H");
  EXPECT_EQ(h.viewport().origin_row, 201);
}

TEST(AnsiCursor, RelativeMoves) {
  struct Case {
    int start_row, start_col;
    std::string seq;
    int row, col;
  };
  const Case cases[] = {
      {30, 5, "\e[A", 29, 5},
      {30, 5, "\e[7A", 23, 5},
      {30, 5, "\e[12A", 18, 5},
      {30, 5, "\e[123A", 7, 5},   // the last two digits
      {30, 5, "\e[0A", 30, 5},
      {3, 5, "\e[9A", 0, 5},      // not above row 0; the page top is no limit
      {30, 5, "\e[B", 31, 5},
      {30, 5, "\e[C", 30, 6},
      {30, 5, "\e[99C", 30, 79},
      {30, 5, "\e[D", 30, 4},
      {30, 5, "\e[10D", 30, 0},
      {30, 5, "\e[1;2A", 30, 5},  // ";2" reads as 0
      {30, 5, "\eA", 30, 5},      // no '[': a count of 0
  };
  for (const Case& c : cases) {
    AnsiHarness h;
    h.grid().cursor_row = c.start_row;
    h.grid().cursor_col = c.start_col;
    h.Push(c.seq);
    EXPECT_EQ(h.Cursor(), std::make_pair(c.row, c.col)) << c.seq.substr(1);
  }
}

TEST(AnsiCursor, SplitCountMovesUpTen) {
  AnsiHarness h;
  h.grid().cursor_row = 30;
  h.Push("\e[1");
  EXPECT_EQ(h.ansi.pending_length(), 3u);
  h.Push("0Aok");
  EXPECT_EQ(h.Cursor(), std::make_pair(20, 2));
  EXPECT_EQ(h.Row(20), "ok");
  EXPECT_EQ(h.ansi.pending_length(), 0u);
}

TEST(AnsiCursor, DownPastRow240ScrollsTheGrid) {
  AnsiHarness h;
  h.PushLines(238);  // cursor on row 238, line N on row N-1
  h.Push("\e[5B");
  EXPECT_EQ(h.Cursor(), std::make_pair(240, 0));
  EXPECT_EQ(h.Row(0), "line 4");       // moved up by 3
  EXPECT_EQ(h.Row(234), "line 238");
  EXPECT_EQ(h.Row(235), "");
}

TEST(AnsiCursor, SaveAndRestore) {
  AnsiHarness h;
  h.Push("\e[4;9H\e[s\e[20;1Habc\e[u*");
  EXPECT_EQ(h.Cursor(), std::make_pair(3, 9));
  EXPECT_EQ(h.Cells(3, 8, 1), "*");
}

TEST(AnsiErase, Variants) {
  // Rows 0-29 full of '#'; cursor at row 10, column 5; page_end 30.
  struct Case {
    std::string seq;
    std::string row9, row10, row11, row30;
  };
  const std::string full(80, '#');
  const std::string left5 = std::string(6, ' ') + std::string(74, '#');
  const Case cases[] = {
      {"\e[J", full, "#####", "", ""},
      {"\e[0J", full, "#####", "", ""},
      {"\e[1J", "", left5, full, ""},
      {"\e[3J", full, full, full, ""},
      {"\e[K", full, "#####", full, ""},
      {"\e[0K", full, "#####", full, ""},
      {"\e[1K", full, left5, full, ""},
      {"\e[2K", full, "", full, ""},
      {"\e[5K", full, full, full, ""},
  };
  for (const Case& c : cases) {
    AnsiHarness h;
    for (int r = 0; r < 30; ++r) h.Push(full);  // each wraps to the next row
    h.Push("x");
    h.Push("\e[11;6H");  // page top is 6 (page_end 31): row 16
    h.grid().cursor_row = 10;
    h.Push(c.seq);
    EXPECT_EQ(h.Row(9), c.row9) << c.seq.substr(1);
    EXPECT_EQ(h.Row(10), c.row10) << c.seq.substr(1);
    EXPECT_EQ(h.Row(11), c.row11) << c.seq.substr(1);
    EXPECT_EQ(h.Cursor(), std::make_pair(10, 5)) << c.seq.substr(1);
  }
}

TEST(AnsiErase, EraseToEndStopsAtPageEnd) {
  AnsiHarness h;
  for (int r = 0; r < 60; ++r) h.Push("row" + std::to_string(r) + "\n");
  h.grid().cursor_row = 10;
  h.grid().page_end = 30;
  h.Push("\e[J");
  EXPECT_EQ(h.Row(10), "");
  EXPECT_EQ(h.Row(30), "");
  EXPECT_EQ(h.Row(31), "row31");
}

TEST(AnsiErase, ErasedCellsTakeTheCurrentColours) {
  AnsiHarness h;
  h.Push("abcdef\e[44m\e[1;3H\e[K");
  EXPECT_EQ(h.Row(0), "ab");
  EXPECT_EQ(h.Attr(0, 1), 0x07);
  EXPECT_EQ(h.Attr(0, 2), 0x17);
  EXPECT_EQ(h.Attr(0, 131), 0x17);
}

TEST(AnsiErase, ClearScreenStartsANewPage) {
  AnsiHarness h;
  h.viewport().SetVisible(25, 80);
  h.Push("old text\e[2J");
  EXPECT_EQ(h.Cursor(), std::make_pair(27, 0));
  EXPECT_EQ(h.grid().page_end, 52);
  EXPECT_EQ(h.Row(0), "old text");
  EXPECT_EQ(h.viewport().origin_row, 27);
  h.Push("\e[H");
  EXPECT_EQ(h.Cursor(), std::make_pair(27, 0));
}

TEST(AnsiErase, ClearScreenColoursTheNewPage) {
  AnsiHarness h;
  h.Push("\e[44m\e[2J");
  EXPECT_EQ(h.Attr(26, 131), 0x07);
  EXPECT_EQ(h.Attr(27, 0), 0x17);
  EXPECT_EQ(h.Attr(51, 131), 0x17);
  EXPECT_EQ(h.Attr(52, 0), 0x07);
  EXPECT_EQ(h.grid().ShadowAttr(40, 40), 0x17);
}

TEST(AnsiErase, ClearScreenWithoutRoomScrollsAndDoesNotColour) {
  AnsiHarness h;
  h.PushLines(230);
  h.Push("\e[41m\e[2J");
  EXPECT_EQ(h.Cursor(), std::make_pair(215, 0));
  EXPECT_EQ(h.Row(213), "line 230");
  // Only the rows that scrolling uncovered (up to the old page_end) are
  // blank cells of the current colours; the rest below is not coloured.
  EXPECT_EQ(h.Attr(215, 0), 0x47);
  EXPECT_EQ(h.Attr(230, 0), 0x47);
  EXPECT_EQ(h.Attr(231, 0), 0x07);
  EXPECT_EQ(h.Attr(239, 131), 0x07);
}

TEST(AnsiSgr, Sequences) {
  struct Case {
    std::string seq;
    uint8_t attr;
  };
  const Case cases[] = {
      {"\e[0;31;44m", 0x14},
      {"\e[31m\e[m", 0x07},
      {"\e[1;31m", 0x0C},
      {"\e[1;31;22m", 0x04},
      {"\e[7m", 0x70},
      {"\e[32m\e[7m\e[27m", 0x02},
      {"\e[;31m", 0x04},                           // an empty field is 0
      {"\e[1;1;1;1;1;1;1;1;1;1;1;1;32;45m", 0x5A}, // more than ten fields all apply
      {"\e[99999999999999999999m", 0x07},           // saturates, no wrap-around
      {"\e[4294967327m", 0x07},                     // 2^32 + 31 is not 31
      {"\e[=5;31m", 0x04},                          // a field not starting with a digit is 0
  };
  for (const Case& c : cases) {
    AnsiHarness h;
    h.Push(c.seq);
    EXPECT_EQ(h.grid().current_attr, c.attr) << c.seq.substr(1);
    EXPECT_EQ(h.Row(0), "") << c.seq.substr(1);
  }
}

TEST(AnsiSgr, IgnoredColoursAreNotShown) {
  AnsiHarness h;
  h.settings().ignore_ansi_color = 1;
  h.Push("\e[31mA");
  EXPECT_EQ(h.grid().current_attr, 0x07);
  EXPECT_EQ(h.Row(0), "A");
  EXPECT_EQ(h.Attr(0, 0), 0x07);
}

TEST(AnsiReport, CursorPositionCountsGridRows) {
  AnsiHarness h;
  h.PushLines(40);
  h.Push("\e[6n");
  EXPECT_EQ(h.replies, "\e[41;1R");
  h.replies.clear();
  h.Push("\e[2;7H\e[6n");  // page top 15
  EXPECT_EQ(h.replies, "\e[17;7R");
  h.replies.clear();
  h.Push("\e[5n\e[n");  // other reports: nothing, not shown
  EXPECT_EQ(h.replies, "");
  EXPECT_EQ(h.Row(16), "line 17");
  h.Push("\e[");
  h.Push("6");
  EXPECT_EQ(h.replies, "");
  h.Push("n");
  EXPECT_EQ(h.replies, "\e[17;7R");
}

TEST(AnsiText, UnknownSequencesAreShown) {
  struct Case {
    std::string seq;
    std::string row0;
  };
  const Case cases[] = {
      {"\e[?7h", "\e[?7h"},
      {"\e[5;10r", "\e[5;10r"},
      {"\ec", "\ec"},
      {"\e[0c", "\e[0c"},
      {"\e(B", ""},             // B: a count of 0 moves nothing
      {"a\e[1;2;3;4;5;6;7;8;9;10z", "a\e[1;2;3;4;5;6;7;8;9;10z"},
  };
  for (const Case& c : cases) {
    AnsiHarness h;
    h.Push(c.seq);
    EXPECT_EQ(h.Row(0), c.row0) << c.seq.substr(1);
  }
}

TEST(AnsiPending, LongSequencesWithoutALetterBecomeText) {
  {
    // At the end of a chunk, 14 characters or more are shown at once.
    AnsiHarness h;
    h.Push("\e[1;2;3;4;5;6;7");
    EXPECT_EQ(h.ansi.pending_length(), 0u);
    EXPECT_EQ(h.Row(0), "\e[1;2;3;4;5;6;7");
    h.Push("m");
    EXPECT_EQ(h.Row(0), "\e[1;2;3;4;5;6;7m");
  }
  {
    // Kept at 13, then given up when the next chunk brings no letter; the
    // bytes of that chunk beyond the 15 characters go on as text.
    AnsiHarness h;
    h.Push("\e[1;2;3;4;5;6");
    EXPECT_EQ(h.ansi.pending_length(), 13u);
    h.Push("0;123");
    EXPECT_EQ(h.ansi.pending_length(), 0u);
    EXPECT_EQ(h.Row(0), "\e[1;2;3;4;5;60;123");
  }
  {
    // A letter within the 15 characters completes it; the rest is read again.
    AnsiHarness h;
    h.Push("\e[1;3");
    h.Push("1mR\e[0mG");
    EXPECT_EQ(h.Row(0), "RG");
    EXPECT_EQ(h.Attr(0, 0), 0x0C);
    EXPECT_EQ(h.Attr(0, 1), 0x07);
  }
}

TEST(AnsiPending, DiscardDropsThePartialSequence) {
  AnsiHarness h;
  h.grid().cursor_row = 30;
  h.Push("\e[1");
  h.ansi.DiscardPending();
  EXPECT_EQ(h.ansi.pending_length(), 0u);
  h.Push("0Aok");
  EXPECT_EQ(h.Cursor(), std::make_pair(30, 4));
  EXPECT_EQ(h.Row(30), "0Aok");
}

TEST(AnsiCapture, CaptureGetsTextWithoutSequences) {
  AnsiHarness h;
  h.settings().strip_ansi = 1;
  h.Push("a\e[31mb\e[");
  h.Push("2Kc\e[?1hd\r\n");
  EXPECT_EQ(h.captured, "abc\e[?1hd\r\n");
}

TEST(AnsiPage, BookkeepingAtEachChunk) {
  AnsiHarness h;
  h.Push("");
  EXPECT_EQ(h.grid().page_end, 25);
  h.PushLines(100);
  EXPECT_EQ(h.grid().page_end, 100);
  h.grid().cursor_row = 10;
  h.Push("x");
  EXPECT_EQ(h.grid().page_end, 35);
}

}  // namespace
