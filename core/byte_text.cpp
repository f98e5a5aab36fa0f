/*
 * Turns typed hex or escaped text into raw bytes, and raw bytes back into hex. ParseByteText picks
 * one of two parsers by mode; each makes a single left-to-right pass and sets ok only once the
 * whole input is consumed. The first error ends the pass through Fail, whose fresh result drops
 * the bytes gathered so far.
 */
#include "core/byte_text.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ':'; }

ByteTextResult Fail(std::string text, size_t index) {
  ByteTextResult r;
  r.error = std::move(text);
  r.column = index + 1;
  return r;
}

// A byte outside printable ASCII is named by its value, since one byte of a multi-byte UTF-8
// character cannot be displayed alone: 0xC3 gives "byte 0xc3".
std::string Shown(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  static const char kDigits[] = "0123456789abcdef";
  return std::string("byte 0x") + kDigits[u >> 4] + kDigits[u & 15];
}

}  // namespace

ByteTextResult ParseHexBytes(std::string_view text) {
  ByteTextResult r;
  size_t i = 0;
  while (i < text.size()) {
    if (Separator(text[i])) {
      ++i;
      continue;
    }
    const size_t group = i;
    // The prefix is skipped only at the start of a group; in "1b0x5b" the x is rejected as a
    // non-digit.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    size_t digits = 0;
    int high = 0;
    while (i < text.size() && !Separator(text[i])) {
      int v = HexValue(text[i]);
      if (v < 0) return Fail("not a hex digit: " + Shown(text[i]) + " at column " + std::to_string(i + 1), i);
      // The first digit of a pair waits in high for its partner: "5b" gives 5 << 4 | 11, which is
      // 0x5b.
      if (digits % 2 == 0) high = v;
      else r.bytes.push_back(static_cast<char>(high << 4 | v));
      ++digits;
      ++i;
    }
    if (digits == 0) return Fail("0x without hex digits at column " + std::to_string(group + 1), group);
    if (digits % 2 != 0)
      return Fail("odd number of hex digits in the group at column " + std::to_string(group + 1), group);
  }
  // Empty or separator-only text also ends here, ok with no bytes.
  r.ok = true;
  return r;
}

ByteTextResult ParseEscapedText(std::string_view text) {
  ByteTextResult r;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      r.bytes.push_back(c);
      continue;
    }
    const size_t at = i;
    if (++i >= text.size())
      return Fail("backslash at the end, column " + std::to_string(at + 1) + " (write \\\\ for a backslash)", at);
    switch (text[i]) {
      case 'r': r.bytes.push_back('\r'); break;
      case 'n': r.bytes.push_back('\n'); break;
      case 't': r.bytes.push_back('\t'); break;
      case 'e': r.bytes.push_back('\x1b'); break;
      // Takes no further digits: "\012" gives NUL, then the characters 1 and 2.
      case '0': r.bytes.push_back('\0'); break;
      case '\\': r.bytes.push_back('\\'); break;
      case 'x': {
        int value = 0, digits = 0;
        // Looking ahead at i + 1 leaves i on the last character used, as the outer ++i expects.
        // "\x1b5" gives 0x1b, then the character 5.
        while (digits < 2 && i + 1 < text.size() && HexValue(text[i + 1]) >= 0) {
          value = value << 4 | HexValue(text[++i]);
          ++digits;
        }
        if (digits == 0) return Fail("\\x needs one or two hex digits at column " + std::to_string(at + 1), at);
        r.bytes.push_back(static_cast<char>(value));
        break;
      }
      default:
        return Fail("unknown escape \\" + std::string(1, text[i]) + " at column " + std::to_string(at + 1) +
                        " (known: \\r \\n \\t \\e \\0 \\\\ \\xNN)",
                    at);
    }
  }
  r.ok = true;
  return r;
}

ByteTextResult ParseByteText(std::string_view text, ByteTextMode mode) {
  return mode == ByteTextMode::kHex ? ParseHexBytes(text) : ParseEscapedText(text);
}

std::string_view LineEndingBytes(LineEnding ending) {
  switch (ending) {
    case LineEnding::kCr: return "\r";
    case LineEnding::kLf: return "\n";
    case LineEnding::kCrLf: return "\r\n";
    case LineEnding::kNone: break;
  }
  return {};
}

std::string HexText(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    // Where char is signed, 0xff would be negative and index before the table without this cast.
    unsigned char u = static_cast<unsigned char>(c);
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[u >> 4]);
    out.push_back(kDigits[u & 15]);
  }
  return out;
}
