// Bytes typed as text: hex ("1b 5b 36 6e") or text with C escapes
// ("AT\r", "\e[6n"). The send-bytes line and the line monitor's search
// read what the user typed through these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class ByteTextMode { kHex, kText };

struct ByteTextResult {
  bool ok = false;
  std::string bytes;   // the bytes, when ok
  std::string error;   // what is wrong, for the user, when not ok
  size_t column = 0;   // where (1-based), when not ok
};

// Hex: pairs of hex digits, in groups separated by spaces, tabs, commas or
// colons; a group may start with 0x ("1b5b", "0x1b 0x5b", "1b:5b"). A group
// with an odd number of digits, or any other character, is an error.
ByteTextResult ParseHexBytes(std::string_view text);
// Text: every character as it is (UTF-8 as typed), with the escapes \r \n
// \t \e (ESC) \0 (NUL) \\ and \xN or \xNN (one or two hex digits). Any other
// escape, or a backslash at the end, is an error.
ByteTextResult ParseEscapedText(std::string_view text);
ByteTextResult ParseByteText(std::string_view text, ByteTextMode mode);

// What goes after the bytes.
enum class LineEnding { kNone, kCr, kLf, kCrLf };
std::string_view LineEndingBytes(LineEnding ending);

// The bytes as hex pairs separated by spaces ("1b 5b 36 6e").
std::string HexText(std::string_view bytes);
