#include "terminal/keys.h"

#include <string>

#include "terminal/terminal_type.h"

namespace {

bool IsLetter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }
uint8_t ControlOf(uint16_t letter) {
  return static_cast<uint8_t>(letter >= 'A' && letter <= 'Z' ? letter - 0x40 : letter - 0x60);
}

// Every piece of text a key sends is offered to the script generator first,
// exactly as it then goes out.
void SendPiece(KeyHost& host, std::string_view piece) {
  if (host.GeneratorActive()) host.GeneratorRecord(piece);
  host.Write(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
}
void SendByte(KeyHost& host, uint8_t b) {
  char c = static_cast<char>(b);
  SendPiece(host, std::string_view(&c, 1));
}

// A typed character in the host's character set; one the set cannot carry
// sends nothing. Returns the bytes sent.
std::string SendCharacter(KeyHost& host, uint16_t character) {
  std::string bytes;
  if (character < 0x80) {
    bytes += static_cast<char>(character);
  } else {
    const Charset charset = host.TextCharset();
    AppendEncoded(bytes, charset, character);
    if (charset != Charset::kUtf8 && bytes == "?") bytes.clear();
  }
  if (!bytes.empty()) SendPiece(host, bytes);
  return bytes;
}

// "%sP" style: the SS3 prefix followed by a final letter.
void SendSs3(KeyHost& host, const VtKeyModes& modes, char final_char) {
  std::string s(modes.ss3_prefix());
  s += final_char;
  SendPiece(host, s);
}
// "%s17~" style: the CSI prefix, a number and a tilde.
void SendCsiTilde(KeyHost& host, const VtKeyModes& modes, int number) {
  std::string s(modes.csi_prefix());
  s += std::to_string(number);
  s += '~';
  SendPiece(host, s);
}

void CommandIfEnabled(KeyHost& host, int item, int command) {
  if (host.MenuItemEnabled(item)) host.Command(command);
}

bool Pressed(const KeyMessage& key) { return !(key.flags & KC_KEYUP); }
bool HasVirtualKey(const KeyMessage& key) { return key.flags & KC_VIRTUALKEY; }

}  // namespace

void RunKeyMacro(KeyHost& host, SetupRecord& rec, int n) {
  const char* field = MacroField(rec, n);
  if (!field) return;
  std::string_view text(field, strnlen(field, 50));
  if (text.empty()) return;
  if (text.substr(0, 5) == "shell") {
    host.StartScriptMacro(text);
    return;
  }
  host.SendString(text);
}

void SendBackspace(KeyHost& host, const SetupRecord& rec) {
  SendByte(host, rec.backspace_bs ? 8 : 127);
}

// ---------------------------------------------------------------- TTY, ANSI

int KeyTtyAnsi(KeyHost& host, SetupRecord& rec, const KeyMessage& key) {
  // 1. A character, whatever else is set.
  if (key.flags & KC_CHAR) {
    if (rec.chat && key.character == 13) {
      // Chat mode turns Enter into a whole new line, shown locally.
      static const uint8_t crlf[2] = {13, 10};
      SendPiece(host, std::string_view("\r\n", 2));
      host.Echo(crlf, 2);
    } else {
      const std::string sent = SendCharacter(host, key.character);
      if (rec.chat || rec.echo) host.Echo(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
    }
    return 0;
  }

  // 2. A virtual key pressed.
  if (HasVirtualKey(key) && Pressed(key)) {
    const bool ansi_arrows = rec.terminal == TerminalAnsi && rec.arrow_keys_ansi;
    switch (key.virtual_key) {
      case VK_BREAK: host.Break(); return 0;
      case VK_ESC: SendByte(host, 27); return 0;
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        if (ansi_arrows) {
          const char* seq = key.virtual_key == VK_LEFT    ? "\x1b[D"
                            : key.virtual_key == VK_RIGHT ? "\x1b[C"
                            : key.virtual_key == VK_UP    ? "\x1b[A"
                                                          : "\x1b[B";
          SendPiece(host, seq);
          return 0;
        }
        // Without ANSI arrows the arrows scroll the view; Left and Up scroll
        // back the way Right and Down scroll forward.
        return host.HandToScrollBar(key, key.virtual_key == VK_UP || key.virtual_key == VK_DOWN);
      case VK_PAGEUP: CommandIfEnabled(host, IDM_TRANSFER, IDM_UPLOAD); return 0;
      case VK_PAGEDOWN: CommandIfEnabled(host, IDM_TRANSFER, IDM_DOWNLOAD); return 0;
      case VK_PRINTSCRN: host.Command(IDM_PRINT_SCREEN); return 0;
      case VK_F3: host.Command(IDM_EXIT); return 0;
      case VK_NUMLOCK: ApplyNumLock(rec, key.flags & KC_TOGGLE); return 0;
      default: return 0;
    }
  }

  // 3. Ctrl with a letter: its control character. Ctrl with a digit sends
  // nothing, as in the VT modes (there is no control character of a digit).
  if ((key.flags & KC_CTRL) && IsLetter(key.character)) {
    SendByte(host, ControlOf(key.character));
    return 0;
  }

  // 4. Alt with a letter or digit: commands, macros, or a control character.
  if ((key.flags & KC_ALT) && (IsLetter(key.character) || IsDigit(key.character))) {
    switch (key.character) {
      case 'd': case 'D': CommandIfEnabled(host, IDM_DIAL, IDM_DIAL); return 0;
      case 'h': case 'H': CommandIfEnabled(host, IDM_HANGUP, IDM_HANGUP); return 0;
      case 'q': case 'Q': CommandIfEnabled(host, IDM_DIAL, IDM_DIAL_MARKED); return 0;
      case 'x': case 'X': CommandIfEnabled(host, IDM_EXIT, IDM_EXIT); return 0;
      default: break;
    }
    if (IsDigit(key.character)) {
      RunKeyMacro(host, rec, key.character - '0');
    } else {
      SendByte(host, ControlOf(key.character));
    }
    return 0;
  }
  // 5. Anything else: nothing.
  return 0;
}

// ---------------------------------------------------------------- VT100, VT220

namespace {

bool IsPadScan(uint8_t scan) { return scan >= SCAN_PAD_7 && scan <= SCAN_PAD_PERIOD; }

// The numeric keypad: application letter and numeric-mode byte by scan code.
struct PadKey {
  uint8_t scan;
  char application;
  uint8_t numeric;
};
constexpr PadKey kPadKeys[] = {
    {SCAN_PAD_0, 'p', '0'}, {SCAN_PAD_1, 'q', '1'},      {SCAN_PAD_2, 'r', '2'},
    {SCAN_PAD_3, 's', '3'}, {SCAN_PAD_4, 't', '4'},      {SCAN_PAD_5, 'u', '5'},
    {SCAN_PAD_6, 'v', '6'}, {SCAN_PAD_7, 'w', '7'},      {SCAN_PAD_8, 'x', '8'},
    {SCAN_PAD_9, 'y', '9'}, {SCAN_PAD_PERIOD, 'n', '.'}, {SCAN_PAD_PLUS, 'l', ','},
    {SCAN_PAD_MINUS, 'm', '-'},
};

void SendPadKey(KeyHost& host, const SetupRecord& rec, const VtKeyModes& modes, uint8_t scan) {
  for (const PadKey& k : kPadKeys) {
    if (k.scan != scan) continue;
    if (rec.keypad_application) {
      SendSs3(host, modes, k.application);
    } else {
      SendByte(host, k.numeric);
    }
    return;
  }
}

// The six editing keys as a Linux host's VT220 and xterm descriptions know
// them: Home Find (1), Insert Insert Here (2), Delete Remove (3), End
// Select (4), Page Up Prev Screen (5), Page Down Next Screen (6); sent in
// both VT modes.
int EditingKeyNumber(uint16_t virtual_key) {
  switch (virtual_key) {
    case VK_HOME: return 1;
    case VK_INSERT: return 2;
    case VK_DELETE: return 3;
    case VK_END: return 4;
    case VK_PAGEUP: return 5;
    case VK_PAGEDOWN: return 6;
    default: return 0;
  }
}

// Step 4: a virtual key pressed.
void VtVirtualKey(KeyHost& host, SetupRecord& rec, const VtKeyModes& modes,
                  const KeyMessage& key) {
  const bool vt220 = rec.terminal == TerminalVt220;
  const bool alt220 = vt220 && (key.flags & KC_ALT);
  const uint8_t scan = (key.flags & KC_SCANCODE) ? key.scan_code : 0;
  switch (key.virtual_key) {
    case VK_BREAK:
    case VK_F5: host.Break(); return;
    case VK_BACKSPACE:
      if (key.flags & KC_CTRL) {
        SendByte(host, 8);
      } else {
        SendBackspace(host, rec);
      }
      return;
    case VK_TAB: SendByte(host, 9); return;
    case VK_NEWLINE: SendByte(host, 13); return;
    case VK_ESC: SendByte(host, 27); return;
    case VK_SPACE: SendByte(host, 32); return;
    case VK_F2: alt220 ? SendCsiTilde(host, modes, 24) : SendSs3(host, modes, 'Q'); return;
    case VK_F3: alt220 ? SendCsiTilde(host, modes, 25) : SendSs3(host, modes, 'R'); return;
    case VK_F4: SendSs3(host, modes, 'S'); return;
    case VK_F7: SendCsiTilde(host, modes, 18); return;
    case VK_F8: SendCsiTilde(host, modes, 19); return;
    case VK_F9: SendCsiTilde(host, modes, 20); return;
    case VK_F10: SendCsiTilde(host, modes, 21); return;
    case VK_F11: vt220 ? SendCsiTilde(host, modes, 23) : SendByte(host, 27); return;
    case VK_F12: vt220 ? SendCsiTilde(host, modes, 24) : SendByte(host, 8); return;
    case VK_F13: vt220 ? SendCsiTilde(host, modes, 25) : SendByte(host, 10); return;
    case VK_NUMLOCK: ApplyNumLock(rec, key.flags & KC_TOGGLE); return;
    case VK_ENTER:
      if (rec.keypad_application) {
        SendSs3(host, modes, 'M');
      } else {
        SendByte(host, 13);
      }
      return;
    case VK_UP:
    case VK_DOWN:
    case VK_RIGHT:
    case VK_LEFT:
      if (IsPadScan(scan)) {
        SendPadKey(host, rec, modes, scan);
      } else {
        // Grey cursor keys: ESC [ A, or ESC O A in cursor-key application mode.
        const char final_char = key.virtual_key == VK_UP     ? 'A'
                                : key.virtual_key == VK_DOWN ? 'B'
                                : key.virtual_key == VK_RIGHT ? 'C'
                                                              : 'D';
        const char seq[3] = {27, static_cast<char>(modes.cursor_key_char), final_char};
        SendPiece(host, std::string_view(seq, 3));
      }
      return;
    case VK_INSERT:
    case VK_END:
    case VK_PAGEDOWN:
    case VK_HOME:
    case VK_PAGEUP:
    case VK_DELETE:
      if (IsPadScan(scan)) {
        SendPadKey(host, rec, modes, scan);
      } else {
        SendCsiTilde(host, modes, EditingKeyNumber(key.virtual_key));
      }
      return;
    default: return;
  }
}

}  // namespace

int KeyVt(KeyHost& host, SetupRecord& rec, const VtKeyModes& modes, const KeyMessage& key) {
  const bool vt220 = rec.terminal == TerminalVt220;
  const bool alt = key.flags & KC_ALT;

  // 1. Alt or Ctrl with a letter or digit.
  if (alt && (IsLetter(key.character) || IsDigit(key.character))) {
    if (IsDigit(key.character)) {
      RunKeyMacro(host, rec, key.character - '0');
    } else {
      SendByte(host, ControlOf(key.character));
    }
  } else if ((key.flags & KC_CTRL) && IsLetter(key.character)) {
    SendByte(host, ControlOf(key.character));
  }

  // 2. F1 acts on release: PF1, or F11 with Alt in VT220 mode.
  if (HasVirtualKey(key) && !Pressed(key) && key.virtual_key == VK_F1) {
    if (alt && vt220) {
      SendCsiTilde(host, modes, 23);
    } else {
      SendSs3(host, modes, 'P');
    }
  }
  // 3. F6 acts on release too: F6, or Do with Alt in VT220 mode.
  if (HasVirtualKey(key) && !Pressed(key) && key.virtual_key == VK_F6) {
    SendCsiTilde(host, modes, alt && vt220 ? 29 : 17);
    return 0;
  }

  // 4. A virtual key pressed.
  if (HasVirtualKey(key) && Pressed(key)) {
    VtVirtualKey(host, rec, modes, key);
    return 0;
  }
  // 5. A scan code pressed: keypad 5, + and - have no virtual key.
  if ((key.flags & KC_SCANCODE) && Pressed(key)) {
    if (key.scan_code == SCAN_PAD_5 || key.scan_code == SCAN_PAD_PLUS ||
        key.scan_code == SCAN_PAD_MINUS) {
      SendPadKey(host, rec, modes, key.scan_code);
    } else if (key.flags & KC_CHAR) {
      SendCharacter(host, key.character);
    }
    return 0;
  }
  // 6. A plain character.
  if (key.flags & KC_CHAR) SendCharacter(host, key.character);
  return 0;
}

int TranslateKey(KeyHost& host, SetupRecord& rec, const VtKeyModes& modes, const KeyMessage& key) {
  if (IsVtTerminal(rec.terminal)) return KeyVt(host, rec, modes, key);
  return KeyTtyAnsi(host, rec, key);
}

// ---------------------------------------------------------------- frame

FrameAction ViewFrameCommand(KeyHost& host, const SetupRecord& rec, const VtKeyModes& modes,
                             uint16_t command, uint16_t source) {
  int vt220_key = 0;
  switch (command) {
    case SC_CLOSE: vt220_key = 26; break;     // F14
    case SC_RESTORE: vt220_key = 28; break;   // Help
    case SC_MOVE: vt220_key = 31; break;      // F17
    case SC_SIZE: vt220_key = 32; break;      // F18
    case SC_MINIMIZE: vt220_key = 33; break;  // F19
    case SC_MAXIMIZE: vt220_key = 34; break;  // F20
    case SC_APPMENU: vt220_key = 21; break;   // F10
    case SC_SYSMENU: break;
    default: return FrameAction::Swallowed;
  }
  const bool from_key = source == CMDSRC_PUSHBUTTON || source == CMDSRC_MENU ||
                        source == CMDSRC_ACCELERATOR;
  if (vt220_key != 0 && rec.terminal == TerminalVt220 && from_key) {
    SendCsiTilde(host, modes, vt220_key);
    return FrameAction::SentSequence;
  }
  host.PostToMainFrame(command);
  return FrameAction::PostedToMain;
}
