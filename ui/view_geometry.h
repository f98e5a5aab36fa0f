// The terminal view's cell arithmetic, kept free of Qt so it can be checked
// on its own: origin clamping, the scroll commands, the scroll-bar ranges,
// the origin after a resize, and the pointer-to-cell mapping of the mouse.
// Pointer positions here are in the view's own convention: pels from the
// client area's bottom-left corner (the widget converts once).
#pragma once

enum class ScrollCommand {
  LineBack,       // one row up / one column left
  LineForward,    // one row down / one column right
  PageBack,
  PageForward,
  SliderPosition,
  Other,
};

// The last row the view may scroll to: the live screen's last row (see
// CellGrid::LiveLastRow), 240 at most.
constexpr int kLastScrollRow = 240;

// Highest first row the view may show: the one that puts `last_row` on the
// view's last row (never below 0).
int ClampOriginRow(int origin_row, int visible_rows, int last_row = kLastScrollRow);
// Columns 0 .. last_col + 1 - visible_cols; 0 when the view is wider than the line.
int ClampOriginCol(int origin_col, int visible_cols, int last_col);

// The new, clamped origin after a scroll command. A vertical page is
// visible_rows, a horizontal page 8 columns.
int ScrollOriginRow(int origin_row, ScrollCommand command, int slider, int visible_rows,
                    int last_row = kLastScrollRow);
int ScrollOriginCol(int origin_col, ScrollCommand command, int slider, int visible_cols, int last_col);

struct ScrollBarRange {
  int minimum = 0;
  int maximum = 0;
  int page = 1;  // thumb size
};
ScrollBarRange VerticalBarRange(int visible_rows, int last_row = kLastScrollRow);
ScrollBarRange HorizontalBarRange(int visible_cols, int last_col);

// Whole cells that fit the client area.
int VisibleRows(int client_height, int cell_height);
int VisibleCols(int client_width, int cell_width);

// The origin right after a resize, before the cursor is followed: the row
// puts the cursor just below the view (cursor_row - visible_rows, within
// 0 .. 239 - visible_rows); the column stays unless the line would end
// inside the view.
int OriginRowAfterResize(int cursor_row, int visible_rows);
int OriginColAfterResize(int origin_col, int visible_cols, int last_col);

// The grid cell under a pointer position: whole cells down from the top of
// the view and right from its left edge (positions outside the window name
// the cells beyond it).
struct GridCell {
  int row;
  int col;
  bool operator==(const GridCell&) const = default;
};
struct ViewPlacement {
  int origin_row;
  int origin_col;
  int cell_width;
  int cell_height;
};
GridCell PointToCell(const ViewPlacement& view, int x, int y);

// Where a selection end may lie: rows 0 .. 240, columns 0 .. last_col.
GridCell ClampSelectionCell(GridCell cell, int last_col);
