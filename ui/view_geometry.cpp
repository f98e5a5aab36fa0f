/*
 * Does the arithmetic that places the terminal view's window over the grid: scrolling, bar ranges,
 * resizing and mapping points to cells. The functions keep no state; the caller passes in the
 * current origin and stores the result. Scroll steps end in the clamp functions, which keep the
 * origin within the last row or column.
 */
#include "ui/view_geometry.h"

#include <algorithm>

namespace {
constexpr int kLastCursorRow = 240;
constexpr int kHorizontalPage = 8;

// A cell size of 0 yields 0 visible cells instead of a division by zero.
int Div(int a, int b) { return b > 0 ? a / b : 0; }
// Rounds towards minus infinity, so a pel above or left of the window names
// the cell before the first (b > 0).
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

int ClampOriginRow(int origin_row, int visible_rows, int last_row) {
  last_row = std::min(last_row, kLastScrollRow);
  return std::max(0, std::min(origin_row, last_row + 1 - visible_rows));
}

// The largest origin puts last_col at the right edge: last_col 79 with 60 visible columns allows
// 20 at most. A view wider than the content gives a negative limit, which the outer max turns into
// 0.
int ClampOriginCol(int origin_col, int visible_cols, int last_col) {
  return std::max(0, std::min(origin_col, last_col + 1 - visible_cols));
}

// Only SliderPosition reads `slider`. Steps may overshoot either end, since the final clamp
// corrects them; Other moves nothing but is still clamped.
int ScrollOriginRow(int origin_row, ScrollCommand command, int slider, int visible_rows, int last_row) {
  switch (command) {
    case ScrollCommand::LineBack: origin_row -= 1; break;
    case ScrollCommand::LineForward: origin_row += 1; break;
    case ScrollCommand::PageBack: origin_row -= visible_rows; break;
    case ScrollCommand::PageForward: origin_row += visible_rows; break;
    case ScrollCommand::SliderPosition: origin_row = slider; break;
    case ScrollCommand::Other: break;
  }
  return ClampOriginRow(origin_row, visible_rows, last_row);
}

int ScrollOriginCol(int origin_col, ScrollCommand command, int slider, int visible_cols, int last_col) {
  switch (command) {
    case ScrollCommand::LineBack: origin_col -= 1; break;
    case ScrollCommand::LineForward: origin_col += 1; break;
    case ScrollCommand::PageBack: origin_col -= kHorizontalPage; break;
    case ScrollCommand::PageForward: origin_col += kHorizontalPage; break;
    case ScrollCommand::SliderPosition: origin_col = slider; break;
    case ScrollCommand::Other: break;
  }
  return ClampOriginCol(origin_col, visible_cols, last_col);
}

// Clamping kLastScrollRow as if it were an origin yields the largest origin scrolling can reach,
// so bar and scroll commands agree on the end.
ScrollBarRange VerticalBarRange(int visible_rows, int last_row) {
  return {0, ClampOriginRow(kLastScrollRow, visible_rows, last_row), std::max(1, visible_rows)};
}

ScrollBarRange HorizontalBarRange(int visible_cols, int last_col) {
  return {0, std::max(0, last_col + 1 - visible_cols), std::max(1, visible_cols)};
}

int VisibleRows(int client_height, int cell_height) { return std::max(0, Div(client_height, cell_height)); }
int VisibleCols(int client_width, int cell_width) { return std::max(0, Div(client_width, cell_width)); }

int OriginRowAfterResize(int cursor_row, int visible_rows) {
  return std::max(0, std::min(cursor_row - visible_rows, kLastCursorRow - 1 - visible_rows));
}

int OriginColAfterResize(int origin_col, int visible_cols, int last_col) {
  return std::max(0, std::min(origin_col, last_col - visible_cols));
}

// The cell may lie outside the grid: with 16-pel rows, y = -1 gives the row before origin_row and
// y = -17 the one before that. ClampSelectionCell brings such a cell back into range.
GridCell PointToCell(const ViewPlacement& view, int x, int y) {
  const int h = std::max(1, view.cell_height);
  const int w = std::max(1, view.cell_width);
  return {view.origin_row + FloorDiv(y, h), view.origin_col + FloorDiv(x, w)};
}

GridCell ClampSelectionCell(GridCell cell, int last_col) {
  cell.row = std::max(0, std::min(cell.row, kLastCursorRow));
  cell.col = std::max(0, std::min(cell.col, last_col));
  return cell;
}
