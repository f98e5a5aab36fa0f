/*
 * Puts the terminal grid on the window. BuildFontList measures the fixed font at the offered point
 * sizes, stores the cell boxes in the viewport and ends in SelectFont, which prepares the cell
 * images and invalidates the picture. Sync then brings the picture in step with the grid and
 * reports the changed region, and Paint copies the exposed part and lays the cursor over it. The
 * cursor is not part of the picture, so its moves are reported apart by TakeCursorMove. Viewport
 * and settings are shared by reference and must outlive the painter.
 */
#include "ui/view_painter.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "terminal/terminal_type.h"
#include "ui/view_glyphs.h"

namespace {

// Point sizes of the terminal font offered as cell sizes.
constexpr int kFontPoints[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 28};

QColor Colour(int index) { return QColor::fromRgb(ColourRgb(index)); }

struct SizeMetrics {
  CellSize size;
  int points;
};

// Rounds the box up to whole pels so that a glyph is not cut off, with 0.01 of slack for measuring
// noise: a width of 8.004 gives 8, one of 8.3 gives 9. Neither side falls below 1, so later
// divisions by the cell size hold.
SizeMetrics MeasureFont(const QFont& base, int points) {
  QFont f(base);
  f.setPointSize(points);
  QFontMetricsF fm(f);
  int w = static_cast<int>(std::ceil(fm.horizontalAdvance(QLatin1Char('M')) - 0.01));
  int h = static_cast<int>(std::ceil(fm.height() - 0.01));
  return {{std::max(w, 1), std::max(h, 1)}, points};
}

QFont BaseFixedFont() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  f.setKerning(false);
  return f;
}

}  // namespace

std::string FontSizeText(const CellSize& size) {
  char text[48];
  std::snprintf(text, sizeof text, "%ld X %ld", static_cast<long>(size.width), static_cast<long>(size.height));
  return text;
}

// ---------------------------------------------------------------- fonts

void ViewPainter::BuildFontList(QComboBox* list, qreal dpr) {
  const QFont base = BaseFixedFont();
  std::vector<SizeMetrics> sizes;
  for (int points : kFontPoints) {
    SizeMetrics m = MeasureFont(base, points);
    // Neighbouring point sizes can round to the same box. The first one stays, which is the
    // smaller, as kFontPoints ascends.
    bool seen = std::any_of(sizes.begin(), sizes.end(), [&](const SizeMetrics& s) {
      return s.size.width == m.size.width && s.size.height == m.size.height;
    });
    if (!seen) sizes.push_back(m);
  }
  const int default_points = base.pointSize() > 0 ? base.pointSize() : 10;
  const CellSize default_box = MeasureFont(base, default_points).size;
  if (sizes.empty()) {
    // No sizes measured: the normal and the small character box.
    sizes.push_back(MeasureFont(base, default_points));
    sizes.push_back(MeasureFont(base, std::max(default_points - 2, 4)));
  }

  // Both lists are filled in step: entry i of font_points_ belongs to entry i of font_sizes, and
  // SelectFont relies on that.
  viewport_.font_sizes.clear();
  font_points_.clear();
  for (const SizeMetrics& s : sizes) {
    viewport_.font_sizes.push_back(s.size);
    font_points_.push_back(s.points);
  }

  // With -1 stored, the default box replaces the stored cell size before the search below, so the
  // search looks for the default.
  if (settings_.font == -1) {
    settings_.cell_width = static_cast<uint16_t>(default_box.width);
    settings_.cell_height = static_cast<uint16_t>(default_box.height);
  }
  // The cell size decides before the stored index: a listed box of the same size overwrites
  // settings_.font. Without a match the old index stays and is range-checked after the loop.
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (list) list->addItem(QString::fromStdString(FontSizeText(sizes[i].size)));
    if (sizes[i].size.width == settings_.cell_width && sizes[i].size.height == settings_.cell_height) {
      settings_.font = static_cast<int16_t>(i);  // the last match wins
    }
  }
  // A stored index that no longer fits this display, or a default box that
  // is not in the list: the first listed size.
  if (settings_.font < 0 || settings_.font >= static_cast<int>(sizes.size())) settings_.font = 0;
  // The order matters: SelectFont finds its point size by the viewport's cell size, so that has to
  // be set first.
  viewport_.SetCellSize(settings_.font);
  if (list) list->setCurrentIndex(settings_.font);
  SelectFont(dpr);
}

void ViewPainter::SelectFont(qreal dpr) {
  // Used when no listed box equals the viewport's cell size: the first listed point size, or 10
  // before a list was built.
  int points = font_points_.empty() ? 10 : font_points_.front();
  const GridViewport& view = viewport_;
  for (size_t i = 0; i < view.font_sizes.size(); ++i) {
    if (view.font_sizes[i].width == view.cell_width && view.font_sizes[i].height == view.cell_height) {
      points = font_points_[i];
      break;
    }
  }
  font_ = BaseFixedFont();
  font_.setPointSize(points);
  // Measured before the letter spacing is set, so this is the bare advance. With a cell 9 pels
  // wide and an advance of 8.4, the spacing becomes 0.6.
  QFontMetricsF fm(font_);
  // Pad each glyph's advance to the cell width, so the font's own idea of
  // where the next character goes is the next cell.
  font_.setLetterSpacing(QFont::AbsoluteSpacing, viewport_.cell_width - fm.horizontalAdvance(QLatin1Char('M')));
  cell_images_.SetFont(font_, viewport_.cell_width, viewport_.cell_height, dpr);
  screen_.Invalidate();
}

// ---------------------------------------------------------------- the picture

QRegion ViewPainter::Sync(QSize client, qreal dpr) {
  // Has to come before screen_.Sync, because the picture's image is sized by the ratio the cell
  // images hold.
  if (cell_images_.dpr() != dpr) SelectFont(dpr);
  // The picture compares cells by character and attribute alone. After a change of character set
  // equal cells may look different, so it must be invalidated by hand.
  if (cell_images_.charset() != grid_.charset()) {
    cell_images_.SetCharset(grid_.charset());
    screen_.Invalidate();
  }
  ScreenLayout layout;
  layout.pixels = client;
  layout.rows = viewport_.visible_rows;
  // Stops at the grid's last column when the view reaches past it.
  layout.cols = std::min(viewport_.visible_cols, kGridCols - viewport_.origin_col);
  layout.origin_col = viewport_.origin_col;
  layout.fill = QColor::fromRgb(ColourRgb(settings_.background <= 15 ? settings_.background : 0));
  return screen_.Sync(grid_, viewport_.origin_row, layout, blink_on_);
}

void ViewPainter::Paint(QPainter& p, const QRect& exposed) {
  screen_.Draw(p, exposed);

  const int w = viewport_.cell_width;
  const int h = viewport_.cell_height;
  const int view_rows = std::min(viewport_.visible_rows, kGridRows - viewport_.origin_row);
  const int view_cols = std::min(viewport_.visible_cols, kGridCols - viewport_.origin_col);
  ++paint_stats_.events;
  paint_stats_.last_exposed = exposed;
  if (w <= 0 || h <= 0 || view_rows <= 0 || view_cols <= 0) return;
  // Turns the exposed pels into cell indexes for the counters. QRect's bottom and right are
  // inclusive: with h = 16, an exposed band of pels 40 to 59 covers rows 2 and 3.
  const int first_vr = std::max(0, exposed.top() / h);
  const int last_vr = std::min(view_rows - 1, exposed.bottom() / h);
  const int first_vc = std::max(0, exposed.left() / w);
  const int last_vc = std::min(view_cols - 1, exposed.right() / w);
  if (first_vr > last_vr || first_vc > last_vc) return;
  paint_stats_.rows += last_vr - first_vr + 1;
  paint_stats_.cells += static_cast<long>(last_vr - first_vr + 1) * (last_vc - first_vc + 1);

  // The cursor: an underline two pels high at the bottom of its box.
  const QRect box = CursorPixels();
  if (viewport_.cursor_shown && !box.isEmpty()) {
    if (box.intersects(exposed)) {
      const uint8_t attr = grid_.At(grid_.display_row, grid_.display_col).attr;
      p.fillRect(QRect(box.left(), box.top() + viewport_.cursor_start_line(), box.width(),
                       viewport_.cursor_end_line() - viewport_.cursor_start_line() + 1),
                 Colour(AttrForeground(attr)));
    }
  }
}

// ---------------------------------------------------------------- the cursor

QRect ViewPainter::CellRectPixels(int row, int col) const {
  const int w = viewport_.cell_width;
  const int h = viewport_.cell_height;
  return QRect((col - viewport_.origin_col) * w, (row - viewport_.origin_row) * h, w, h);
}

QRect ViewPainter::CursorPixels() const {
  // A VT host may hide the cursor; otherwise it is wherever it was placed,
  // when that cell is in view.
  if (IsVtTerminal(settings_.terminal) && !settings_.cursor_visible) return QRect();
  const int cr = grid_.display_row - viewport_.origin_row;
  const int cc = grid_.display_col - viewport_.origin_col;
  const int view_rows = std::min(viewport_.visible_rows, kGridRows - viewport_.origin_row);
  const int view_cols = std::min(viewport_.visible_cols, kGridCols - viewport_.origin_col);
  if (cr < 0 || cr >= view_rows || cc < 0 || cc >= view_cols) return QRect();
  return CellRectPixels(grid_.display_row, grid_.display_col);
}

// The new place is recorded here and not in Paint, so the caller has to repaint the returned
// region; a second call without a move returns nothing. A hidden cursor is an empty rectangle,
// which adds nothing to the region, so hiding or showing it yields just the one box.
QRegion ViewPainter::TakeCursorMove() {
  QRegion changed;
  const QRect cursor = CursorPixels();
  if (cursor != painted_cursor_) {
    changed += painted_cursor_;
    changed += cursor;
    painted_cursor_ = cursor;
  }
  return changed;
}
