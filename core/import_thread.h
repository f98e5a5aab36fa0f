// The file import thread: sends a file to the port line by line, in pieces
// of at most 79 bytes (a longer line arrives in several pieces), pausing
// import_delay milliseconds after every piece that another follows, then
// posts WM_IMPORT_DONE to the main window. A file that cannot be opened
// sends nothing and only posts WM_IMPORT_DONE.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/clock.h"

class ImportThread {
 public:
  using Writer = std::function<int(const uint8_t* bytes, int n)>;
  // The read buffer is 80 bytes with its terminator.
  static constexpr int kPieceSize = 79;

  ImportThread() = default;
  ~ImportThread();  // waits for an import in progress
  ImportThread(const ImportThread&) = delete;
  ImportThread& operator=(const ImportThread&) = delete;

  // Starts the import of `path`; false when one is still running.
  bool Start(std::string path, Writer writer, uint32_t delay_ms, Clock& clock = SystemClock());
  bool running() const { return running_.load(); }
  // Ends an import early, after the piece in hand (shutdown must not wait
  // for a long file).
  void Stop() { stop_ = true; }
  void Join();

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
};

