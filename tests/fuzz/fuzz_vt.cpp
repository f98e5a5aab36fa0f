// Random and hostile byte streams through the VT100/VT220 interpreter in
// chunks whose sizes the input chooses, with the terminal-type switch and
// partial-sequence discards mixed in. After every chunk the cursor must lie
// on the VT screen (a pending wrap waits on the last column), the region
// inside it; the sanitizers catch any write outside the grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/setup_record.h"
#include "terminal/grid.h"
#include "terminal/viewport.h"
#include "terminal/vt.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct NullHost : TerminalHost {
  size_t replied = 0;
  size_t printed = 0;
  bool printer = false;
  void Reply(const uint8_t*, size_t n) override { replied += n; }
  bool OpenPrinter() override { return printer = true; }
  void PrinterWrite(const uint8_t*, size_t n) override { printed += n; }
  void ClosePrinter() override { printer = false; }
};

void CheckState(const CellGrid& g, const GridViewport& view, const VtInterpreter& vt) {
  Check(g.last_col == 79 || g.last_col == 131);
  Check(g.cursor_row >= 0 && g.cursor_row < vt.vt_rows());
  Check(g.cursor_col >= 0 && g.cursor_col <= g.last_col);
  // The deferred wrap only ever waits on the last column.
  Check(!vt.wrap_pending() || g.cursor_col == g.last_col);
  Check(vt.scroll_top() >= 1 && vt.scroll_top() <= vt.scroll_bottom() && vt.scroll_bottom() <= vt.vt_rows());
  Check(g.display_row >= 0 && g.display_row < kGridRows);
  Check(g.display_col >= 0 && g.display_col < kGridCols);
  Check(view.origin_row >= 0 && view.origin_row < kGridRows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static SetupRecord settings;
  settings = SetupRecord{};
  settings.page_length = 25;
  settings.default_attribute = data[0];
  settings.terminal = (data[1] & 1) ? 145 : 161;
  settings.last_column = (data[1] & 2) ? 131 : 79;
  settings.line_wrap = (data[1] >> 2) & 1;
  settings.insert_mode = (data[1] >> 3) & 1;
  settings.origin_relative = (data[1] >> 4) & 1;
  settings.cursor_visible = (data[1] >> 5) & 1;
  settings.crlf_translate = (data[1] >> 6) & 1;
  settings.strip_ansi = 1;
  settings.data_bits = (data[1] & 0x80) ? 7 : 8;
  const uint8_t flags = data[2];
  data += 3;
  size -= 3;

  CellGrid grid(settings);
  // Half the inputs run under UTF-8 (decoding, wide characters).
  if (flags & 0x80) grid.SetCharset(Charset::kUtf8);
  GridViewport view(settings);
  grid.SetListener(&view);
  view.SetVisible(1 + (flags & 31), 20 + (flags >> 3));
  NullHost host;
  grid.set_host(&host);
  VtInterpreter vt(grid);
  vt.VtReset();
  CheckState(grid, view, vt);

  // A 0xFE byte ends a chunk early and the byte after it picks an action;
  // otherwise chunks are 50 bytes, as the receive thread sends them.
  size_t i = 0;
  while (i < size) {
    size_t end = i;
    while (end < size && end - i < 50 && data[end] != 0xFE) ++end;
    vt.VtFeed(data + i, end - i);
    CheckState(grid, view, vt);
    if (end < size && data[end] == 0xFE) {
      ++end;
      if (end < size) {
        const uint8_t op = data[end++];
        if (op % 5 == 0) vt.DiscardPartialSequence();
        if (op % 5 == 1) FollowCursor(grid, view, 3);
        if (op % 5 == 2) settings.terminal = settings.terminal == 145 ? 161 : 145;
        if (op % 5 == 3) vt.VtReset();
        if (op % 5 == 4) grid.SetCharset(grid.charset() == Charset::kUtf8 ? Charset::kPc8 : Charset::kUtf8);
        CheckState(grid, view, vt);
      }
    }
    i = end;
  }
  return 0;
}
