// Key translation: turns one key message of the terminal view into bytes for
// the port, a command of the main window or a keyboard macro. TTY and ANSI
// use KeyTtyAnsi, VT100 and VT220 use KeyVt. Nothing here does I/O itself:
// every effect goes through a KeyHost, so the decisions run headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/charset.h"
#include "core/commands.h"
#include "core/setup_record.h"
#include "terminal/vt_modes.h"

// Flag word of a key message.
enum : uint16_t {
  KC_CHAR = 0x0001,        // a character is present
  KC_VIRTUALKEY = 0x0002,  // a virtual key is present
  KC_SCANCODE = 0x0004,    // a scan code is present
  KC_SHIFT = 0x0008,
  KC_CTRL = 0x0010,
  KC_ALT = 0x0020,
  KC_KEYUP = 0x0040,       // the key was released
  KC_TOGGLE = 0x1000,      // the key's toggle state is on (Num Lock)
};

// Virtual-key codes.
enum : uint16_t {
  VK_NONE = 0,
  VK_BREAK = 0x04,
  VK_BACKSPACE = 0x05,
  VK_TAB = 0x06,
  VK_BACKTAB = 0x07,
  VK_NEWLINE = 0x08,       // the main Enter key
  VK_SHIFT = 0x09,
  VK_CTRL = 0x0A,
  VK_ALT = 0x0B,
  VK_ALTGRAF = 0x0C,
  VK_PAUSE = 0x0D,
  VK_CAPSLOCK = 0x0E,
  VK_ESC = 0x0F,
  VK_SPACE = 0x10,
  VK_PAGEUP = 0x11,
  VK_PAGEDOWN = 0x12,
  VK_END = 0x13,
  VK_HOME = 0x14,
  VK_LEFT = 0x15,
  VK_UP = 0x16,
  VK_RIGHT = 0x17,
  VK_DOWN = 0x18,
  VK_PRINTSCRN = 0x19,
  VK_INSERT = 0x1A,
  VK_DELETE = 0x1B,
  VK_SCRLLOCK = 0x1C,
  VK_NUMLOCK = 0x1D,
  VK_ENTER = 0x1E,         // the keypad's Enter key
  VK_SYSRQ = 0x1F,
  VK_F1 = 0x20,
  VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
  VK_F13, VK_F14, VK_F15, VK_F16, VK_F17, VK_F18, VK_F19, VK_F20, VK_F21, VK_F22,
  VK_F23, VK_F24,
};

// PC keyboard scan codes of the keys whose origin matters: the numeric
// keypad (71 to 83 plus its '-' 74, '5' 76, '+' 78) and the separate
// editing block (96 to 105, grey arrows included).
enum : uint8_t {
  SCAN_PAD_7 = 71, SCAN_PAD_8 = 72, SCAN_PAD_9 = 73, SCAN_PAD_MINUS = 74,
  SCAN_PAD_4 = 75, SCAN_PAD_5 = 76, SCAN_PAD_6 = 77, SCAN_PAD_PLUS = 78,
  SCAN_PAD_1 = 79, SCAN_PAD_2 = 80, SCAN_PAD_3 = 81, SCAN_PAD_0 = 82,
  SCAN_PAD_PERIOD = 83,
  SCAN_HOME = 96, SCAN_UP = 97, SCAN_PAGEUP = 98, SCAN_LEFT = 99, SCAN_RIGHT = 100,
  SCAN_END = 101, SCAN_DOWN = 102, SCAN_PAGEDOWN = 103, SCAN_INSERT = 104,
  SCAN_DELETE = 105,
};

// One key message. Release messages carry no character.
struct KeyMessage {
  uint16_t flags = 0;      // KC_*
  uint8_t repeat = 1;
  uint8_t scan_code = 0;
  uint16_t character = 0;
  uint16_t virtual_key = VK_NONE;
};

// System commands that reach the terminal view's frame, and their sources.
enum : uint16_t {
  SC_SIZE = 0x8000,
  SC_MOVE = 0x8001,
  SC_MINIMIZE = 0x8002,
  SC_MAXIMIZE = 0x8003,
  SC_CLOSE = 0x8004,
  SC_NEXT = 0x8005,
  SC_APPMENU = 0x8006,
  SC_SYSMENU = 0x8007,
  SC_RESTORE = 0x8008,
};
enum : uint16_t {
  CMDSRC_OTHER = 0,
  CMDSRC_PUSHBUTTON = 1,
  CMDSRC_MENU = 2,
  CMDSRC_ACCELERATOR = 3,
};

// Everything a key can cause outside this module. The terminal view provides
// the real one (port writes, main-window commands, echo chunks); tests record.
class KeyHost {
 public:
  virtual ~KeyHost() = default;
  // Bytes to the port, unchecked (ProgramPort().Write).
  virtual void Write(const uint8_t* bytes, size_t n) = 0;
  // A macro text in caret and tilde notation (ProgramPort().SendString).
  virtual void SendString(std::string_view text) = 0;
  // A line break with the busy pointer shown meanwhile (ProgramPort().Break).
  virtual void Break() = 0;
  // Locally echoed bytes, to be interpreted by the view as a chunk of their
  // own: never through rx_buffer and never posting the receive gate.
  virtual void Echo(const uint8_t* bytes, size_t n) = 0;
  // The character set typed characters are sent in.
  virtual Charset TextCharset() { return Charset::kPc8; }
  // Whether the main menu item is enabled, and a command sent to the main
  // window (answered before this returns).
  virtual bool MenuItemEnabled(int item) = 0;
  virtual void Command(int command) = 0;
  // Hands the key to the view's vertical or horizontal scroll bar; returns
  // the scroll bar's answer.
  virtual int HandToScrollBar(const KeyMessage& key, bool vertical) = 0;
  // Posts a system command to the main frame window (second parameter 0).
  virtual void PostToMainFrame(uint16_t command) = 0;
  // A macro that begins with "shell" starts a script.
  virtual void StartScriptMacro(std::string_view macro_text) {
    // A host without scripts ignores it; the terminal view starts one.
  }
  // The script generator, while it records.
  virtual bool GeneratorActive() { return false; }
  virtual void GeneratorRecord(std::string_view piece) {}
};

// TTY (162) and ANSI (174). Returns 0, or the scroll bar's answer when the
// key was handed to one.
int KeyTtyAnsi(KeyHost& host, SetupRecord& rec, const KeyMessage& key);

// VT100 (161) and VT220 (145). Returns 0.
int KeyVt(KeyHost& host, SetupRecord& rec, const VtKeyModes& modes, const KeyMessage& key);

// Either translator, by rec.terminal.
int TranslateKey(KeyHost& host, SetupRecord& rec, const VtKeyModes& modes, const KeyMessage& key);

// Backspace of the VT modes: 8 with backspace_bs set, else 127 (recorded first).
void SendBackspace(KeyHost& host, const SetupRecord& rec);

// Runs keyboard macro n (0 for Alt-0 = macro1 ... 9 for Alt-9 = macro10).
void RunKeyMacro(KeyHost& host, SetupRecord& rec, int n);

// What a system command that reached the terminal view's frame does.
enum class FrameAction {
  SentSequence,     // a VT220 key sequence went to the port
  PostedToMain,     // forwarded to the main frame window
  Swallowed,        // any other system command: nothing happens
};
// The view frame's system commands: in VT220 mode close, restore, move,
// size, minimize, maximize and the application menu send VT220 function
// keys when they come from a button, a menu or an accelerator; otherwise
// they act on the main frame window.
FrameAction ViewFrameCommand(KeyHost& host, const SetupRecord& rec, const VtKeyModes& modes,
                             uint16_t command, uint16_t source);

// Num Lock on the keypad mode: on gives numeric mode, off application mode.
inline void ApplyNumLock(SetupRecord& rec, bool num_lock_on) {
  rec.keypad_application = num_lock_on ? 0 : 1;
}
