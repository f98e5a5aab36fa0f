// LineTap: what passed over the program's port, as the line monitor and the
// byte counters see it. The port calls it once at every read from and write
// to the device (bytes pushed back and read again are not read from the
// device, so they are never counted twice) and for line events (the device
// opened, DTR, a break, the carrier).
//
// The counters always run (one relaxed atomic add per read or write). The
// history is kept only while someone listens (Listen): then every read and
// write becomes one record with a monotonic and a wall-clock time, in a ring
// bounded by a byte limit (oldest records go first). Without a listener a
// read costs one atomic load more. Every member is safe to call from any
// thread: the receive thread, transfer and script threads, the UI.
//
// A REXX script's own process reads and writes the inherited descriptor
// directly; those bytes never pass here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

enum class TapKind : uint8_t {
  kReceived,  // bytes read from the device
  kSent,      // bytes written to the device
  kEvent,     // a line event; the text says what happened
};

struct TapRecord {
  uint64_t seq = 0;       // 1, 2, 3, ... in the order of recording
  TapKind kind = TapKind::kReceived;
  int64_t mono_ns = 0;    // steady clock
  int64_t wall_ns = 0;    // system clock (nanoseconds since the epoch)
  std::string data;       // the bytes, or the event's text
};

class LineTap {
 public:
  // The history's default bound: 16 MiB.
  static constexpr size_t kDefaultLimit = size_t{16} << 20;
  // What one record costs besides its bytes, for the bound.
  static constexpr size_t kRecordOverhead = sizeof(TapRecord);

  // One listener more (on) or less (off). The history is kept while at
  // least one listens; the last one to go clears it.
  void Listen(bool on);
  bool listening() const { return listeners_.load(std::memory_order_relaxed) > 0; }
  // The bound of the history in bytes (records and their bytes); at least
  // 64 KiB. Older records are dropped at once when the bound shrinks.
  void SetLimit(size_t bytes);
  size_t limit() const;

  // The hooks. Each returns `n` unchanged, so a read or write point can
  // wrap its result in one call: `return tap.Received(buf, port.Read(...));`.
  // A count <= 0 records nothing.
  int Received(const void* data, int n) { return Pass(TapKind::kReceived, data, n); }
  int Sent(const void* data, int n) { return Pass(TapKind::kSent, data, n); }
  // A line event ("DTR off", "break 300 ms", "carrier up"), recorded only
  // while someone listens.
  void Event(std::string_view text);
  // The device was opened: the counters start again and the history notes
  // it as an event.
  void Opened(std::string_view device);

  // Bytes received and sent since the device was opened or ResetCounters.
  uint64_t received() const { return received_.load(std::memory_order_relaxed); }
  uint64_t sent() const { return sent_.load(std::memory_order_relaxed); }
  void ResetCounters();

  // The sequence numbers held: [first_seq, last_seq]; first_seq > last_seq
  // when the history is empty. last_seq never goes back (also not when the
  // history is cleared).
  uint64_t first_seq() const;
  uint64_t last_seq() const { return last_seq_.load(std::memory_order_acquire); }
  // Calls `visit` under the lock for every held record with a sequence
  // number in [from, to], oldest first, until it returns false. Keep it
  // short: the receive thread waits meanwhile.
  void Visit(uint64_t from, uint64_t to, const std::function<bool(const TapRecord&)>& visit) const;
  // Drops the whole history (the counters stay).
  void Clear();

 private:
  int Pass(TapKind kind, const void* data, int n) {
    if (n <= 0) return n;
    (kind == TapKind::kSent ? sent_ : received_).fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    if (listeners_.load(std::memory_order_relaxed) > 0) Record(kind, std::string_view(static_cast<const char*>(data), static_cast<size_t>(n)));
    return n;
  }
  void Record(TapKind kind, std::string_view bytes);
  void TrimLocked();

  std::atomic<int> listeners_{0};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> last_seq_{0};
  mutable std::mutex mutex_;
  std::deque<TapRecord> records_;
  size_t held_bytes_ = 0;
  size_t limit_ = kDefaultLimit;
};

// The tap of the program's port.
LineTap& ProgramLineTap();

// Profile key (section talvex32) of the history's bound in bytes.
constexpr const char* kMonitorHistoryKey = "MonitorHistoryBytes";
