// The setup record the terminal view tests start from: everything zero but
// what the view reads (grey on black, cursor following both ways, the font
// chosen by the view, 25-line pages, 80 columns) and the emulation given.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/setup_record.h"

inline void ViewTestSettings(SetupRecord& settings, uint16_t terminal) {
  std::memset(&settings, 0, sizeof settings);
  settings.terminal = terminal;
  settings.default_attribute = 0x07;
  settings.auto_vertical = 1;
  settings.auto_horizontal = 1;
  settings.font = -1;
  settings.page_length = 25;
  settings.last_column = 79;
}
