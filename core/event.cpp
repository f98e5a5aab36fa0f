/*
 * Keeps one flag under a mutex and lets threads sleep on a condition variable until it is set;
 * waking never clears it.
 */
#include "core/event.h"

void Event::Post() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_ = true;
  }
  cv_.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_ = false;
}

bool Event::IsPosted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return posted_;
}

void Event::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return posted_; });
}

bool Event::WaitFor(std::chrono::milliseconds timeout) {
  // Fixing the deadline once keeps spurious wakeups from stretching the total wait.
  return WaitUntil(std::chrono::steady_clock::now() + timeout);
}

bool Event::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_until(lock, deadline, [this] { return posted_; });
}
