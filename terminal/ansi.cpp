#include "terminal/ansi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kEsc = 27;
constexpr int kNumberCap = 1000000;  // larger numbers saturate here

struct LetterTable {
  bool letter[256] = {};
  constexpr LetterTable() {
    for (int c = 'A'; c <= 'Z'; ++c) letter[c] = letter[c + 32] = true;
  }
};
constexpr LetterTable kLetters;

inline bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// First letter at or after `from`, or `end`.
inline size_t FindLetter(const uint8_t* p, size_t from, size_t end) {
  while (from < end && !kLetters.letter[p[from]]) ++from;
  return from;
}

// Decimal text: the digits at the start of [b, e), saturating; a field that
// starts with anything else reads as 0.
int ReadNumber(const uint8_t* b, const uint8_t* e) {
  int v = 0;
  for (; b < e && IsDigit(*b); ++b) {
    v = v * 10 + (*b - '0');
    if (v > kNumberCap) v = kNumberCap;
  }
  return v;
}

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

AnsiEmulation::AnsiEmulation(CellGrid& grid) : grid_(grid) {}

int AnsiEmulation::PageTop() const { return std::max(grid_.page_end - grid_.page_length(), 0); }

void AnsiEmulation::AnsiFeed(const uint8_t* p, size_t n) {
  if (discard_.load(std::memory_order_relaxed) && discard_.exchange(false, std::memory_order_acq_rel))
    pending_len_ = 0;
  CellGrid& g = grid_;

  // Page bookkeeping: the page ends at least page_length rows down, and not
  // more than page_length rows below the cursor.
  const int pl = g.page_length();
  if (g.page_end < pl) g.page_end = pl;
  if (g.cursor_row + pl < g.page_end) g.page_end = g.cursor_row + pl;

  size_t i = 0;
  if (pending_len_ > 0) {
    const size_t held = pending_len_;
    const size_t added = std::min(kPendingMax - held, n);
    std::memcpy(pending_ + held, p, added);
    const size_t total = held + added;
    const size_t k = FindLetter(pending_, 0, total);
    pending_len_ = 0;
    if (k == total) {
      if (total < kGiveUpLength) {
        pending_len_ = total;  // still waiting for the final letter
        return;
      }
      g.WriteText(pending_, total);  // too long to be a sequence: show it
      i = added;
    } else {
      Execute(pending_, k + 1);
      i = k + 1 - held;  // bytes after the letter are read again from the chunk
    }
  }

  while (i < n) {
    const void* hit = std::memchr(p + i, kEsc, n - i);
    if (hit == nullptr) {
      g.WriteText(p + i, n - i);
      return;
    }
    const size_t e = static_cast<const uint8_t*>(hit) - p;
    if (e > i) g.WriteText(p + i, e - i);
    const size_t k = FindLetter(p, e + 1, n);
    if (k == n) {
      const size_t len = n - e;
      if (len >= kGiveUpLength) {
        g.WriteText(p + e, len);
      } else {
        std::memcpy(pending_, p + e, len);
        pending_len_ = len;
      }
      return;
    }
    Execute(p + e, k - e + 1);
    i = k + 1;
  }
}

// `seq` runs from the ESC to the final letter inclusive (len >= 2).
void AnsiEmulation::Execute(const uint8_t* seq, size_t len) {
  CellGrid& g = grid_;
  const uint8_t final_letter = seq[len - 1];
  const uint8_t* const letter = seq + len - 1;
  // The parameters follow ESC '['.
  const uint8_t* params = (len >= 3 && seq[1] == '[') ? seq + 2 : seq + 1;
  // The character just before the letter selects the erase kind and the report.
  const uint8_t before = seq[len - 2];

  switch (final_letter) {
    case 'A':    // CUU cursor up
    case 'B':    // CUD cursor down
    case 'C':    // CUF cursor forward
    case 'D': {  // CUB cursor back
      // The count is read from at most the two characters before the
      // letter: a longer number keeps its last two digits.
      int count;
      if (before == '[') {
        count = 1;
      } else if (len >= 3 && seq[len - 3] == '[') {
        count = IsDigit(before) ? before - '0' : 0;
      } else {
        count = ReadNumber(len >= 3 ? letter - 2 : letter - 1, letter);
      }
      if (final_letter == 'A') {
        g.cursor_row = std::max(g.cursor_row - count, 0);
      } else if (final_letter == 'B') {
        g.cursor_row += count;
        if (g.cursor_row > kCursorLastRow) {
          g.ScrollUp(0, kCursorLastRow, g.cursor_row - kCursorLastRow, g.blank_attr);
          g.cursor_row = kCursorLastRow;
        }
      } else if (final_letter == 'C') {
        g.cursor_col = std::min(g.cursor_col + count, g.last_col);
      } else {
        g.cursor_col = std::max(g.cursor_col - count, 0);
      }
      break;
    }
    case 'H':  // CUP cursor position, page-relative
    case 'f':  // HVP
      CursorPosition(params, letter);
      break;
    case 'J':  // ED erase in display
      EraseInDisplay(before);
      break;
    case 'K':  // EL erase in line
      EraseInLine(before);
      break;
    case 'm':  // SGR
      SelectGraphicRendition(params, letter);
      break;
    case 'n':  // DSR: only the cursor position report is answered
      if (before == '6') {
        // Grid rows, not page rows.
        char text[32];
        int n = std::snprintf(text, sizeof text, "\x1b[%d;%dR", g.cursor_row + 1, g.cursor_col + 1);
        Reply(text, static_cast<size_t>(n));
      }
      break;
    case 's':  // save cursor
      saved_row = g.cursor_row;
      saved_col = g.cursor_col;
      break;
    case 'u':  // restore cursor
      g.cursor_row = Clamp(saved_row, 0, kCursorLastRow);
      g.cursor_col = Clamp(saved_col, 0, kGridCols - 1);
      break;
    default:
      // Unknown sequences (private modes among them) are shown as text.
      g.WriteText(seq, len);
      return;
  }
  if (g.cursor_row > g.page_end) g.page_end = g.cursor_row;
}

void AnsiEmulation::CursorPosition(const uint8_t* params, const uint8_t* end) {
  CellGrid& g = grid_;
  const int top = PageTop();
  if (params >= end) {
    // ESC [ H: home to the page top, and show the page from there.
    g.cursor_row = std::min(top, kCursorLastRow);
    g.cursor_col = 0;
    g.ShowRowAtTop(top);
    return;
  }
  const uint8_t* semi = static_cast<const uint8_t*>(std::memchr(params, ';', end - params));
  const uint8_t* row_end = semi ? semi : end;
  const int r = row_end == params ? 1 : ReadNumber(params, row_end);
  g.cursor_row = Clamp(top + r - 1, 0, kCursorLastRow);
  if (semi == nullptr) {
    g.cursor_col = 0;
    return;
  }
  const int c = semi + 1 == end ? 1 : ReadNumber(semi + 1, end);
  if (c - 1 >= 0 && c - 1 <= g.last_col) g.cursor_col = c - 1;
}

void AnsiEmulation::EraseInDisplay(uint8_t kind) {
  CellGrid& g = grid_;
  if (kind == '[' || kind == '0') {
    g.FillCells(g.cursor_row, g.cursor_col, kGridCols - 1, ' ', g.blank_attr);
    g.FillRows(g.cursor_row + 1, std::min(g.page_end, kCursorLastRow), ' ', g.blank_attr);
  } else if (kind == '1') {
    g.FillCells(g.cursor_row, 0, g.cursor_col, ' ', g.blank_attr);
    g.FillRows(0, g.cursor_row - 1, ' ', g.blank_attr);
  } else if (kind == '2') {
    // A new page; with room below, the page takes the current colours so a
    // coloured background fills it.
    const int pl = g.page_length();
    if (g.NewPage()) g.SetAttrRun(g.cursor_row, g.cursor_col, pl * kGridCols, g.current_attr);
  }
}

void AnsiEmulation::EraseInLine(uint8_t kind) {
  CellGrid& g = grid_;
  if (kind == '[' || kind == '0') {
    g.FillCells(g.cursor_row, g.cursor_col, kGridCols - 1, ' ', g.blank_attr);
  } else if (kind == '1') {
    g.FillCells(g.cursor_row, 0, g.cursor_col, ' ', g.blank_attr);
  } else if (kind == '2') {
    g.FillCells(g.cursor_row, 0, kGridCols - 1, ' ', g.blank_attr);
  }
}

void AnsiEmulation::SelectGraphicRendition(const uint8_t* params, const uint8_t* end) {
  if (params >= end) {
    grid_.SetSgr(0);
    return;
  }
  // Every field, in order; as many as the sequence holds.
  for (const uint8_t* b = params;;) {
    const uint8_t* semi = static_cast<const uint8_t*>(std::memchr(b, ';', end - b));
    const uint8_t* field_end = semi ? semi : end;
    grid_.SetSgr(ReadNumber(b, field_end));
    if (semi == nullptr) break;
    b = semi + 1;
  }
}

void AnsiEmulation::Reply(const char* text, size_t n) {
  grid_.Reply(reinterpret_cast<const uint8_t*>(text), n);
}

AnsiEmulation& ProgramAnsi() {
  static AnsiEmulation* ansi = new AnsiEmulation(ProgramGrid());
  return *ansi;
}
