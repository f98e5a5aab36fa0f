/*
 * Keeps an image of the visible cells and updates it with as little drawing as it can. Sync starts
 * over through Reset when the layout changed, then hashes the grid's rows, lets BestShift look for
 * a whole-row move and has MoveRows apply it, and finally redraws the cells that still differ.
 * Image rows form a ring, so a move changes ring_ and the per-row records but no pixels; code that
 * touches pixels must go through ImageLine or split the ring as Draw does. The records in state_,
 * shown_ and hash_ are indexed by window row, not by image row.
 */
#include "ui/view_screen_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "ui/view_glyphs.h"

namespace {

// Hashes the raw bytes of the cells. The hash merely helps to choose a shift; SameCell decides
// what is drawn, so a collision can cost extra drawing but leaves no wrong cell.
uint64_t RowHash(const Cell* cells, int count) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(cells), static_cast<size_t>(count) * sizeof(Cell)));
}

bool SameCell(const Cell& a, const Cell& b) { return a.ch == b.ch && a.attr == b.attr; }

}  // namespace

void ScreenImage::Reset(const ScreenLayout& layout) {
  layout_ = layout;
  const qreal dpr = cells_.dpr();
  // Rows take a whole number of device lines: 17 pels at a ratio of 1.25 are 21.25, rounded to 21.
  device_row_ = std::max(1, static_cast<int>(std::lround(cells_.cell_height() * dpr)));
  const int rows = std::max(layout.rows, 0);
  image_ = QImage(std::max(1, static_cast<int>(std::lround(layout.pixels.width() * dpr))),
                  std::max(1, rows * device_row_), QImage::Format_RGB32);
  image_.setDevicePixelRatio(dpr);
  image_.fill(layout.fill);
  ring_ = 0;
  // Unknown makes the next pass of Sync draw or fill the row in full, whatever shown_ holds.
  state_.assign(static_cast<size_t>(rows), RowState::Unknown);
  shown_.assign(static_cast<size_t>(rows) * static_cast<size_t>(std::max(layout.cols, 0)), Cell{0, 0});
  hash_.assign(static_cast<size_t>(rows), 0);
}

// With 24 rows and ring_ = 5, window row 20 lies in image row 25 % 24 = 1. The row count must not
// be 0; Sync returns before drawing in that case.
int ScreenImage::ImageLine(int row) const { return ((row + ring_) % layout_.rows) * device_row_; }

void ScreenImage::Draw(QPainter& p, const QRect& exposed) const {
  const int h = cells_.cell_height();
  const int rows = layout_.rows;
  const qreal dpr = image_.devicePixelRatio();
  const QRect cells_area(0, 0, layout_.pixels.width(), rows * h);
  // The window rows in two runs: those below the ring's start in the
  // image, then those wrapped round to its top.
  const int first_run = rows - ring_;
  // With 24 rows and ring_ = 5, window rows 0 to 18 come from image row 5 on, and rows 19 to 23
  // from the image's top. With ring_ = 0 the second run is empty.
  const struct {
    int first_row, count, image_line;
  } runs[] = {{0, first_run, ring_ * device_row_}, {first_run, ring_, 0}};
  for (const auto& run : runs) {
    if (run.count <= 0) continue;
    const QRect band = QRect(0, run.first_row * h, layout_.pixels.width(), run.count * h) & exposed;
    if (band.isEmpty()) continue;
    // The source is in device pixels, the target in logical pels, so offsets within the run are
    // scaled by the ratio.
    const QRectF source(band.x() * dpr, run.image_line + (band.y() - run.first_row * h) * dpr, band.width() * dpr,
                        band.height() * dpr);
    p.drawImage(QRectF(band), image_, source);
  }
  // Below the last whole row: the window's background.
  const QRect strip = exposed & QRect(0, cells_area.bottom() + 1, layout_.pixels.width(),
                                      layout_.pixels.height() - cells_area.height());
  if (!strip.isEmpty()) p.fillRect(strip, layout_.fill);
}

QImage ScreenImage::Picture() const {
  const qreal dpr = image_.devicePixelRatio();
  QImage picture(static_cast<int>(std::lround(layout_.pixels.width() * dpr)),
                 static_cast<int>(std::lround(layout_.pixels.height() * dpr)), QImage::Format_RGB32);
  picture.setDevicePixelRatio(dpr);
  picture.fill(layout_.fill);
  QPainter p(&picture);
  Draw(p, QRect(QPoint(0, 0), layout_.pixels));
  return picture;
}

QRegion ScreenImage::Sync(const CellGrid& grid, int origin_row, const ScreenLayout& layout, bool blink_on) {
  QRegion changed;
  const QRect whole(QPoint(0, 0), layout.pixels);
  if (!(layout == layout_) || image_.isNull()) {
    Reset(layout);
    changed = whole;
  }
  const int cols = std::clamp(layout.cols, 0, kGridCols - std::clamp(layout.origin_col, 0, kGridCols));
  // Rows of the window that the grid can supply; those past its end are filled with the background
  // further down.
  const int shown = std::clamp(std::min(layout.rows, kGridRows - origin_row), 0, layout.rows);
  if (cols <= 0 || layout.rows <= 0) return changed;

  std::vector<uint64_t> hashes(static_cast<size_t>(shown));
  for (int r = 0; r < shown; ++r) hashes[r] = RowHash(grid.Row(origin_row + r) + layout.origin_col, cols);
  // The shift is applied before cells are compared, so that rows which moved are compared with
  // their own old cells.
  const int shift = BestShift(hashes, shown);
  if (shift != 0) {
    MoveRows(shift);
    ++stats_.moves;
    changed = whole;
  }
  // Must be worked out before blink_on_ is overwritten. A change redraws blinking cells even
  // though their contents are the same.
  const bool blink_changed = blink_on != blink_on_;
  blink_on_ = blink_on;

  const int w = cells_.cell_width();
  const int h = cells_.cell_height();
  for (int r = 0; r < shown; ++r) {
    const Cell* row = grid.Row(origin_row + r) + layout.origin_col;
    Cell* held = &shown_[static_cast<size_t>(r) * layout.cols];
    // A row that holds no cells yet is drawn whole. Otherwise the range starts out empty and grows
    // to span the differing cells: changes in columns 4 and 9 redraw 4 to 9, equal ones between
    // included.
    int first = 0, last = cols - 1;
    if (state_[r] == RowState::Cells) {
      first = cols;
      last = -1;
      for (int c = 0; c < cols; ++c) {
        if (!SameCell(row[c], held[c]) || (blink_changed && AttrBlink(row[c].attr))) {
          first = std::min(first, c);
          last = c;
        }
      }
    }
    if (first > last) continue;
    DrawCells(row, r, first, last, blink_on);
    std::copy(row + first, row + last + 1, held + first);
    state_[r] = RowState::Cells;
    hash_[r] = hashes[r];
    changed += QRect(first * w, r * h, (last - first + 1) * w, h);
  }
  for (int r = shown; r < layout.rows; ++r) {
    if (state_[r] == RowState::Fill) continue;
    FillRow(r);
    changed += QRect(0, r * h, layout.pixels.width(), h);
  }
  return changed & whole;
}

// A positive shift means window row r takes over old row r + shift. When 24 distinct rows scroll
// up by one, shift 1 keeps 23 of them. On a tie staying put wins, then the smaller distance, then
// up before down.
int ScreenImage::BestShift(const std::vector<uint64_t>& hashes, int shown_rows) const {
  // The move that lets the most rows keep their pixels; none unless it
  // beats leaving the rows where they are.
  auto kept = [&](int shift) {
    int n = 0;
    for (int r = 0; r < shown_rows; ++r) {
      const int from = r + shift;
      if (from < 0 || from >= shown_rows) continue;
      if (state_[from] == RowState::Cells && hash_[from] == hashes[r]) ++n;
    }
    return n;
  };
  const int staying = kept(0);
  int best = 0, best_kept = staying;
  for (int shift = 1; shift < shown_rows; ++shift) {
    for (int s : {shift, -shift}) {
      const int n = kept(s);
      if (n > best_kept) {
        best = s;
        best_kept = n;
      }
    }
  }
  return best;
}

void ScreenImage::MoveRows(int shift) {
  const int rows = layout_.rows;
  // The second modulo keeps the result in range for negative shifts: with 24 rows, ring_ = 0 and
  // shift -1 give 23.
  ring_ = ((ring_ + shift) % rows + rows) % rows;
  const auto cols = static_cast<size_t>(layout_.cols);
  std::vector<RowState> state(static_cast<size_t>(rows), RowState::Unknown);
  std::vector<Cell> shown(shown_.size(), Cell{0, 0});
  std::vector<uint64_t> hash(static_cast<size_t>(rows), 0);
  for (int r = 0; r < rows; ++r) {
    const int from = r + shift;
    // Rows that came in stay Unknown. Their image band still holds the pixels of the rows that
    // left, until Sync draws over them.
    if (from < 0 || from >= rows) continue;
    state[r] = state_[from];
    hash[r] = hash_[from];
    std::copy_n(&shown_[from * cols], cols, &shown[r * cols]);
  }
  state_ = std::move(state);
  shown_ = std::move(shown);
  hash_ = std::move(hash);
}

void ScreenImage::DrawCells(const Cell* cells, int row, int first, int last, bool blink_on) {
  const int cell_w = static_cast<int>(std::lround(cells_.cell_width() * cells_.dpr()));
  const qsizetype stride = image_.bytesPerLine();
  uchar* line0 = image_.bits() + ImageLine(row) * stride;
  const int image_width = image_.width();
  for (int c = first; c <= last; ++c) {
    const QImage& picture = cells_.Get(cells[c].ch, cells[c].attr, AttrBlink(cells[c].attr) && !blink_on);
    const int x0 = c * cell_w;
    const int width = std::min({cell_w, picture.width(), image_width - x0});
    // Once x0 reaches the image's right edge, later columns lie further out still, so the loop can
    // end.
    if (width <= 0) break;
    const int lines = std::min(device_row_, picture.height());
    // A cell line is a few dozen bytes: copied in place rather than by a
    // library call per line.
    const uchar* from = picture.constBits();
    const qsizetype from_stride = picture.bytesPerLine();
    uchar* to = line0 + x0 * 4;
    for (int y = 0; y < lines; ++y, from += from_stride, to += stride) {
      const auto* src = reinterpret_cast<const QRgb*>(from);
      auto* dst = reinterpret_cast<QRgb*>(to);
      for (int x = 0; x < width; ++x) dst[x] = src[x];
    }
  }
  ++stats_.rows;
  stats_.cells += last - first + 1;
}

// Leaves shown_ and hash_ as they were; the Fill state keeps Sync and BestShift from using them.
void ScreenImage::FillRow(int row) {
  const qsizetype stride = image_.bytesPerLine();
  uchar* line0 = image_.bits() + ImageLine(row) * stride;
  const QRgb fill = layout_.fill.rgb();
  for (int y = 0; y < device_row_; ++y) std::fill_n(reinterpret_cast<QRgb*>(line0 + y * stride), image_.width(), fill);
  state_[row] = RowState::Fill;
}
