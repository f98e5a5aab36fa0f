// Fills a key message from a Qt key event: the character from text(), the
// virtual key from key(), KC_KEYUP from releases, Shift/Ctrl/Alt from the
// modifiers, and the PC scan code synthesised from the key and the keypad
// modifier (keypad 71-83, editing block 96-105), since native scan codes are
// not portable.
#pragma once

#include <QKeyEvent>

#include "terminal/keys.h"

class KeyAdapter {
 public:
  // The key message for a press or release event.
  KeyMessage Translate(const QKeyEvent& event);

  // Qt reports no Num Lock state, so it is tracked: a Num Lock press toggles
  // it, and keypad keys tell which way it is (digits: on; cursor and
  // editing keys: off). Starts on.
  bool num_lock_on() const { return num_lock_on_; }
  void set_num_lock_on(bool on) { num_lock_on_ = on; }

 private:
  bool num_lock_on_ = true;
};

// The virtual key of a Qt key code (VK_NONE if it has none); Ctrl turns
// Pause into Break.
uint16_t VirtualKeyOf(int qt_key, Qt::KeyboardModifiers modifiers);
// The synthesised PC scan code, or 0.
uint8_t ScanCodeOf(int qt_key, Qt::KeyboardModifiers modifiers);
