#include "terminal/emulation.h"

#include "terminal/terminal_type.h"

TerminalEmulation::TerminalEmulation(CellGrid& grid, AnsiEmulation& ansi, TerminalHost* host)
    : grid_(grid), settings_(grid.settings()), ansi_(ansi), vt_(grid) {
  if (host) grid_.set_host(host);
}

void TerminalEmulation::Feed(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  switch (InterpreterOf(settings_.terminal)) {
    case TerminalInterpreter::kAnsi: ansi_.AnsiFeed(bytes, n); break;
    case TerminalInterpreter::kVt: vt_.VtFeed(bytes, n); break;
    case TerminalInterpreter::kTty: grid_.WriteText(bytes, n); break;
  }
}

void TerminalEmulation::DiscardPartialSequence() {
  ansi_.DiscardPending();
  vt_.DiscardPartialSequence();
}

bool TerminalEmulation::SwitchTerminalType(uint16_t type) {
  const TerminalTypeInfo* row = FindTerminalType(type);
  if (!row) return false;
  const bool was_vt = IsVtTerminal(settings_.terminal);
  switch (row->interpreter) {
    case TerminalInterpreter::kTty:
      settings_.terminal = type;
      grid_.current_attr = grid_.blank_attr = settings_.default_attribute;
      grid_.last_col = 79;
      break;
    case TerminalInterpreter::kAnsi:
      settings_.terminal = type;
      ansi_.DiscardPending();
      grid_.last_col = 79;
      break;
    case TerminalInterpreter::kVt:
      // The type is set before the reset so the reset picks the reply
      // prefixes of the new type (a VT100 never uses 8-bit controls).
      settings_.terminal = type;
      if (!was_vt) vt_.VtReset();
      // A VT100 knows only 7-bit controls, whatever the VT220 used.
      if (type == TerminalVt100) vt_.UseSevenBitControls();
      ansi_.DiscardPending();
      grid_.last_col = settings_.last_column == 131 ? 131 : 79;
      break;
  }
  // Leaving 132 columns must not leave the cursor past the new last column.
  if (grid_.cursor_col > grid_.last_col) grid_.cursor_col = grid_.last_col;
  if (TerminalHost* host = grid_.host()) host->ColumnsChanged();
  return true;
}

TerminalEmulation& ProgramEmulation() {
  static TerminalEmulation* emulation = new TerminalEmulation(ProgramGrid(), ProgramAnsi());
  return *emulation;
}
