// The VT100 and VT220 emulations: one byte-at-a-time state machine over the
// top 24 rows of the cell grid, with a scrolling region, tab stops, G0/G1
// character sets, origin, insert and wrap modes, 80/132 columns, the VT220
// character editing and printer sequences, and replies to the host.
// Replies, the bell, the printer and the scroll-bar update go to the grid's
// TerminalHost; cells change only through the grid's operations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/setup_record.h"
#include "terminal/grid.h"
#include "terminal/terminal_host.h"
#include "terminal/vt_modes.h"

// Character sets for G0 and G1.
enum VtCharset : uint16_t {
  CharsetAscii = 711,
  CharsetUnitedKingdom = 1,
  CharsetDecGraphics = 2,
};

class VtInterpreter {
 public:
  // Reads and writes the VT mode fields of `grid.settings()` (line_wrap,
  // insert_mode, origin_relative, cursor_visible, crlf_translate, echo,
  // last_column, keypad_application, terminal, data_bits). Everything
  // leaving the interpreter goes to `grid.host()` at the time.
  explicit VtInterpreter(CellGrid& grid);

  // Runs the state machine over a received chunk (or an echo chunk).
  void VtFeed(const uint8_t* bytes, size_t n);
  void VtFeed(std::string_view bytes) {
    VtFeed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // RIS: the initial state, a cleared screen and the reply prefixes.
  void VtReset();
  // Forgets a sequence cut off by the end of a chunk. Safe from any thread:
  // it takes effect before the next chunk is interpreted.
  void DiscardPartialSequence() { discard_.store(true, std::memory_order_release); }

  // Replies and keys use ESC [ and ESC O from now on (S7C1T); a VT100
  // knows no other.
  void UseSevenBitControls() { modes_.eight_bit_controls = false; }
  // What the keyboard reads: the cursor-key character and the prefixes.
  const VtKeyModes& key_modes() const { return modes_; }

  // ---- Inspection (tests, the view) ----
  int vt_rows() const { return vt_rows_; }
  int scroll_top() const { return scroll_top_; }        // 1-based
  int scroll_bottom() const { return scroll_bottom_; }  // 1-based
  bool tab_stop(int col) const { return col >= 0 && col < kGridCols && tab_stops_[col]; }
  uint16_t g0() const { return g_[0]; }
  uint16_t g1() const { return g_[1]; }
  int gl() const { return gl_; }
  bool printer_controller() const { return printer_on_; }
  bool in_ground() const { return state_ == State::Ground; }
  uint8_t last_byte() const { return last_byte_; }
  // A character went into the last column with auto-wrap on: the cursor
  // stays there and the next printable character starts the next row.
  bool wrap_pending() const { return wrap_pending_; }

 private:
  enum class State : uint8_t { Ground, Escape, Csi, PrivateCsi, G0Designate, G1Designate, Space, Hash };
  static constexpr int kMaxParams = 11;

  struct SavedCursor {
    int col = 0, row = 0, gl = 0;
    uint16_t g0 = CharsetAscii, g1 = CharsetAscii;
    uint16_t origin_relative = 0;
    bool wrap_pending = false;
  };

  size_t Ground(const uint8_t* p, size_t n);
  void ExecuteControl(uint8_t b);
  void ControlInSequence(uint8_t b);
  void LastByteOfEscape(uint8_t b);
  void WriteRun(const uint8_t* p, size_t n);
  void WriteChar(uint8_t b, bool side_outputs);
  void WriteUtf8Run(const uint8_t* p, size_t n);
  void WriteCode(char32_t ch, std::string* text);
  void AdvanceAfterWrite(int written);
  void WrapToNextRow();
  void EscapeByte(uint8_t b);
  void CsiByte(uint8_t b, bool private_csi);
  void CsiFinal(uint8_t b);
  void PrivateFinal(uint8_t b);
  void StartCsi();

  void CursorPosition(int row1, int col1);
  void CursorRelative(int drow, int dcol);
  void CarriageReturn();
  void Index();
  void ReverseIndex();
  void HorizontalTab();
  void ScreenAlignment();
  void EraseInDisplay(int kind);
  void EraseInLine(int kind);
  void SetScrollRegion(int top, int bottom);
  void SetMode(int mode, bool on);
  void SetPrivateMode(int mode, bool on);
  void DeviceStatus(int request);
  void DeviceAttributes();
  void InsertCharacters(int n);
  void EraseCharacters(int n);
  void MediaCopy(int request);
  void PrivateMediaCopy(int request);
  void SaveCursor();
  void RestoreCursor();
  void ShowCursor();
  void Reply(std::string_view bytes);
  void ScrollScreenForWrap();
  void KeepCursorOnScreen();
  int Param(int i, int if_zero) const { return params_[i] == 0 ? if_zero : params_[i]; }
  bool Vt220() const;
  uint8_t MapCharset(uint8_t b) const;
  // The grid's host, or one that does nothing.
  TerminalHost& Host() const;

  CellGrid& grid_;
  SetupRecord& settings_;
  VtKeyModes modes_;

  State state_ = State::Ground;
  uint8_t last_byte_ = 0;
  int16_t params_[kMaxParams] = {};
  int param_index_ = 0;
  bool csi_fresh_ = false;  // nothing read yet after ESC [ or 0x9B
  int vt_rows_ = 24;
  int scroll_top_ = 1;
  int scroll_bottom_ = 24;
  uint16_t g_[2] = {CharsetAscii, CharsetAscii};
  int gl_ = 0;
  bool tab_stops_[kGridCols] = {};
  SavedCursor saved_;
  // The last-column flag: set by a write into the last column with auto-wrap
  // on; cleared by every cursor move, erase, insert or delete and mode
  // change; kept across DECSC/DECRC.
  bool wrap_pending_ = false;
  bool printer_on_ = false;
  Utf8Decoder utf8_;  // a character split across chunks under UTF-8
  std::atomic<bool> discard_{false};
};
