// The entry rules of the settings dialogs: numbers, connect times and
// directories.
#include <gtest/gtest.h>

#include "ui/settings/setting_text.h"

namespace {

// Blanks around the number are accepted, but an empty or blank text, a sign or a trailing letter
// gives no value. The limit itself still passes: 999 is taken and 1000 refused. The last two texts
// exceed 32 and 64 bits, so a wrapped result would show up here.
TEST(SettingText, DecimalAcceptsDigitsWithinTheLimitOnly) {
  const struct {
    const char* text;
    uint32_t max;
    std::optional<uint32_t> want;
  } cases[] = {
      {"0", 999, 0u},         {"65", 999, 65u},       {" 42 ", 999, 42u},       {"999", 999, 999u},
      {"1000", 999, {}},      {"", 999, {}},          {"  ", 999, {}},          {"-1", 999, {}},
      {"1a", 999, {}},        {"+5", 999, {}},        {"4294967295", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"4294967296", 0xFFFFFFFFu, {}}, {"99999999999999999999", 0xFFFFFFFFu, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text, c.max), c.want) << '"' << c.text << '"';
}

// The range runs from the lowest signed to the highest unsigned 16-bit value, and both ends are
// included.
TEST(SettingText, SignedTakesAMinusWithinItsRange) {
  const struct {
    const char* text;
    std::optional<int32_t> want;
  } cases[] = {{"24", 24}, {"-1", -1}, {"-32768", -32768}, {"-32769", {}}, {"65535", 65535},
               {"65536", {}}, {"-", {}}, {"--1", {}}, {"", {}}, {"2x", {}}};
  for (const auto& c : cases) EXPECT_EQ(ParseSigned(c.text, -32768, 65535), c.want) << '"' << c.text << '"';
  // A minus sign is refused when the lower bound is 0.
  EXPECT_EQ(ParseSigned("-1", 0, 10), std::nullopt);
}

// Minutes above 59 carry over: 2:75 is 2 * 60 + 75 = 195. The largest result is 1092:15, 65520 +
// 15 = 65535, and one minute more no longer fits uint16_t.
TEST(SettingText, ConnectTimesAreHoursColonMinutes) {
  const struct {
    const char* text;
    std::optional<uint16_t> want;
  } cases[] = {{"01:30", 90}, {"1:30", 90}, {"00:00", 0}, {"0:5", 5}, {"2:75", 195}, {"1092:15", 65535},
               {"1092:16", {}}, {"90", {}}, {":30", {}}, {"1:", {}}, {"1:3x", {}}, {"a:b", {}}, {"", {}},
               {"1:2:3", {}}};
  for (const auto& c : cases) EXPECT_EQ(ParseHoursMinutes(c.text), c.want) << '"' << c.text << '"';
  EXPECT_EQ(FormatHoursMinutes(90), "01:30");
  EXPECT_EQ(FormatHoursMinutes(0), "00:00");
  // Hours are padded to two digits but may take more, as 6000 / 60 = 100.
  EXPECT_EQ(FormatHoursMinutes(6000), "100:00");
  for (uint16_t m : {0, 1, 59, 60, 90, 1439, 65535}) EXPECT_EQ(ParseHoursMinutes(FormatHoursMinutes(m)), m);
}

// A slash is added when the text does not end in one, so a trailing backslash-style path keeps its
// backslash and still gains the slash.
TEST(SettingText, DirectoriesKeepTheirCaseAndEndInASlash) {
  EXPECT_EQ(DirectorySetting("/home/Ann/Downloads"), "/home/Ann/Downloads/");
  EXPECT_EQ(DirectorySetting("/home/Ann/Downloads/"), "/home/Ann/Downloads/");
  EXPECT_EQ(DirectorySetting(" dl "), "dl/");
  EXPECT_EQ(DirectorySetting("C:\\DL"), "C:\\DL/");
}

}  // namespace
