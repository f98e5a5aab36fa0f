/*
 * Case-blind text comparison, and the translation between the stored stop-bits code and its
 * displayed text.
 */
#include "dialing/phone_entry.h"

namespace {
// Only A to Z fold, whatever the locale; returning unsigned sorts bytes above 127 after ASCII.
unsigned char Fold(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}
}  // namespace

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // After an equal common part the shorter text sorts first: "ABC" comes before "abcd".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

std::string_view StopBitsShown(const PhoneEntry& e) {
  if (e.stop_bits[0] == '3') return "1.5";
  return FieldText(e.stop_bits);
}

void StoreStopBits(PhoneEntry& e, std::string_view text) {
  SetFieldText(e.stop_bits, text == "1.5" ? std::string_view("3") : text.substr(0, 1));
}
