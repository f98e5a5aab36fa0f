// The view's window onto the screen model: which grid cell sits in the
// top-left corner, how many whole cells fit, the character-box size of the
// font and the cursor's blink phase. The terminal view keeps one and sets
// it as the model's listener (CellGrid::SetListener) so that the few model
// events that move what is shown (a new page, a one-row scroll of the whole
// grid, Clear Screen, the ANSI home) carry the view along. Nothing here
// changes the model: scrolling, resizing and font changes leave cells,
// cursor and damage alone.
#pragma once

#include <vector>

#include "core/setup_record.h"
#include "terminal/grid.h"

// A character-box size of the terminal font, in pixels.
struct CellSize {
  int width = 0;
  int height = 0;
};

// What a view shows before it has measured itself.
constexpr int kDefaultVisibleRows = 25;
constexpr int kDefaultVisibleCols = 80;

class GridViewport : public GridListener {
 public:
  // SetCellSize records the chosen size in cell_width/cell_height of
  // `settings`.
  explicit GridViewport(SetupRecord& settings = setup) : settings_(settings) {}
  GridViewport(const GridViewport&) = delete;
  GridViewport& operator=(const GridViewport&) = delete;

  // ---- Operations of the view ----
  // Sets visible_rows/visible_cols (whole cells that fit).
  void SetVisible(int rows, int cols);
  // Moves the origin (clamped to the grid); the scroll bars use it.
  void SetOrigin(int row, int col);
  // Moves the origin so the model's cursor is in view: 1 vertical,
  // 2 horizontal, 3 both (0 only clamps the origin).
  void FollowCursor(const CellGrid& grid, int how);
  // Selects font_sizes[index] as the cell size and records it in the
  // settings. False for a bad index.
  bool SetCellSize(int index);
  // The 500 ms blink: toggles cursor_shown.
  void BlinkCursor() { cursor_shown = !cursor_shown; }
  // Takes and clears "the origin, the visible size or the cell size
  // changed since the last call" (the view then repaints everything).
  bool TakeMoved();

  // ---- What the screen model tells the view (GridListener) ----
  // The model was reset: origin home, cursor shown.
  void GridReset() override;
  // Clear Screen: the origin goes home.
  void GridCleared() override;
  // The whole grid scrolled one row: the view keeps showing the same text
  // (the origin goes up a row while it can).
  void GridScrolled() override;
  // A new page: at `first_row`, or without room below (`first_row` < 0) at
  // the bottom of the cursor rows, where a taller view shows it at its own
  // bottom.
  void GridNewPage(int first_row, int page_length) override;
  // The ANSI home: `row` at the top, as far as the grid allows.
  void GridShowRowAtTop(int row) override;

  // ---- State ----
  int origin_row = 0;  // grid cell in the view's top-left corner
  int origin_col = 0;
  int visible_rows = kDefaultVisibleRows;
  int visible_cols = kDefaultVisibleCols;
  bool cursor_shown = true;  // blink phase
  int cell_width = 8;
  int cell_height = 16;
  std::vector<CellSize> font_sizes;  // built by the view

  // The cursor shape: an underline two pixels high at the bottom of the box.
  int cursor_start_line() const { return cell_height - 2; }
  int cursor_end_line() const { return cell_height - 1; }

 private:
  void ClampOrigin();

  SetupRecord& settings_;
  bool moved_ = true;
};

// Brings the model's cursor into view: places the displayed cursor at the
// cursor and moves the viewport's origin as `how` says (see FollowCursor).
void FollowCursor(CellGrid& grid, GridViewport& view, int how);
