// The Qt key adapter: which key message each Qt key event becomes.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "ui/key_adapter.h"

namespace {

// The text is passed apart from the key code because the adapter can take the character from it
// alone, as the last test does with key 0.
QKeyEvent Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  return QKeyEvent(QEvent::KeyPress, key, mods, text);
}
QKeyEvent Release(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  return QKeyEvent(QEvent::KeyRelease, key, mods, text);
}

struct Case {
  const char* name;
  QKeyEvent event;
  uint16_t flags;
  uint16_t character;
  uint16_t virtual_key;
  uint8_t scan;
};

TEST(KeyAdapter, FillsTheKeyMessage) {
  // The modifier tells twin keys apart: both Up keys give VK_UP, but the grey one has SCAN_UP and
  // the keypad one SCAN_PAD_8.
  const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
  // Ctrl and Alt rows carry a character without KC_CHAR: Ctrl+C arrives as text 0x03 but is
  // expected as 'c' with KC_CTRL. Releases keep the virtual key but drop the character, so a
  // released letter is KC_KEYUP alone.
  const Case cases[] = {
      {"letter", Press(Qt::Key_A, Qt::NoModifier, "a"), KC_CHAR, 'a', VK_NONE, 0},
      {"shifted letter", Press(Qt::Key_A, Qt::ShiftModifier, "A"), KC_CHAR | KC_SHIFT, 'A', VK_NONE, 0},
      {"Ctrl letter", Press(Qt::Key_C, Qt::ControlModifier, "\x03"), KC_CTRL, 'c', VK_NONE, 0},
      {"Alt digit", Press(Qt::Key_5, Qt::AltModifier, "5"), KC_ALT, '5', VK_NONE, 0},
      {"Return", Press(Qt::Key_Return, Qt::NoModifier, "\r"), KC_CHAR | KC_VIRTUALKEY, 13, VK_NEWLINE, 0},
      {"Backspace", Press(Qt::Key_Backspace, Qt::NoModifier, "\b"), KC_CHAR | KC_VIRTUALKEY, 8, VK_BACKSPACE, 0},
      {"grey Up", Press(Qt::Key_Up), KC_VIRTUALKEY | KC_SCANCODE, 0, VK_UP, SCAN_UP},
      {"grey Delete", Press(Qt::Key_Delete, Qt::NoModifier, "\x7f"), KC_CHAR | KC_VIRTUALKEY | KC_SCANCODE, 127, VK_DELETE, SCAN_DELETE},
      {"keypad Up", Press(Qt::Key_Up, pad), KC_VIRTUALKEY | KC_SCANCODE, 0, VK_UP, SCAN_PAD_8},
      {"keypad 8", Press(Qt::Key_8, pad, "8"), KC_CHAR | KC_SCANCODE, '8', VK_NONE, SCAN_PAD_8},
      {"keypad 5 off", Press(Qt::Key_Clear, pad), KC_SCANCODE, 0, VK_NONE, SCAN_PAD_5},
      {"keypad plus", Press(Qt::Key_Plus, pad, "+"), KC_CHAR | KC_SCANCODE, '+', VK_NONE, SCAN_PAD_PLUS},
      {"keypad Enter", Press(Qt::Key_Enter, pad, "\r"), KC_CHAR | KC_VIRTUALKEY, 13, VK_ENTER, 0},
      {"F1 release", Release(Qt::Key_F1), KC_VIRTUALKEY | KC_KEYUP, 0, VK_F1, 0},
      {"Alt F6 release", Release(Qt::Key_F6, Qt::AltModifier), KC_VIRTUALKEY | KC_KEYUP | KC_ALT, 0, VK_F6, 0},
      {"letter release", Release(Qt::Key_A, Qt::NoModifier, "a"), KC_KEYUP, 0, VK_NONE, 0},
      {"Ctrl Pause", Press(Qt::Key_Pause, Qt::ControlModifier), KC_VIRTUALKEY | KC_CTRL, 0, VK_BREAK, 0},
  };
  for (const Case& c : cases) {
    // A new adapter for each row, because it remembers Num Lock and the keypad rows would
    // otherwise pass their state on to later ones.
    KeyAdapter adapter;
    KeyMessage m = adapter.Translate(c.event);
    EXPECT_EQ(m.flags, c.flags) << c.name;
    EXPECT_EQ(m.character, c.character) << c.name;
    EXPECT_EQ(m.virtual_key, c.virtual_key) << c.name;
    EXPECT_EQ(m.scan_code, c.scan) << c.name;
  }
}

// Num Lock runs through on, off, on, off, on here: two presses of its own key, then a keypad Home
// and a keypad 7. KC_TOGGLE in the message is the state after the press.
TEST(KeyAdapter, TracksNumLock) {
  KeyAdapter adapter;
  EXPECT_TRUE(adapter.num_lock_on());
  KeyMessage off = adapter.Translate(Press(Qt::Key_NumLock));
  EXPECT_FALSE(off.flags & KC_TOGGLE);
  EXPECT_FALSE(adapter.num_lock_on());
  KeyMessage on = adapter.Translate(Press(Qt::Key_NumLock));
  EXPECT_TRUE(on.flags & KC_TOGGLE);
  // A keypad cursor key shows Num Lock is off, a keypad digit that it is on.
  adapter.Translate(Press(Qt::Key_Home, Qt::KeypadModifier));
  EXPECT_FALSE(adapter.num_lock_on());
  adapter.Translate(Press(Qt::Key_7, Qt::KeypadModifier, "7"));
  EXPECT_TRUE(adapter.num_lock_on());
}

// Whole path: Qt events through the adapter and the VT translator.
class Collect : public KeyHost {
 public:
  std::string out;
  void Write(const uint8_t* b, size_t n) override { out.append(reinterpret_cast<const char*>(b), n); }
  // Leaves a mark in place of the text, so the output shows that the key came through SendString
  // and not Write.
  void SendString(std::string_view text) override { out += "<macro>"; }
  void Break() override {}
  void Echo(const uint8_t*, size_t) override {}
  bool MenuItemEnabled(int) override { return true; }
  void Command(int) override {}
  int HandToScrollBar(const KeyMessage&, bool) override { return 0; }
  void PostToMainFrame(uint16_t) override {}
};

TEST(KeyAdapter, PressAndReleaseSendEachKeyOnce) {
  SetupRecord rec{};
  rec.terminal = 145;
  // Makes keypad Up send ESC O x, while the grey Up still sends ESC [ A; the scan code from the
  // adapter is what separates them.
  rec.keypad_application = 1;
  SetFieldText(rec.macro6, "x");
  VtKeyModes modes;
  KeyAdapter adapter;
  Collect host;
  // Both halves of the stroke go through the same adapter and modes, so a release that also sent
  // something would show up as doubled output.
  auto stroke = [&](int key, Qt::KeyboardModifiers mods, const QString& text) {
    TranslateKey(host, rec, modes, adapter.Translate(Press(key, mods, text)));
    TranslateKey(host, rec, modes, adapter.Translate(Release(key, mods, text)));
  };
  stroke(Qt::Key_A, Qt::NoModifier, "a");
  stroke(Qt::Key_A, Qt::ControlModifier, "\x01");
  stroke(Qt::Key_5, Qt::AltModifier, "5");
  stroke(Qt::Key_F1, Qt::NoModifier, "");
  stroke(Qt::Key_Up, Qt::KeypadModifier, "");
  stroke(Qt::Key_Up, Qt::NoModifier, "");
  stroke(Qt::Key_Backspace, Qt::NoModifier, "\b");
  // In stroke order: a, Ctrl+A as 0x01, the macro, F1, keypad Up, grey Up, Backspace. The adapter
  // reports Backspace as character 8, and the translator turns it into 0x7f for this record.
  EXPECT_EQ(host.out, std::string("a\x01<macro>\x1bOP\x1bOx\x1b[A\x7f"));
}

}  // namespace

// Typed text beyond Latin-1 is a character too (the translators encode it
// in the line's character set); a lone surrogate half is not.
TEST(KeyAdapter, CharactersBeyondLatin1AreCharacters) {
  KeyAdapter adapter;
  const KeyMessage euro = adapter.Translate(QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u20ac")));
  EXPECT_TRUE(euro.flags & KC_CHAR);
  EXPECT_EQ(euro.character, 0x20AC);
  const KeyMessage alpha = adapter.Translate(QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u03b1")));
  EXPECT_EQ(alpha.character, 0x03B1);
  // 0xD83D is the first half of a surrogate pair, so without its second half it names no
  // character.
  const KeyMessage half = adapter.Translate(QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0xD83D))));
  EXPECT_FALSE(half.flags & KC_CHAR);
}
