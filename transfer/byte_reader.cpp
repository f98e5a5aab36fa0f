/*
 * Hands out single bytes from a buffer that Fill refills from the port; ReadByteCs looks at the
 * deadline first, then at the buffer, and at the cancel flag only before it would have to wait.
 */
#include "transfer/byte_reader.h"

#include <algorithm>

namespace {
constexpr int kMinimalWaitCs = 1;
constexpr int kCancelPollCs = 100;
}  // namespace

bool ByteReader::Fill(int timeout_cs) {
  pos_ = end_ = 0;
  int waiting = port_.RxCount();
  int n;
  if (waiting > 0) {
    n = port_.Read(buf_, std::min(waiting, kChunk), kMinimalWaitCs);
  } else {
    // Wait in slices so the cancel flag is seen within a second; the first
    // byte that arrives ends the wait and whatever follows it is taken too.
    int left = timeout_cs;
    n = 0;
    while (true) {
      // With a cancel flag, a wait of 250 is read as slices of 100, 100 and 50; without one it is
      // a single read.
      int slice = cancel_ ? std::min(left, kCancelPollCs) : left;
      n = port_.Read(buf_, kChunk, slice);
      if (n != 0) break;
      left -= slice;
      if (left <= 0) break;
      if (cancel_ && cancel_->load(std::memory_order_relaxed) != 0) break;
    }
  }
  if (n < 0) {
    gone_ = true;
    return false;
  }
  end_ = n;
  return n > 0;
}

int ByteReader::WithinDeadline(int timeout_cs) const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count() / 10, 0, timeout_cs));
}

int ByteReader::ReadByteCs(int timeout_cs) {
  if (deadline_) {
    timeout_cs = WithinDeadline(timeout_cs);
    // Ends the read even when bytes are still buffered; less than 10 ms left divides down to 0.
    if (timeout_cs <= 0) return -1;
  }
  if (pos_ < end_) return buf_[pos_++];
  if (cancel_ && cancel_->load(std::memory_order_relaxed) != 0) return -1;
  if (!Fill(std::max(timeout_cs, kMinimalWaitCs))) return -1;
  return buf_[pos_++];
}

int ByteReader::ReadByte(int seconds) { return ReadByteCs(seconds * 100); }
