// The codes of the `terminal` field: which emulation interprets received
// bytes and which translator handles keys.
#pragma once

#include <cstdint>

enum TerminalType : uint16_t {
  TerminalTty = 162,
  TerminalAnsi = 174,
  TerminalVt100 = 161,
  TerminalVt220 = 145,
};

inline bool IsVtTerminal(uint16_t terminal) {
  return terminal == TerminalVt100 || terminal == TerminalVt220;
}
