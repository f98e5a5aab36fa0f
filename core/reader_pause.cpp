/*
 * Passes the port between the reader and its controllers with one mutex, a condition variable and
 * an eventfd. The condition variable holds the reader in EnterRead and a controller in Suspend,
 * while the eventfd ends a poll already under way.
 */
#include "core/reader_pause.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

ReaderPause::ReaderPause() { wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

ReaderPause::~ReaderPause() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

// wake_set_ allows one write per read, so the counter is 0 or 1 and a single read makes the
// descriptor unreadable again.
void ReaderPause::SetWake(bool on) {
  if (on == wake_set_ || wake_fd_ < 0) return;
  if (on) {
    uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  } else {
    uint64_t value;
    (void)!read(wake_fd_, &value, sizeof value);
  }
  wake_set_ = on;
}

bool ReaderPause::EnterRead() {
  std::unique_lock<std::mutex> lock(mutex_);
  reader_ = std::this_thread::get_id();
  cv_.wait(lock, [this] { return depth_ == 0 || stop_; });
  if (stop_) return false;
  in_read_ = true;
  return true;
}

void ReaderPause::LeaveRead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    in_read_ = false;
  }
  cv_.notify_all();
}

void ReaderPause::Suspend() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++depth_;
  SetWake(true);
  // The reader would wait here for its own read to end and never wake.
  if (std::this_thread::get_id() == reader_) return;
  cv_.wait(lock, [this] { return !in_read_; });
}

void ReaderPause::Resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ > 0) --depth_;
    // After a stop the descriptor stays readable, so later polls on it return at once.
    if (depth_ == 0 && !stop_) SetWake(false);
  }
  cv_.notify_all();
}

void ReaderPause::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    SetWake(true);
  }
  cv_.notify_all();
}

bool ReaderPause::stop_requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

int ReaderPause::suspend_depth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return depth_;
}

ReaderPause& receive_pause() {
  static ReaderPause pause;
  return pause;
}
