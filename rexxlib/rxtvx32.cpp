// The registration function: makes every other function of the library
// known to the interpreter.
#include <cctype>
#include <string>

#include "rexxlib/rexx_args.h"

namespace {

// The names the functions are registered under, in registration order.
// Each entry point is the name in upper case, as exported: Regina looks an
// entry up as given and then upper-cased, and a lower-case name that is
// also a C library function ("sleep") could bind to that instead.
constexpr const char* kRegisteredNames[] = {
    "setcom",          "sendb",           "dcd",                "char_avail",        "read_timeout",
    "ring_detect",     "drop_dtr",        "raise_dtr",          "Wait_for",          "Wait_fore",
    "Put_s",           "Sleep",           "beep",               "Get_ch",            "os2_shell",
    "get_cursor_position", "get_char_at", "getcom",             "capture_on",        "capture_off",
    "dial",            "change_option",   "xmodem_chk_send",    "xmodem_chk_receive", "xmodem_send",
    "xmodem_receive",  "xmodem_1k_send",  "xmodem_1k_receive",  "ymodem_receive",    "ymodem_send",
    "ymodemg_receive", "ymodemg_send",    "zmodem_receive",     "zmodem_send",       "ascii_receive",
    "ascii_send",      "kermit_receive",  "kermit_send",        "cisb_receive",      "cisb_send",
    "set_download_path",
};
static_assert(sizeof(kRegisteredNames) / sizeof(kRegisteredNames[0]) == 41);

std::string Upper(const char* name) {
  std::string s(name);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

RXTVX_EXPORT APIRET APIENTRY INIT_32DLL(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING result) {
  return rxtvx::Guarded(result, [&] {
    for (const char* name : kRegisteredNames) {
      std::string entry = Upper(name);
      RexxRegisterFunctionDll(name, "RxTvx32", entry.c_str());
    }
    return rxtvx::SetResult(result, "1");
  });
}
