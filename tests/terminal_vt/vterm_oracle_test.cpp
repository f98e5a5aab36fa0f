// libvterm as an oracle: random streams from the VT100 subset where this
// emulation and a VT100 agree (cursor addressing and relative moves, which
// clamp at the margins in both; erasing in line and in part of the screen;
// CR, LF, BS, HT (to the right margin past the last stop); C0 controls
// inside a control sequence; text that fills the last column and wraps,
// both holding the cursor on the last column until the next character;
// scrolling regions with index, reverse index and next line; the screen
// alignment pattern) must leave the same text and cursor in both.
#include <gtest/gtest.h>

#include <random>
#include <string>

extern "C" {
#include <vterm.h>
}

#include "tests/terminal_vt/vt_harness.h"

namespace {

class Oracle {
 public:
  Oracle() : vt_(vterm_new(24, 80)) {
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Oracle() { vterm_free(vt_); }
  void Push(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell);
      s += cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]);
    }
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  std::pair<int, int> Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// One random operation. CUU and CUD come only while the scrolling region
// is the whole screen: libvterm moves them across the region's margins,
// where a VT100 (and this emulation) stops.
//
// While a wrap is pending the two part ways where libvterm keeps its flag
// when the cursor does not actually move (CUP to the same cell, CUF, CUU or
// LF at a margin, erasing), while a VT100 clears it on every such control:
// then only operations that move the cursor off the cell, or text, follow.
std::string RandomOp(std::mt19937& rng, const VtHarness& ours) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto num = [&](int hi) { return pick(0, 3) == 0 ? std::string() : std::to_string(pick(0, hi)); };
  auto text = [&](int len) {
    std::string t;
    for (int i = 0; i < len; ++i) t += static_cast<char>(pick('!', '~'));
    return t;
  };
  const int col = ours.Cursor().second;
  const bool full_region = ours.vt->scroll_top() == 1 && ours.vt->scroll_bottom() == 24;
  if (ours.vt->wrap_pending()) {
    switch (pick(0, 6)) {
      case 0: return "\r";
      case 1: return "\b";
      case 2: return "\x1b[" + std::to_string(pick(1, 79)) + "D";
      case 3: return "\x1b" "E";
      case 4: return "\x1b[" + std::to_string(pick(1, 24)) + ";" + std::to_string(pick(1, 79)) + "H";
      default: return text(pick(1, 170));
    }
  }
  int kind = pick(0, 19);
  if ((kind == 1 || kind == 2) && !full_region) kind = 0;
  if (kind == 16) return "\x1b[r";  // back to the whole screen
  switch (kind) {
    case 0: return "\x1b[" + num(30) + ";" + num(90) + "H";
    case 1: return "\x1b[" + num(30) + "A";
    case 2: return "\x1b[" + num(30) + "B";
    case 3: return "\x1b[" + num(90) + "C";
    case 4: return "\x1b[" + num(90) + "D";
    case 5: return "\x1b[" + std::to_string(pick(0, 1)) + "J";
    case 6: return "\x1b[" + std::to_string(pick(0, 2)) + "K";
    case 7: return "\r";
    case 8: return "\n";
    case 9: return "\b";
    case 10: {
      int top = pick(1, 23);
      int bottom = pick(top + 1, 24);
      return "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
    }
    case 11: return "\x1b" "D";
    case 12: return "\x1b" "M";
    case 13: return "\x1b" "E";
    case 17: return "\t";
    case 18: {
      // A relative move with a control inside: BS, CR or HT act, the
      // sequence goes on.
      static const char controls[] = {'\b', '\r', '\t'};
      const char inside = controls[pick(0, 2)];
      return "\x1b[" + std::string(1, inside) + std::to_string(pick(1, 9)) + (pick(0, 1) ? "C" : "D");
    }
    case 19:
      // libvterm leaves the cursor and the margins where they were; a
      // DECSTBM after it brings both to the whole screen and home.
      if (pick(0, 3) == 0) return "\x1b#8\x1b[r";
      return "\t";
    default: {
      // Up to the last column (where both hold the cursor), or on across
      // rows when no wrap can start from the last row below the region.
      const int room = 80 - col;
      if (pick(0, 2) == 0) return text(room);  // exactly into the last column
      return text(pick(1, room + 170));
    }
  }
}

TEST(VtermOracle, RandomStreamsAgree) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    VtHarness ours;
    Oracle theirs;
    std::string stream;
    for (int step = 0; step < 150; ++step) {
      const std::string op = RandomOp(rng, ours);
      stream += op;
      ours.Push(op);
      theirs.Push(op);
      bool same = ours.Cursor() == theirs.Cursor();
      for (int r = 0; r < 24 && same; ++r) same = ours.Row(r) == theirs.Row(r);
      if (!same) {
        std::string shown;
        for (char c : stream) shown += c == 27 ? std::string("\\e") : std::string(1, c);
        ADD_FAILURE() << "seed " << seed << " step " << step << " after: " << shown << "\nours cursor "
                      << ours.Cursor().first << "," << ours.Cursor().second << " libvterm "
                      << theirs.Cursor().first << "," << theirs.Cursor().second;
        for (int r = 0; r < 24; ++r) {
          if (ours.Row(r) != theirs.Row(r)) {
            ADD_FAILURE() << "row " << r << "\nours:     " << ours.Row(r) << "\nlibvterm: " << theirs.Row(r);
          }
        }
        return;
      }
    }
  }
}

}  // namespace
