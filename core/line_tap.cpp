/*
 * Keeps the numbered history of port traffic and its byte bound. A record is stamped and filled
 * before the mutex is taken, then numbered and appended under it, so held records carry
 * consecutive numbers. Records leave only from the front or all at once, which keeps that true and
 * lets Visit index directly.
 */
#include "core/line_tap.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr size_t kMinimumLimit = size_t{64} << 10;

int64_t SinceEpochNs(std::chrono::nanoseconds d) { return static_cast<int64_t>(d.count()); }
}  // namespace

void LineTap::Listen(bool on) {
  if (on) {
    listeners_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // fetch_sub returns the count before the subtraction, so 1 means the last listener left.
  if (listeners_.fetch_sub(1, std::memory_order_relaxed) == 1) Clear();
}

void LineTap::SetLimit(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = std::max(bytes, kMinimumLimit);
  TrimLocked();
}

size_t LineTap::limit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return limit_;
}

void LineTap::Event(std::string_view text) {
  if (listeners_.load(std::memory_order_relaxed) > 0) Record(TapKind::kEvent, text);
}

void LineTap::Opened(std::string_view device) {
  ResetCounters();
  Event(std::string("opened ") + std::string(device));
}

void LineTap::ResetCounters() {
  received_.store(0, std::memory_order_relaxed);
  sent_.store(0, std::memory_order_relaxed);
}

uint64_t LineTap::first_seq() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With nothing held this is one past the last number given: 8 after 7.
  return records_.empty() ? last_seq_.load(std::memory_order_relaxed) + 1 : records_.front().seq;
}

void LineTap::Record(TapKind kind, std::string_view bytes) {
  TapRecord record;
  record.kind = kind;
  record.mono_ns = SinceEpochNs(std::chrono::steady_clock::now().time_since_epoch());
  record.wall_ns = SinceEpochNs(std::chrono::system_clock::now().time_since_epoch());
  record.data.assign(bytes.data(), bytes.size());
  std::lock_guard<std::mutex> lock(mutex_);
  // A listener that left meanwhile finds nothing kept.
  if (listeners_.load(std::memory_order_relaxed) <= 0) return;
  record.seq = last_seq_.load(std::memory_order_relaxed) + 1;
  held_bytes_ += record.data.size() + kRecordOverhead;
  records_.push_back(std::move(record));
  last_seq_.store(records_.back().seq, std::memory_order_release);
  TrimLocked();
}

void LineTap::TrimLocked() {
  // The newest record stays even when it alone exceeds the limit.
  while (held_bytes_ > limit_ && records_.size() > 1) {
    held_bytes_ -= records_.front().data.size() + kRecordOverhead;
    records_.pop_front();
  }
}

// The mutex is not recursive, so `visit` must not call Event, Clear or anything else here that
// locks it.
void LineTap::Visit(uint64_t from, uint64_t to, const std::function<bool(const TapRecord&)>& visit) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (records_.empty() || to < from) return;
  const uint64_t first = records_.front().seq;
  const uint64_t last = records_.back().seq;
  from = std::max(from, first);
  to = std::min(to, last);
  for (uint64_t s = from; s <= to; ++s) {
    // Consecutive numbers make the distance from the front the index: with first 5, number 8 is
    // records_[3].
    if (!visit(records_[static_cast<size_t>(s - first)])) return;
  }
}

void LineTap::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
  held_bytes_ = 0;
}

LineTap& ProgramLineTap() {
  static LineTap tap;
  return tap;
}
