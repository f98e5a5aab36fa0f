// How the terminal view shows a cell: the Unicode glyph of each code page 437
// byte (box drawing, blocks and the symbols of the control codes included)
// and the sixteen colours of the attribute byte. Pure tables, no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The glyph of a code page 437 byte as the display shows it.
char16_t Cp437Glyph(uint8_t byte);

// The code page 437 byte for a Unicode character, or -1 when the code page
// has none. ASCII (0x00-0x7F) maps to itself, so pasted line ends and tabs
// stay control characters; the pictures of the control codes do not map
// back to them.
int Cp437FromUnicode(char32_t ch);

// Cells as UTF-16 text for the clipboard, one glyph per byte.
std::u16string Cp437ToText(std::string_view bytes);
// Clipboard text as bytes for the port: characters without a code page 437
// byte become '?'. Surrogate pairs count as one character.
std::string TextToCp437(std::u16string_view text);

// 0xRRGGBB of colour index 0..15 (the order of the attribute bits and of the
// setup record's colour settings: black, dark blue, dark green, dark cyan,
// dark red, dark pink, brown, pale grey, dark grey, blue, green, cyan, red,
// pink, yellow, white).
uint32_t ColourRgb(int index);

// The colour indexes an attribute byte asks for.
inline int AttrForeground(uint8_t attr) { return attr & 0x0F; }
inline int AttrBackground(uint8_t attr) { return (attr >> 4) & 0x07; }
inline bool AttrBlink(uint8_t attr) { return (attr & 0x80) != 0; }
