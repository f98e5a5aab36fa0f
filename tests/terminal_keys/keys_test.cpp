// Key translation: tables of key messages and the bytes, commands, echoes
// and recordings they cause in each emulation and mode.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "terminal/keys.h"
#include "terminal/terminal_type.h"

namespace {

// Records every effect of a key as one text line.
class RecordingHost : public KeyHost {
 public:
  // Bytes and events go into separate records, so a test can check each exactly but not how a
  // write and an event were ordered against each other. Both keep growing for as long as the same
  // host is used.
  std::string written;             // port bytes, concatenated
  std::vector<std::string> events; // everything else, in order
  // Ids listed here are reported as disabled. The set starts empty, so a test that doesn't touch
  // it sees an enabled menu.
  std::set<int> disabled_items;
  bool generator = false;
  std::vector<std::string> recorded;

  void Write(const uint8_t* b, size_t n) override {
    written.append(reinterpret_cast<const char*>(b), n);
  }
  void SendString(std::string_view text) override { events.push_back("send " + std::string(text)); }
  void Break() override { events.push_back("break"); }
  void Echo(const uint8_t* b, size_t n) override {
    events.push_back("echo " + std::string(reinterpret_cast<const char*>(b), n));
  }
  bool MenuItemEnabled(int item) override { return !disabled_items.count(item); }
  // The translator asks for this while handling a key, so a test sets it before sending the
  // message.
  Charset charset = Charset::kPc8;
  Charset TextCharset() override { return charset; }
  void Command(int command) override { events.push_back("command " + std::to_string(command)); }
  int HandToScrollBar(const KeyMessage& key, bool vertical) override {
    events.push_back(vertical ? "vscroll" : "hscroll");
    // An arbitrary value that differs from the 0 of an ordinary key, so a test can tell that the
    // scroll bar's answer came back through TranslateKey unchanged.
    return 7;
  }
  void PostToMainFrame(uint16_t command) override {
    events.push_back("frame " + std::to_string(command));
  }
  void StartScriptMacro(std::string_view text) override {
    events.push_back("script " + std::string(text));
  }
  bool GeneratorActive() override { return generator; }
  // Each call adds its own element instead of joining the text, because tests also check where one
  // recorded piece ends and the next begins.
  void GeneratorRecord(std::string_view piece) override { recorded.emplace_back(piece); }
};

// The cast is needed because OR-ing promotes the flags to int, and narrowing a non-constant int
// inside braces does not compile.
KeyMessage Char(uint16_t c, uint16_t extra = 0) { return {uint16_t(KC_CHAR | extra), 1, 0, c, 0}; }
// A scan code of 0 means none is known, and KC_SCANCODE then stays off. The scan code is what
// separates keys sharing a virtual key: VK_UP with SCAN_UP is the grey arrow, with SCAN_PAD_8 it
// is keypad 8.
KeyMessage Vk(uint16_t vk, uint8_t scan = 0, uint16_t extra = 0) {
  return {uint16_t(KC_VIRTUALKEY | (scan ? KC_SCANCODE : 0) | extra), 1, scan, 0, vk};
}
// Takes the message by value, so the press passed in stays as it was and the release differs from
// it in one flag only.
KeyMessage Up(KeyMessage k) { k.flags |= KC_KEYUP; return k; }
// A key known by its scan code without a virtual key, such as keypad 5 with Num Lock off. When c
// is 0, KC_CHAR stays off as well, so the translator must work from the scan code alone.
KeyMessage Scan(uint8_t scan, uint16_t c = 0) {
  return {uint16_t(KC_SCANCODE | (c ? KC_CHAR : 0)), 1, scan, c, 0};
}
// Sets the modifier flag without KC_CHAR, although the character field is filled. Ctrl and Alt
// combinations must therefore be recognised by the modifier and not by the character flag.
KeyMessage Mod(uint16_t mod, uint16_t c) { return {mod, 1, 0, c, 0}; }

// The defaults describe a VT100 with a numeric keypad, normal cursor keys, 7-bit controls and DEL
// for Backspace. The constants below initialise this by position, so reordering or inserting a
// field silently changes what they mean.
struct Modes {
  uint16_t terminal = TerminalVt100;
  bool keypad_application = false;
  bool cursor_application = false;
  bool eight_bit = false;
  bool backspace_bs = false;
};

struct VtCase {
  const char* name;
  Modes modes;
  KeyMessage key;
  std::string bytes;
};

// Spreads the modes over the two places the translator reads: terminal, keypad and Backspace go
// into the setup record, cursor keys and control width into VtKeyModes. The record is new on each
// call, so a change made by a key doesn't reach the next one. The returned text is all the host
// has collected, including bytes from earlier calls with the same host.
std::string RunVt(const Modes& m, const KeyMessage& key, RecordingHost& host) {
  SetupRecord rec{};
  rec.terminal = m.terminal;
  rec.keypad_application = m.keypad_application;
  rec.backspace_bs = m.backspace_bs;
  VtKeyModes modes;
  // This is the character after ESC in a cursor key sequence: Up is ESC [ A in normal mode and ESC
  // O A in application mode.
  modes.cursor_key_char = m.cursor_application ? 'O' : '[';
  modes.eight_bit_controls = m.eight_bit;
  // VT emulations are expected to deal with each key themselves, so no scroll bar result comes
  // back. A failure here is reported without stopping the caller.
  EXPECT_EQ(TranslateKey(host, rec, modes, key), 0);
  return host.written;
}

const Modes kVt100{};
const Modes kVt220{TerminalVt220};
const Modes kVt220App{TerminalVt220, true};
// Sets the application keypad as well as 8-bit controls, so one constant serves both the CSI cases
// (0x9b) and the SS3 cases (0x8f).
const Modes kVt220Eight{TerminalVt220, true, false, true};
const Modes kVt100App{TerminalVt100, true, true};
const Modes kVt100Bs{TerminalVt100, false, false, false, true};

TEST(KeyVt, SendsTheVtKeyboardBytes) {
  // The expected bytes follow a few patterns. An 8-bit control is the character after ESC plus
  // 0x40: '[' is 0x5b and gives 0x9b, 'O' is 0x4f and gives 0x8f. An application keypad letter is
  // the numeric byte plus 0x40: '8' is 0x38 and gives 'x', and '+', which sends a comma (0x2c),
  // gives 'l'. Alt adds ten to a function key on a VT220, so Alt F1 sends what F11 sends. Literals
  // such as "\x9b" "18~" are split because the hex escape would otherwise swallow the digits after
  // it.
  const VtCase cases[] = {
      // Function keys: PF1 acts on release only.
      {"F1 press", kVt100, Vk(VK_F1), ""},
      {"F1 release", kVt100, Up(Vk(VK_F1)), "\x1bOP"},
      {"F2", kVt100, Vk(VK_F2), "\x1bOQ"},
      {"F3", kVt100, Vk(VK_F3), "\x1bOR"},
      {"F4", kVt100, Vk(VK_F4), "\x1bOS"},
      {"F6 press", kVt100, Vk(VK_F6), ""},
      {"F6 release", kVt100, Up(Vk(VK_F6)), "\x1b[17~"},
      {"F7", kVt100, Vk(VK_F7), "\x1b[18~"},
      {"F10", kVt100, Vk(VK_F10), "\x1b[21~"},
      {"F11 VT100", kVt100, Vk(VK_F11), "\x1b"},
      {"F12 VT100", kVt100, Vk(VK_F12), "\b"},
      {"F13 VT100", kVt100, Vk(VK_F13), "\n"},
      {"F11 VT220", kVt220, Vk(VK_F11), "\x1b[23~"},
      {"F12 VT220", kVt220, Vk(VK_F12), "\x1b[24~"},
      {"F13 VT220", kVt220, Vk(VK_F13), "\x1b[25~"},
      {"Alt F1 VT220", kVt220, Up(Vk(VK_F1, 0, KC_ALT)), "\x1b[23~"},
      {"Alt F2 VT220", kVt220, Vk(VK_F2, 0, KC_ALT), "\x1b[24~"},
      {"Alt F2 VT100", kVt100, Vk(VK_F2, 0, KC_ALT), "\x1bOQ"},
      {"Alt F3 VT220", kVt220, Vk(VK_F3, 0, KC_ALT), "\x1b[25~"},
      {"Alt F6 VT220", kVt220, Up(Vk(VK_F6, 0, KC_ALT)), "\x1b[29~"},
      {"F7 8-bit", kVt220Eight, Vk(VK_F7), "\x9b" "18~"},
      {"F4 8-bit", kVt220Eight, Vk(VK_F4), "\x8fS"},
      // Main block.
      {"Backspace DEL", kVt100, Vk(VK_BACKSPACE, 14), "\x7f"},
      {"Backspace BS", kVt100Bs, Vk(VK_BACKSPACE, 14), "\b"},
      {"Ctrl Backspace", kVt100, Vk(VK_BACKSPACE, 14, KC_CTRL), "\b"},
      {"Tab", kVt100, Vk(VK_TAB), "\t"},
      {"Enter", kVt100, Vk(VK_NEWLINE), "\r"},
      {"Esc", kVt100, Vk(VK_ESC), "\x1b"},
      {"Space", kVt100, Vk(VK_SPACE), " "},
      {"plain character", kVt100, Char('q'), "q"},
      {"Ctrl letter", kVt100, Mod(KC_CTRL, 'c'), "\x03"},
      {"Ctrl upper letter", kVt100, Mod(KC_CTRL, 'C'), "\x03"},
      {"Ctrl digit", kVt100, Mod(KC_CTRL, '5'), ""},
      {"Alt D no command", kVt100, Mod(KC_ALT, 'd'), "\x04"},
      {"Alt X no command", kVt220, Mod(KC_ALT, 'x'), "\x18"},
      // Grey cursor keys.
      {"Up normal", kVt100, Vk(VK_UP, SCAN_UP), "\x1b[A"},
      {"Down normal", kVt100, Vk(VK_DOWN, SCAN_DOWN), "\x1b[B"},
      {"Right application", kVt100App, Vk(VK_RIGHT, SCAN_RIGHT), "\x1bOC"},
      {"Left application", kVt100App, Vk(VK_LEFT, SCAN_LEFT), "\x1bOD"},
      // Numeric keypad, numeric mode (Num Lock off: virtual keys).
      {"pad 8 numeric", kVt100, Vk(VK_UP, SCAN_PAD_8), "8"},
      {"pad 0 numeric", kVt100, Vk(VK_INSERT, SCAN_PAD_0), "0"},
      {"pad 1 numeric", kVt100, Vk(VK_END, SCAN_PAD_1), "1"},
      {"pad 3 numeric", kVt100, Vk(VK_PAGEDOWN, SCAN_PAD_3), "3"},
      {"pad . numeric", kVt100, Vk(VK_DELETE, SCAN_PAD_PERIOD), "."},
      {"pad 5 numeric", kVt100, Scan(SCAN_PAD_5), "5"},
      {"pad + numeric", kVt100, Scan(SCAN_PAD_PLUS, '+'), ","},
      {"pad - numeric", kVt100, Scan(SCAN_PAD_MINUS, '-'), "-"},
      {"pad Enter numeric", kVt100, Vk(VK_ENTER), "\r"},
      {"pad 7 with Num Lock on", kVt100, Scan(SCAN_PAD_7, '7'), "7"},
      // Application mode.
      {"pad 8 application", kVt220App, Vk(VK_UP, SCAN_PAD_8), "\x1bOx"},
      {"pad 9 application", kVt220App, Vk(VK_PAGEUP, SCAN_PAD_9), "\x1bOy"},
      {"pad 5 application", kVt220App, Scan(SCAN_PAD_5), "\x1bOu"},
      {"pad + application", kVt220App, Scan(SCAN_PAD_PLUS, '+'), "\x1bOl"},
      {"pad - application", kVt220App, Scan(SCAN_PAD_MINUS, '-'), "\x1bOm"},
      {"pad Enter application", kVt220App, Vk(VK_ENTER), "\x1bOM"},
      {"pad . 8-bit", kVt220Eight, Vk(VK_DELETE, SCAN_PAD_PERIOD), "\x8fn"},
      // Editing block: VT220 only.
      {"Insert VT220", kVt220, Vk(VK_INSERT, SCAN_INSERT), "\x1b[2~"},
      {"Home VT220", kVt220, Vk(VK_HOME, SCAN_HOME), "\x1b[1~"},
      {"PgUp VT220", kVt220, Vk(VK_PAGEUP, SCAN_PAGEUP), "\x1b[5~"},
      {"Delete VT220", kVt220, Vk(VK_DELETE, SCAN_DELETE), "\x1b[3~"},
      {"End VT220", kVt220, Vk(VK_END, SCAN_END), "\x1b[4~"},
      {"PgDn VT220", kVt220, Vk(VK_PAGEDOWN, SCAN_PAGEDOWN), "\x1b[6~"},
      {"PgDn VT220 8-bit", kVt220Eight, Vk(VK_PAGEDOWN, SCAN_PAGEDOWN), "\x9b" "6~"},
      {"Insert VT100", kVt100, Vk(VK_INSERT, SCAN_INSERT), "\x1b[2~"},
      {"Delete VT100", kVt100, Vk(VK_DELETE, SCAN_DELETE), "\x1b[3~"},
      {"Home VT100", kVt100, Vk(VK_HOME, SCAN_HOME), "\x1b[1~"},
      {"End VT100", kVt100, Vk(VK_END, SCAN_END), "\x1b[4~"},
      {"PgUp VT100", kVt100, Vk(VK_PAGEUP, SCAN_PAGEUP), "\x1b[5~"},
      {"PgDn VT100", kVt100, Vk(VK_PAGEDOWN, SCAN_PAGEDOWN), "\x1b[6~"},
      {"Home unknown scan", kVt220, Vk(VK_HOME, 0), "\x1b[1~"},
      // Releases send nothing but F1 and F6.
      {"Tab release", kVt100, Up(Vk(VK_TAB)), ""},
      {"Print screen", kVt100, Vk(VK_PRINTSCRN), ""},
  };
  // A new host for each case keeps one key's bytes out of the next comparison. Only port bytes are
  // compared here; events have their own tests below.
  for (const VtCase& c : cases) {
    RecordingHost host;
    EXPECT_EQ(RunVt(c.modes, c.key, host), c.bytes) << c.name;
  }
}

TEST(KeyVt, BreakKeysAndNumLock) {
  // F5 counts as a second Break key on a VT. Break is a line condition and not a character, so it
  // must show up as an event with nothing written.
  for (uint16_t vk : {VK_BREAK, VK_F5}) {
    RecordingHost host;
    RunVt(kVt220, Vk(vk), host);
    EXPECT_EQ(host.events, std::vector<std::string>{"break"});
    EXPECT_EQ(host.written, "");
  }
  SetupRecord rec{};
  rec.terminal = TerminalVt100;
  RecordingHost host;
  // KeyVt is called directly because the result is a change in the setup record, which RunVt would
  // discard. With KC_TOGGLE set the keypad is numeric (0), without it application (1), and neither
  // message may send bytes.
  KeyVt(host, rec, VtKeyModes{}, Vk(VK_NUMLOCK, 0, KC_TOGGLE));
  EXPECT_EQ(rec.keypad_application, 0);
  KeyVt(host, rec, VtKeyModes{}, Vk(VK_NUMLOCK));
  EXPECT_EQ(rec.keypad_application, 1);
  EXPECT_EQ(host.written, "");
}

TEST(KeyVt, CommandKeysNeverRunCommands) {
  // In TTY and ANSI these same keys start transfers, dialling, hanging up or leaving the program.
  // On a VT they belong to the remote side, so the event list has to stay empty.
  const KeyMessage keys[] = {Vk(VK_PAGEUP, SCAN_PAGEUP), Vk(VK_PAGEDOWN, SCAN_PAGEDOWN),
                             Vk(VK_F3), Mod(KC_ALT, 'd'), Mod(KC_ALT, 'h'),
                             Mod(KC_ALT, 'q'), Mod(KC_ALT, 'x')};
  for (const KeyMessage& k : keys) {
    RecordingHost host;
    RunVt(kVt100, k, host);
    EXPECT_TRUE(host.events.empty()) << k.virtual_key << " " << k.character;
  }
}

TEST(KeyVt, GeneratorRecordsExactlyWhatIsSent) {
  // One host is shared by four runs, so the pieces pile up in order. The recorded pieces joined
  // together must equal the written bytes, whichever mode produced them.
  RecordingHost host;
  host.generator = true;
  RunVt(kVt100, Vk(VK_UP, SCAN_PAD_8), host);
  RunVt(kVt100App, Vk(VK_UP, SCAN_PAD_8), host);
  RunVt(kVt100, Vk(VK_UP, SCAN_UP), host);
  RunVt(kVt100, Mod(KC_CTRL, 'a'), host);
  EXPECT_EQ(host.recorded, (std::vector<std::string>{"8", "\x1bOx", "\x1b[A", "\x01"}));
  EXPECT_EQ(host.written, "8\x1bOx\x1b[A\x01");
  // Macros are not recorded.
  RecordingHost macro_host;
  // The recorder is on, yet it must stay empty: the macro goes to the host through SendString as
  // stored, with ^M still two characters, and KeyVt passes no piece of it to the recorder.
  macro_host.generator = true;
  SetupRecord rec{};
  rec.terminal = TerminalVt100;
  SetFieldText(rec.macro1, "hello^M");
  KeyVt(macro_host, rec, VtKeyModes{}, Mod(KC_ALT, '0'));
  EXPECT_TRUE(macro_host.recorded.empty());
  EXPECT_EQ(macro_host.events, std::vector<std::string>{"send hello^M"});
}

TEST(KeyVt, NeverEchoes) {
  SetupRecord rec{};
  rec.terminal = TerminalVt220;
  // Both settings would cause an echo in TTY and ANSI, and chat would also turn Enter into CR LF.
  // A VT ignores them: Enter stays a single CR and no echo event appears.
  rec.echo = 1;
  rec.chat = 1;
  RecordingHost host;
  KeyVt(host, rec, VtKeyModes{}, Char('a'));
  KeyVt(host, rec, VtKeyModes{}, Vk(VK_NEWLINE));
  EXPECT_EQ(host.written, "a\r");
  EXPECT_TRUE(host.events.empty());
}

// ---------------------------------------------------------------- TTY, ANSI

struct TtyCase {
  const char* name;
  uint16_t terminal;
  // These become the record's echo, chat and arrow_keys_ansi settings, in that order.
  bool echo, chat, arrows;
  KeyMessage key;
  std::string bytes;
  std::vector<std::string> events;
  // What TranslateKey must return: 0, or the host's 7 when an arrow key was handed to a scroll
  // bar.
  int result;
};

TEST(KeyTtyAnsi, CharactersEchoChatAndKeys) {
  // Chat echoes even with echo off and extends CR to CR LF, both on the line and in the echo.
  // Arrow keys send sequences only when the terminal is ANSI and the arrow setting is on;
  // otherwise they scroll. The virtual key for Enter sends nothing, since the line end is produced
  // by the '\r' character message and would otherwise go out twice. Ctrl letters, and Alt letters
  // without a command, keep their low five bits: 'k' is 0x6b and gives 0x0b.
  const TtyCase cases[] = {
      {"char", TerminalTty, false, false, false, Char('a'), "a", {}, 0},
      {"char echo", TerminalTty, true, false, false, Char('a'), "a", {"echo a"}, 0},
      {"CR echo", TerminalTty, true, false, false, Char('\r'), "\r", {"echo \r"}, 0},
      {"chat char without echo", TerminalAnsi, false, true, false, Char('b'), "b", {"echo b"}, 0},
      {"chat Enter", TerminalTty, false, true, false, Char('\r'), "\r\n", {"echo \r\n"}, 0},
      {"Backspace as given", TerminalTty, false, false, false, Char(8), "\b", {}, 0},
      {"Esc", TerminalTty, false, false, false, Vk(VK_ESC), "\x1b", {}, 0},
      {"Break", TerminalTty, false, false, false, Vk(VK_BREAK), "", {"break"}, 0},
      {"ANSI arrows up", TerminalAnsi, false, false, true, Vk(VK_UP, SCAN_UP), "\x1b[A", {}, 0},
      {"ANSI arrows left", TerminalAnsi, false, false, true, Vk(VK_LEFT), "\x1b[D", {}, 0},
      {"TTY arrows scroll", TerminalTty, false, false, true, Vk(VK_RIGHT), "", {"hscroll"}, 7},
      {"ANSI Down scrolls", TerminalAnsi, false, false, false, Vk(VK_DOWN), "", {"vscroll"}, 7},
      {"ANSI Up scrolls back", TerminalAnsi, false, false, false, Vk(VK_UP), "", {"vscroll"}, 7},
      {"PgUp upload", TerminalTty, false, false, false, Vk(VK_PAGEUP), "", {"command 21"}, 0},
      {"PgDn download", TerminalTty, false, false, false, Vk(VK_PAGEDOWN), "", {"command 20"}, 0},
      {"Print screen", TerminalTty, false, false, false, Vk(VK_PRINTSCRN), "", {"command 38"}, 0},
      {"F3 exit", TerminalTty, false, false, false, Vk(VK_F3), "", {"command 169"}, 0},
      {"Enter vk alone", TerminalTty, false, false, false, Vk(VK_NEWLINE), "", {}, 0},
      {"F1 nothing", TerminalTty, false, false, false, Vk(VK_F1), "", {}, 0},
      {"vk release nothing", TerminalTty, false, false, false, Up(Vk(VK_ESC)), "", {}, 0},
      {"Ctrl letter", TerminalTty, false, false, false, Mod(KC_CTRL, 'z'), "\x1a", {}, 0},
      {"Ctrl digit", TerminalTty, false, false, false, Mod(KC_CTRL, '3'), "", {}, 0},
      {"Alt D", TerminalAnsi, false, false, false, Mod(KC_ALT, 'D'), "", {"command 18"}, 0},
      {"Alt H", TerminalTty, false, false, false, Mod(KC_ALT, 'h'), "", {"command 22"}, 0},
      {"Alt Q", TerminalTty, false, false, false, Mod(KC_ALT, 'q'), "", {"command 985"}, 0},
      {"Alt X", TerminalTty, false, false, false, Mod(KC_ALT, 'x'), "", {"command 169"}, 0},
      {"Alt other letter", TerminalTty, false, false, false, Mod(KC_ALT, 'k'), "\x0b", {}, 0},
      {"Alt without letter", TerminalTty, false, false, false, Mod(KC_ALT, '!'), "", {}, 0},
  };
  for (const TtyCase& c : cases) {
    SetupRecord rec{};
    rec.terminal = c.terminal;
    rec.echo = c.echo;
    rec.chat = c.chat;
    rec.arrow_keys_ansi = c.arrows;
    RecordingHost host;
    // Goes through TranslateKey and not KeyTtyAnsi, so the choice of translator by terminal type
    // is covered too.
    EXPECT_EQ(TranslateKey(host, rec, VtKeyModes{}, c.key), c.result) << c.name;
    EXPECT_EQ(host.written, c.bytes) << c.name;
    EXPECT_EQ(host.events, c.events) << c.name;
  }
}

TEST(KeyTtyAnsi, DisabledMenuItemsStopTheirCommands) {
  // The item is the menu entry whose state is consulted, which need not match the command one to
  // one. PgUp and PgDn run commands 21 and 20 but share IDM_TRANSFER, and Alt Q runs 985 yet
  // depends on IDM_DIAL.
  struct Case { KeyMessage key; int item; };
  const Case cases[] = {{Vk(VK_PAGEUP), IDM_TRANSFER}, {Vk(VK_PAGEDOWN), IDM_TRANSFER},
                        {Mod(KC_ALT, 'd'), IDM_DIAL},   {Mod(KC_ALT, 'q'), IDM_DIAL},
                        {Mod(KC_ALT, 'h'), IDM_HANGUP}, {Mod(KC_ALT, 'x'), IDM_EXIT}};
  for (const Case& c : cases) {
    SetupRecord rec{};
    rec.terminal = TerminalTty;
    RecordingHost host;
    host.disabled_items = {c.item};
    KeyTtyAnsi(host, rec, c.key);
    EXPECT_TRUE(host.events.empty()) << c.item;
    // A blocked key must not fall back to its control code either: Alt D writes no 0x04 here,
    // unlike on a VT.
    EXPECT_EQ(host.written, "");
  }
  // F3 and Print Screen are sent without the check.
  SetupRecord rec{};
  RecordingHost host;
  // IDM_EXIT stops Alt X in the loop above, yet F3 still issues the same command 169, so the check
  // belongs to the key and not to the command.
  host.disabled_items = {IDM_EXIT, IDM_PRINT_SCREEN, IDM_TRANSFER};
  KeyTtyAnsi(host, rec, Vk(VK_F3));
  KeyTtyAnsi(host, rec, Vk(VK_PRINTSCRN));
  EXPECT_EQ(host.events, (std::vector<std::string>{"command 169", "command 38"}));
}

// The recorder gets CR LF in one call, not as two pieces. Chat also echoes 'x' and the line end,
// but the echo must not add a second recording.
TEST(KeyTtyAnsi, GeneratorRecordsChatLineEndAsOnePiece) {
  SetupRecord rec{};
  rec.terminal = TerminalTty;
  rec.chat = 1;
  RecordingHost host;
  host.generator = true;
  KeyTtyAnsi(host, rec, Char('x'));
  KeyTtyAnsi(host, rec, Char('\r'));
  KeyTtyAnsi(host, rec, Vk(VK_ESC));
  EXPECT_EQ(host.recorded, (std::vector<std::string>{"x", "\r\n", "\x1b"}));
}

TEST(KeyMacros, AltDigitsRunTheTenMacros) {
  for (uint16_t terminal : {TerminalTty, TerminalAnsi, TerminalVt100, TerminalVt220}) {
    SetupRecord rec{};
    rec.terminal = terminal;
    // The index counts from 0 while the texts count from 1, so field 0 holds "m1" and field 9
    // holds "m10". Alt 0 therefore runs the first macro, and Alt 5 the sixth.
    for (int i = 0; i < 10; ++i) {
      std::string text = "m" + std::to_string(i + 1);
      // The extra byte copies the terminating zero, so the field ends where the text does.
      std::memcpy(MacroField(rec, i), text.c_str(), text.size() + 1);
    }
    RecordingHost host;
    TranslateKey(host, rec, VtKeyModes{}, Mod(KC_ALT, '0'));
    TranslateKey(host, rec, VtKeyModes{}, Mod(KC_ALT, '5'));
    TranslateKey(host, rec, VtKeyModes{}, Mod(KC_ALT, '9'));
    EXPECT_EQ(host.events, (std::vector<std::string>{"send m1", "send m6", "send m10"}))
        << terminal;
    EXPECT_EQ(host.written, "");
  }
}

TEST(KeyMacros, EmptyAndShellMacros) {
  SetupRecord rec{};
  rec.terminal = TerminalTty;
  // The leading word "shell" sends the macro to StartScriptMacro instead of SendString. The host
  // gets the whole text, prefix included.
  SetFieldText(rec.macro2, "shell login.cmd");
  SetFieldText(rec.macro3, "ATDT555^M~");
  RecordingHost host;
  // The record was zero-initialised and macro1 not filled in, so its text is empty and no event
  // may be produced, not even an empty send.
  KeyTtyAnsi(host, rec, Mod(KC_ALT, '0'));  // empty: nothing
  KeyTtyAnsi(host, rec, Mod(KC_ALT, '1'));
  KeyTtyAnsi(host, rec, Mod(KC_ALT, '2'));
  EXPECT_EQ(host.events, (std::vector<std::string>{"script shell login.cmd", "send ATDT555^M~"}));
}

TEST(ViewFrameCommand, Vt220SendsFunctionKeysOthersForward) {
  struct Case { uint16_t command; std::string vt220; };
  // In Presentation Manager these commands come from accelerators such as Alt F4 for SC_CLOSE, so
  // the keys arrive as frame commands and not as key messages. A VT220 gets the shifted function
  // key instead, following the rule of adding ten: Alt F4 becomes F14, ESC [ 26 ~. SC_APPMENU is
  // plain F10 and sends the same 21~ as the key table.
  const Case cases[] = {{SC_CLOSE, "\x1b[26~"},    {SC_RESTORE, "\x1b[28~"}, {SC_MOVE, "\x1b[31~"},
                        {SC_SIZE, "\x1b[32~"},     {SC_MINIMIZE, "\x1b[33~"},
                        {SC_MAXIMIZE, "\x1b[34~"}, {SC_APPMENU, "\x1b[21~"}};
  for (const Case& c : cases) {
    for (uint16_t terminal : {TerminalTty, TerminalAnsi, TerminalVt100, TerminalVt220}) {
      // Seven commands, four terminals and four sources give 112 combinations, each with its own
      // record and host.
      for (uint16_t source : {CMDSRC_ACCELERATOR, CMDSRC_MENU, CMDSRC_PUSHBUTTON, CMDSRC_OTHER}) {
        SetupRecord rec{};
        rec.terminal = terminal;
        RecordingHost host;
        FrameAction a = ViewFrameCommand(host, rec, VtKeyModes{}, c.command, source);
        // Both conditions are needed. A command from CMDSRC_OTHER is forwarded even on a VT220, so
        // frame commands that don't come from an accelerator, menu or button keep their window
        // meaning.
        if (terminal == TerminalVt220 && source != CMDSRC_OTHER) {
          EXPECT_EQ(a, FrameAction::SentSequence);
          EXPECT_EQ(host.written, c.vt220);
        } else {
          EXPECT_EQ(a, FrameAction::PostedToMain);
          EXPECT_EQ(host.events, std::vector<std::string>{"frame " + std::to_string(c.command)});
          EXPECT_EQ(host.written, "");
        }
      }
    }
  }
  SetupRecord rec{};
  rec.terminal = TerminalVt220;
  RecordingHost host;
  // Commands without a VT220 sequence are not all treated alike, even from an accelerator:
  // SC_SYSMENU still goes to the main frame, while SC_NEXT is reported as swallowed.
  EXPECT_EQ(ViewFrameCommand(host, rec, VtKeyModes{}, SC_SYSMENU, CMDSRC_ACCELERATOR),
            FrameAction::PostedToMain);
  EXPECT_EQ(ViewFrameCommand(host, rec, VtKeyModes{}, SC_NEXT, CMDSRC_ACCELERATOR),
            FrameAction::Swallowed);
  VtKeyModes eight;
  // Frame commands follow the control width as keys do, so ESC [ shrinks to the single byte 0x9b.
  // The separate host keeps the comparison to this one sequence.
  eight.eight_bit_controls = true;
  RecordingHost host8;
  ViewFrameCommand(host8, rec, eight, SC_CLOSE, CMDSRC_ACCELERATOR);
  EXPECT_EQ(host8.written, "\x9b" "26~");
}

}  // namespace

// Typed characters go out in the line's character set, in every mode; the
// local echo shows the same bytes. A character the set cannot carry sends
// nothing.
TEST(KeyText, TypedCharactersAreEncodedInTheCharacterSet) {
  // The same character needs different bytes in each set. U+00E9 is C3 A9 in UTF-8, because its
  // bits 11101001 split into 00011 and 101001 behind the prefixes 110 and 10, but it is one byte,
  // 0x82 or 0xE9, in the other two. The euro sign exists in neither of those, so an empty string
  // is expected and no substitute character.
  struct Case {
    Charset charset;
    uint16_t character;
    std::string sent;
  } cases[] = {
      {Charset::kUtf8, 0xE9, "\xC3\xA9"},   {Charset::kUtf8, 0x20AC, "\xE2\x82\xAC"},
      {Charset::kUtf8, 'a', "a"},            {Charset::kPc8, 0xE9, "\x82"},
      {Charset::kPc8, 0x03B1, "\xE0"},        {Charset::kPc8, 0x20AC, ""},
      {Charset::kLatin1, 0xE9, "\xE9"},      {Charset::kLatin1, 0x20AC, ""},
  };
  for (uint16_t terminal : {TerminalAnsi, TerminalTty, TerminalVt100, TerminalVt220}) {
    for (const Case& c : cases) {
      SetupRecord rec{};
      rec.terminal = terminal;
      // Echo is switched on for each terminal, although the VT translators ignore it; the written
      // bytes must be the same either way.
      rec.echo = 1;
      RecordingHost host;
      host.charset = c.charset;
      TranslateKey(host, rec, VtKeyModes{}, Char(c.character));
      EXPECT_EQ(host.written, c.sent) << terminal << " " << c.character;
      // The echo is compared for ANSI only, and only when something was sent. It must hold the
      // encoded bytes, so a UTF-8 character is echoed as its full sequence in a single event.
      if (terminal == TerminalAnsi && !c.sent.empty()) {
        EXPECT_EQ(host.events, std::vector<std::string>{"echo " + c.sent}) << c.character;
      }
    }
  }
}
