/*
 * Converts a FileAttributes to the rows of an A packet and merges received rows back into one.
 * Dates go out through FormatKermitDate and come in through ParseKermitDate, both in the process's
 * local time zone, so a date travels as wall-clock time. Reading is forgiving: a value that does
 * not parse leaves its field as it was, which lets several packets be read into the same struct.
 */
#include "transfer/kermit_attributes.h"

#include <time.h>

#include <cctype>
#include <cstdio>

#include "transfer/kermit_packet.h"

namespace kermit {

namespace {

void Put(std::vector<uint8_t>& out, char tag, const std::string& value) {
  out.push_back(static_cast<uint8_t>(tag));
  out.push_back(ToChar(static_cast<int>(value.size())));
  out.insert(out.end(), value.begin(), value.end());
}

// A non-digit stops the loop with the digits before it already in value, so value counts only when
// the result is true.
bool Digits(std::string_view s, size_t at, size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

int64_t ParseDecimal(std::string_view s) {
  // Eighteen digits stay below the int64_t maximum, so the loop needs no overflow check; -1 is
  // free to mean failure because signs are refused.
  if (s.empty() || s.size() > 18) return -1;
  int64_t v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::vector<uint8_t> BuildAttributes(const FileAttributes& a) {
  std::vector<uint8_t> out;
  Put(out, '"', a.text ? "AMJ" : "B8");
  if (a.mtime >= 0) Put(out, '#', FormatKermitDate(a.mtime));
  if (a.length >= 0) {
    // Rounded up to whole K: 1025 bytes gives (1025 + 1023) / 1024 = 2.
    Put(out, '!', std::to_string((a.length + 1023) / 1024));
    Put(out, '1', std::to_string(a.length));
  }
  Put(out, '@', "");
  return out;
}

void ReadAttributes(const uint8_t* d, size_t n, FileAttributes& a) {
  size_t i = 0;
  while (i + 2 <= n) {
    const char tag = static_cast<char>(d[i]);
    const int len = UnChar(d[i + 1]);
    // A value that would run past the field ends the reading, but attributes taken before it stay.
    if (len < 0 || i + 2 + static_cast<size_t>(len) > n) return;
    const std::string_view value(reinterpret_cast<const char*>(d + i + 2), static_cast<size_t>(len));
    // Stepping past the value before the switch is what lets an unknown tag be skipped.
    i += 2 + static_cast<size_t>(len);
    switch (tag) {
      case '"':
        if (!value.empty()) a.text = value[0] == 'A';
        break;
      case '#':
        if (const int64_t t = ParseKermitDate(value); t >= 0) a.mtime = t;
        break;
      case '1':
        if (const int64_t v = ParseDecimal(value); v >= 0) {
          a.length = v;
          // Makes the byte count win in either order: "!" with 2 gives 2048, a "1" with 1025
          // replaces it, and a later "!" is ignored.
          a.exact_length = true;
        }
        break;
      case '!':
        // The bound of 2^40 keeps the product with 1024 below 2^50, far from overflow.
        if (const int64_t v = ParseDecimal(value); v >= 0 && !a.exact_length && v < (int64_t{1} << 40))
          a.length = v * 1024;
        break;
      case '@':
        return;
      default:
        break;
    }
  }
}

std::vector<uint8_t> AcceptAttributes() { return {'Y'}; }

std::vector<uint8_t> RefuseAttributes(std::string_view tags) {
  std::vector<uint8_t> out(tags.size() + 1);
  out[0] = 'N';
  for (size_t i = 0; i < tags.size(); ++i) out[i + 1] = static_cast<uint8_t>(tags[i]);
  return out;
}

bool AttributesRefused(const std::vector<uint8_t>& answer) { return !answer.empty() && answer[0] == 'N'; }

std::string FormatKermitDate(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return {};
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

int64_t ParseKermitDate(std::string_view s) {
  size_t digits = 0;
  while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  size_t at;
  if (digits == 8) {
    Digits(s, 0, 4, year);
    at = 4;
  } else if (digits == 6) {
    Digits(s, 0, 2, year);
    // Two-digit years pivot at 70: 69 becomes 2069 and 70 becomes 1970.
    year += year < 70 ? 2000 : 1900;
    at = 2;
  } else {
    return -1;
  }
  // These reads cannot fail, since the leading digits were counted above.
  Digits(s, at, 2, month);
  Digits(s, at + 2, 2, day);
  at += 4;
  // In "20240131 12:34:56" the blank is at 8, the hour at 9 and the minute at 12; adding 6 puts at
  // on the second colon, 14.
  if (at < s.size()) {
    if (s[at] != ' ' || !Digits(s, at + 1, 2, hour) || at + 3 >= s.size() || s[at + 3] != ':' ||
        !Digits(s, at + 4, 2, minute))
      return -1;
    at += 6;
    if (at < s.size() && (s[at] != ':' || !Digits(s, at + 1, 2, second))) return -1;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return -1;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out whether daylight saving applied on that date; a fixed 0 would shift
  // summer times by an hour.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  // A date before 1970 is reported like a failure, because callers read negative values as
  // unknown.
  return t < 0 ? -1 : static_cast<int64_t>(t);
}

}  // namespace kermit
