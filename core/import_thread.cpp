#include "core/import_thread.h"

#include <cstdio>

#include "core/messages.h"

ImportThread::~ImportThread() { Join(); }

void ImportThread::Join() {
  if (thread_.joinable()) thread_.join();
}

bool ImportThread::Start(std::string path, Writer writer, uint32_t delay_ms, Clock& clock) {
  if (running_.load()) return false;
  Join();
  running_ = true;
  stop_ = false;
  thread_ = std::thread([this, path = std::move(path), writer = std::move(writer), delay_ms, &clock] {
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      // A line with its line feed, at most 79 bytes: what fgets gives with
      // an 80-byte buffer, but counted, so a NUL byte in a line is sent too.
      char buf[ImportThread::kPieceSize];
      bool first = true;
      while (!stop_) {
        int n = 0;
        int c = 0;
        while (n < ImportThread::kPieceSize && (c = std::getc(f)) != EOF) {
          buf[n++] = static_cast<char>(c);
          if (c == '\n') break;
        }
        if (n == 0) break;
        if (!first && delay_ms) clock.SleepMs(delay_ms);
        first = false;
        writer(reinterpret_cast<const uint8_t*>(buf), n);
      }
      std::fclose(f);
    }
    running_ = false;
    Post(Target::MainWindow, WM_IMPORT_DONE);
  });
  return true;
}
