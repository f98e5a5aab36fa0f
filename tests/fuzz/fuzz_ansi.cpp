// Random and hostile byte streams through the ANSI interpreter (and the TTY
// writer), in chunks whose sizes the input chooses. After every chunk the
// cursor, page and view must lie inside the grid; the sanitizers catch any
// write outside the cell and shadow blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/setup_record.h"
#include "terminal/ansi.h"
#include "terminal/grid.h"
#include "terminal/viewport.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// What the ANSI interpreter is told of: the capture text and the replies.
struct CountingHost : TerminalHost {
  size_t captured = 0;
  size_t replied = 0;
  void CaptureText(const uint8_t*, size_t n) override { captured += n; }
  void Reply(const uint8_t*, size_t n) override { replied += n; }
};

void CheckGrid(const CellGrid& g, const GridViewport& view) {
  Check(g.cursor_row >= 0 && g.cursor_row <= kCursorLastRow);
  Check(g.cursor_col >= 0 && g.cursor_col < kGridCols);
  Check(g.cursor_col <= g.last_col);
  Check(g.page_end >= 0 && g.page_end <= kCursorLastRow);
  Check(view.origin_row >= 0 && view.origin_row < kGridRows);
  Check(view.origin_col >= 0 && view.origin_col < kGridCols);
  Check(g.display_row >= 0 && g.display_row < kGridRows);
  Check(g.display_col >= 0 && g.display_col < kGridCols);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Header: page length, view size, flags.
  static SetupRecord settings;
  settings = SetupRecord{};
  settings.page_length = data[0] % 8 == 0 ? data[0] * 3 : data[0] % 60;  // 0 and > 240 too
  settings.default_attribute = data[1];
  settings.terminal = (data[2] & 1) ? 174 : 162;
  settings.ignore_ansi_color = (data[2] >> 1) & 1;
  settings.strip_ansi = (data[2] >> 2) & 1;
  settings.sound = 1;
  const uint8_t flags = data[3];
  data += 4;
  size -= 4;

  CellGrid grid(settings);
  GridViewport view(settings);
  grid.SetListener(&view);
  CountingHost host;
  grid.set_host(&host);
  AnsiEmulation ansi(grid);
  view.SetVisible(1 + (flags & 63), 20 + (flags >> 2));
  const bool tty = settings.terminal == 162;

  // Chunks: a 0xFF byte in the stream ends a chunk early (and is dropped);
  // otherwise chunks are 50 bytes, as the receive thread sends them.
  bool highlighted = false;
  size_t i = 0;
  while (i < size) {
    size_t end = i;
    while (end < size && end - i < 50 && data[end] != 0xFF) ++end;
    if (tty) {
      grid.WriteText(data + i, end - i);
    } else {
      ansi.AnsiFeed(data + i, end - i);
      Check(ansi.pending_length() < 14);
    }
    CheckGrid(grid, view);
    if (end < size && data[end] == 0xFF) {
      ++end;
      // Now and then as the receive thread and the view would: drop the
      // partial sequence, follow the cursor, highlight a selection.
      if (end < size) {
        const uint8_t op = data[end];
        if (op % 4 == 0) ansi.DiscardPending();
        if (op % 4 == 1) FollowCursor(grid, view, 3);
        if (op % 4 == 2) highlighted = true;
        if (op % 4 == 2) grid.Highlight(CellRect{op, grid.cursor_row, op % 140, grid.cursor_col});
        CheckGrid(grid, view);
      }
    }
    i = end;
  }
  if (!highlighted) return 0;
  grid.Highlight(CellRect{});
  // The selection restored, every cell agrees with its shadow.
  const Cell* cells = grid.Cells();
  const uint8_t* shadow = grid.Shadow();
  uint8_t differ = 0;
  for (int i = 0; i < kGridRows * kGridCols; ++i) differ |= cells[i].attr ^ shadow[i];
  Check(differ == 0);
  return 0;
}
