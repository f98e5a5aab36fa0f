/*
 * Defines the one settings record, zeroed at start, and indexes its macro fields.
 */
#include "core/setup_record.h"

SetupRecord setup{};

char* MacroField(SetupRecord& rec, int index) {
  char* const fields[10] = {rec.macro1, rec.macro2, rec.macro3, rec.macro4, rec.macro5,
                            rec.macro6, rec.macro7, rec.macro8, rec.macro9, rec.macro10};
  // Index 9 gives macro10; -1 or 10 gives null.
  if (index < 0 || index > 9) return nullptr;
  return fields[index];
}
