/*
 * Passes bytes between two line ends: Write applies the faults to a block and pushes it on one
 * queue, where the other end's Read pops it. A queue's single condition variable serves both
 * waits, for room and for data. The clock shortens sleeps, not the time it reports.
 */
#include "tests/zmodem/fault_pipe.h"

#include <thread>
#include <vector>

namespace zmtest {

void ByteQueue::Push(const uint8_t* data, int n) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A line holds only so much: the writer waits while the reader is
    // behind (not forever, so a test cannot hang on a stuck reader).
    cv_.wait_for(lock, std::chrono::seconds(2), [&] { return bytes_.size() < kCapacity; });
    // The block goes in whole, even after a timed-out wait, so the size can pass kCapacity: 16383
    // held plus 1024 gives 17407.
    bytes_.insert(bytes_.end(), data, data + n);
    pushed_ += static_cast<uint64_t>(n);
  }
  cv_.notify_all();
}

int ByteQueue::Pop(uint8_t* buf, int n, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, wait, [&] { return !bytes_.empty(); })) return 0;
  int k = 0;
  while (k < n && !bytes_.empty()) {
    buf[k++] = bytes_.front();
    bytes_.pop_front();
  }
  lock.unlock();
  cv_.notify_all();
  return k;
}

int ByteQueue::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(bytes_.size());
}

void ByteQueue::Clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
  }
  cv_.notify_all();
}

void PipeEnd::SetFaults(const Faults& f) {
  faults_ = f;
  faulty_ = f.drop > 0 || f.corrupt > 0 || f.insert > 0;
  rng_.seed(f.seed);
}

int PipeEnd::Read(uint8_t* buf, int n, int timeout_cs) {
  // With divisor 100, 5 cs gives 50 / 100 = 0, raised to 1 ms below.
  int ms = timeout_cs * 10 / divisor_;
  return in_.Pop(buf, n, std::chrono::milliseconds(ms < 1 ? 1 : ms));
}

int PipeEnd::Write(const uint8_t* buf, int n) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(n) + 8);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < n; ++i) {
    if (written_++ >= cut_after_) break;
    uint8_t c = buf[i];
    if (faulty_) {
      // Drawn before the drop, so an inserted byte stays even when the real one is lost.
      if (u(rng_) < faults_.insert) out.push_back(static_cast<uint8_t>(rng_()));
      if (u(rng_) < faults_.drop) continue;
      if (u(rng_) < faults_.corrupt) c ^= static_cast<uint8_t>(1u << (rng_() % 8));
    }
    out.push_back(c);
  }
  if (!out.empty()) out_.Push(out.data(), static_cast<int>(out.size()));
  // The full count is returned even after losses, so the caller gets no sign of them.
  return n;
}

uint64_t FastClock::NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Whole division: with divisor 20, 19 ms becomes 0.
void FastClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / divisor_)); }

int64_t FastClock::WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace zmtest
