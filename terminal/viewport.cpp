/*
 * Keeps the view's origin inside the grid and notes when the picture has shifted. Direct moves by
 * the view and events from the model both change the origin, and mostly set one shared flag, which
 * TakeMoved hands over and clears. Limits depend on the visible size, so a resize clamps the
 * origin again.
 */
#include "terminal/viewport.h"

#include <algorithm>

namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void GridViewport::ClampOrigin() {
  // The inner max keeps the upper limit at 0 when the view is taller than the grid.
  origin_row = Clamp(origin_row, 0, std::max(kGridRows - 1 - visible_rows, 0));
  origin_col = Clamp(origin_col, 0, kGridCols - 1);
}

void GridViewport::SetVisible(int rows, int cols) {
  visible_rows = std::max(rows, 0);
  visible_cols = std::max(cols, 0);
  ClampOrigin();
  moved_ = true;
}

void GridViewport::SetOrigin(int row, int col) {
  origin_row = row;
  origin_col = col;
  ClampOrigin();
  moved_ = true;
}

void GridViewport::FollowCursor(const CellGrid& grid, int how) {
  const int old_row = origin_row, old_col = origin_col;
  if (how == 1 || how == 3) {
    // With 25 visible rows at origin 0, a cursor on row 30 gives origin 6, so rows 6 to 30 show.
    if (grid.cursor_row >= origin_row + visible_rows) {
      origin_row = grid.cursor_row - visible_rows + 1;
    } else if (grid.cursor_row < origin_row) {
      origin_row = grid.cursor_row;
    }
  }
  if (how == 2 || how == 3) {
    if (grid.cursor_col >= origin_col + visible_cols) {
      // Jump eight columns ahead so typing along a line does not scroll
      // the view at every character.
      origin_col = std::min(grid.cursor_col - visible_cols + 8, grid.last_col - visible_cols - 1);
    } else if (grid.cursor_col < origin_col) {
      origin_col = grid.cursor_col;
    }
  }
  ClampOrigin();
  // Compared after clamping, so a cursor already in view causes no full repaint.
  if (origin_row != old_row || origin_col != old_col) moved_ = true;
}

bool GridViewport::SetCellSize(int index) {
  // A bad index leaves the size, the settings and the flag untouched.
  if (index < 0 || index >= static_cast<int>(font_sizes.size())) return false;
  cell_width = font_sizes[index].width;
  cell_height = font_sizes[index].height;
  settings_.cell_width = static_cast<uint16_t>(cell_width);
  settings_.cell_height = static_cast<uint16_t>(cell_height);
  moved_ = true;
  return true;
}

bool GridViewport::TakeMoved() {
  const bool moved = moved_;
  moved_ = false;
  return moved;
}

void GridViewport::GridReset() {
  GridCleared();
  cursor_shown = true;
}

void GridViewport::GridCleared() {
  origin_row = origin_col = 0;
  moved_ = true;
}

void GridViewport::GridScrolled() {
  // Not a move of its own: the whole-grid scroll repaints everything, and
  // the VT screen's scroll repaints its rows as damage.
  if (origin_row > 0) --origin_row;
}

void GridViewport::GridNewPage(int first_row, int page_length) {
  // Taking the larger height keeps the page's first row in view when the view is shorter than the
  // page.
  origin_row = first_row >= 0 ? first_row : kCursorLastRow - std::max(visible_rows, page_length);
  ClampOrigin();
  moved_ = true;
}

void GridViewport::GridShowRowAtTop(int row) { SetOrigin(std::min(row, kGridRows - 1 - visible_rows), origin_col); }

void FollowCursor(CellGrid& grid, GridViewport& view, int how) {
  view.FollowCursor(grid, how);
  grid.PlaceCursor(grid.cursor_row, grid.cursor_col);
}
