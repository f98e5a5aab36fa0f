/*
 * Turns the text of settings entries into checked values, and minutes back into text. The parsers
 * trim the outer blanks and pass what is left to Digits(), which checks characters and range
 * together. Failure comes back as an empty optional without a message, so the caller decides how
 * to report it.
 */
#include "ui/settings/setting_text.h"

#include <cstdio>

// The result points into the caller's text, which must outlive it. Text made of blanks alone gives
// an empty view.
std::string_view TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

namespace {

// Digits only, at most `max`.
std::optional<uint32_t> Digits(std::string_view text, uint32_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The value is at most `max` before each step, so ten times that plus a digit fits 64 bits.
    // Testing after each digit also stops long input early.
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max) { return Digits(TrimBlanks(text), max); }

std::optional<int32_t> ParseSigned(std::string_view text, int32_t min, int32_t max) {
  text = TrimBlanks(text);
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Negating in 64 bits keeps the lowest int32_t from overflowing; a `min` of -32768 gives a limit
  // of 32768. When the range excludes this sign the limit has no meaning, and the next line
  // returns before it is used.
  uint32_t limit = negative ? static_cast<uint32_t>(-static_cast<int64_t>(min)) : static_cast<uint32_t>(max);
  if ((negative && min >= 0) || (!negative && max < 0)) return std::nullopt;
  std::optional<uint32_t> magnitude = Digits(text, limit);
  if (!magnitude) return std::nullopt;
  int64_t value = negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
  if (value < min || value > max) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<uint16_t> ParseHoursMinutes(std::string_view text) {
  text = TrimBlanks(text);
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Blanks next to the colon are refused, since the trim reaches the outer ends alone. Minutes may
  // exceed 59: "1:90" gives 150.
  std::optional<uint32_t> hours = Digits(text.substr(0, colon), 0xFFFF);
  std::optional<uint32_t> minutes = Digits(text.substr(colon + 1), 0xFFFF);
  if (!hours || !minutes) return std::nullopt;
  // Two parts of 65535 make 3997635, well inside 32 bits. The largest time accepted is 1092:15,
  // which is 65535 minutes.
  uint32_t total = *hours * 60 + *minutes;
  if (total > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(total);
}

std::string FormatHoursMinutes(uint16_t minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2u:%.2u", static_cast<unsigned>(minutes / 60),
                static_cast<unsigned>(minutes % 60));
  return text;
}

std::string DirectorySetting(std::string_view text) {
  std::string dir(TrimBlanks(text));
  // The test for empty comes first because back() needs at least one character. Empty text becomes
  // "/".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}
