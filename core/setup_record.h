// The setup record: every user setting in one packed 1963-byte image that is
// byte for byte the first part of the setup file. Fields are read and written
// directly by name; integers are little-endian on disk, which is the host
// order on every platform we build for (checked below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the setup record image assumes a little-endian host"
#endif

#pragma pack(push, 1)
struct SetupRecord {
  char device[12];
  uint8_t flow_control;      // bit 0 XON/XOFF, bit 1 RTS/CTS
  uint8_t dtr_hangup;
  uint32_t indfile_crlf;
  uint16_t stop_bits;        // 1 one, 2 two, 3 one and a half
  uint16_t data_bits;
  char parity;               // 'N' 'E' 'O' 'M' 'S'
  char init_string[128];
  uint16_t dial_timeout;     // milliseconds
  uint16_t redial_delay;     // milliseconds
  char hangup_string[40];
  uint8_t auto_zmodem;
  uint8_t zmodem_recovery;
  uint8_t zmodem_crc;        // 1 CRC-32, 0 CRC-16
  char download_directory[255];
  uint8_t hide_dial;
  uint8_t hide_transfer;
  uint8_t auto_vertical;
  uint8_t auto_horizontal;
  uint8_t save_dial;
  uint8_t save_transfer;
  uint8_t sound;
  uint8_t monitor_dcd;
  uint16_t page_length;
  uint16_t terminal;         // 162 TTY, 174 ANSI, 161 VT100, 145 VT220
  uint16_t backspace_bs;
  uint16_t keypad_application;
  uint8_t default_attribute; // background * 16 + foreground
  uint16_t foreground;
  uint16_t background;
  uint8_t show_script_dialog;
  uint8_t echo;
  uint32_t import_delay;
  uint8_t call_logging;
  char prefix1[40];
  char prefix2[40];
  char prefix3[40];
  char suffix1[40];
  char suffix2[40];
  char suffix3[40];
  uint16_t crlf_translate;
  uint16_t line_wrap;
  uint16_t origin_relative;
  uint16_t insert_mode;
  uint16_t cursor_visible;
  uint16_t last_column;      // 79 or 131
  uint16_t ignore_ansi_color;
  uint16_t arrow_keys_ansi;
  uint16_t strip_ansi;
  char macro1[50];           // Alt-0
  char macro2[50];
  char macro3[50];
  char macro4[50];
  char macro5[50];
  char macro6[50];
  char macro7[50];
  char macro8[50];
  char macro9[50];
  char macro10[50];          // Alt-9
  char phone_directory[80];
  char script_directory[255];
  char capture_directory[255];
  int16_t font;              // -1: none chosen yet
  uint16_t directory_sort;
  uint16_t show_dial_message;
  uint16_t chat;
  uint8_t auto_cisb;
  uint8_t cisb_recovery;
  uint16_t dial_at_startup;
  char version[5];
  uint8_t kermit_eol;
  uint8_t kermit_quote;
  uint8_t kermit_pad_char;
  uint16_t kermit_pad_count;
  uint16_t kermit_8bit;
  uint16_t fifo;
  uint16_t cell_width;
  uint16_t cell_height;
  uint16_t waitfor_length;
  uint16_t open_retries;
  uint16_t retry_seconds;
  uint16_t reserved;
  uint16_t status_line;
  uint16_t first_warning;
  uint16_t second_warning;
  uint16_t indfile_binary;
  uint16_t indfile_ascii;
  uint32_t baud;
  char startup_script[80];
  uint16_t exit_on_hangup;
};
#pragma pack(pop)

static_assert(sizeof(SetupRecord) == 1963);
#define TVX_AT(field, off) static_assert(offsetof(SetupRecord, field) == off, #field)
TVX_AT(device, 0); TVX_AT(flow_control, 12); TVX_AT(dtr_hangup, 13); TVX_AT(indfile_crlf, 14);
TVX_AT(stop_bits, 18); TVX_AT(data_bits, 20); TVX_AT(parity, 22); TVX_AT(init_string, 23);
TVX_AT(dial_timeout, 151); TVX_AT(redial_delay, 153); TVX_AT(hangup_string, 155);
TVX_AT(auto_zmodem, 195); TVX_AT(zmodem_recovery, 196); TVX_AT(zmodem_crc, 197);
TVX_AT(download_directory, 198); TVX_AT(hide_dial, 453); TVX_AT(hide_transfer, 454);
TVX_AT(auto_vertical, 455); TVX_AT(auto_horizontal, 456); TVX_AT(save_dial, 457);
TVX_AT(save_transfer, 458); TVX_AT(sound, 459); TVX_AT(monitor_dcd, 460);
TVX_AT(page_length, 461); TVX_AT(terminal, 463); TVX_AT(backspace_bs, 465);
TVX_AT(keypad_application, 467); TVX_AT(default_attribute, 469); TVX_AT(foreground, 470);
TVX_AT(background, 472); TVX_AT(show_script_dialog, 474); TVX_AT(echo, 475);
TVX_AT(import_delay, 476); TVX_AT(call_logging, 480); TVX_AT(prefix1, 481);
TVX_AT(prefix2, 521); TVX_AT(prefix3, 561); TVX_AT(suffix1, 601); TVX_AT(suffix2, 641);
TVX_AT(suffix3, 681); TVX_AT(crlf_translate, 721); TVX_AT(line_wrap, 723);
TVX_AT(origin_relative, 725); TVX_AT(insert_mode, 727); TVX_AT(cursor_visible, 729);
TVX_AT(last_column, 731); TVX_AT(ignore_ansi_color, 733); TVX_AT(arrow_keys_ansi, 735);
TVX_AT(strip_ansi, 737); TVX_AT(macro1, 739); TVX_AT(macro10, 1189);
TVX_AT(phone_directory, 1239); TVX_AT(script_directory, 1319); TVX_AT(capture_directory, 1574);
TVX_AT(font, 1829); TVX_AT(directory_sort, 1831); TVX_AT(show_dial_message, 1833);
TVX_AT(chat, 1835); TVX_AT(auto_cisb, 1837); TVX_AT(cisb_recovery, 1838);
TVX_AT(dial_at_startup, 1839); TVX_AT(version, 1841); TVX_AT(kermit_eol, 1846);
TVX_AT(kermit_quote, 1847); TVX_AT(kermit_pad_char, 1848); TVX_AT(kermit_pad_count, 1849);
TVX_AT(kermit_8bit, 1851); TVX_AT(fifo, 1853); TVX_AT(cell_width, 1855);
TVX_AT(cell_height, 1857); TVX_AT(waitfor_length, 1859); TVX_AT(open_retries, 1861);
TVX_AT(retry_seconds, 1863); TVX_AT(reserved, 1865); TVX_AT(status_line, 1867);
TVX_AT(first_warning, 1869); TVX_AT(second_warning, 1871); TVX_AT(indfile_binary, 1873);
TVX_AT(indfile_ascii, 1875); TVX_AT(baud, 1877); TVX_AT(startup_script, 1881);
TVX_AT(exit_on_hangup, 1961);
#undef TVX_AT

// The program's one setup record. Written only on the user-interface thread;
// other threads read single fields and tolerate a change between two reads.
extern SetupRecord setup;

// A text field as a string: stops at the first NUL or at the end of the
// field, so a field without a terminator is never read past.
template <std::size_t N>
inline std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// Stores text into a fixed field: cut to N-1 bytes, NUL-filled after it.
template <std::size_t N>
inline void SetFieldText(char (&field)[N], std::string_view text) {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// The ten keyboard macros in order (index 0 is Alt-0).
char* MacroField(SetupRecord& rec, int index);
