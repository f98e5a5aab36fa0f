/*
 * Turns code page 437 bytes into display text and back through the charset conversions, and maps
 * colour indexes to RGB values.
 */
#include "ui/view_glyphs.h"

#include "core/charset.h"

namespace {

constexpr uint32_t kColours[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xCCCCCC,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

}  // namespace

char16_t Cp437Glyph(uint8_t byte) { return static_cast<char16_t>(Cp437ToUnicode(byte)); }

// Calls the two-argument overload; this one adds no mapping of its own.
int Cp437FromUnicode(char32_t ch) { return Cp437FromUnicode(ch, false); }

std::u16string Cp437ToText(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes) out.push_back(Cp437Glyph(static_cast<uint8_t>(c)));
  return out;
}

std::string TextToCp437(std::u16string_view text) { return EncodeText(Charset::kPc8, text); }

// An index outside 0 to 15 gives 0, which is black.
uint32_t ColourRgb(int index) { return index >= 0 && index < 16 ? kColours[index] : 0; }
