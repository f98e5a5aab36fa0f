// What the settings dialogs' entry fields accept, and how settings are shown
// in them. No Qt: the rules are tested on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A decimal number of digits only (blanks around it allowed) from 0 to
// `max`; nothing for anything else, including an empty text.
std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max);

// A whole number from `min` to `max`, with an optional leading '-'.
std::optional<int32_t> ParseSigned(std::string_view text, int32_t min, int32_t max);

// A connect time "h:m" (either part one or more digits) in minutes,
// hours x 60 + minutes; nothing when it is not of that form or does not fit
// 16 bits.
std::optional<uint16_t> ParseHoursMinutes(std::string_view text);
// Minutes as "hh:mm".
std::string FormatHoursMinutes(uint16_t minutes);

// A directory as the settings keep it: the text as typed (case kept) with
// a trailing "/" added when it has none. Blanks around it are dropped.
std::string DirectorySetting(std::string_view text);

// The text without the blanks around it.
std::string_view TrimBlanks(std::string_view text);
