// The terminal's interpretation of received bytes: one object that the
// terminal view hands every chunk (received or locally echoed) and that
// dispatches on the `terminal` field to the TTY writer, the ANSI emulation
// or the VT interpreter. It also performs the terminal-type switch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/ansi.h"
#include "terminal/grid.h"
#include "terminal/terminal_host.h"
#include "terminal/vt.h"

class TerminalEmulation {
 public:
  // `host` (installed on the grid) receives everything leaving the TTY
  // writer and both interpreters: replies, bells, capture and printer
  // text, the printer, the scroll-bar update and repaint requests; nullptr
  // leaves the grid's host as it is.
  TerminalEmulation(CellGrid& grid, AnsiEmulation& ansi, TerminalHost* host = nullptr);
  TerminalEmulation(const TerminalEmulation&) = delete;
  TerminalEmulation& operator=(const TerminalEmulation&) = delete;

  void set_host(TerminalHost* host) { grid_.set_host(host); }

  // Interprets one chunk with the interpreter of `terminal`'s row in the
  // terminal-type table (any other value is shown as TTY text).
  void Feed(const uint8_t* bytes, size_t n);
  void Feed(std::string_view bytes) { Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

  // Drops any escape sequence left unfinished by earlier chunks (ANSI and
  // VT alike). Safe from any thread; takes effect before the next chunk.
  void DiscardPartialSequence();

  // The terminal-type switch to a code of the terminal-type table; any other
  // type changes nothing and returns false. Coming from TTY or ANSI into VT100/VT220 the
  // VT state is reset; VT100 always takes the 7-bit prefixes; going to TTY resets the text attribute; the pending
  // ANSI sequence is dropped; last_col follows the type (79 for TTY/ANSI,
  // last_column for VT) and the host is told to update the horizontal
  // scroll bar. The grid's text stays.
  // The help keys and the Help menu follow the type in the main window.
  bool SwitchTerminalType(uint16_t type);

  VtInterpreter& vt() { return vt_; }
  AnsiEmulation& ansi() { return ansi_; }
  CellGrid& grid() { return grid_; }
  // The VT modes the keyboard reads.
  const VtKeyModes& key_modes() const { return vt_.key_modes(); }

 private:
  CellGrid& grid_;
  SetupRecord& settings_;
  AnsiEmulation& ansi_;
  VtInterpreter vt_;
};

// The program's emulation over ProgramGrid() and ProgramAnsi(); the
// application sets its host.
TerminalEmulation& ProgramEmulation();
