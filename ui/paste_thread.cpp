#include "ui/paste_thread.h"

#include <algorithm>

#include "core/messages.h"

PasteThread::~PasteThread() {
  Stop();
  Join();
}

void PasteThread::Stop() { stop_ = true; }

void PasteThread::Join() {
  if (thread_.joinable()) thread_.join();
}

bool PasteThread::Start(std::string bytes, Writer writer, uint32_t delay_ms, Clock& clock) {
  if (running_.load() || bytes.empty() || !writer) return false;
  Join();  // a finished earlier paste
  stop_ = false;
  running_ = true;
  thread_ = std::thread([this, bytes = std::move(bytes), writer = std::move(writer), delay_ms, &clock] {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t size = bytes.size();
    for (size_t at = 0; at < size && !stop_;) {
      int n = static_cast<int>(std::min<size_t>(kPieceSize, size - at));
      writer(data + at, n);  // writes to the port are not checked
      at += n;
      // The pause is slept in short steps so a stop is noticed promptly.
      for (uint32_t slept = 0; at < size && slept < delay_ms && !stop_;) {
        uint32_t step = std::min<uint32_t>(50, delay_ms - slept);
        clock.SleepMs(step);
        slept += step;
      }
    }
    running_ = false;
    Post(Target::MainWindow, WM_PASTE_DONE);
  });
  return true;
}
