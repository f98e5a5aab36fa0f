// Kermit's attribute (A) packets: what a sender tells about a file before
// its data (length, date, text or binary) and the receiver's answer. The
// data field is a row of attributes, each a tag character, tochar of the
// value's length and the value; it is not prefix-encoded. Unknown tags are
// passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kermit {

struct FileAttributes {
  int64_t length = -1;     // bytes ("1", or "!" in K when no "1" came); -1 unknown
  bool exact_length = false;
  int64_t mtime = -1;      // seconds since the epoch ("#", local time); -1 unknown
  bool text = false;       // type "A...": lines with CR LF on the link
};

// Our A packet: type, date (when known), length in K and in bytes, end.
std::vector<uint8_t> BuildAttributes(const FileAttributes& a);

// Adds what a received A packet declares (a sender may send several).
void ReadAttributes(const uint8_t* data, size_t n, FileAttributes& a);

// The answer to an A packet: "Y", or "N" and the tags of the attributes
// that refuse the file.
std::vector<uint8_t> AcceptAttributes();
std::vector<uint8_t> RefuseAttributes(std::string_view tags);
// Whether the answer to our A packet refuses the file.
bool AttributesRefused(const std::vector<uint8_t>& answer);

// "yyyymmdd hh:mm:ss" in local time, and back: 6- or 8-digit dates, the
// time (hh:mm or hh:mm:ss) optional. -1 when the text is no date.
std::string FormatKermitDate(int64_t seconds);
int64_t ParseKermitDate(std::string_view text);

}  // namespace kermit
