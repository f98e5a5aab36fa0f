// Selection handling of the terminal view: the rectangle the mouse drags
// out over the grid (highlighted in reverse), the view scrolling a line at
// a time while the pointer is held outside it, and the selection as text
// for Copy, Print selected and the desktop's primary selection.
#pragma once

#include <QPoint>
#include <QSize>
#include <QTimer>

#include <string>
#include <string_view>

#include "terminal/grid.h"
#include "terminal/viewport.h"
#include "ui/view_geometry.h"

// Copy's clipboard text for the rectangle: each row's characters from
// `left` to `right`, rows separated by carriage return and line feed, no
// line end after the last row.
// The cells as text in the grid's character set (Print selected);
// SelectionClipboardText as the Unicode characters shown, for the clipboard.
std::string SelectionText(const CellGrid& grid, const CellRect& rect);
std::u16string SelectionClipboardText(const CellGrid& grid, const CellRect& rect);

// Pasted text with its lines ended as the program's own clipboard text ends
// them: a line feed without a carriage return before it gets one, so text
// copied from other Linux programs reaches the host as typed lines.
std::string ClipboardLineEnds(std::string_view text);

// What selecting needs from the view it selects in.
class SelectionView {
 public:
  // Scrolls one row or column (the pointer is held beyond that edge).
  virtual void ScrollLine(Qt::Orientation orientation, ScrollCommand command) = 0;
  // Shows the grid's changes (the highlight) now.
  virtual void ShowChanges() = 0;
  // The selection came to exist or went away.
  virtual void SelectionChanged(bool exists) = 0;
  // The window's size in pels.
  virtual QSize ClientSize() const = 0;

 protected:
  ~SelectionView() = default;
};

class ViewSelection {
 public:
  ViewSelection(CellGrid& grid, const GridViewport& viewport, SelectionView& view);
  ViewSelection(const ViewSelection&) = delete;
  ViewSelection& operator=(const ViewSelection&) = delete;

  // A drag in progress; a finished selection shown.
  bool selecting() const { return selecting_; }
  bool exists() const { return exists_; }
  // The normalised rectangle from anchor and end (Copy and Print selected).
  CellRect Rect() const;

  // The left button went down at `point` (window pels): the old selection
  // goes and a new one starts at that cell.
  void Begin(QPoint point);
  // The pointer moved to `point` while selecting (also the drag timer and
  // WM_SEL_EXTEND): the end follows it; beyond an edge the view scrolls a
  // line and the timer repeats the move while the button is held.
  void Extend(QPoint point);
  // The left button came up at `point`: the selection stands and becomes
  // the primary selection. Nothing when no drag was in progress.
  void Finish(QPoint point);
  // Removes the highlight; no selection exists.
  void Clear();

 private:
  void SetExists(bool exists);
  ViewPlacement Placement() const;
  void DragScrollTimeout();

  CellGrid& grid_;
  const GridViewport& viewport_;
  SelectionView& view_;
  QTimer drag_timer_;
  bool selecting_ = false;
  bool exists_ = false;
  GridCell anchor_{0, 0};
  GridCell end_{0, 0};
  QPoint drag_position_;
};
