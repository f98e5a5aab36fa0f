// Every command number of the program in one place.
//
// - Main-window commands (WM_COMMAND to the main window, mp1 = the number):
//   the menu items and submenus, and the commands that have no menu item
//   but are posted by keys, escape sequences, scripts, REXX requests and
//   the dialer (Dial Marked 985). Numbers are unique in this list.
// - Dialog commands: WM_COMMAND to one dialog (the Transfer Statistics,
//   Dialing and Script dialogs). Their numbers are the dialog's own buttons
//   and may repeat across dialogs, never within one.
// - REXX request codes: the first byte of a request that a REXX script's
//   function library writes into the request pipe. Unique.
//
// Each list is written once as a table; the enumeration and the array of
// all numbers are made from it, so a test (and the static_asserts below)
// can see a number given twice.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Main-window commands: name, number.

// clang-format off
#define TVX_MAIN_COMMANDS(X)                                                   \
  /* File */                                                                   \
  X(IDM_FILE, 10)               /* submenu */                                  \
  X(IDM_SAVE_SETUP, 29)                                                        \
  X(IDM_CAPTURE, 37)            /* submenu */                                  \
  X(IDM_START_CAPTURE, 35)                                                     \
  X(IDM_CANCEL_CAPTURE, 36)     /* also posted by scripts and REXX */          \
  X(IDM_SCRIPTS, 33)            /* submenu */                                  \
  X(IDM_START_SCRIPT, 32)                                                      \
  X(IDM_SCRIPT_DIALOG, 56)                                                     \
  X(IDM_CANCEL_SCRIPT, 31)                                                     \
  X(IDM_START_GENERATOR, 993)                                                  \
  X(IDM_CANCEL_GENERATOR, 994)                                                 \
  X(IDM_LOG_FILE, 52)           /* submenu */                                  \
  X(IDM_START_LOG, 50)                                                         \
  X(IDM_CANCEL_LOG, 51)                                                        \
  X(IDM_FILE_IMPORT, 45)                                                       \
  X(IDM_PRINT, 40)              /* submenu */                                  \
  X(IDM_PRINT_SCREEN, 38)       /* also the VT media copy */                   \
  X(IDM_PRINT_BUFFER, 39)                                                      \
  X(IDM_PRINT_SELECTED, 53)                                                    \
  X(IDM_PRINT_CONTINUOUS, 986)  /* submenu */                                  \
  X(IDM_START_CONTINUOUS, 987)  /* also the VT220 auto print on */             \
  X(IDM_CANCEL_CONTINUOUS, 988) /* also the VT220 auto print off */            \
  X(IDM_ABOUT, 12)                                                             \
  X(IDM_EXIT, 169)                                                             \
  /* Edit */                                                                   \
  X(IDM_EDIT, 62)               /* submenu */                                  \
  X(IDM_COPY, 47)                                                              \
  X(IDM_PASTE, 49)                                                             \
  X(IDM_CLEAR_SCREEN, 55)                                                      \
  /* Connect */                                                                \
  X(IDM_CONNECT, 63)            /* submenu */                                  \
  X(IDM_DIAL, 18)                                                              \
  X(IDM_SEND_BREAK, 58)                                                        \
  X(IDM_INIT_MODEM, 2030)                                                      \
  X(IDM_DIAL_MARKED, 985)       /* no item: keys, status line, scripts */      \
  X(IDM_LINE_DTR, 2801)         /* checkable */                                \
  X(IDM_LINE_RTS, 2802)         /* checkable */                                \
  X(IDM_PULSE_DTR, 2803)                                                       \
  X(IDM_LINE_TIMES, 2804)       /* the break and DTR pulse times */            \
  /* Transfer */                                                               \
  X(IDM_TRANSFER, 19)           /* submenu; disabled while a transfer runs */  \
  X(IDM_DOWNLOAD, 20)           /* also posted by REXX requests */             \
  X(IDM_UPLOAD, 21)             /* also posted by drops and REXX requests */   \
  X(IDM_HANGUP, 22)             /* a command on the menu bar */                \
  /* Options */                                                                \
  X(IDM_OPTIONS, 24)            /* submenu */                                  \
  X(IDM_PORT, 26)                                                              \
  X(IDM_DIAL_SETUP, 61)                                                        \
  X(IDM_MODEM, 23)                                                             \
  X(IDM_PROTOCOLS, 25)                                                         \
  X(IDM_PATHS, 27)                                                             \
  X(IDM_MACROS_SETUP, 59)                                                      \
  X(IDM_STATUS_LINE, 2019)                                                     \
  X(IDM_SCREEN, 28)                                                            \
  X(IDM_TERMINAL, 57)                                                          \
  X(IDM_CHAT, 68)                                                              \
  X(IDM_CAPTURE_LOG_SETUP, 2101)                                               \
  /* View */                                                                   \
  X(IDM_VIEW, 2102)             /* submenu */                                  \
  X(IDM_LINE_MONITOR, 2103)                                                    \
  X(IDM_SEND_BYTES, 2104)                                                      \
  X(IDM_RESET_COUNTERS, 2105)                                                  \
  /* Macros */                                                                 \
  X(IDM_MACROS, 64)             /* submenu */                                  \
  X(IDM_MACRO_1, 927)                                                          \
  X(IDM_MACRO_2, 928)                                                          \
  X(IDM_MACRO_3, 929)                                                          \
  X(IDM_MACRO_4, 930)                                                          \
  X(IDM_MACRO_5, 931)                                                          \
  X(IDM_MACRO_6, 932)                                                          \
  X(IDM_MACRO_7, 933)                                                          \
  X(IDM_MACRO_8, 934)                                                          \
  X(IDM_MACRO_9, 935)                                                          \
  X(IDM_MACRO_10, 936)                                                         \
  /* Help */                                                                   \
  X(IDM_HELP, 256)              /* submenu */                                  \
  X(IDM_HELP_FOR_HELP, 259)                                                    \
  X(IDM_HELP_EXTENDED, 32788)                                                  \
  X(IDM_HELP_KEYS, 32786)                                                      \
  X(IDM_HELP_INDEX, 32787)
// clang-format on

#define TVX_COMMAND_ENUMERATOR(name, number) name = number,
#define TVX_COMMAND_NUMBER(name, number) number,

enum MainCommand : int { TVX_MAIN_COMMANDS(TVX_COMMAND_ENUMERATOR) };

// The ten macro commands, in order.
constexpr int IDM_MACRO_FIRST = IDM_MACRO_1;
constexpr int IDM_MACRO_LAST = IDM_MACRO_10;

inline constexpr int kMainCommandNumbers[] = {TVX_MAIN_COMMANDS(TVX_COMMAND_NUMBER)};

// ---------------------------------------------------------------------------
// Dialog commands: WM_COMMAND to a dialog, numbered per dialog.

// The result a dialog ends with, and the two commands every dialog knows:
// 1 (OK, or a transfer that finished) and 2 (Cancel, or a transfer that
// failed).
enum DialogCommand : int {
  DID_OK = 1,
  DID_CANCEL = 2,
};

// The Dialing dialog's buttons (the dialer's own commands).
#define TVX_DIALING_DIALOG_COMMANDS(X) \
  X(DID_DIAL_SKIP, 155)                \
  X(DID_DIAL_REDIAL, 236)              \
  X(DID_DIAL_DELETE, 984)
enum DialingDialogCommand : int { TVX_DIALING_DIALOG_COMMANDS(TVX_COMMAND_ENUMERATOR) };
inline constexpr int kDialingDialogCommandNumbers[] = {
    DID_OK, DID_CANCEL, TVX_DIALING_DIALOG_COMMANDS(TVX_COMMAND_NUMBER)};

// The Script dialog's buttons; the interpreter posts DID_OK when the
// outermost script ended.
#define TVX_SCRIPT_DIALOG_COMMANDS(X) \
  X(DID_SCRIPT_CLOSE, 153)            \
  X(DID_SCRIPT_SKIP, 155)             \
  X(DID_SCRIPT_ABORT, 156)
enum ScriptDialogCommand : int { TVX_SCRIPT_DIALOG_COMMANDS(TVX_COMMAND_ENUMERATOR) };
inline constexpr int kScriptDialogCommandNumbers[] = {
    DID_OK, DID_CANCEL, TVX_SCRIPT_DIALOG_COMMANDS(TVX_COMMAND_NUMBER)};

// ---------------------------------------------------------------------------
// REXX request codes (the code byte of a request).

// clang-format off
#define TVX_REXX_REQUESTS(X)            \
  X(REXX_XMODEM_SEND, 1)                \
  X(REXX_XMODEM_RECEIVE, 2)             \
  X(REXX_XMODEM_1K_SEND, 3)             \
  X(REXX_XMODEM_1K_RECEIVE, 4)          \
  X(REXX_YMODEM_SEND, 5)                \
  X(REXX_YMODEM_RECEIVE, 6)             \
  X(REXX_YMODEMG_SEND, 7)               \
  X(REXX_YMODEMG_RECEIVE, 8)            \
  X(REXX_ZMODEM_SEND, 9)                \
  X(REXX_ZMODEM_RECEIVE, 10)            \
  X(REXX_ASCII_SEND, 11)                \
  X(REXX_ASCII_RECEIVE, 12)             \
  X(REXX_SET_DOWNLOAD_PATH, 13)         \
  X(REXX_KERMIT_SEND, 16)               \
  X(REXX_KERMIT_RECEIVE, 17)            \
  X(REXX_GET_CURSOR_POSITION, 18)       \
  X(REXX_GET_CHAR_AT, 19)               \
  X(REXX_XMODEM_CHK_SEND, 22)           \
  X(REXX_XMODEM_CHK_RECEIVE, 23)        \
  X(REXX_CAPTURE_ON, 24)                \
  X(REXX_CAPTURE_OFF, 25)               \
  X(REXX_CISB_SEND, 26)                 \
  X(REXX_CISB_RECEIVE, 27)              \
  X(REXX_DIAL, 28)                      \
  X(REXX_CHANGE_OPTION, 29)
// clang-format on

enum RexxRequest : uint8_t { TVX_REXX_REQUESTS(TVX_COMMAND_ENUMERATOR) };
inline constexpr int kRexxRequestNumbers[] = {TVX_REXX_REQUESTS(TVX_COMMAND_NUMBER)};

#undef TVX_COMMAND_ENUMERATOR
#undef TVX_COMMAND_NUMBER

// ---------------------------------------------------------------------------

// Whether no number appears twice in `numbers`.
template <size_t N>
constexpr bool AllDistinct(const int (&numbers)[N]) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (numbers[i] == numbers[j]) return false;
  return true;
}

static_assert(AllDistinct(kMainCommandNumbers), "a main-window command number is given twice");
static_assert(AllDistinct(kDialingDialogCommandNumbers), "a Dialing dialog command number is given twice");
static_assert(AllDistinct(kScriptDialogCommandNumbers), "a Script dialog command number is given twice");
static_assert(AllDistinct(kRexxRequestNumbers), "a REXX request code is given twice");
