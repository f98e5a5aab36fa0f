/*
 * Follows a mouse drag as a rectangle of grid cells and turns the result into text. Begin sets the
 * anchor, Extend moves the end, scrolls and highlights, and Finish makes the selection stand and
 * hands it to the primary selection. While the pointer is outside the window, Extend saves its
 * position and starts a one-shot timer, whose timeout calls Extend again; this goes on until a
 * move causes no scroll or the drag ends.
 */
#include "ui/view_selection.h"

#include <algorithm>

#include "core/charset.h"
#include "ui/primary_selection.h"

namespace {
constexpr int kDragScrollMs = 50;
}  // namespace

std::string SelectionText(const CellGrid& grid, const CellRect& rect) {
  std::string text;
  if (rect.empty()) return text;
  const int width = rect.right - rect.left + 1;
  for (int r = rect.top; r <= rect.bottom; ++r) {
    int cells = 0;
    text += grid.ReadText(r, rect.left, width, &cells);
    // Pads short rows to the full width: 7 cells read of 10 get 3 spaces.
    text.append(static_cast<size_t>(std::max(width - cells, 0)), ' ');
    if (r < rect.bottom) text += "\r\n";
  }
  return text;
}

std::u16string SelectionClipboardText(const CellGrid& grid, const CellRect& rect) {
  // The cells become the characters they show; only the line ends stay
  // control characters.
  std::u16string text;
  if (rect.empty()) return text;
  for (int r = rect.top; r <= rect.bottom; ++r) {
    for (int c = rect.left; c <= rect.right; ++c) {
      if (c < 0 || c >= kGridCols || r < 0 || r >= kGridRows) {
        text += u' ';
        continue;
      }
      char32_t ch = grid.CellChar(grid.At(r, c));
      // The second half of a wide character adds nothing, so a row can yield fewer characters than
      // it has columns.
      if (ch & kWideTail) continue;
      if (ch < 0x20 || ch == 0x7F) ch = Cp437ToUnicode(static_cast<uint8_t>(ch));
      if (ch > 0xFFFF) {
        // Characters above 0xFFFF become a surrogate pair: 0x1F600 gives 0xD83D and 0xDE00.
        text += static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
      } else {
        text += static_cast<char16_t>(ch);
      }
    }
    if (r < rect.bottom) text += u"\r\n";
  }
  return text;
}

std::string ClipboardLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // A pair already complete stays as it is, while a lone line feed, also one at the very start,
    // gets its carriage return.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

ViewSelection::ViewSelection(CellGrid& grid, const GridViewport& viewport, SelectionView& view)
    : grid_(grid), viewport_(viewport), view_(view) {
  drag_timer_.setSingleShot(true);
  drag_timer_.setInterval(kDragScrollMs);
  QObject::connect(&drag_timer_, &QTimer::timeout, &drag_timer_, [this] { DragScrollTimeout(); });
}

ViewPlacement ViewSelection::Placement() const {
  return {viewport_.origin_row, viewport_.origin_col, viewport_.cell_width, viewport_.cell_height};
}

// Rows and columns are sorted separately: anchor (5, 40) and end (2, 60) give rows 2 to 5 and
// columns 40 to 60.
CellRect ViewSelection::Rect() const {
  return CellRect{std::min(anchor_.row, end_.row), std::max(anchor_.row, end_.row),
                  std::min(anchor_.col, end_.col), std::max(anchor_.col, end_.col)};
}

void ViewSelection::SetExists(bool exists) {
  if (exists_ == exists) return;
  exists_ = exists;
  view_.SelectionChanged(exists);
}

void ViewSelection::Clear() {
  grid_.Highlight(CellRect{});
  SetExists(false);
  view_.ShowChanges();
}

void ViewSelection::Begin(QPoint point) {
  GridCell cell = PointToCell(Placement(), point.x(), point.y());
  Clear();
  selecting_ = true;
  SetExists(false);
  anchor_ = end_ = cell;
  Extend(point);
}

void ViewSelection::Finish(QPoint point) {
  if (!selecting_) return;
  // Cleared before Extend, which may start the timer once more; the timeout then finds no drag and
  // does nothing.
  selecting_ = false;
  SetExists(true);
  Extend(point);
  // Selected text becomes the primary selection, as on any Linux desktop.
  SetPrimarySelection(QString::fromStdU16String(SelectionClipboardText(grid_, Rect())));
}

void ViewSelection::Extend(QPoint point) {
  const QSize client = view_.ClientSize();
  bool scrolled = false;
  if (point.x() > client.width()) {
    view_.ScrollLine(Qt::Horizontal, ScrollCommand::LineForward);
    scrolled = true;
  } else if (point.x() < 0 && viewport_.origin_col > 0) {
    view_.ScrollLine(Qt::Horizontal, ScrollCommand::LineBack);
    scrolled = true;
  }
  if (point.y() < 0) {
    view_.ScrollLine(Qt::Vertical, ScrollCommand::LineBack);
    scrolled = true;
  } else if (point.y() >= client.height() && viewport_.origin_row + viewport_.visible_rows < kCursorLastRow) {
    view_.ScrollLine(Qt::Vertical, ScrollCommand::LineForward);
    scrolled = true;
  }
  if (scrolled) drag_position_ = point;

  // Placement is read after the scrolling, so the end is mapped with the new origin.
  end_ = ClampSelectionCell(PointToCell(Placement(), point.x(), point.y()), grid_.last_col);
  grid_.Highlight(Rect());
  view_.ShowChanges();

  if (scrolled) {
    drag_timer_.start();
  } else {
    drag_timer_.stop();
  }
}

void ViewSelection::DragScrollTimeout() {
  drag_timer_.stop();
  // As a pointer move at the saved position: extends only while selecting.
  if (selecting_) Extend(drag_position_);
}
