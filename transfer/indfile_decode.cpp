/*
 * Turns the text of one captured screen back into file bytes. The first character separates
 * command screens from packets; a packet carries a number, a count and, from offset 10, text in
 * which shift characters select how the characters after them map to bytes. Decode follows the
 * screen column to put back blanks that the converter replaced by cursor moves. The current shift
 * is kept between calls, so the screens of a transfer must go through one decoder in the order
 * they arrive.
 */
#include "transfer/indfile_decode.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz&-.,:+ABCDEFGHIJKLMNOPQRSTUVXYZ012345";
// Marks a character that has no byte in a shift. IndDecodeChar returns it like any other value, so
// it reaches the output as 0xFF.
constexpr uint8_t kNone = 0xFF;
constexpr char kEsc = 0x1B;

// Per character: its byte in the ";", "*" and "'" shifts.
struct CharRow {
  char c;
  uint8_t in[3];
};
constexpr CharRow kRows[] = {
    {' ', {0x40, kNone, kNone}},
    {'m', {0x94, kNone, 0x8C}},
    {'A', {0xC1, 0x00, 0xA0}},
    {'n', {0x95, kNone, 0x8D}},
    {'B', {0xC2, 0x01, 0xA1}},
    {'o', {0x96, kNone, 0x8E}},
    {'C', {0xC3, 0x02, 0xEA}},
    {'p', {0x97, kNone, 0x8F}},
    {'D', {0xC4, 0x03, 0xEB}},
    {'q', {0x98, kNone, 0x90}},
    {'E', {0xC5, 0x04, 0xEC}},
    {'r', {0x99, kNone, kNone}},
    {'F', {0xC6, 0x05, 0xED}},
    {'s', {0xA2, kNone, 0xDA}},
    {'G', {0xC7, 0x06, 0xEE}},
    {'t', {0xA3, kNone, 0xDB}},
    {'H', {0xC8, 0x07, 0xEF}},
    {'u', {0xA4, kNone, 0xDC}},
    {'I', {0xC9, 0x08, 0xE0}},
    {'v', {0xA5, kNone, 0xDD}},
    {'J', {0xD1, 0x09, 0xE1}},
    {'w', {0xA6, kNone, 0xDE}},
    {'K', {0xD2, 0x0A, 0xAA}},
    {'x', {0xA7, kNone, 0xDF}},
    {'L', {0xD3, 0x0B, 0xAB}},
    {'y', {0xA8, kNone, 0xD0}},
    {'M', {0xD4, 0x0C, 0xAC}},
    {'z', {0xA9, kNone, kNone}},
    {'N', {0xD5, 0x0D, 0xAD}},
    {'0', {0xF0, 0x3C, kNone}},
    {'O', {0xD6, 0x0E, 0xAE}},
    {'1', {0xF1, 0x3D, 0x21}},
    {'P', {0xD7, 0x0F, 0xAF}},
    {'2', {0xF2, 0x3E, 0x22}},
    {'Q', {0xD8, 0x10, 0xB0}},
    {'3', {0xF3, kNone, 0x23}},
    {'R', {0xD9, 0x11, 0xB1}},
    {'4', {0xF4, 0xFA, 0x24}},
    {'S', {0xE2, 0x12, 0xB2}},
    {'5', {0xF5, 0xFB, 0x5B}},
    {'T', {0xE3, 0x13, 0xB3}},
    {'6', {0xF6, 0xFC, 0x5C}},
    {'U', {0xE4, 0x14, 0xB4}},
    {'7', {0xF7, 0xFD, kNone}},
    {'V', {0xE5, 0x15, 0xB5}},
    {'8', {0xF8, 0xFE, 0x5E}},
    {'W', {0xE6, 0x16, 0xB6}},
    {'9', {0xF9, kNone, 0x5F}},
    {'X', {0xE7, 0x17, 0xB7}},
    {'%', {0x6C, 0x7B, kNone}},
    {'Y', {0xE8, 0x18, 0xB8}},
    {'&', {0x50, 0x7C, 0x9C}},
    {'Z', {0xE9, 0x19, 0xB9}},
    {'\'', {0x6D, 0x7D, 0x9D}},
    {'a', {0x81, kNone, 0x80}},
    {'(', {0x4D, 0x7E, 0x9E}},
    {'b', {0x82, kNone, kNone}},
    {')', {0x5D, 0x7F, 0x9F}},
    {'c', {0x83, kNone, 0xCA}},
    {'*', {0x4C, 0x1A, 0xBA}},
    {'d', {0x84, kNone, 0xCB}},
    {'+', {0x4E, 0x1B, 0xBB}},
    {'e', {0x85, kNone, 0xCC}},
    {',', {0x6B, 0x1C, 0xBC}},
    {'f', {0x86, kNone, 0xCD}},
    {'-', {0x60, 0x1D, 0xBD}},
    {'g', {0x87, kNone, 0xCE}},
    {'.', {0x4B, 0x1E, 0xBE}},
    {'h', {0x88, kNone, 0xCF}},
    {'/', {0x61, 0x1F, 0xBF}},
    {'i', {0x89, kNone, 0xC0}},
    {':', {0x7A, kNone, 0x9A}},
    {'j', {0x91, kNone, kNone}},
    {';', {0x6E, kNone, 0x9B}},
    {'k', {0x92, kNone, 0x8A}},
    {'?', {0x6F, kNone, kNone}},
    {'l', {0x93, kNone, 0x8B}},
};

// Meant for the three shifts that have a table column; anything but ";" and "*" lands in the last
// one, so "=" must be handled before the call.
int ShiftColumn(char shift) { return shift == ';' ? 0 : shift == '*' ? 1 : 2; }

bool IsShift(char c) { return c == ';' || c == '=' || c == '*' || c == '\''; }

// A blank in the shifts that have one.
void PutBlank(char shift, std::vector<uint8_t>& out) {
  // The other two shifts add nothing, in line with the table, which has no blank for them.
  if (shift == '=') out.push_back(0x20);
  else if (shift == ';') out.push_back(0x40);
}

}  // namespace

int IndAlphabetValue(char c) {
  // strchr also finds the string's closing NUL, so '\0' has to be excluded first. Decode passes it
  // for positions past the end of a short screen, and 64 then marks it as no digit.
  const char* at = c ? strchr(kAlphabet, c) : nullptr;
  return at ? static_cast<int>(at - kAlphabet) : 64;
}

uint8_t IndDecodeChar(char shift, char c) {
  switch (shift) {
    case '=':
      // Shift characters cannot stand for themselves in the text, so "<", ">" and "_" take the
      // place of "*", ";" and "'". Other characters pass through unchanged.
      return c == '<' ? '*' : c == '>' ? ';' : c == '_' ? '\'' : static_cast<uint8_t>(c);
    case ';':
    case '*':
    case '\'':
      for (const CharRow& row : kRows)
        if (row.c == c) return row.in[ShiftColumn(shift)];
      // The three substitutes are not in the table, so they are resolved after the search, with a
      // separate byte for each shift that has one.
      if (shift == ';') return c == '<' ? 0x4C : c == '>' ? 0x6E : c == '_' ? 0x6D : kNone;
      if (shift == '*') return c == '<' ? 0x1A : c == '_' ? 0x7D : kNone;
      return c == '<' ? 0xBA : c == '>' ? 0x9B : c == '_' ? 0x9D : kNone;
    default:
      return 0;
  }
}

IndDecoded IndScreenDecoder::Decode(std::string_view s) {
  IndDecoded d;
  if (s.empty() || (s[0] != 'A' && s[0] != 'C')) return d;
  if (s[0] == 'C') {
    d.kind = IndPacket::kCommand;
    return d;
  }
  // Reads past the end give NUL, so a cut-off screen needs no length checks below.
  auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
  d.number = IndAlphabetValue(at(1));
  // Two digits of six bits, the high one first: 'b' (1) and 'c' (2) give 1 * 64 + 2 = 66.
  d.count = (IndAlphabetValue(at(8)) << 6) + IndAlphabetValue(at(9));
  // The end packet looks like a packet of two characters whose text is "*z". It must be caught
  // before the loop, which would take "*" as a shift and store a byte for "z".
  if (d.count == 2 && at(10) == '*' && at(11) == 'z') {
    d.kind = IndPacket::kEnd;
    return d;
  }
  d.is_data_packet = true;
  // Characters seen since the last cursor move, shift characters included, because they take up a
  // place on the screen as well.
  int column = 0;
  bool escape = false;
  for (size_t i = 10; i < s.size(); ++i) {
    const char c = s[i];
    if (c == kEsc) {
      // The converter left a blank in the last column out.
      if (column == 79 && shift_ != '=') d.bytes.push_back(0x40);
      escape = true;
      continue;
    }
    if (escape) {
      // Nothing is stored until the "H" that ends the movement; its digits would otherwise be
      // decoded as file text.
      if (c != 'H') continue;  // inside the cursor movement
      const char before = at(i - 1), two_before = at(i - 2);
      if (before == '2') {
        // A move to column 2 skips a blank in column 1.
        PutBlank(shift_, d.bytes);
        column = 1;
      } else if (two_before == '7' && before == '6' && (column == 72 || column == 73)) {
        // This is the move that ends a screen. Only a last line of 72 or 73 characters gets a
        // blank back.
        PutBlank(shift_, d.bytes);
        column = 0;
      } else {
        // The "=" shift gets its trailing blank here, as 0x20, since the test at the escape leaves
        // that shift out. A line of 79 characters thus regains one trailing blank in either case,
        // never two.
        if ((column == 79 || column == 69) && shift_ == '=') d.bytes.push_back(0x20);
        column = 0;
      }
      escape = false;
      continue;
    }
    ++column;
    // The shift stays in force beyond this screen, until another shift character replaces it; it
    // yields no byte itself.
    if (IsShift(c)) shift_ = c;
    else d.bytes.push_back(IndDecodeChar(shift_, c));
  }
  return d;
}
