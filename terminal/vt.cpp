#include "terminal/vt.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/commands.h"
#include "terminal/terminal_type.h"

namespace {

constexpr uint8_t kPlainAttr = 7;  // what inserted, deleted and erased characters leave

// Bytes that the ground state writes to the screen: everything from space
// up except the C1 controls it acts on (IND, NEL, HTS, RI, CSI).
struct PrintableTable {
  bool on[256] = {};
  constexpr PrintableTable() {
    for (int b = 0x20; b < 256; ++b) on[b] = true;
    on[0x84] = on[0x85] = on[0x88] = on[0x8D] = on[0x9B] = false;
  }
};
constexpr PrintableTable kPrintable;
// Under UTF-8 every byte from 0x80 up is text (the C1 bytes are UTF-8
// continuation bytes there).
struct Utf8PrintableTable {
  bool on[256] = {};
  constexpr Utf8PrintableTable() {
    for (int b = 0x20; b < 256; ++b) on[b] = true;
  }
};
constexpr Utf8PrintableTable kUtf8Printable;

// DEC special graphics for 0x5F..0x7F, as code page 437 display codes.
constexpr uint8_t kDecGraphics[33] = {
    0x20, 0x04, 0xB0, 0x09, 0x0C, 0x0D, 0x0A, 0xF8, 0xF1, 0x12, 0x0B,  // 5F-69
    0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4,        // 6A-73
    0xC3, 0xB4, 0xC1, 0xC2, 0xB3, 0xF3, 0xF2, 0xE3, 0xD8, 0x9C,        // 74-7D
    0x07, 0x01};                                                       // 7E-7F

constexpr uint8_t kUkPound = 0x9C;

TerminalHost nobody;  // stands in while the grid has no host

}  // namespace

VtInterpreter::VtInterpreter(CellGrid& grid) : grid_(grid), settings_(grid.settings()) {
  for (int c = 8; c < kGridCols; c += 8) tab_stops_[c] = true;
}

TerminalHost& VtInterpreter::Host() const {
  TerminalHost* host = grid_.host();
  return host ? *host : nobody;
}

bool VtInterpreter::Vt220() const { return settings_.terminal == TerminalVt220; }

uint8_t VtInterpreter::MapCharset(uint8_t b) const {
  switch (g_[gl_]) {
    case CharsetDecGraphics: return (b >= 0x5F && b <= 0x7F) ? kDecGraphics[b - 0x5F] : b;
    case CharsetUnitedKingdom: return b == '#' ? kUkPound : b;
    default: return b;
  }
}

// ---------------------------------------------------------------- feeding

void VtInterpreter::VtFeed(const uint8_t* p, size_t n) {
  if (discard_.load(std::memory_order_relaxed) && discard_.exchange(false, std::memory_order_acq_rel)) {
    state_ = State::Ground;
    utf8_.Reset();
  }
  KeepCursorOnScreen();
  const bool utf8 = grid_.charset() == Charset::kUtf8;
  const bool* printable = utf8 ? kUtf8Printable.on : kPrintable.on;
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    switch (state_) {
      case State::Ground:
        if (printable[b]) {
          size_t j = i + 1;
          while (j < n && printable[p[j]]) ++j;
          if (utf8) {
            WriteUtf8Run(p + i, j - i);
          } else {
            WriteRun(p + i, j - i);
          }
          last_byte_ = p[j - 1];
          i = j;
          continue;
        }
        // A control ends a UTF-8 sequence left unfinished.
        if (utf8_.pending()) utf8_.Flush([this](char32_t ch) { WriteCode(ch, nullptr); });
        ExecuteControl(b);
        break;
      case State::Escape: EscapeByte(b); break;
      case State::Csi: CsiByte(b, false); break;
      case State::PrivateCsi: CsiByte(b, true); break;
      case State::G0Designate:
      case State::G1Designate:
      case State::Space:
      case State::Hash:
        if (b < 0x20) ControlInSequence(b);
        else LastByteOfEscape(b);
        break;
    }
    last_byte_ = b;
    ++i;
  }
  ShowCursor();
}

// The byte after ESC ( , ESC ) , ESC space or ESC #.
void VtInterpreter::LastByteOfEscape(uint8_t b) {
  switch (state_) {
    case State::G0Designate:
    case State::G1Designate: {
      uint16_t& g = g_[state_ == State::G0Designate ? 0 : 1];
      if (b == 'B') g = CharsetAscii;
      else if (b == 'A') g = CharsetUnitedKingdom;
      else if (b == '0') g = CharsetDecGraphics;
      break;
    }
    case State::Space:                              // S7C1T / S8C1T
      if (b == 'F') modes_.eight_bit_controls = false;
      else if (b == 'G') modes_.eight_bit_controls = true;
      break;
    case State::Hash:                               // ESC # x
      if (b == '8') ScreenAlignment();              // DECALN; line attributes unsupported
      break;
    default: break;
  }
  state_ = State::Ground;
}

// A C0 control inside a sequence: CAN and SUB abandon the sequence, ESC
// starts a new one, and any other control acts as in the ground state while
// the sequence goes on.
void VtInterpreter::ControlInSequence(uint8_t b) {
  if (b == 24 || b == 26) state_ = State::Ground;
  else ExecuteControl(b);
}

// The controls the ground state acts on; a C0 control inside a control
// sequence is acted on the same way and the sequence goes on.
void VtInterpreter::ExecuteControl(uint8_t b) {
  switch (b) {
    case 5: break;                                  // ENQ: no answerback
    case 7: Host().Beep(); break;                   // BEL
    case 8: CursorRelative(0, -1); break;           // BS
    case 9: {                                       // HT
      const uint8_t tab = 9;
      grid_.CaptureText(&tab, 1);
      HorizontalTab();
      break;
    }
    case 10:                                        // LF (new-line mode: CR first)
      if (settings_.crlf_translate) CarriageReturn();
      Index();
      break;
    case 11:                                        // VT
    case 12:                                        // FF
    case 0x84: Index(); break;                      // IND
    case 0x85: CarriageReturn(); Index(); break;    // NEL
    case 13: {                                      // CR
      static const uint8_t crlf[2] = {13, 10};
      grid_.CaptureText(crlf, 2);
      grid_.PrintText(crlf, 2);
      CarriageReturn();
      break;
    }
    case 14: gl_ = 1; break;                        // SO: G1 into GL
    case 15: gl_ = 0; break;                        // SI: G0 into GL
    case 27: state_ = State::Escape; break;         // ESC
    case 0x88: tab_stops_[grid_.cursor_col] = true; break;  // HTS
    case 0x8D: ReverseIndex(); break;               // RI
    case 0x9B: StartCsi(); break;                   // CSI
    default: break;                                 // other C0 controls
  }
}

// A run of printable bytes: written a row's part at a time.
void VtInterpreter::WriteRun(const uint8_t* p, size_t n) {
  if (printer_on_) Host().PrinterWrite(p, n);
  if (settings_.insert_mode) {
    for (size_t i = 0; i < n; ++i) WriteChar(p[i], true);
    return;
  }
  const bool mapped = g_[gl_] != CharsetAscii;
  uint8_t buf[kGridCols];
  while (n > 0) {
    if (wrap_pending_) WrapToNextRow();
    const int space = grid_.last_col + 1 - grid_.cursor_col;
    const size_t take = std::min<size_t>(space > 0 ? space : 1, n);
    const uint8_t* out = p;
    if (mapped) {
      for (size_t k = 0; k < take; ++k) buf[k] = MapCharset(p[k]);
      out = buf;
    }
    grid_.CaptureText(out, take);
    grid_.PrintText(out, take);
    grid_.PutChars(grid_.cursor_row, grid_.cursor_col, out, static_cast<int>(take), grid_.current_attr);
    AdvanceAfterWrite(static_cast<int>(take));
    p += take;
    n -= take;
  }
}

// A run of text under UTF-8: ASCII in the ASCII set goes the byte way; other runs are
// decoded character by character (a sequence may go on in the next chunk).
// The printer and capture get the text as UTF-8.
void VtInterpreter::WriteUtf8Run(const uint8_t* p, size_t n) {
  if (!utf8_.pending() && g_[gl_] == CharsetAscii) {
    uint8_t high = 0;
    for (size_t k = 0; k < n; ++k) high |= p[k];
    if (!(high & 0x80)) {
      WriteRun(p, n);
      return;
    }
  }
  std::string text;
  for (size_t k = 0; k < n; ++k) utf8_.Feed(p[k], [&](char32_t ch) { WriteCode(ch, &text); });
  if (printer_on_) Host().PrinterWrite(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  grid_.CaptureText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  grid_.PrintText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// One decoded character: through G0/G1 (line drawing as its Unicode
// characters), then one or two cells as wide as it is. Its UTF-8 goes to
// `text` for the side outputs.
void VtInterpreter::WriteCode(char32_t ch, std::string* text) {
  if (ch < 0x80 && g_[gl_] != CharsetAscii) {
    const uint8_t mapped = MapCharset(static_cast<uint8_t>(ch));
    if (mapped != ch) ch = Cp437ToUnicode(mapped);
  }
  const int width = CharWidth(ch);
  if (width == 0) return;  // combining marks are not shown
  if (text) AppendUtf8(*text, ch);
  if (wrap_pending_) WrapToNextRow();
  if (width == 2 && grid_.cursor_col == grid_.last_col && settings_.line_wrap) {
    // No room for both halves: the character starts the next row.
    grid_.PutCode(grid_.cursor_row, grid_.cursor_col, ' ', grid_.current_attr);
    wrap_pending_ = true;
    WrapToNextRow();
  }
  const int cells = std::min(width, grid_.last_col + 1 - grid_.cursor_col);
  if (settings_.insert_mode) {
    grid_.InsertBlanks(grid_.cursor_row, grid_.cursor_col, cells, grid_.last_col, grid_.current_attr);
  }
  grid_.PutCode(grid_.cursor_row, grid_.cursor_col, ch, grid_.current_attr);
  if (cells == 2) grid_.PutCode(grid_.cursor_row, grid_.cursor_col + 1, ch | kWideTail, grid_.current_attr);
  AdvanceAfterWrite(cells);
}

// One character at the cursor (insert mode, erase-character).
void VtInterpreter::WriteChar(uint8_t b, bool side_outputs) {
  const uint8_t c = MapCharset(b);
  if (wrap_pending_) WrapToNextRow();
  if (settings_.insert_mode) {
    grid_.InsertBlanks(grid_.cursor_row, grid_.cursor_col, 1, grid_.last_col, grid_.current_attr);
  }
  if (side_outputs) {
    grid_.CaptureText(&c, 1);
    grid_.PrintText(&c, 1);
  }
  grid_.PutCell(grid_.cursor_row, grid_.cursor_col, c, grid_.current_attr);
  AdvanceAfterWrite(1);
}

// The cursor moves past the characters just written. A write into the last
// column leaves the cursor on it, as a VT does: with auto-wrap on, the wrap
// waits for the next printable character, so a full-screen program can fill
// the bottom-right cell without scrolling the screen; with auto-wrap off,
// further characters overwrite that cell.
void VtInterpreter::AdvanceAfterWrite(int written) {
  grid_.cursor_col += written;
  if (grid_.cursor_col > grid_.last_col) {
    grid_.cursor_col = grid_.last_col;
    wrap_pending_ = settings_.line_wrap != 0;
  }
}

// The deferred wrap, done when the next printable character arrives: column
// 0 of the next row. At the bottom margin of a scrolling region only the
// region scrolls; on the screen's last row the whole screen scrolls when no
// smaller region is set.
void VtInterpreter::WrapToNextRow() {
  wrap_pending_ = false;
  if (!settings_.line_wrap) return;  // auto-wrap went off meanwhile: overwrite
  grid_.cursor_col = 0;
  const bool region = scroll_top_ > 1 || scroll_bottom_ < vt_rows_;
  if (region && grid_.cursor_row == scroll_bottom_ - 1) {
    grid_.ScrollUp(scroll_top_ - 1, scroll_bottom_ - 1, 1, grid_.current_attr);
  } else if (grid_.cursor_row + 1 < vt_rows_) {
    ++grid_.cursor_row;
  } else if (!region) {
    ScrollScreenForWrap();
  }
  // On the last row below a smaller region nothing scrolls: the next
  // characters go over that row from column 0, as an index there does.
}

void VtInterpreter::ScrollScreenForWrap() {
  grid_.ScrollViewWithText();
  grid_.ScrollUp(0, vt_rows_ - 1, 1, grid_.blank_attr);
}

// ---------------------------------------------------------------- escape

void VtInterpreter::EscapeByte(uint8_t b) {
  if (b < 0x20) {
    ControlInSequence(b);
    return;
  }
  state_ = State::Ground;
  switch (b) {
    case '[': StartCsi(); break;                          // CSI
    case 'D': Index(); break;                             // IND
    case 'E': CarriageReturn(); Index(); break;           // NEL
    case 'M': ReverseIndex(); break;                      // RI
    case 'H': tab_stops_[grid_.cursor_col] = true; break; // HTS
    case '7': SaveCursor(); break;                        // DECSC
    case '8': RestoreCursor(); ShowCursor(); break;       // DECRC
    case '=': settings_.keypad_application = 1; break;    // DECKPAM
    case '>': settings_.keypad_application = 0; break;    // DECKPNM
    case 'c': VtReset(); break;                           // RIS
    case 'Z': DeviceAttributes(); break;                  // DECID
    case '(': state_ = State::G0Designate; break;         // SCS G0
    case ')': state_ = State::G1Designate; break;         // SCS G1
    case '#': state_ = State::Hash; break;                // DECALN, line attributes
    case ' ': state_ = State::Space; break;               // S7C1T / S8C1T
    default: break;                                       // DCS, APC, ...: dropped
  }
}

void VtInterpreter::StartCsi() {
  std::fill(std::begin(params_), std::end(params_), 0);
  param_index_ = 0;
  csi_fresh_ = true;
  state_ = State::Csi;
}

void VtInterpreter::CsiByte(uint8_t b, bool private_csi) {
  if (b >= '0' && b <= '9') {
    // Large numbers saturate instead of overflowing the 16-bit parameter.
    const int v = params_[param_index_] * 10 + (b - '0');
    params_[param_index_] = static_cast<int16_t>(std::min(v, 32767));
    csi_fresh_ = false;
    return;
  }
  if (b == ';') {
    csi_fresh_ = false;
    if (++param_index_ >= kMaxParams) {  // more than 11 parameters: abandoned
      param_index_ = 0;
      state_ = State::Ground;
    }
    return;
  }
  if (b < 0x20) {
    ControlInSequence(b);
    return;
  }
  if (!private_csi) {
    if (b == '"') return;  // intermediate of DECSCA: ignored, keep reading
    if (b == '?') {
      state_ = csi_fresh_ ? State::PrivateCsi : State::Ground;
      csi_fresh_ = false;
      return;
    }
  }
  state_ = State::Ground;
  if (private_csi) {
    PrivateFinal(b);
  } else {
    CsiFinal(b);
  }
}

void VtInterpreter::CsiFinal(uint8_t b) {
  const int n = Param(0, 1);
  switch (b) {
    case 'A': CursorRelative(-n, 0); break;                       // CUU cursor up
    case 'B': CursorRelative(n, 0); break;                        // CUD cursor down
    case 'C': CursorRelative(0, n); break;                        // CUF cursor forward
    case 'D': CursorRelative(0, -n); break;                       // CUB cursor backward
    case 'H':                                                     // CUP cursor position
    case 'f': CursorPosition(Param(0, 1), Param(1, 1)); break;    // HVP
    case 'J': EraseInDisplay(params_[0]); break;                  // ED erase in display
    case 'K': EraseInLine(params_[0]); break;                     // EL erase in line
    case 'm':                                                     // SGR graphic rendition
      for (int i = 0; i <= param_index_; ++i) grid_.SetSgr(params_[i]);
      break;
    case 'r': SetScrollRegion(Param(0, 1), Param(1, vt_rows_)); break;  // DECSTBM
    case 'h':                                                     // SM set mode
    case 'l':                                                     // RM reset mode
      for (int i = 0; i <= param_index_; ++i) SetMode(params_[i], b == 'h');
      break;
    case 'n': DeviceStatus(params_[0]); break;                    // DSR device status
    case 'c': DeviceAttributes(); break;                          // DA device attributes
    case 'g':                                                     // TBC tab clear
      if (params_[0] == 0) tab_stops_[grid_.cursor_col] = false;
      else if (params_[0] == 3) std::fill(std::begin(tab_stops_), std::end(tab_stops_), false);
      break;
    case 'i': MediaCopy(params_[0]); break;                       // MC media copy
    case 'L':                                                     // IL insert lines
      wrap_pending_ = false;
      grid_.ScrollDown(grid_.cursor_row, scroll_bottom_ - 1, n, kPlainAttr, 0, grid_.last_col);
      break;
    case 'M':                                                     // DL delete lines
      wrap_pending_ = false;
      grid_.ScrollUp(grid_.cursor_row, scroll_bottom_ - 1, n, kPlainAttr, 0, grid_.last_col);
      break;
    case '@':                                                     // ICH insert characters
      if (Vt220()) InsertCharacters(n);
      break;
    case 'P':                                                     // DCH delete characters
      if (Vt220()) {
        wrap_pending_ = false;
        grid_.DeleteCells(grid_.cursor_row, grid_.cursor_col, n, grid_.last_col, kPlainAttr);
      }
      break;
    case 'X':                                                     // ECH erase characters
      if (Vt220()) EraseCharacters(n);
      break;
    default: break;                                               // DECSCL, ...
  }
}

void VtInterpreter::PrivateFinal(uint8_t b) {
  switch (b) {
    case 'h':                                                     // DECSET
    case 'l':                                                     // DECRST
      for (int i = 0; i <= param_index_; ++i) SetPrivateMode(params_[i], b == 'h');
      break;
    case 'J':                                                     // DECSED selective erase in display
      if (Vt220()) EraseInDisplay(params_[0]);
      break;
    case 'K':                                                     // DECSEL selective erase in line
      if (Vt220()) EraseInLine(params_[0]);
      break;
    case 'i':                                                     // MC, DEC forms
      if (Vt220()) PrivateMediaCopy(params_[0]);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- cursor

// Absolute positions clamp to the screen (or, in origin mode, to the
// scrolling region), as a real VT does.
void VtInterpreter::CursorPosition(int row1, int col1) {
  int row = std::max(row1, 1);
  if (settings_.origin_relative) {
    row = std::clamp(row + scroll_top_ - 1, scroll_top_, scroll_bottom_);
  } else {
    row = std::min(row, vt_rows_);
  }
  const int col = std::clamp(col1, 1, grid_.last_col + 1);
  wrap_pending_ = false;
  grid_.cursor_row = row - 1;
  grid_.cursor_col = col - 1;
}

// Relative moves stop at the margins: at the scrolling region's edge when
// the cursor starts inside it (always in origin mode), else at the screen's.
void VtInterpreter::CursorRelative(int drow, int dcol) {
  int row = grid_.cursor_row;
  const int top = scroll_top_ - 1;
  const int bottom = scroll_bottom_ - 1;
  const bool origin = settings_.origin_relative;
  wrap_pending_ = false;
  if (drow < 0) {
    const int limit = (origin || row >= top) ? top : 0;
    if (row > limit) row = std::max(row + drow, limit);
  } else if (drow > 0) {
    const int limit = (origin || row <= bottom) ? bottom : vt_rows_ - 1;
    if (row < limit) row = std::min(row + drow, limit);
  }
  grid_.cursor_row = row;
  grid_.cursor_col = std::clamp(grid_.cursor_col + dcol, 0, grid_.last_col);
}

void VtInterpreter::CarriageReturn() {
  wrap_pending_ = false;
  grid_.cursor_col = 0;
}

// Index: at the region's bottom the region scrolls up; elsewhere the cursor
// moves down, stopping at the screen's last row when below the region.
// Region scrolls move whole grid rows (the columns past last_col are not
// shown), which is one block move instead of a copy per row.
void VtInterpreter::Index() {
  wrap_pending_ = false;
  if (grid_.cursor_row == scroll_bottom_ - 1) {
    grid_.ScrollUp(scroll_top_ - 1, scroll_bottom_ - 1, 1, grid_.current_attr);
  } else if (grid_.cursor_row < vt_rows_ - 1) {
    ++grid_.cursor_row;
  }
}

void VtInterpreter::ReverseIndex() {
  wrap_pending_ = false;
  if (grid_.cursor_row == scroll_top_ - 1) {
    grid_.ScrollDown(scroll_top_ - 1, scroll_bottom_ - 1, 1, grid_.current_attr);
  } else if (grid_.cursor_row > 0) {
    --grid_.cursor_row;
  }
}

// HT: the next tab stop, or the right margin when there is none ahead.
void VtInterpreter::HorizontalTab() {
  wrap_pending_ = false;
  int c = grid_.cursor_col + 1;
  while (c < grid_.last_col && !tab_stops_[c]) ++c;
  grid_.cursor_col = std::min(c, grid_.last_col);
}

// DECALN: the whole screen filled with E's, the scrolling region back to the
// whole screen and the cursor home.
void VtInterpreter::ScreenAlignment() {
  for (int r = 0; r < vt_rows_; ++r) grid_.FillCells(r, 0, grid_.last_col, 'E', grid_.blank_attr);
  scroll_top_ = 1;
  scroll_bottom_ = vt_rows_;
  CursorPosition(1, 1);
}

void VtInterpreter::SaveCursor() {
  saved_ = SavedCursor{grid_.cursor_col, grid_.cursor_row, gl_, g_[0], g_[1],
                       settings_.origin_relative, wrap_pending_};
}

void VtInterpreter::RestoreCursor() {
  grid_.cursor_col = std::min(saved_.col, grid_.last_col);
  grid_.cursor_row = std::min(saved_.row, vt_rows_ - 1);
  gl_ = saved_.gl;
  g_[0] = saved_.g0;
  g_[1] = saved_.g1;
  settings_.origin_relative = saved_.origin_relative;
  wrap_pending_ = saved_.wrap_pending;
}

void VtInterpreter::ShowCursor() {
  if (!settings_.cursor_visible) return;
  grid_.PlaceCursor(std::min(grid_.cursor_row, vt_rows_ - 1),
                    std::min(grid_.cursor_col, grid_.last_col));
}

// The cursor may have been left elsewhere by another emulation or a
// column change; the VT screen is rows 0..vt_rows-1, columns 0..last_col.
void VtInterpreter::KeepCursorOnScreen() {
  if (grid_.last_col != 79 && grid_.last_col != 131) grid_.last_col = 79;
  grid_.cursor_row = std::clamp(grid_.cursor_row, 0, vt_rows_ - 1);
  grid_.cursor_col = std::clamp(grid_.cursor_col, 0, grid_.last_col);
  // The screen is the live part of the grid: the view scrolls no further.
  grid_.page_end = vt_rows_;
  // A pending wrap belongs to the last column; if something else (another
  // emulation, the Clear Screen command) moved the cursor, it is gone.
  if (grid_.cursor_col != grid_.last_col) wrap_pending_ = false;
}

// ---------------------------------------------------------------- erasing, editing

void VtInterpreter::EraseInDisplay(int kind) {
  wrap_pending_ = false;
  const int row = grid_.cursor_row;
  const uint8_t a = grid_.current_attr;
  switch (kind) {
    case 0:  // cursor to end of screen
      grid_.FillCells(row, grid_.cursor_col, grid_.last_col, ' ', a);
      grid_.FillRows(row + 1, vt_rows_ - 1, ' ', a);
      break;
    case 1:  // start of screen through the cursor
      grid_.FillRows(0, row - 1, ' ', a);
      grid_.FillCells(row, 0, grid_.cursor_col, ' ', a);
      break;
    case 2: grid_.ClearGrid(); break;
    default: break;
  }
}

void VtInterpreter::EraseInLine(int kind) {
  wrap_pending_ = false;
  const int row = grid_.cursor_row;
  const uint8_t a = grid_.current_attr;
  switch (kind) {
    case 0: grid_.FillCells(row, grid_.cursor_col, grid_.last_col, ' ', a); break;
    case 1: grid_.FillCells(row, 0, grid_.cursor_col, ' ', a); break;
    case 2: grid_.FillCells(row, 0, grid_.last_col, ' ', a); break;
    default: break;
  }
}

// ICH: blanks pushed in at the cursor; a count longer than the rest of the
// row continues on the next rows while line wrap is on. The cursor stays.
void VtInterpreter::InsertCharacters(int n) {
  wrap_pending_ = false;
  int row = grid_.cursor_row;
  int col = grid_.cursor_col;
  while (n > 0) {
    const int k = std::min(n, grid_.last_col - col + 1);
    grid_.InsertBlanks(row, col, k, grid_.last_col, kPlainAttr);
    n -= k;
    col += k;
    if (n == 0 || !settings_.line_wrap) break;
    col = 0;
    if (++row >= vt_rows_) {
      row = vt_rows_ - 1;
      ScrollScreenForWrap();
    }
  }
}

// ECH: plain blanks over n characters from the cursor, running on into the
// next rows while line wrap is on; the cursor and attribute stay.
void VtInterpreter::EraseCharacters(int n) {
  wrap_pending_ = false;
  int row = grid_.cursor_row;
  int col = grid_.cursor_col;
  while (n > 0) {
    const int k = std::min(n, grid_.last_col - col + 1);
    grid_.FillCells(row, col, col + k - 1, ' ', kPlainAttr);
    n -= k;
    if (n == 0 || !settings_.line_wrap) break;
    col = 0;
    if (++row >= vt_rows_) {
      row = vt_rows_ - 1;
      ScrollScreenForWrap();
    }
  }
  ShowCursor();
}

void VtInterpreter::SetScrollRegion(int top, int bottom) {
  if (top < 1 || top > vt_rows_ || bottom > vt_rows_ || bottom < top) return;
  scroll_top_ = top;
  scroll_bottom_ = bottom;
  CursorPosition(1, 1);
}

// ---------------------------------------------------------------- modes

void VtInterpreter::SetMode(int mode, bool on) {
  wrap_pending_ = false;
  switch (mode) {
    case 4: settings_.insert_mode = on; break;      // IRM insert/replace
    case 12: settings_.echo = on; break;            // SRM local echo
    case 20: settings_.crlf_translate = on; break;  // LNM line feed / new line
    default: break;
  }
}

void VtInterpreter::SetPrivateMode(int mode, bool on) {
  wrap_pending_ = false;
  switch (mode) {
    case 1: modes_.cursor_key_char = on ? 'O' : '['; break;  // DECCKM cursor keys
    case 3:                                                  // DECCOLM 132/80 columns
      grid_.last_col = on ? 131 : 79;
      settings_.last_column = static_cast<uint16_t>(grid_.last_col);
      Host().ColumnsChanged();
      grid_.ClearGrid();
      settings_.origin_relative = 0;
      scroll_top_ = 1;
      scroll_bottom_ = vt_rows_;
      CursorPosition(1, 1);
      break;
    case 6: settings_.origin_relative = on; break;           // DECOM origin
    case 7: settings_.line_wrap = on; break;                 // DECAWM auto-wrap
    case 18: Host().SetPrintFormFeed(on); break;              // DECPFF print form feed
    case 20: settings_.crlf_translate = on; break;           // LNM
    case 25:                                                 // DECTCEM cursor visible
      settings_.cursor_visible = on;
      ShowCursor();
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- replies, printer

void VtInterpreter::Reply(std::string_view bytes) {
  grid_.Reply(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void VtInterpreter::DeviceStatus(int request) {
  switch (request) {
    case 6: {  // CPR cursor position report
      char buf[32];
      const int len = std::snprintf(buf, sizeof buf, "\x1b[%d;%dR", grid_.cursor_row + 1,
                                    grid_.cursor_col + 1);
      Reply(std::string_view(buf, len));
      break;
    }
    case 5: Reply("\x1b[0n"); break;       // status: no malfunction
    case 15: Reply("\x1b[?10n"); break;    // printer: ready
    case 26: Reply("\x1b[?27;1n"); break;  // keyboard: North American
    default: break;
  }
}

void VtInterpreter::DeviceAttributes() {
  if (Vt220()) {
    std::string s(modes_.csi_prefix());
    s += "?62;1;2;6c";  // VT220: 132 columns, printer, selective erase
    Reply(s);
  } else {
    Reply("\x1b[?1;2c");  // VT100 with advanced video
  }
}

void VtInterpreter::MediaCopy(int request) {
  switch (request) {
    case 5:  // printer controller on
      if (!printer_on_) printer_on_ = Host().OpenPrinter();
      break;
    case 4:  // printer controller off
      if (printer_on_) Host().ClosePrinter();
      printer_on_ = false;
      break;
    case 0: Host().Command(IDM_PRINT_SCREEN); break;
    default: break;
  }
}

void VtInterpreter::PrivateMediaCopy(int request) {
  switch (request) {
    case 5: Host().Command(IDM_START_CONTINUOUS); break;   // auto print on
    case 4: Host().Command(IDM_CANCEL_CONTINUOUS); break;  // auto print off
    case 1: {                                                                   // print cursor line
      const std::string row = grid_.ReadText(grid_.cursor_row, 0, grid_.last_col + 1);
      const bool opened = printer_on_ || Host().OpenPrinter();
      if (!opened) break;
      Host().PrinterWrite(reinterpret_cast<const uint8_t*>(row.data()), row.size());
      if (!printer_on_) Host().ClosePrinter();
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------- reset

void VtInterpreter::VtReset() {
  state_ = State::Ground;
  utf8_.Reset();
  vt_rows_ = 24;
  Host().SetPrintFormFeed(false);
  scroll_top_ = 1;
  scroll_bottom_ = vt_rows_;
  const int old_last_col = grid_.last_col;
  grid_.ClearGrid();
  grid_.last_col = settings_.last_column == 131 ? 131 : 79;
  if (grid_.last_col != old_last_col) Host().ColumnsChanged();
  grid_.cursor_row = grid_.cursor_col = 0;
  grid_.page_end = vt_rows_;
  wrap_pending_ = false;
  g_[0] = g_[1] = CharsetAscii;
  gl_ = 0;
  std::fill(std::begin(tab_stops_), std::end(tab_stops_), false);
  for (int c = 8; c < kGridCols; c += 8) tab_stops_[c] = true;
  modes_.cursor_key_char = '[';
  std::fill(std::begin(params_), std::end(params_), 0);
  param_index_ = 0;
  SaveCursor();
  last_byte_ = 0;
  int data_bits = Host().DataBits();
  if (data_bits == 0) data_bits = settings_.data_bits;
  modes_.eight_bit_controls = !(data_bits == 7 || settings_.terminal == TerminalVt100);
  ShowCursor();
}
