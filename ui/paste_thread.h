// The paste thread: sends text taken from the clipboard to the port in
// pieces of at most 80 bytes, one write per piece, pausing import_delay
// milliseconds between pieces (not after the last), then posts
// WM_PASTE_DONE to the main window. Headless: the writer and the clock are
// passed in.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/clock.h"

class PasteThread {
 public:
  using Writer = std::function<int(const uint8_t* bytes, int n)>;
  static constexpr int kPieceSize = 80;

  PasteThread() = default;
  ~PasteThread();  // stops a paste in progress and waits for the thread
  PasteThread(const PasteThread&) = delete;
  PasteThread& operator=(const PasteThread&) = delete;

  // Starts sending; false (and nothing sent) when a paste is still running
  // or the text is empty.
  bool Start(std::string bytes, Writer writer, uint32_t delay_ms, Clock& clock = SystemClock());
  bool running() const { return running_.load(); }
  // Waits for the thread to end.
  void Join();
  // Ends a paste in progress after the piece being written (the program is
  // closing: the hangup must not wait for the rest of the text).
  void Stop();

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
};
