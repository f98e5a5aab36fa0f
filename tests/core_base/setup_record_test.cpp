/*
 * Pins the bounds of fixed-size text fields and of macro lookup.
 */
#include "core/setup_record.h"

#include <gtest/gtest.h>

TEST(SetupRecordFields, TextIsAlwaysBoundedByItsField) {
  SetupRecord rec{};
  // With all 12 bytes filled, the length must come from the field's size.
  std::memset(rec.device, 'X', sizeof rec.device);  // no terminator at all
  EXPECT_EQ(FieldText(rec.device).size(), 12u);
  SetFieldText(rec.device, "a-very-long-device-name");
  EXPECT_EQ(FieldText(rec.device), "a-very-long");  // 11 characters + NUL
  EXPECT_EQ(rec.device[11], 0);
  // Bytes 4 to 11 still hold the longer name unless the setter clears the tail.
  SetFieldText(rec.device, "COM1");
  for (size_t i = 4; i < sizeof rec.device; ++i) EXPECT_EQ(rec.device[i], 0);
}

TEST(SetupRecordFields, MacroIndexZeroIsMacro1) {
  SetupRecord rec{};
  EXPECT_EQ(MacroField(rec, 0), rec.macro1);
  EXPECT_EQ(MacroField(rec, 9), rec.macro10);
  EXPECT_EQ(MacroField(rec, 10), nullptr);
  EXPECT_EQ(MacroField(rec, -1), nullptr);
}
