// The ANSI emulation: a chunk-wise interpreter for the escape sequences of
// bulletin-board hosts (cursor movement and page-relative addressing, erase,
// colours, cursor save/restore, the cursor position report). Text between
// escapes goes to the grid's character writer and the report to the grid's
// host; a sequence cut by the end of a chunk waits for the next one. Not a state machine: each sequence runs
// from its ESC to the first letter.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/grid.h"

class AnsiEmulation {
 public:
  explicit AnsiEmulation(CellGrid& grid);

  // Interprets one received chunk (user-interface thread).
  void AnsiFeed(const uint8_t* bytes, size_t count);
  void AnsiFeed(std::string_view bytes) {
    AnsiFeed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // Drops a partial escape sequence kept from earlier chunks. Safe from any
  // thread: the receive thread calls it when the stream turns to a transfer,
  // and it takes effect before the next chunk is interpreted.
  void DiscardPending() { discard_.store(true, std::memory_order_release); }

  // Characters of the sequence kept for the next chunk (0 to 15).
  size_t pending_length() const {
    return discard_.load(std::memory_order_acquire) ? 0 : pending_len_;
  }

  // The cursor saved by ESC [ s.
  int saved_row = 0;
  int saved_col = 0;

 private:
  static constexpr size_t kPendingMax = 15;
  static constexpr size_t kGiveUpLength = 14;

  void Execute(const uint8_t* seq, size_t len);
  void CursorPosition(const uint8_t* params, const uint8_t* end);
  void EraseInDisplay(uint8_t kind);
  void EraseInLine(uint8_t kind);
  void SelectGraphicRendition(const uint8_t* params, const uint8_t* end);
  void Reply(const char* text, size_t n);
  int PageTop() const;

  CellGrid& grid_;
  uint8_t pending_[kPendingMax + 1] = {};
  size_t pending_len_ = 0;
  std::atomic<bool> discard_{false};
};

// The program's ANSI interpreter over ProgramGrid(); its replies go to the
// grid's host.
AnsiEmulation& ProgramAnsi();
