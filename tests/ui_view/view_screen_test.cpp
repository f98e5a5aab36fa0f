// The screen picture the terminal view paints from: a picture kept in step
// through a series of changes (moving its rows, redrawing only what differs)
// must equal one drawn fresh from the same grid, and both must equal the
// cells laid out one by one. The view's window must show that picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/messages.h"
#include "terminal/ansi.h"
#include "terminal/emulation.h"
#include "terminal/grid.h"
#include "tests/ui_app/ui_test_support.h"
#include "tests/ui_view/view_test_settings.h"
#include "ui/terminal_view.h"
#include "ui/view_cell_images.h"
#include "ui/view_glyphs.h"
#include "ui/view_screen_image.h"

namespace {

constexpr int kRows = 24;
constexpr int kCols = 80;

std::string Lines(int first, int count) {
  std::string s;
  for (int i = first; i < first + count; ++i) {
    s += "\x1b[" + std::to_string(31 + i % 7) + ";4" + std::to_string(i % 8) + "mline " + std::to_string(i) +
         "\x1b[0m text \x1b[1;33mbright\x1b[0m\r\n";
  }
  return s;
}

// One change between syncs: bytes for the emulation, something done to the
// grid directly, and where the picture shows the grid from then on.
struct Step {
  std::string bytes;
  std::function<void(CellGrid&)> act;
  int origin_row = 0;
  int origin_col = 0;
  bool blink_on = true;
};

struct Case {
  const char* name;
  std::string setup;
  int setup_origin_row;
  Step step;
  long max_cells;  // cells the step's sync may draw
  long moves;      // whole-line moves it must make
  std::function<void(CellGrid&)> setup_act = nullptr;
};

// Blinking cells (bright red on blue, blink bit set) among still ones.
void PutBlinking(CellGrid& g) {
  const uint8_t text[] = "blink";
  g.PutChars(2, 4, text, 5, 0x9C);
  g.PutChars(2, 10, text, 5, 0x1C);
}

class ScreenImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    ViewTestSettings(settings, 174);
    emulation.reset();
    ansi.reset();
    grid = std::make_unique<CellGrid>(settings);
    ansi = std::make_unique<AnsiEmulation>(*grid);
    emulation = std::make_unique<TerminalEmulation>(*grid, *ansi);
    grid->FillRows(0, kGridRows - 1, ' ', 0x07);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    QFontMetricsF fm(font);
    cell_w = static_cast<int>(std::ceil(fm.horizontalAdvance(QLatin1Char('M')) - 0.01));
    cell_h = static_cast<int>(std::ceil(fm.height() - 0.01));
    font.setLetterSpacing(QFont::AbsoluteSpacing, cell_w - fm.horizontalAdvance(QLatin1Char('M')));
    images.SetFont(font, cell_w, cell_h, 1.0);
  }

  void Feed(const std::string& bytes) {
    emulation->Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // A window a little larger than the cells, so the margins show too.
  ScreenLayout Layout(int origin_col) const {
    ScreenLayout layout;
    layout.pixels = QSize(kCols * cell_w + 5, kRows * cell_h + 7);
    layout.rows = kRows;
    layout.cols = kCols;
    layout.origin_col = origin_col;
    layout.fill = QColor(0x10, 0x20, 0x30);
    return layout;
  }

  // The cells copied one by one to their places.
  QImage CellByCell(int origin_row, const ScreenLayout& layout, bool blink_on) {
    QImage picture(layout.pixels, QImage::Format_RGB32);
    picture.fill(layout.fill);
    QPainter p(&picture);
    for (int r = 0; r < layout.rows && origin_row + r < kGridRows; ++r) {
      for (int c = 0; c < layout.cols; ++c) {
        const Cell cell = grid->At(origin_row + r, layout.origin_col + c);
        p.drawImage(QPoint(c * cell_w, r * cell_h), images.Get(cell.ch, cell.attr, AttrBlink(cell.attr) && !blink_on));
      }
    }
    return picture;
  }

  SetupRecord settings;
  std::unique_ptr<CellGrid> grid;
  std::unique_ptr<AnsiEmulation> ansi;
  std::unique_ptr<TerminalEmulation> emulation;
  CellImages images;
  int cell_w = 1;
  int cell_h = 1;
};

TEST_F(ScreenImageTest, KeptInStepEqualsDrawnFreshAndCellByCell) {
  const std::string page = Lines(0, 20);
  const std::string full = Lines(0, 250);
  const std::string box = "\x1b[2;2H\x1b[36m\xC9\xCD\xCD\xBB\x1b[3;2H\xBA\xDB\xDC\xBA\x1b[4;2H\xC8\xCD\xDD\xBC";
  const std::vector<Case> cases = {
      {"text scrolled up at the grid's last row", full, 240 - kRows + 1,
       {Lines(250, 3), nullptr, 240 - kRows + 1}, 3L * kCols + kCols, 1},
      {"view moved down by three rows", page, 0, {"", nullptr, 3}, 3L * kCols, 1},
      {"view moved back up by five rows", full, 200, {"", nullptr, 195}, 5L * kCols, 1},
      {"part of one row rewritten", page, 0, {"\x1b[5;10Hxyz", nullptr, 0}, 3, 0},
      {"attribute changed under the same characters", "\x1b[5;10Hxyz", 0,
       {"\x1b[5;10H\x1b[44;33mxyz", nullptr, 0}, 3, 0},
      {"reverse video", page, 0, {"\x1b[7;1H\x1b[7mreversed\x1b[0m", nullptr, 0}, 8, 0},
      {"blinking characters in their off phase", "", 0, {"", nullptr, 0, 0, false}, 5, 0, PutBlinking},
      {"screen erased", page, 0, {"\x1b[2J", nullptr, 0}, 20L * kCols, 0},
      {"lines inserted inside a scrolling region", page, 0, {"\x1b[3;12r\x1b[6;1H\x1b[2L\x1b[r", nullptr, 0},
       10L * kCols, -1},
      {"box drawing and blocks", page, 0, {box, nullptr, 0}, 12, 0},
      {"shown from column 10", page, 0, {"", nullptr, 0, 10}, kRows * kCols, 0},
      {"selection highlighted", page, 0,
       {"", [](CellGrid& g) { g.Highlight(CellRect{2, 4, 3, 12}); }, 0}, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ScreenImage kept(images);
    Feed(c.setup);
    if (c.setup_act) c.setup_act(*grid);
    kept.Sync(*grid, c.setup_origin_row, Layout(0), true);
    kept.ResetStats();
    Feed(c.step.bytes);
    if (c.step.act) c.step.act(*grid);
    const ScreenLayout layout = Layout(c.step.origin_col);
    kept.Sync(*grid, c.step.origin_row, layout, c.step.blink_on);
    EXPECT_LE(kept.stats().cells, c.max_cells);
    if (c.moves >= 0) {
      EXPECT_EQ(kept.stats().moves, c.moves);
    }

    ScreenImage fresh(images);
    fresh.Sync(*grid, c.step.origin_row, layout, c.step.blink_on);
    const QImage expected = CellByCell(c.step.origin_row, layout, c.step.blink_on);
    EXPECT_TRUE(fresh.Picture() == expected);
    EXPECT_TRUE(kept.Picture() == expected);
    // A second sync with nothing changed draws nothing.
    kept.ResetStats();
    EXPECT_TRUE(kept.Sync(*grid, c.step.origin_row, layout, c.step.blink_on).isEmpty());
    EXPECT_EQ(kept.stats().cells, 0);
  }
}

TEST_F(ScreenImageTest, AStreamSyncedEveryFewLinesStaysEqualToTheGrid) {
  ScreenImage kept(images);
  const ScreenLayout layout = Layout(0);
  // Lines arrive in uneven pieces; the view follows the cursor.
  const std::string stream = Lines(0, 400);
  size_t at = 0;
  long pieces = 0;
  bool blink_on = true;
  int origin = 0;
  for (; at < stream.size(); ++pieces) {
    const size_t n = std::min<size_t>(stream.size() - at, 37 + (pieces * 53) % 400);
    Feed(stream.substr(at, n));
    at += n;
    origin = std::max(0, grid->cursor_row - kRows + 1);
    blink_on = pieces % 3 != 0;
    kept.Sync(*grid, origin, layout, blink_on);
    if (pieces % 10 == 0) {
      ASSERT_TRUE(kept.Picture() == CellByCell(origin, layout, blink_on)) << "after piece " << pieces;
    }
  }
  EXPECT_TRUE(kept.Picture() == CellByCell(origin, layout, blink_on));
  // Rows that moved were not drawn again: each line received is drawn
  // about once (plus a line cut between two pieces), far below a full
  // screen per sync.
  EXPECT_LE(kept.stats().cells, (400L + pieces + kRows) * kCols);
  EXPECT_LT(kept.stats().cells, pieces * kRows * kCols / 3);
  EXPECT_GT(kept.stats().moves, pieces / 2);
}

TEST_F(ScreenImageTest, CellPicturesShowTheAttributeColours) {
  const QColor red_fg = QColor::fromRgb(ColourRgb(12));
  const QColor blue_bg = QColor::fromRgb(ColourRgb(1));
  const uint8_t attr = 0x1C;  // bright red on dark blue
  const QImage& blank = images.Get(' ', attr, false);
  ASSERT_EQ(blank.size(), QSize(cell_w, cell_h));
  EXPECT_EQ(blank.pixelColor(0, 0), blue_bg);
  EXPECT_EQ(blank.pixelColor(cell_w - 1, cell_h - 1), blue_bg);
  // A full block is all foreground; the lower half block only below the middle.
  const QImage& full = images.Get(0xDB, attr, false);
  EXPECT_EQ(full.pixelColor(0, 0), red_fg);
  EXPECT_EQ(full.pixelColor(cell_w - 1, cell_h - 1), red_fg);
  const QImage& lower = images.Get(0xDC, attr, false);
  EXPECT_EQ(lower.pixelColor(0, 0), blue_bg);
  EXPECT_EQ(lower.pixelColor(0, cell_h - 1), red_fg);
  // A hidden (blinking) character is its background alone.
  EXPECT_TRUE(images.Get(0xDB, attr | 0x80, true) == blank);
  // A letter has both colours.
  const QImage& letter = images.Get('W', attr, false);
  int reddest = 0;
  for (int y = 0; y < cell_h; ++y) {
    for (int x = 0; x < cell_w; ++x) reddest = std::max(reddest, letter.pixelColor(x, y).red());
  }
  EXPECT_GT(reddest, 0xA0);
  EXPECT_EQ(letter.pixelColor(0, 0), blue_bg);
  // Each picture is drawn once.
  const int drawn = images.drawn();
  images.Get('W', attr, false);
  images.Get('W', attr | 0x80, false);
  EXPECT_EQ(images.drawn(), drawn);
}

// Under UTF-8 the pictures are keyed by code point: the full block and
// box drawing as under PC-8, a wide character as two different halves
// that both carry ink, and the screen drawn from a UTF-8 stream equals the
// cells copied one by one.
TEST_F(ScreenImageTest, Utf8CellsAreDrawnByCodePointWithWideHalves) {
  grid->SetCharset(Charset::kUtf8);
  images.SetCharset(Charset::kUtf8);
  const uint8_t attr = 0x1C;
  const QColor red_fg = QColor::fromRgb(ColourRgb(12));
  EXPECT_EQ(images.Get(0x2588, attr, false).pixelColor(0, 0), red_fg);  // █ as CP437 0xDB
  const QImage blank = images.Get(' ', attr, false);
  const QImage left = images.Get(0x65E5, attr, false);
  const QImage right = images.Get(0x65E5 | kWideTail, attr, false);
  EXPECT_FALSE(left == blank);
  EXPECT_FALSE(right == blank);
  EXPECT_FALSE(left == right);
  Feed("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\n");
  ScreenImage screen(images);
  const ScreenLayout layout = Layout(0);
  screen.Sync(*grid, 0, layout, true);
  EXPECT_TRUE(screen.Picture() == CellByCell(0, layout, true));
}

// The view's window shows its screen picture, with the cursor drawn over
// it where the grid's cursor is (and nowhere else).
TEST(ViewWindowTest, ShowsThePictureAndTheCursorAfterAStream) {
  uitest::App();
  SetupRecord settings;
  ViewTestSettings(settings, 174);
  CellGrid grid(settings);
  AnsiEmulation ansi(grid);
  TerminalEmulation emulation(grid, ansi);
  uint8_t rx_buffer[51] = {};
  Event gate;
  TerminalViewHooks hooks;
  hooks.interpret = [&](const uint8_t* b, size_t n) { emulation.Feed(b, n); };
  hooks.rx_buffer = rx_buffer;
  hooks.receive_gate = &gate;
  TerminalView view(grid, settings, std::move(hooks));
  view.resize(700, 450);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  const std::string stream = Lines(0, 120) + "\x1b[7mlast\x1b[0m";
  auto feed = [&](size_t from, size_t to) {
    for (size_t at = from; at < to; at += 50) {
      const size_t n = std::min<size_t>(50, to - at);
      std::memcpy(rx_buffer, stream.data() + at, n);
      view.userMessage(WM_RX_DATA, n, 0);
    }
  };
  // Painted part way, then the rest.
  feed(0, stream.size() / 2);
  view.viewport()->grab();
  feed(stream.size() / 2, stream.size());
  const QImage window = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage picture = view.screen().Picture();
  ASSERT_EQ(window.size(), picture.size());

  const QRect cursor = view.CellRectPixels(grid.display_row, grid.display_col);
  ASSERT_TRUE(QRect(QPoint(0, 0), window.size()).contains(cursor));
  // Outside the cursor's cell the window is the picture.
  QImage masked = window;
  {
    QPainter p(&masked);
    p.fillRect(cursor, Qt::black);
    QPainter q(&picture);
    q.fillRect(cursor, Qt::black);
  }
  EXPECT_TRUE(masked == picture);
  // The picture follows the grid: the last text is at the cursor's left.
  EXPECT_EQ(grid.At(grid.display_row, grid.display_col - 1).ch, 't');
  // Inside it, the cursor's underline (when in its shown phase) or the cell.
  const QColor fg = QColor::fromRgb(ColourRgb(AttrForeground(grid.At(grid.display_row, grid.display_col).attr)));
  const QColor bottom = window.pixelColor(cursor.left(), cursor.bottom());
  const QColor cell = view.screen().Picture().pixelColor(cursor.left(), cursor.bottom());
  EXPECT_TRUE(bottom == fg || bottom == cell);
}

}  // namespace
