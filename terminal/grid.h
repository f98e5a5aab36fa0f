// The cell grid, the terminal's screen model: 242 rows of 132 character
// cells that are at once the terminal screen and its scrollback, with the
// cursor, the attributes, the selection highlight, the damaged region and the
// TTY character writer. The emulations change cells only through the
// operations here; the Qt view reads cells and takes the damaged region to
// repaint. When the grid moves under its view (reset, new page, whole-grid
// scroll, Clear Screen, the ANSI home) it tells its GridListener
// (terminal/grid_listener.h; the view's GridViewport implements it); what
// leaves the interpreters goes to the TerminalHost (terminal/terminal_host.h)
// installed here. Used on the user-interface thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/charset.h"
#include "core/setup_record.h"
#include "terminal/grid_listener.h"
#include "terminal/terminal_host.h"

constexpr int kGridRows = 242;           // rows 0 to 241
constexpr int kGridCols = 132;           // columns 0 to 131
constexpr int kCursorLastRow = 240;      // row 241 only receives scrolled rows
constexpr uint8_t kReverseAttr = 0x70;   // black on white: reverse video and selection

// One cell: the character and the attribute byte (bits 0-2 foreground,
// 3 intensity, 4-6 background, 7 blink). The character is the byte as
// received under PC-8 (a code page 437 byte on display), a Unicode code
// point under UTF-8 and Latin-1. A wide character takes two cells: its
// code point, then the same with kWideTail set. Row r, column c is cell
// r * 132 + c.
struct Cell {
  uint32_t ch : 24;
  uint32_t attr : 8;
};
static_assert(sizeof(Cell) == 4);
// A cell built as one 32-bit word (the character in the low 24 bits), so
// writers store it at once instead of field by field.
inline Cell MakeCell(uint32_t ch, uint8_t attr) {
  return std::bit_cast<Cell>(static_cast<uint32_t>(ch | (static_cast<uint32_t>(attr) << 24)));
}
// Marks the right-hand cell of a wide character.
constexpr uint32_t kWideTail = 0x800000;

// An inclusive rectangle of grid cells; top < 0 means none.
struct CellRect {
  int top = -1;
  int bottom = -1;
  int left = -1;
  int right = -1;
  bool empty() const { return top < 0; }
  bool operator==(const CellRect&) const = default;
};

// What changed in the model since the view last asked.
struct GridDamage {
  CellRect cells;           // bounding rectangle of changed cells (grid coordinates)
  bool grid_moved = false;  // the whole grid changed under the view (reset,
                            // new page, one-row scroll, Clear Screen)
};

class CellGrid {
 public:
  // Reads page_length, default_attribute, sound, strip_ansi, terminal and
  // ignore_ansi_color from `settings`.
  explicit CellGrid(SetupRecord& settings = setup);
  CellGrid(const CellGrid&) = delete;
  CellGrid& operator=(const CellGrid&) = delete;

  // The state at creation: every cell blank with default_attribute, cursor
  // at 0, no selection, last_col 79, page_end 0; the listener hears
  // GridReset.
  void Reset();

  // Where everything leaving the interpreters goes (nullptr: nowhere). The
  // host must outlive the grid or be removed first.
  void set_host(TerminalHost* host) { host_ = host; }
  TerminalHost* host() const { return host_; }
  // Who hears of new pages, whole-grid scrolls, Clear Screen and the ANSI
  // home (nullptr: nobody). The view sets its viewport and removes it when
  // it goes.
  void SetListener(GridListener* listener) { listener_ = listener; }
  GridListener* listener() const { return listener_; }

  // ---- The grid routines ----

  // The character writer: the whole TTY emulation, and the text path of the
  // ANSI emulation.
  void WriteText(const uint8_t* bytes, size_t n);
  void WriteText(std::string_view text) {
    WriteText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Starts a fresh page below everything written so far (form feed).
  // Returns true when there was room below (nothing scrolled).
  bool NewPage();
  // The one-row scroll when the cursor passes row 240.
  void ScrollGrid();
  // The Clear Screen command: blanks rows 0-240 with default_attribute,
  // cursor and view home; asks the host for a repaint.
  void ClearGrid();
  // After a scroll of the top rows that the view should follow as if the
  // whole grid had scrolled (the VT screen's scroll at its last row).
  void ScrollViewWithText();
  // Shows `row` at the top of the view, as far as the grid allows.
  void ShowRowAtTop(int row);
  // One select-graphic-rendition number into current_attr and the blank.
  void SetSgr(int number);
  // Highlights `rect` (normalised and clipped to the grid) after restoring
  // the previous highlight; an empty rect only restores.
  void Highlight(const CellRect& rect);
  // Copies the characters of `row` from column `col` on, at most `count`,
  // stopping after column 131, one byte per cell (a character beyond the
  // character set's bytes as '?'). Returns the number copied.
  int ReadCells(int row, int col, int count, char* out) const;
  // The same cells as text in the character set (UTF-8 under UTF-8; the
  // right half of a wide character adds nothing). `cells` receives the
  // number of cells read.
  std::string ReadText(int row, int col, int count, int* cells = nullptr) const;
  // The Unicode character a cell shows (the right half of a wide character
  // keeps kWideTail).
  char32_t CellChar(Cell cell) const {
    return charset_ == Charset::kPc8 ? Cp437ToUnicode(static_cast<uint8_t>(cell.ch)) : char32_t{cell.ch};
  }

  // ---- Character set ----
  Charset charset() const { return charset_; }
  // Received text is read in `charset` from now on; the cells on the screen
  // are converted, so they show the same characters.
  void SetCharset(Charset charset);

  // ---- Cell operations for the emulations (all clip to the grid) ----

  // Writes one cell (grid and shadow).
  void PutCell(int row, int col, uint8_t ch, uint8_t attr);
  // Writes one character code (a code point under UTF-8 and Latin-1).
  void PutCode(int row, int col, uint32_t code, uint8_t attr);
  // Writes n characters from (row, col) on the same row, cut at column 131.
  void PutChars(int row, int col, const uint8_t* chars, int n, uint8_t attr);
  // Fills columns first_col..last_col_incl of one row.
  void FillCells(int row, int first_col, int last_col_incl, uint8_t ch, uint8_t attr);
  // Fills whole rows first_row..last_row (all 132 columns).
  void FillRows(int first_row, int last_row, uint8_t ch, uint8_t attr);
  // Sets the attribute (grid and shadow) of `count` cells from (row, col)
  // on, running on into the following rows; characters are kept.
  void SetAttrRun(int row, int col, int count, uint8_t attr);
  // Rows top..bottom move up by n within columns left..right; blank cells
  // (space, attr) enter at the bottom.
  void ScrollUp(int top, int bottom, int n, uint8_t attr, int left = 0, int right = kGridCols - 1);
  // Rows top..bottom move down by n within columns left..right; blank cells
  // enter at the top.
  void ScrollDown(int top, int bottom, int n, uint8_t attr, int left = 0, int right = kGridCols - 1);
  // Cells col..right of `row` move right by n (the last ones are lost);
  // blanks (space, attr) enter at col.
  void InsertBlanks(int row, int col, int n, int right, uint8_t attr);
  // Cells col+n..right of `row` move left to col; blanks enter at the right.
  void DeleteCells(int row, int col, int n, int right, uint8_t attr);

  // Side outputs to the host with the writer's conditions: capture only
  // with strip_ansi, the alarm only with sound.
  void CaptureText(const uint8_t* bytes, size_t n) {
    if (settings_.strip_ansi && host_ && n > 0) host_->CaptureText(bytes, n);
  }
  void PrintText(const uint8_t* bytes, size_t n) {
    if (host_ && n > 0) host_->PrintText(bytes, n);
  }
  void Alarm() {
    if (settings_.sound && host_) host_->Alarm();
  }
  // A reply to the remote side (reports).
  void Reply(const uint8_t* bytes, size_t n) {
    if (host_) host_->Reply(bytes, n);
  }

  // ---- Reading ----
  const Cell* Row(int row) const { return &cells_[row * kGridCols]; }
  Cell At(int row, int col) const { return cells_[row * kGridCols + col]; }
  uint8_t ShadowAttr(int row, int col) const { return shadow_[row * kGridCols + col]; }
  // The raw cell buffer, 242 * 132 cells row-major. It slides in memory
  // when the whole grid scrolls: take it anew after every grid operation.
  const Cell* Cells() const { return cells_; }
  // The attribute shadow in the same layout (one byte per cell).
  const uint8_t* Shadow() const { return shadow_; }

  // Places the displayed cursor (what the view draws) at a cell.
  void PlaceCursor(int row, int col);
  // Takes and clears the changes since the last call.
  GridDamage TakeDamage();
  // Marks a rectangle as changed (for emulations that touch cells some
  // other way, and for tests).
  void Damage(int top, int bottom, int left, int right);

  int page_length() const;
  SetupRecord& settings() { return settings_; }
  // The last row of the live screen, the one the view scrolls no further
  // than: the cursor's row or the current page's last row (the VT screen's
  // last row in the VT modes), whichever is lower down.
  int LiveLastRow() const {
    const int last = cursor_row > page_end - 1 ? cursor_row : page_end - 1;
    return last < 0 ? 0 : (last > kCursorLastRow ? kCursorLastRow : last);
  }

  // ---- State (read and written directly by the emulations and the view) ----
  uint8_t current_attr = 7;    // attribute for newly written characters
  uint8_t blank_attr = 7;      // attribute of the blank cell
  uint8_t reverse_saved = 0;   // attribute before reverse video; 0 when off
  int cursor_row = 0;          // 0..240
  int cursor_col = 0;          // 0..last_col (never above 131)
  int last_col = 79;           // 79 or 131
  int page_end = 0;            // the row just below the current page
  CellRect selection;          // the highlighted rectangle, or none
  int display_row = 0;         // where the view draws the cursor
  int display_col = 0;

 private:
  void AfterByte();
  void WriteUtf8(const uint8_t* bytes, size_t n);
  void WriteCode(char32_t ch);
  void FlushUtf8();

  SetupRecord& settings_;
  Charset charset_ = Charset::kPc8;
  Utf8Decoder utf8_;
  TerminalHost* host_ = nullptr;
  GridListener* listener_ = nullptr;
  Cell* CellPtr(int row, int col) { return &cells_[row * kGridCols + col]; }
  uint8_t* ShadowPtr(int row, int col) { return &shadow_[row * kGridCols + col]; }

  void SlideWindow(int n);
  int ClipScroll(int& top, int& bottom, int& n, int& left, int& right);

  // The grid is a window of 242 rows that slides down through a store of
  // twice that many, so the one-row scroll of the whole grid (every line
  // feed at the bottom) costs one blank row instead of a 96 KB move; the
  // window goes back to the start of the store once per 242 scrolls.
  static constexpr int kSpareRows = kGridRows;
  std::unique_ptr<Cell[]> cell_store_;
  std::unique_ptr<uint8_t[]> shadow_store_;
  int base_ = 0;           // first store row of the window
  Cell* cells_ = nullptr;  // row 0 of the window
  uint8_t* shadow_ = nullptr;
  int dmg_top_ = -1, dmg_bottom_ = -1, dmg_left_ = -1, dmg_right_ = -1;
  // Cells moved (scrolled, shifted) while a selection was highlighted: the
  // reversed cells may have left the rectangle, so the next restore covers
  // the whole grid.
  bool selection_moved_ = false;
  bool grid_moved_ = true;
};

// The program's one grid, created on first use with the program's setup;
// the view blanks it when it is created, after the setup file is read, and
// sets its viewport as the listener; the program installs its host.
CellGrid& ProgramGrid();
