// ScreenImage: the picture of the cells the terminal view shows, kept in
// step with the grid. Each sync compares the grid's visible rows with the
// cells the picture holds and redraws only the cells that differ; when the
// rows moved up or down whole (text scrolling, the view scrolled back) the
// picture's lines are moved first, so only the rows that came in are drawn.
// The view copies the picture to the window and draws the cursor over it.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSize>

#include <cstdint>
#include <vector>

#include "terminal/grid.h"
#include "ui/view_cell_images.h"

// Where the grid is shown: the window's size, the cell size (that of the
// CellImages) and the first grid row and column shown.
struct ScreenLayout {
  QSize pixels;
  int rows = 0;  // rows that fit, the last one maybe in part
  int cols = 0;
  int origin_col = 0;
  QColor fill;  // the window's background, outside the cells
  bool operator==(const ScreenLayout&) const = default;
};

class ScreenImage {
 public:
  explicit ScreenImage(CellImages& cells) : cells_(cells) {}

  // Makes the next sync draw everything anew (the font or the colours
  // changed).
  void Invalidate() { layout_ = ScreenLayout{}; }

  // Brings the picture in step with grid rows from `origin_row` on; blinking
  // characters are shown or hidden by `blink_on`. Returns the part of the
  // window (logical pels) whose pixels changed.
  QRegion Sync(const CellGrid& grid, int origin_row, const ScreenLayout& layout, bool blink_on);

  // Paints the `exposed` part of the window from the picture.
  void Draw(QPainter& p, const QRect& exposed) const;
  // The whole window's picture as Draw paints it.
  QImage Picture() const;

  // What the syncs drew: cells, rows touched, whole-line moves.
  struct Stats {
    long cells = 0;
    long rows = 0;
    long moves = 0;
  };
  const Stats& stats() const { return stats_; }
  void ResetStats() { stats_ = {}; }

 private:
  enum class RowState : uint8_t { Unknown, Cells, Fill };

  void Reset(const ScreenLayout& layout);
  // Moves the picture's rows by `shift` (positive: up) with their states.
  void MoveRows(int shift);
  // The first pixel line of a window row in the image.
  int ImageLine(int row) const;
  int BestShift(const std::vector<uint64_t>& hashes, int shown_rows) const;
  void DrawCells(const Cell* cells, int row, int first, int last, bool blink_on);
  void FillRow(int row);

  CellImages& cells_;
  ScreenLayout layout_;
  // One band of cell_height device lines per window row, kept as a ring:
  // window row r is image row (r + ring_) % rows, so moving the rows moves
  // no pixels.
  QImage image_;
  int ring_ = 0;
  int device_row_ = 1;
  bool blink_on_ = true;
  // Per picture row: what it holds, its cells (layout_.cols each) and the
  // hash of those cells.
  std::vector<RowState> state_;
  std::vector<Cell> shown_;
  std::vector<uint64_t> hash_;
  Stats stats_;
};
