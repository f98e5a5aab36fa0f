/*
 * Holds the terminal's cells and carries out the changes to them, with a byte writer on top that
 * serves as the plain TTY emulation. Received bytes enter at WriteText, which splits them into
 * runs of text and single controls, stores them through PutChars or PutCode and lets AfterByte
 * wrap, extend the page and scroll. The cell operations keep the attribute twice, in the cell and
 * in a parallel shadow array, so that Highlight can recolour cells and later restore them from the
 * shadow. They also widen one damage rectangle, which the view collects with TakeDamage. Cell
 * pointers go stale when a whole-grid ScrollUp slides the window.
 */
#include "terminal/grid.h"

#include <algorithm>
#include <cstring>

#include "terminal/terminal_type.h"

namespace {

// Bytes the writer acts on; every other byte (ESC and the remaining control
// characters included) is stored as a character.
struct WriterControls {
  bool special[256] = {};
  // Built at compile time and indexed by the byte itself, so the run scans in WriteText need one
  // lookup per byte.
  constexpr WriterControls() {
    special[7] = special[8] = special[9] = special[10] = special[12] = special[13] = true;
  }
};
constexpr WriterControls kControls;

// SGR colour numbers 0-7 (black, red, green, yellow, blue, magenta, cyan,
// white) to the display's colour bits (blue is bit 0, red bit 2).
constexpr uint8_t kSgrColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

CellGrid::CellGrid(SetupRecord& settings)
    : settings_(settings),
      cell_store_(new Cell[(kGridRows + kSpareRows) * kGridCols]),
      shadow_store_(new uint8_t[(kGridRows + kSpareRows) * kGridCols]) {
  // The window pointers must be set before Reset, which fills the cells through them. The store
  // comes uninitialised; its spare half gets defined contents only as the window slides into it
  // and the caller fills the new rows.
  cells_ = cell_store_.get();
  shadow_ = shadow_store_.get();
  Reset();
}

// Refills the window wherever it now lies in the store, so base_ needs no change. The character
// set, host and listener are kept.
void CellGrid::Reset() {
  current_attr = blank_attr = settings_.default_attribute;
  reverse_saved = 0;
  FillRows(0, kGridRows - 1, ' ', blank_attr);
  cursor_row = cursor_col = 0;
  last_col = 79;
  page_end = 0;
  selection = CellRect{};
  selection_moved_ = false;
  display_row = display_col = 0;
  utf8_.Reset();
  dmg_top_ = 0;
  dmg_bottom_ = kGridRows - 1;
  dmg_left_ = 0;
  dmg_right_ = kGridCols - 1;
  grid_moved_ = true;
  if (listener_) listener_->GridReset();
}

int CellGrid::page_length() const {
  // The field comes from the setup file; keep page arithmetic inside the grid.
  return Clamp(settings_.page_length, 1, kCursorLastRow);
}

// ---------------------------------------------------------------- damage

void CellGrid::Damage(int top, int bottom, int left, int right) {
  // A top of -1 means nothing is pending, so the first rectangle is taken as it is. Later ones
  // only grow the bounding box: changes at (0,0) and (200,100) together report rows 0-200, columns
  // 0-100. Nothing is clipped here; callers pass grid coordinates.
  if (dmg_top_ < 0) {
    dmg_top_ = top;
    dmg_bottom_ = bottom;
    dmg_left_ = left;
    dmg_right_ = right;
    return;
  }
  dmg_top_ = std::min(dmg_top_, top);
  dmg_bottom_ = std::max(dmg_bottom_, bottom);
  dmg_left_ = std::min(dmg_left_, left);
  dmg_right_ = std::max(dmg_right_, right);
}

GridDamage CellGrid::TakeDamage() {
  GridDamage d;
  if (dmg_top_ >= 0) d.cells = CellRect{dmg_top_, dmg_bottom_, dmg_left_, dmg_right_};
  d.grid_moved = grid_moved_;
  dmg_top_ = dmg_bottom_ = dmg_left_ = dmg_right_ = -1;
  grid_moved_ = false;
  return d;
}

// ---------------------------------------------------------------- cell operations

void CellGrid::PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 0 || row >= kGridRows || col < 0 || col >= kGridCols) return;
  *CellPtr(row, col) = MakeCell(ch, attr);
  *ShadowPtr(row, col) = attr;
  Damage(row, row, col, col);
}

void CellGrid::PutCode(int row, int col, uint32_t code, uint8_t attr) {
  if (row < 0 || row >= kGridRows || col < 0 || col >= kGridCols) return;
  *CellPtr(row, col) = MakeCell(code, attr);
  *ShadowPtr(row, col) = attr;
  Damage(row, row, col, col);
}

void CellGrid::PutChars(int row, int col, const uint8_t* chars, int n, uint8_t attr) {
  if (row < 0 || row >= kGridRows || col < 0 || col >= kGridCols || n <= 0) return;
  // Cuts rather than wraps: five characters at column 130 store two. Wrapping is the writer's
  // business.
  n = std::min(n, kGridCols - col);
  Cell* out = CellPtr(row, col);
  for (int i = 0; i < n; ++i) out[i] = MakeCell(chars[i], attr);
  std::memset(ShadowPtr(row, col), attr, n);
  Damage(row, row, col, col + n - 1);
}

void CellGrid::FillCells(int row, int first_col, int last_col_incl, uint8_t ch, uint8_t attr) {
  if (row < 0 || row >= kGridRows) return;
  first_col = std::max(first_col, 0);
  last_col_incl = std::min(last_col_incl, kGridCols - 1);
  // A range wholly off the grid ends up reversed by the clipping, such as 140..150 becoming
  // 140..131, and leaves here before the memset gets a negative length.
  if (first_col > last_col_incl) return;
  const Cell fill = MakeCell(ch, attr);
  for (int c = first_col; c <= last_col_incl; ++c) *CellPtr(row, c) = fill;
  std::memset(ShadowPtr(row, first_col), attr, last_col_incl - first_col + 1);
  Damage(row, row, first_col, last_col_incl);
}

void CellGrid::FillRows(int first_row, int last_row, uint8_t ch, uint8_t attr) {
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, kGridRows - 1);
  if (first_row > last_row) return;
  // One row cell by cell, the others copied from it.
  Cell* first = CellPtr(first_row, 0);
  const Cell fill = MakeCell(ch, attr);
  for (int c = 0; c < kGridCols; ++c) first[c] = fill;
  for (int r = first_row + 1; r <= last_row; ++r) std::memcpy(CellPtr(r, 0), first, sizeof(Cell) * kGridCols);
  std::memset(ShadowPtr(first_row, 0), attr, (last_row - first_row + 1) * kGridCols);
  Damage(first_row, last_row, 0, kGridCols - 1);
}

void CellGrid::SetAttrRun(int row, int col, int count, uint8_t attr) {
  if (row < 0 || row >= kGridRows || col < 0 || col >= kGridCols || count <= 0) return;
  // Rows lie one after another in memory, so a run that crosses rows is one flat index range. Row
  // 2, column 130, count 5 gives cells 394 to 398, and 398 / 132 makes row 3 the last damaged row.
  const int start = row * kGridCols + col;
  const int end = std::min(start + count, kGridRows * kGridCols);
  Cell* cells = CellPtr(0, 0);
  uint8_t* shadow = ShadowPtr(0, 0);
  for (int i = start; i < end; ++i) cells[i].attr = attr;
  std::memset(shadow + start, attr, end - start);
  Damage(row, (end - 1) / kGridCols, 0, kGridCols - 1);
}

// Clips a scroll of n rows in rows top..bottom, columns left..right to the
// grid and returns how many rows keep their text; -1 when nothing moves.
int CellGrid::ClipScroll(int& top, int& bottom, int& n, int& left, int& right) {
  // Set before clipping, so even a scroll that moves nothing sets the flag; the cost is just a
  // whole-grid restore at the next Highlight.
  if (!selection.empty()) selection_moved_ = true;
  top = std::max(top, 0);
  bottom = std::min(bottom, kGridRows - 1);
  left = std::max(left, 0);
  right = std::min(right, kGridCols - 1);
  if (top > bottom || left > right || n <= 0) return -1;
  const int rows = bottom - top + 1;
  // The caller's n is reduced too, since it also sizes the blank area. Rows 5-10 with n = 2 return
  // 4 rows kept; with n = 9, n becomes 6 and 0 rows are kept, which still blanks the region,
  // unlike -1.
  if (n > rows) n = rows;
  return rows - n;
}

void CellGrid::ScrollUp(int top, int bottom, int n, uint8_t attr, int left, int right) {
  const int moved = ClipScroll(top, bottom, n, left, right);
  if (moved < 0) return;
  if (top == 0 && bottom == kGridRows - 1 && left == 0 && right == kGridCols - 1) {
    // The slide must come first: FillRows writes through the window pointers, and the bottom n
    // rows exist only in the new position.
    SlideWindow(n);
    FillRows(bottom - n + 1, bottom, ' ', attr);
  } else if (left == 0 && right == kGridCols - 1) {
    // Whole rows are contiguous: one block move each for cells and shadow.
    std::memmove(CellPtr(top, 0), CellPtr(top + n, 0), sizeof(Cell) * kGridCols * moved);
    std::memmove(ShadowPtr(top, 0), ShadowPtr(top + n, 0), kGridCols * moved);
    FillRows(bottom - n + 1, bottom, ' ', attr);
  } else {
    const int width = right - left + 1;
    // Goes from the top down, because each row is copied from one further down that must not have
    // been overwritten yet.
    for (int r = top; r < top + moved; ++r) {
      std::memcpy(CellPtr(r, left), CellPtr(r + n, left), sizeof(Cell) * width);
      std::memcpy(ShadowPtr(r, left), ShadowPtr(r + n, left), width);
    }
    for (int r = bottom - n + 1; r <= bottom; ++r) FillCells(r, left, right, ' ', attr);
  }
  // The fills above report only the blank rows; this adds the rows whose text moved.
  Damage(top, bottom, left, right);
}

// Drops the top n rows of the window (the rows entering at the bottom hold
// stale cells until the caller fills them).
void CellGrid::SlideWindow(int n) {
  // Needs n of at most kGridRows, which ClipScroll ensures. The window may start at store row 242
  // at the latest, where it ends at the last of the 484 rows. One more one-row scroll from there
  // copies the 241 surviving rows to the start of the store. The source can overlap the target
  // when base_ is small, hence memmove.
  if (base_ + n > kSpareRows) {
    const int keep = kGridRows - n;
    std::memmove(cell_store_.get(), cells_ + n * kGridCols, sizeof(Cell) * kGridCols * keep);
    std::memmove(shadow_store_.get(), shadow_ + n * kGridCols, kGridCols * keep);
    base_ = 0;
  } else {
    base_ += n;
  }
  cells_ = cell_store_.get() + base_ * kGridCols;
  shadow_ = shadow_store_.get() + base_ * kGridCols;
}

void CellGrid::ScrollDown(int top, int bottom, int n, uint8_t attr, int left, int right) {
  const int moved = ClipScroll(top, bottom, n, left, right);
  if (moved < 0) return;
  if (left == 0 && right == kGridCols - 1) {
    std::memmove(CellPtr(top + n, 0), CellPtr(top, 0), sizeof(Cell) * kGridCols * moved);
    std::memmove(ShadowPtr(top + n, 0), ShadowPtr(top, 0), kGridCols * moved);
    FillRows(top, top + n - 1, ' ', attr);
  } else {
    const int width = right - left + 1;
    // Goes from the bottom up, the reverse of ScrollUp, so that no source row is overwritten
    // before it is copied.
    for (int r = bottom; r >= top + n; --r) {
      std::memcpy(CellPtr(r, left), CellPtr(r - n, left), sizeof(Cell) * width);
      std::memcpy(ShadowPtr(r, left), ShadowPtr(r - n, left), width);
    }
    for (int r = top; r < top + n; ++r) FillCells(r, left, right, ' ', attr);
  }
  Damage(top, bottom, left, right);
}

void CellGrid::InsertBlanks(int row, int col, int n, int right, uint8_t attr) {
  if (!selection.empty()) selection_moved_ = true;
  if (row < 0 || row >= kGridRows || col < 0) return;
  right = std::min(right, kGridCols - 1);
  if (col > right || n <= 0) return;
  const int width = right - col + 1;
  // With n capped at the width, the moves below get a length of zero at the least. For col 10,
  // right 79 and n = 3, cells 10-76 move to 13-79 and 10-12 become blank.
  if (n > width) n = width;
  std::memmove(CellPtr(row, col + n), CellPtr(row, col), sizeof(Cell) * (width - n));
  std::memmove(ShadowPtr(row, col + n), ShadowPtr(row, col), width - n);
  FillCells(row, col, col + n - 1, ' ', attr);
  Damage(row, row, col, right);
}

void CellGrid::DeleteCells(int row, int col, int n, int right, uint8_t attr) {
  if (!selection.empty()) selection_moved_ = true;
  if (row < 0 || row >= kGridRows || col < 0) return;
  right = std::min(right, kGridCols - 1);
  if (col > right || n <= 0) return;
  const int width = right - col + 1;
  if (n > width) n = width;
  std::memmove(CellPtr(row, col), CellPtr(row, col + n), sizeof(Cell) * (width - n));
  std::memmove(ShadowPtr(row, col), ShadowPtr(row, col + n), width - n);
  // The gap opens at the right edge: for col 10, right 79 and n = 3, cells 13-79 move to 10-76 and
  // 77-79 become blank.
  FillCells(row, right - n + 1, right, ' ', attr);
  Damage(row, row, col, right);
}

// ---------------------------------------------------------------- the writer

// The rules after every byte: wrap at last_col, raise page_end, scroll when
// the cursor passes row 240.
inline void CellGrid::AfterByte() {
  // The wrap is immediate: a character stored in column 79 with last_col 79 leaves the cursor at
  // column 0 of the next row. The row tests come after it because the wrap itself can push the
  // cursor past row 240. A second call without a cursor move changes nothing.
  if (cursor_col > last_col) {
    cursor_col = 0;
    ++cursor_row;
  }
  if (cursor_row > page_end) page_end = cursor_row;
  if (cursor_row > kCursorLastRow) ScrollGrid();
}

// A run of UTF-8 text (no controls): decoded, each character placed with
// the writer's rules; a wide character that would not fit the line starts
// the next one.
void CellGrid::WriteUtf8(const uint8_t* p, size_t n) {
  // The decoder keeps its state between calls, so a character split between two chunks is
  // completed by the next one.
  for (size_t i = 0; i < n; ++i) utf8_.Feed(p[i], [this](char32_t ch) { WriteCode(ch); });
}

void CellGrid::WriteCode(char32_t ch) {
  const int width = CharWidth(ch);
  if (width == 0) return;  // combining marks are not shown
  // With last_col 79, a wide character at column 79 would lose its right half, so the cursor is
  // pushed to 80 and AfterByte wraps it; the skipped cell keeps its old contents. At column 0 a
  // wrap would gain nothing.
  if (width == 2 && cursor_col + 1 > last_col && cursor_col > 0) {
    cursor_col = last_col + 1;
    AfterByte();
  }
  PutCode(cursor_row, cursor_col, ch, current_attr);
  ++cursor_col;
  // kWideTail is bit 23, above the highest Unicode code point, so the tail still carries the
  // character and fits the cell's 24 bits.
  if (width == 2 && cursor_col <= last_col) {
    PutCode(cursor_row, cursor_col, ch | kWideTail, current_attr);
    ++cursor_col;
  }
  AfterByte();
}

// A sequence cut off by a control is shown as one replacement character.
void CellGrid::FlushUtf8() {
  utf8_.Flush([this](char32_t ch) { WriteCode(ch); });
}

void CellGrid::WriteText(const uint8_t* p, size_t n) {
  if (n == 0) return;
  // Capture and printer get the chunk as received, controls included, before any of it is
  // interpreted.
  CaptureText(p, n);
  PrintText(p, n);
  const bool utf8 = charset_ == Charset::kUtf8;
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    if (utf8 && !kControls.special[b]) {
      size_t j = i;
      uint8_t high = 0;
      while (j < n && !kControls.special[p[j]]) high |= p[j++];
      // A run of plain ASCII falls through to the faster byte path below. With a sequence pending
      // from earlier bytes even ASCII must go through the decoder, which otherwise would not learn
      // that the sequence broke off.
      if ((high & 0x80) || utf8_.pending()) {
        WriteUtf8(p + i, j - i);
        i = j;
        continue;
      }
    }
    // Flushed before the control acts, so the replacement character lands where the cut sequence
    // stood and not, say, on the line after a line feed.
    if (utf8 && utf8_.pending() && kControls.special[b]) FlushUtf8();
    if (!kControls.special[b]) {
      // A run of stored bytes goes in row by row; the wrap can only happen
      // at the end of each row's part, so per-byte rules collapse to one.
      size_t j = i + 1;
      while (j < n && !kControls.special[p[j]]) ++j;
      while (i < j) {
        // With last_col 79 and the cursor at column 70, a run of 25 bytes stores 10, wraps, and
        // stores 15 on the next row. The minimum of 1 below keeps the loop moving; a negative
        // space would turn into a huge size_t in std::min.
        int space = last_col + 1 - cursor_col;
        if (space <= 0) space = 1;  // cursor left beyond a narrowed last_col
        const int take = static_cast<int>(std::min<size_t>(space, j - i));
        PutChars(cursor_row, cursor_col, p + i, take, current_attr);
        cursor_col += take;
        i += take;
        AfterByte();
      }
      continue;
    }
    switch (b) {
      case 13:  // CR
        cursor_col = 0;
        break;
      case 10:  // LF: also returns the carriage
        cursor_col = 0;
        ++cursor_row;
        break;
      case 8:  // BS: moves left and erases
        // At column 0 the cursor stays on its row, and column 0 is what gets erased.
        if (cursor_col > 0) --cursor_col;
        PutCell(cursor_row, cursor_col, ' ', current_attr);
        break;
      case 7:  // BEL
        Alarm();
        break;
      case 12:  // FF
        NewPage();
        break;
      case 9:  // HT: always six blanks, no tab stops here
        // The rules run after each blank, so a tab can wrap: from column 77 with last_col 79 it
        // blanks 77-79 and then 0-2 of the next row.
        for (int k = 0; k < 6; ++k) {
          PutCell(cursor_row, cursor_col, ' ', current_attr);
          ++cursor_col;
          AfterByte();
        }
        break;
    }
    AfterByte();
    ++i;
  }
}

bool CellGrid::NewPage() {
  const int pl = page_length();
  bool room = true;
  if (page_end + pl + 2 > 239) {
    room = false;
    // Lifts the old text so that it ends just above the new page. With page_end 230 and 24 lines,
    // by is 15: row 230 moves to 215 and the page starts at 216. When page_end + pl is 238 or 239,
    // by is -1 or 0 and ScrollUp leaves the text alone, as it already ends above the new start.
    const int by = page_end + pl - 239;
    ScrollUp(0, page_end, by, blank_attr);
    cursor_row = std::max(kCursorLastRow - pl, 0);
  } else {
    cursor_row = page_end + 2;
  }
  // A row of -1 tells the listener that the text was scrolled to make room. At this point
  // cursor_row is already the new page's first row, while page_end is still the old one.
  if (listener_) listener_->GridNewPage(room ? cursor_row : -1, pl);
  cursor_col = 0;
  page_end = cursor_row + pl;
  grid_moved_ = true;
  return room;
}

void CellGrid::ScrollGrid() {
  // AfterByte arrives here with the cursor on row 241; the scroll brings that row up to 240, so
  // the cursor stays with its line. Naming the full grid below selects ScrollUp's cheap sliding
  // path.
  cursor_row = kCursorLastRow;
  if (listener_) listener_->GridScrolled();
  ScrollUp(0, kGridRows - 1, 1, blank_attr);
  page_end = cursor_row;
  grid_moved_ = true;
}

void CellGrid::ScrollViewWithText() {
  if (listener_) listener_->GridScrolled();
}

void CellGrid::ShowRowAtTop(int row) {
  if (listener_) listener_->GridShowRowAtTop(row);
}

void CellGrid::ClearGrid() {
  current_attr = blank_attr = settings_.default_attribute;
  FillRows(0, kCursorLastRow, ' ', blank_attr);
  cursor_row = cursor_col = 0;
  if (listener_) listener_->GridCleared();
  display_row = display_col = 0;
  grid_moved_ = true;
  // Requested last, when the cells, the cursor and the displayed cursor all hold the cleared
  // state.
  if (host_) host_->RepaintRequested();
}

void CellGrid::SetSgr(int number) {
  // The setting silences colours for the ANSI terminal type alone; the other types still take
  // them.
  if (settings_.terminal == TerminalAnsi && settings_.ignore_ansi_color) return;
  uint8_t a = current_attr;
  if (number == 0) {
    a = settings_.default_attribute;
    reverse_saved = 0;
  } else if (number == 1) {
    a |= 0x08;
  } else if (number == 7) {
    reverse_saved = current_attr;
    a = kReverseAttr;
  } else if (number == 22) {
    a &= ~0x08;
  } else if (number == 27) {
    // Zero doubles as the mark for nothing saved, so a saved attribute of 0 also comes back as the
    // default attribute.
    if (reverse_saved != 0) {
      a = reverse_saved;
      reverse_saved = 0;
    } else {
      a = settings_.default_attribute;
    }
  } else if (number >= 30 && number <= 37) {
    // Only the three foreground bits change, so intensity survives. From 0x07, number 31 gives
    // 0x04, and 44 then gives 0x14. The background case keeps just the low four bits and so clears
    // the blink bit as well.
    a = static_cast<uint8_t>((a & ~0x07) | kSgrColour[number - 30]);
  } else if (number >= 40 && number <= 47) {
    a = static_cast<uint8_t>((a & 0x0F) | (kSgrColour[number - 40] << 4));
  }
  // An unknown number leaves the attribute as it was. The blank follows the current attribute, so
  // ScrollGrid and NewPage bring in rows of the current colours.
  current_attr = blank_attr = a;
}

void CellGrid::Highlight(const CellRect& rect) {
  // Scrolls move cells and shadow in step, so a reversed cell that left the rectangle still has
  // its true attribute at the same index in the shadow. Copying the whole shadow back therefore
  // restores it wherever it went.
  if (selection_moved_) {
    const int n = kGridRows * kGridCols;
    for (int i = 0; i < n; ++i) cells_[i].attr = shadow_[i];
    Damage(0, kGridRows - 1, 0, kGridCols - 1);
    selection_moved_ = false;
  } else if (!selection.empty()) {
    for (int r = selection.top; r <= selection.bottom; ++r) {
      for (int c = selection.left; c <= selection.right; ++c) CellPtr(r, c)->attr = *ShadowPtr(r, c);
    }
    Damage(selection.top, selection.bottom, selection.left, selection.right);
  }
  // Cleared before the early return, so that an empty rect leaves no selection behind.
  selection = CellRect{};
  if (rect.empty()) return;
  CellRect s;
  // The corners may come in either order, as from a drag upwards: top 5 and bottom 2 select rows
  // 2-5.
  s.top = Clamp(std::min(rect.top, rect.bottom), 0, kGridRows - 1);
  s.bottom = Clamp(std::max(rect.top, rect.bottom), 0, kGridRows - 1);
  s.left = Clamp(std::min(rect.left, rect.right), 0, kGridCols - 1);
  s.right = Clamp(std::max(rect.left, rect.right), 0, kGridCols - 1);
  for (int r = s.top; r <= s.bottom; ++r) {
    // The old highlight must be gone by now; otherwise kReverseAttr would be saved into the shadow
    // as the true attribute and the colours lost.
    for (int c = s.left; c <= s.right; ++c) {
      *ShadowPtr(r, c) = CellPtr(r, c)->attr;
      CellPtr(r, c)->attr = kReverseAttr;
    }
  }
  Damage(s.top, s.bottom, s.left, s.right);
  selection = s;
}

int CellGrid::ReadCells(int row, int col, int count, char* out) const {
  if (row < 0 || row >= kGridRows || col < 0 || col >= kGridCols || count <= 0) return 0;
  const int n = std::min(count, kGridCols - col);
  for (int i = 0; i < n; ++i) {
    const uint32_t ch = At(row, col + i).ch;
    // The right half of a wide character carries kWideTail and so also gives '?', which keeps one
    // byte per cell. No terminating zero is written.
    out[i] = static_cast<char>(ch < 0x100 ? ch : '?');
  }
  return n;
}

std::string CellGrid::ReadText(int row, int col, int count, int* cells) const {
  std::string text;
  // Set before the range check, so the caller reads 0 cells when the position is off the grid.
  if (cells) *cells = 0;
  if (row < 0 || row >= kGridRows || col < 0 || col >= kGridCols || count <= 0) return text;
  const int n = std::min(count, kGridCols - col);
  text.reserve(static_cast<size_t>(n));
  const Cell* cell = Row(row) + col;
  for (int i = 0; i < n; ++i) {
    const uint32_t ch = cell[i].ch;
    if (ch & kWideTail) continue;
    if (charset_ == Charset::kUtf8) {
      AppendUtf8(text, ch);
    } else {
      text += static_cast<char>(ch < 0x100 ? ch : '?');
    }
  }
  // Counts the skipped right halves too, so a caller can step on by columns; the length of the
  // text may be smaller or, in UTF-8, larger.
  if (cells) *cells = n;
  return text;
}

void CellGrid::SetCharset(Charset charset) {
  if (charset == charset_) return;
  const bool was_pc8 = charset_ == Charset::kPc8;
  const bool pc8 = charset == Charset::kPc8;
  charset_ = charset;
  // Drops a half-received character, whose remaining bytes would now be read in another character
  // set.
  utf8_.Reset();
  if (was_pc8 == pc8) return;  // Latin-1 and UTF-8 cells both hold code points
  for (int i = 0; i < kGridRows * kGridCols; ++i) {
    const uint32_t ch = cells_[i].ch;
    if (pc8) {
      // The right half of a wide character and characters that code page 437 lacks become '?', so
      // switching back does not bring them back. The attributes are untouched, and a highlight
      // stays valid.
      const int b = (ch & kWideTail) ? -1 : Cp437FromUnicode(ch, true);
      cells_[i].ch = b < 0 ? '?' : static_cast<uint32_t>(b);
    } else {
      cells_[i].ch = Cp437ToUnicode(static_cast<uint8_t>(ch));
    }
  }
  Damage(0, kGridRows - 1, 0, kGridCols - 1);
  grid_moved_ = true;
}

// Moves only the drawn cursor; the writing position in cursor_row and cursor_col is separate. Row
// 241 is allowed here, although the writer's cursor stops at 240.
void CellGrid::PlaceCursor(int row, int col) {
  display_row = Clamp(row, 0, kGridRows - 1);
  display_col = Clamp(col, 0, kGridCols - 1);
}

// Never deleted, so the reference stays usable while other static objects are destroyed at exit.
CellGrid& ProgramGrid() {
  static CellGrid* grid = new CellGrid(setup);
  return *grid;
}
