// What the screen model tells whoever shows it. The grid calls these when
// it moves under its view (a reset, Clear Screen, a new page, a one-row
// scroll of the whole grid, the ANSI home), so the view can carry its
// window along. Changed cells are not reported one by one: the view takes
// them from the grid as damage once per frame (CellGrid::TakeDamage), and
// what leaves the interpreters (bells, replies, capture) goes to the
// TerminalHost. The grid includes only this header, never the view's. A
// listener overrides what it cares about; the rest is ignored.
#pragma once

class GridListener {
 public:
  // The grid went back to its state at creation.
  virtual void GridReset() {}
  // Clear Screen: every cell blank, the cursor home.
  virtual void GridCleared() {}
  // The whole grid scrolled up one row, or the VT screen's rows scrolled at
  // its last row and the view should follow them as if it had.
  virtual void GridScrolled() {}
  // A form feed started a page at `first_row`, `page_length` rows long;
  // `first_row` < 0 when there was no room below and the page sits at the
  // bottom of the cursor rows.
  virtual void GridNewPage([[maybe_unused]] int first_row, [[maybe_unused]] int page_length) {}
  // The ANSI home asks for `row` at the top of the view.
  virtual void GridShowRowAtTop([[maybe_unused]] int row) {}

 protected:
  ~GridListener() = default;
};
