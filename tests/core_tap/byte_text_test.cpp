/*
 * Checks the conversion between typed text and raw bytes in both directions. One table drives the
 * parser in its hex and escape modes and covers the bytes of good input as well as the error
 * position of bad input. Further tests look at the wording of errors, the line ending bytes and
 * the way back from bytes to hex text.
 */
#include "core/byte_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(ByteText, HexAndEscapedTextTable) {
  struct Case {
    ByteTextMode mode;
    std::string text;
    bool ok;
    // Rows whose bytes include a NUL use an s literal, because a plain literal would end at that
    // NUL.
    std::string bytes;  // when ok
    // Columns count from 1. In "1b 5" the lone digit is character 4; a bad escape is reported at
    // its backslash, so "a\q" gives 2.
    size_t column;      // when not ok
  } cases[] = {
      {ByteTextMode::kHex, "1b 5b 36 6e", true, "\x1b[6n", 0},
      {ByteTextMode::kHex, "1B5B366E", true, "\x1b[6n", 0},
      {ByteTextMode::kHex, "0x1b 0X5b,36:6e", true, "\x1b[6n", 0},
      {ByteTextMode::kHex, "  00\tff  ", true, "\x00\xff"s, 0},
      {ByteTextMode::kHex, "", true, "", 0},
      {ByteTextMode::kHex, "1b 5", false, "", 4},
      {ByteTextMode::kHex, "1g", false, "", 2},
      {ByteTextMode::kHex, "0x", false, "", 1},
      {ByteTextMode::kHex, "AT", false, "", 2},
      {ByteTextMode::kText, "AT\\r", true, "AT\r", 0},
      {ByteTextMode::kText, "a\\nb\\tc", true, "a\nb\tc", 0},
      {ByteTextMode::kText, "\\e[6n", true, "\x1b[6n", 0},
      {ByteTextMode::kText, "\\0\\\\", true, "\0\\"s, 0},
      {ByteTextMode::kText, "\\x41\\x4a\\x7", true, "AJ\x07", 0},
      {ByteTextMode::kText, "\\x1bZ", true, "\x1bZ", 0},
      {ByteTextMode::kText, "\\x412", true, "A2", 0},
      {ByteTextMode::kText, "caf\xc3\xa9", true, "caf\xc3\xa9", 0},
      {ByteTextMode::kText, "ab\\", false, "", 3},
      {ByteTextMode::kText, "a\\q", false, "", 2},
      {ByteTextMode::kText, "\\xg", false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ByteTextResult r = ParseByteText(c.text, c.mode);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
      EXPECT_EQ(r.bytes, c.bytes);
    } else {
      EXPECT_EQ(r.column, c.column) << r.error;
      EXPECT_FALSE(r.error.empty());
      EXPECT_NE(r.error.find(std::to_string(c.column)), std::string::npos) << r.error;
    }
  }
}

TEST(ByteText, ErrorsSayWhatIsWrong) {
  EXPECT_NE(ParseHexBytes("1b 5").error.find("odd number of hex digits"), std::string::npos);
  EXPECT_NE(ParseHexBytes("zz").error.find("'z'"), std::string::npos);
  EXPECT_NE(ParseEscapedText("\\q").error.find("unknown escape \\q"), std::string::npos);
}

TEST(ByteText, LineEndingsAndHexText) {
  EXPECT_EQ(LineEndingBytes(LineEnding::kNone), "");
  EXPECT_EQ(LineEndingBytes(LineEnding::kCr), "\r");
  EXPECT_EQ(LineEndingBytes(LineEnding::kLf), "\n");
  EXPECT_EQ(LineEndingBytes(LineEnding::kCrLf), "\r\n");
  EXPECT_EQ(HexText("\x1b[6n\xff"), "1b 5b 36 6e ff");
  EXPECT_EQ(HexText(""), "");
  // Hex text reads back as the same bytes.
  std::string all;
  // All 256 values include NUL and those above 127, where a signed char could spoil the hex
  // digits.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(ParseHexBytes(HexText(all)).bytes, all);
}
