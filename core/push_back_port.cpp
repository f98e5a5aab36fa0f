/*
 * Keeps held_ equal to the size of bytes_ by storing it before the mutex is released, which lets
 * Take answer for an empty buffer without locking.
 */
#include "core/push_back_port.h"

#include <algorithm>

void PushBackBuffer::PushBack(const uint8_t* data, int n) {
  if (n <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_.insert(bytes_.begin(), data, data + n);
  held_.store(bytes_.size(), std::memory_order_release);
}

void PushBackBuffer::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_.clear();
  held_.store(0, std::memory_order_release);
}

int PushBackBuffer::TakeSlow(uint8_t* buf, int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted again under the lock: a Clear since Take's check may leave nothing, which gives 0.
  size_t take = std::min(bytes_.size(), static_cast<size_t>(n > 0 ? n : 0));
  std::copy_n(bytes_.begin(), take, buf);
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(take));
  held_.store(bytes_.size(), std::memory_order_release);
  return static_cast<int>(take);
}
