/*
 * Turns Qt key events into KeyMessage records holding a virtual key, a scan code, a character and
 * flags. VirtualKeyOf and ScanCodeOf are plain lookups without state; Translate calls both and
 * adds a character for key presses only. It also keeps num_lock_on_ from one event to the next, so
 * events have to reach the same adapter in the order they happen.
 */
#include "ui/key_adapter.h"

uint16_t VirtualKeyOf(int qt_key, Qt::KeyboardModifiers modifiers) {
  // Relies on the function keys being numbered consecutively in both sets: Key_F5 becomes VK_F1 +
  // 4.
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return VK_F1 + (qt_key - Qt::Key_F1);
  switch (qt_key) {
    case Qt::Key_Pause: return (modifiers & Qt::ControlModifier) ? VK_BREAK : VK_PAUSE;
    case Qt::Key_Backspace: return VK_BACKSPACE;
    case Qt::Key_Tab: return VK_TAB;
    // Qt reports Shift+Tab as a key of its own.
    case Qt::Key_Backtab: return VK_BACKTAB;
    case Qt::Key_Return: return VK_NEWLINE;
    case Qt::Key_Enter: return VK_ENTER;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CTRL;
    case Qt::Key_Alt: return VK_ALT;
    case Qt::Key_AltGr: return VK_ALTGRAF;
    case Qt::Key_CapsLock: return VK_CAPSLOCK;
    case Qt::Key_Escape: return VK_ESC;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PAGEUP;
    case Qt::Key_PageDown: return VK_PAGEDOWN;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_PRINTSCRN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_ScrollLock: return VK_SCRLLOCK;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_SysReq: return VK_SYSRQ;
    // VK_NONE covers the character keys, including keypad digits; Translate relies on that to read
    // the Num Lock state.
    default: return VK_NONE;
  }
}

// Num Lock decides whether Qt reports a keypad key as a digit or as a cursor key, so both names
// lead to the same scan code. The keypad modifier separates these keys from the cursor block,
// which has its own codes. The result is 0 for a key without a code here.
uint8_t ScanCodeOf(int qt_key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::KeypadModifier) {
    switch (qt_key) {
      case Qt::Key_7: case Qt::Key_Home: return SCAN_PAD_7;
      case Qt::Key_8: case Qt::Key_Up: return SCAN_PAD_8;
      case Qt::Key_9: case Qt::Key_PageUp: return SCAN_PAD_9;
      case Qt::Key_Minus: return SCAN_PAD_MINUS;
      case Qt::Key_4: case Qt::Key_Left: return SCAN_PAD_4;
      case Qt::Key_5: case Qt::Key_Clear: return SCAN_PAD_5;
      case Qt::Key_6: case Qt::Key_Right: return SCAN_PAD_6;
      case Qt::Key_Plus: return SCAN_PAD_PLUS;
      case Qt::Key_1: case Qt::Key_End: return SCAN_PAD_1;
      case Qt::Key_2: case Qt::Key_Down: return SCAN_PAD_2;
      case Qt::Key_3: case Qt::Key_PageDown: return SCAN_PAD_3;
      case Qt::Key_0: case Qt::Key_Insert: return SCAN_PAD_0;
      case Qt::Key_Period: case Qt::Key_Comma: case Qt::Key_Delete: return SCAN_PAD_PERIOD;
      default: return 0;
    }
  }
  switch (qt_key) {
    case Qt::Key_Home: return SCAN_HOME;
    case Qt::Key_Up: return SCAN_UP;
    case Qt::Key_PageUp: return SCAN_PAGEUP;
    case Qt::Key_Left: return SCAN_LEFT;
    case Qt::Key_Right: return SCAN_RIGHT;
    case Qt::Key_End: return SCAN_END;
    case Qt::Key_Down: return SCAN_DOWN;
    case Qt::Key_PageDown: return SCAN_PAGEDOWN;
    case Qt::Key_Insert: return SCAN_INSERT;
    case Qt::Key_Delete: return SCAN_DELETE;
    default: return 0;
  }
}

KeyMessage KeyAdapter::Translate(const QKeyEvent& event) {
  const int qt_key = event.key();
  const Qt::KeyboardModifiers mods = event.modifiers();
  const bool release = event.type() == QEvent::KeyRelease;
  KeyMessage m;
  // A count that does not fit the byte becomes 1 instead of wrapping; 300 would otherwise turn
  // into 44.
  m.repeat = static_cast<uint8_t>(event.count() > 0 && event.count() < 256 ? event.count() : 1);
  if (mods & Qt::ShiftModifier) m.flags |= KC_SHIFT;
  if (mods & Qt::ControlModifier) m.flags |= KC_CTRL;
  if (mods & Qt::AltModifier) m.flags |= KC_ALT;
  if (release) m.flags |= KC_KEYUP;

  m.virtual_key = VirtualKeyOf(qt_key, mods);
  if (m.virtual_key != VK_NONE) m.flags |= KC_VIRTUALKEY;
  m.scan_code = ScanCodeOf(qt_key, mods);
  if (m.scan_code != 0) m.flags |= KC_SCANCODE;

  // Keypad keys reveal the Num Lock state: digits come only while it is on.
  if (!release && (mods & Qt::KeypadModifier) && m.scan_code != 0 &&
      m.scan_code != SCAN_PAD_MINUS && m.scan_code != SCAN_PAD_PLUS) {
    // Keypad 7 gives the text "7" and no virtual key with Num Lock on, but VK_HOME with it off.
    // Both tests are needed: Key_Clear on the 5 has no virtual key either, and Delete can carry
    // text. Minus and plus are left out because they read the same in both states.
    num_lock_on_ = !event.text().isEmpty() && m.virtual_key == VK_NONE;
  }
  if (m.virtual_key == VK_NUMLOCK) {
    // Only the press toggles, so press and release of one stroke report the same new state.
    if (!release) num_lock_on_ = !num_lock_on_;
    if (num_lock_on_) m.flags |= KC_TOGGLE;
  }

  // Releases carry no character, so nothing acts twice on one key stroke.
  if (release) return m;
  const bool letter_or_digit = (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) ||
                               (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9);
  // Keypad digits are excluded and take their character from the event's text below.
  if ((mods & (Qt::ControlModifier | Qt::AltModifier)) && letter_or_digit &&
      !(mods & Qt::KeypadModifier)) {
    // Ctrl and Alt combinations with a letter or digit are not characters:
    // the translators form the control character, command or macro from
    // the plain letter or digit.
    if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) {
      // The case follows Shift alone, not Caps Lock: Ctrl+C gives 'a' + 2 = 'c', and Ctrl+Shift+C
      // gives 'C'.
      m.character = static_cast<uint16_t>((mods & Qt::ShiftModifier ? 'A' : 'a') + (qt_key - Qt::Key_A));
    } else {
      m.character = static_cast<uint16_t>('0' + (qt_key - Qt::Key_0));
    }
    // KC_CHAR stays clear here, which sets this plain key apart from typed text.
    return m;
  }
  const QString text = event.text();
  // Only the first UTF-16 unit is passed on. A character beyond U+FFFF takes two units, and half
  // of one would be meaningless, so it is sent without a character.
  if (!text.isEmpty() && !text.at(0).isSurrogate()) {
    m.character = text.at(0).unicode();
    m.flags |= KC_CHAR;
  }
  return m;
}
