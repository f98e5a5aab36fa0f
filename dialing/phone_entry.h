// PhoneEntry: one record of a phone file, stored byte for byte (122 bytes,
// texts NUL-terminated within their field, numbers little-endian), and the
// readings of its fields the directory and the dialer share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/setup_record.h"  // FieldText, SetFieldText
#include "terminal/terminal_type.h"  // the `terminal` codes, TerminalName, TerminalFromName

#pragma pack(push, 1)
struct PhoneEntry {
  char name[21];              // unique without regard to case; empty ends the file
  char number[21];
  char baud[7];               // decimal digits
  char parity[5];             // "None", "Even", "Odd", "Mark", "Space"
  char data_bits[2];          // "5" to "8"
  char stop_bits[2];          // "1", "2", "3" meaning 1.5
  char script[13];
  uint16_t protocol;          // a Transfer Protocols button id
  uint16_t prefix_choice;     // 1 to 3
  uint16_t suffix_choice;     // 1 to 3
  int32_t last_on;            // POSIX time of the last connection
  uint16_t download_cps;
  uint16_t times_on;
  uint16_t files_downloaded;
  uint16_t files_uploaded;
  uint16_t upload_cps;
  uint16_t terminal;          // a TerminalType code (terminal/terminal_type.h)
  uint16_t dial_mark;         // DialMark
  uint16_t dial_attempts;     // meaningful only in memory
  uint8_t reserved[25];
};
#pragma pack(pop)

static_assert(sizeof(PhoneEntry) == 122);
#define TVX_PHONE_AT(field, off) static_assert(offsetof(PhoneEntry, field) == off, #field)
TVX_PHONE_AT(name, 0); TVX_PHONE_AT(number, 21); TVX_PHONE_AT(baud, 42); TVX_PHONE_AT(parity, 49);
TVX_PHONE_AT(data_bits, 54); TVX_PHONE_AT(stop_bits, 56); TVX_PHONE_AT(script, 58);
TVX_PHONE_AT(protocol, 71); TVX_PHONE_AT(prefix_choice, 73); TVX_PHONE_AT(suffix_choice, 75);
TVX_PHONE_AT(last_on, 77); TVX_PHONE_AT(download_cps, 81); TVX_PHONE_AT(times_on, 83);
TVX_PHONE_AT(files_downloaded, 85); TVX_PHONE_AT(files_uploaded, 87); TVX_PHONE_AT(upload_cps, 89);
TVX_PHONE_AT(terminal, 91); TVX_PHONE_AT(dial_mark, 93); TVX_PHONE_AT(dial_attempts, 95);
TVX_PHONE_AT(reserved, 97);
#undef TVX_PHONE_AT

constexpr int kPhoneEntrySize = 122;
constexpr int kPhoneEntries = 300;

// dial_mark values.
enum DialMark : uint16_t {
  kMarkNone = 0,
  kMarkAuto = 1,            // "Automatically Selected"
  kMarkAutoDone = 2,        // auto-selected, connected or dropped from the queue since opening
  kMarkPicked = 3,          // picked in the list for this run
};

// Compares after folding A-Z and a-z to one case; <0, 0, >0.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualNoCase(std::string_view a, std::string_view b);

inline bool EntryEmpty(const PhoneEntry& e) { return e.name[0] == 0; }
// Whether the "Automatically Selected" box shows checked.
inline bool AutoSelected(const PhoneEntry& e) {
  return e.dial_mark == kMarkAuto || e.dial_mark == kMarkAutoDone;
}
// The stop-bits text as shown: "1.5" for a stored "3".
std::string_view StopBitsShown(const PhoneEntry& e);
// Stores typed stop-bits text: "1.5" becomes "3", anything else its first character.
void StoreStopBits(PhoneEntry& e, std::string_view text);
