// The terminal-type table: everything the program knows about each
// emulation, one row each. The setup record's and the phone entry's
// `terminal` field, the Terminal Setup dialog's buttons, the dialing
// directory's Terminal field, the "terminal" option keyword and the
// per-chunk dispatch to an interpreter all read it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The codes of the `terminal` field (setup record and phone entry alike).
enum TerminalType : uint16_t {
  TerminalTty = 162,
  TerminalAnsi = 174,
  TerminalVt100 = 161,
  TerminalVt220 = 145,
};

// Which interpreter reads received bytes under a terminal type (and which
// key translator answers keys).
enum class TerminalInterpreter : uint8_t {
  kTty,   // the grid's character writer
  kAnsi,  // AnsiEmulation
  kVt,    // VtInterpreter (VT100 and VT220)
};

struct TerminalTypeInfo {
  TerminalType code;  // the `terminal` field's value
  // "TTY": the Terminal Setup button's text, the dialing directory's
  // Terminal field and the "terminal" option's value (read in any case).
  const char* name;
  // The Terminal Setup dialog's radio button (its control id).
  int button_id;
  TerminalInterpreter interpreter;
};

// Rows in the order the Terminal Setup dialog shows them.
inline constexpr TerminalTypeInfo kTerminalTypes[] = {
    {TerminalTty, "TTY", 162, TerminalInterpreter::kTty},
    {TerminalAnsi, "ANSI", 174, TerminalInterpreter::kAnsi},
    {TerminalVt100, "VT100", 161, TerminalInterpreter::kVt},
    {TerminalVt220, "VT220", 145, TerminalInterpreter::kVt},
};

constexpr std::span<const TerminalTypeInfo> TerminalTypes() { return kTerminalTypes; }

// The row of a `terminal` code; nullptr for any other value.
constexpr const TerminalTypeInfo* FindTerminalType(uint16_t code) {
  for (const TerminalTypeInfo& row : kTerminalTypes)
    if (row.code == code) return &row;
  return nullptr;
}

// The row whose name is `text` in any case (A-Z and a-z folded); nullptr
// for other text.
constexpr const TerminalTypeInfo* TerminalTypeByName(std::string_view text) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; };
  for (const TerminalTypeInfo& row : kTerminalTypes) {
    const std::string_view name = row.name;
    if (name.size() != text.size()) continue;
    size_t i = 0;
    while (i < name.size() && fold(name[i]) == fold(text[i])) ++i;
    if (i == name.size()) return &row;
  }
  return nullptr;
}

// The row of a Terminal Setup button; nullptr for any other id.
constexpr const TerminalTypeInfo* TerminalTypeByButton(int button_id) {
  for (const TerminalTypeInfo& row : kTerminalTypes)
    if (row.button_id == button_id) return &row;
  return nullptr;
}

// The name of a `terminal` code ("TTY"); nullptr for other values.
constexpr const char* TerminalName(uint16_t terminal) {
  const TerminalTypeInfo* row = FindTerminalType(terminal);
  return row ? row->name : nullptr;
}
// The code named by `text` in any case; 0 for other text.
constexpr uint16_t TerminalFromName(std::string_view text) {
  const TerminalTypeInfo* row = TerminalTypeByName(text);
  return row ? row->code : 0;
}

// The interpreter of a `terminal` code; an unknown code is read as TTY.
constexpr TerminalInterpreter InterpreterOf(uint16_t terminal) {
  const TerminalTypeInfo* row = FindTerminalType(terminal);
  return row ? row->interpreter : TerminalInterpreter::kTty;
}

inline bool IsVtTerminal(uint16_t terminal) { return InterpreterOf(terminal) == TerminalInterpreter::kVt; }
