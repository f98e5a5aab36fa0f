// The VT interpreter's modes that the keyboard reads to form the bytes a key
// sends: the cursor-key character and the 7-bit or 8-bit control prefixes.
// The VT interpreter owns one of these; the key translator only reads it.
#pragma once

#include <cstdint>
#include <string_view>

struct VtKeyModes {
  // 'O' in cursor-key application mode, '[' otherwise.
  uint8_t cursor_key_char = '[';
  // Replies and keys use the single bytes 0x9B / 0x8F instead of ESC [ / ESC O.
  bool eight_bit_controls = false;

  std::string_view csi_prefix() const {
    return eight_bit_controls ? std::string_view("\x9b", 1) : std::string_view("\x1b[", 2);
  }
  std::string_view ss3_prefix() const {
    return eight_bit_controls ? std::string_view("\x8f", 1) : std::string_view("\x1bO", 2);
  }
};
