/*
 * Relays bytes between two descriptors with one thread per direction, delaying and damaging them
 * as a serial line would. Run reads from the source, passes each byte through the parity frame and
 * the error model, queues it with a due time, and writes it out once that time has come. Queue and
 * random generator belong to the relay thread; counters are shared under a mutex, and the stop,
 * cut and error switches are atomics. PtyLine joins the masters of two pty pairs with such a
 * relay, which has to stop before those masters close.
 */
#include "tools/linesim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <random>

namespace {

int64_t NowNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

struct Pending {
  uint8_t byte;
  // Due times never decrease along the queue, because line_free_ns only moves forward, so delivery
  // can stop at the first byte not yet due.
  int64_t due_ns;
};

}  // namespace

struct LineSimulator::Direction {
  int src, dst;
  LineSimOptions opt;
  std::mt19937_64 rng;
  std::deque<Pending> queue;
  // When the last accepted byte has left the sender; the next one starts then or now, whichever is
  // later.
  int64_t line_free_ns = 0;
  int64_t next_bit_error = -1;  // error-free bits before the next flip
  uint32_t burst_left = 0;
  mutable std::mutex mutex;
  LineSimCounters counters;
  std::atomic<size_t> queued{0};

  double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }

  // Draws the run of good bits before the next flip from a geometric distribution, so one random
  // number serves a whole run instead of one per bit. With p = 0.01 and u = 0.5 it is floor(-0.693
  // / -0.01005) = 68 bits.
  int64_t SampleBitGap() {
    double p = opt.bit_error_rate;
    if (p <= 0) return INT64_MAX;
    if (p >= 1) return 0;
    double u = Uniform();
    // The distribution can return 0, whose logarithm is minus infinity and has no integer value.
    if (u <= 0) u = 1e-300;
    return static_cast<int64_t>(std::floor(std::log(u) / std::log1p(-p)));
  }

  // Applies the error model to one byte; false when the byte is lost.
  bool Garble(uint8_t& b) {
    // A lost byte returns before the other error steps, so it uses up neither burst bytes nor bits
    // of the current error gap.
    if (opt.drop_rate > 0 && Uniform() < opt.drop_rate) {
      std::lock_guard<std::mutex> lock(mutex);
      ++counters.bytes_dropped;
      return false;
    }
    if (burst_left > 0) {
      --burst_left;
      b = static_cast<uint8_t>(rng());
    } else if (opt.burst_rate > 0 && opt.burst_length > 0 && Uniform() < opt.burst_rate) {
      burst_left = opt.burst_length - 1;
      b = static_cast<uint8_t>(rng());
      std::lock_guard<std::mutex> lock(mutex);
      ++counters.bursts;
    }
    if (opt.bit_error_rate > 0) {
      if (next_bit_error < 0) next_bit_error = SampleBitGap();
      int pos = 0;
      // The gap counts from pos and may run into later bytes. Gaps 3, 2 and 5 flip bit 3, then bit
      // 6; the 5 does not fit in the one bit left, so 4 carry over to the next byte.
      while (next_bit_error < 8 - pos) {
        pos += static_cast<int>(next_bit_error);
        b ^= static_cast<uint8_t>(1u << pos);
        ++pos;
        next_bit_error = SampleBitGap();
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.bits_flipped;
      }
      if (next_bit_error != INT64_MAX) next_bit_error -= 8 - pos;
    }
    return true;
  }
};

LineSimulator::LineSimulator(int fd_a, int fd_b, const LineSimOptions& a_to_b, const LineSimOptions& b_to_a)
    : fd_a_(fd_a), fd_b_(fd_b), ab_(new Direction), ba_(new Direction) {
  ab_->src = fd_a;
  ab_->dst = fd_b;
  ab_->opt = a_to_b;
  ab_->rng.seed(a_to_b.seed);
  ba_->src = fd_b;
  ba_->dst = fd_a;
  ba_->opt = b_to_a;
  ba_->rng.seed(b_to_a.seed);
}

LineSimulator::LineSimulator(int fd_a, int fd_b, const LineSimOptions& both)
    : LineSimulator(fd_a, fd_b, both, [&] {
        LineSimOptions o = both;
        // A different seed keeps the two directions from drawing the same errors; the unsigned
        // arithmetic wraps. Seed 1 gives 2654435778.
        o.seed = both.seed * 2654435761u + 17;
        return o;
      }()) {}

LineSimulator::~LineSimulator() {
  // The threads use the Direction objects until they are joined, so this has to precede the
  // deletes.
  Stop();
  delete ab_;
  delete ba_;
}

bool LineSimulator::Start() {
  if (started_) return true;
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // A blocking write to a full destination would keep the relay thread from noticing Stop.
  SetNonBlocking(fd_a_);
  SetNonBlocking(fd_b_);
  started_ = true;
  threads_[0] = std::thread([this] { Run(*ab_); });
  threads_[1] = std::thread([this] { Run(*ba_); });
  return true;
}

void LineSimulator::Stop() {
  if (!started_) return;
  // Set before the wake-up byte, so a woken thread sees it. Nobody reads that byte, so the pipe
  // stays readable and one write wakes both threads.
  stop_.store(true);
  (void)!write(wake_pipe_[1], "x", 1);
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
  wake_pipe_[0] = wake_pipe_[1] = -1;
  started_ = false;
}

void LineSimulator::Cut() { cut_.store(true); }

LineSimCounters LineSimulator::counters_a_to_b() const {
  std::lock_guard<std::mutex> lock(ab_->mutex);
  return ab_->counters;
}

// Bytes already written to the destination no longer count here; HangUp checks the slave sides for
// those.
bool LineSimulator::Idle() const {
  int a = 0, b = 0;
  // Bytes written at either end but not yet taken onto the line count too.
  if (ioctl(fd_a_, FIONREAD, &a) != 0) a = 0;
  if (ioctl(fd_b_, FIONREAD, &b) != 0) b = 0;
  return a == 0 && b == 0 && ab_->queued.load() == 0 && ba_->queued.load() == 0;
}

LineSimCounters LineSimulator::counters_b_to_a() const {
  std::lock_guard<std::mutex> lock(ba_->mutex);
  return ba_->counters;
}

void LineSimulator::Run(Direction& d) {
  // Times in nanoseconds: a byte at 115200 bit/s is 86,805 ns, which
  // whole microseconds would round to a line 1% too fast.
  const int64_t byte_ns = d.opt.bit_rate > 0 ? 10'000'000'000LL / d.opt.bit_rate : 0;
  const int64_t latency_ns = static_cast<int64_t>(d.opt.latency_ms) * 1'000'000;
  // Bytes on the wire at once: what the latency holds plus a little, so a
  // fast writer is held back by the descriptor as by a real UART.
  size_t limit = 256;
  // At 9600 bit/s a byte takes 1,041,666 ns, so 100 ms of latency holds 96 bytes and the limit
  // becomes 352.
  if (byte_ns > 0) limit += static_cast<size_t>(latency_ns / byte_ns);
  else limit = 65536;
  uint8_t buf[4096];
  uint8_t out[4096];

  while (!stop_.load()) {
    int64_t now = NowNs();

    // Deliver what has arrived at the far end.
    size_t n_out = 0;
    while (n_out < sizeof out && n_out < d.queue.size() && d.queue[n_out].due_ns <= now) {
      out[n_out] = d.queue[n_out].byte;
      ++n_out;
    }
    bool blocked = false;
    if (n_out > 0) {
      ssize_t w = write(d.dst, out, n_out);
      if (w > 0) {
        // Only what the descriptor took leaves the queue; after a short or failed write the rest
        // stays in front, in order, for the next pass.
        d.queue.erase(d.queue.begin(), d.queue.begin() + w);
        std::lock_guard<std::mutex> lock(d.mutex);
        d.counters.bytes_out += static_cast<uint64_t>(w);
      }
      if (w < static_cast<ssize_t>(n_out)) blocked = true;
    }

    d.queued.store(d.queue.size());
    int timeout_ms = 100;
    if (!d.queue.empty() && !blocked) {
      int64_t wait = d.queue.front().due_ns - NowNs();
      // Rounded up to whole milliseconds: 0.3 ms left becomes 1, where rounding down would give 0
      // and spin until the byte is due.
      timeout_ms = wait <= 0 ? 0 : static_cast<int>((wait + 999'999) / 1'000'000);
    }
    bool room = d.queue.size() < limit;
    // With the queue full, input is not polled for, so the source's own buffer fills up and holds
    // the writer back.
    struct pollfd p[3] = {{d.src, static_cast<short>(room ? POLLIN : 0), 0},
                          {d.dst, static_cast<short>(blocked ? POLLOUT : 0), 0},
                          {wake_pipe_[0], POLLIN, 0}};
    if (blocked) timeout_ms = 10;
    int r = poll(p, 3, timeout_ms);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0 || !(p[0].revents & POLLIN)) {
      // A source that hung up (nobody on its slave side) would wake us for
      // ever; sleep instead of spinning.
      if (r > 0 && (p[0].revents & (POLLHUP | POLLERR)) && !(p[2].revents & POLLIN)) usleep(2000);
      continue;
    }
    // Cannot wrap below zero: POLLIN is only reported when it was asked for, which needs room in
    // the queue.
    size_t want = std::min(sizeof buf, limit - d.queue.size());
    ssize_t got = read(d.src, buf, want);
    if (got <= 0) {
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      usleep(2000);  // EIO: the slave side is closed for now
      continue;
    }
    now = NowNs();
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      if (d.counters.first_byte_ns == 0) d.counters.first_byte_ns = now;
    }
    for (ssize_t i = 0; i < got; ++i) {
      uint64_t seen;
      {
        std::lock_guard<std::mutex> lock(d.mutex);
        seen = ++d.counters.bytes_in;
      }
      // With cut_after 100, bytes 1 to 100 pass and byte 101 cuts the line. The flag is shared, so
      // the other direction goes dead too.
      if (d.opt.cut_after > 0 && seen > d.opt.cut_after) cut_.store(true);
      if (cut_.load()) continue;
      uint8_t b = buf[i];
      // Framed before the errors and checked after them, so that a flip can hit the parity bit as
      // well.
      if (d.opt.parity) b = LineSimFrame(b, d.opt.parity);
      if (errors_enabled_.load() && seen > d.opt.errors_after && !d.Garble(b)) continue;
      if (d.opt.parity) {
        // Rebuilds the frame from the low seven bits and compares. With even parity, 0x41 damaged
        // to 0x40 should carry 0xC0 and is counted; two flips giving 0x42 match again and go
        // unnoticed.
        if (LineSimFrame(b, d.opt.parity) != b) {
          std::lock_guard<std::mutex> lock(d.mutex);
          ++d.counters.parity_errors;
        }
        if (!d.opt.keep_parity_bit) b &= 0x7F;
      }
      int64_t start = std::max(now, d.line_free_ns);
      d.line_free_ns = start + byte_ns;
      // Latency is added after the line time, so it shifts every arrival without lowering the
      // throughput.
      d.queue.push_back({b, d.line_free_ns + latency_ns});
    }
    d.queued.store(d.queue.size());
  }
}

// ---------------------------------------------------------------------------

namespace {
bool OpenRawPty(int* master, int* slave, std::string* path) {
  struct termios raw;
  // cfmakeraw changes only some of the fields, so the others need a defined start.
  std::memset(&raw, 0, sizeof raw);
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  char name[128] = {};
  if (openpty(master, slave, name, &raw, nullptr) != 0) return false;
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*slave, F_SETFD, FD_CLOEXEC);
  *path = name;
  return true;
}
}  // namespace

PtyLine::PtyLine(const LineSimOptions& options) : PtyLine(options, [&] {
  LineSimOptions o = options;
  o.seed = options.seed * 2654435761u + 17;
  return o;
}()) {}

// If a pty cannot be opened, ok_ stays false and sim_ null, so callers must check ok() before
// using sim(). The destructor closes whatever was opened.
PtyLine::PtyLine(const LineSimOptions& a_to_b, const LineSimOptions& b_to_a) {
  if (!OpenRawPty(&a_master_, &a_slave_, &a_path_)) return;
  if (!OpenRawPty(&b_master_, &b_slave_, &b_path_)) return;
  sim_ = new LineSimulator(a_master_, b_master_, a_to_b, b_to_a);
  ok_ = sim_->Start();
}

void PtyLine::HangUp(int drain_ms) {
  if (!sim_) return;
  // Closing a master discards what its slave has not read yet, so wait
  // for the programs to take what already arrived as well.
  auto unread = [](int fd) {
    int n = 0;
    return fd >= 0 && ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
  };
  for (int waited = 0; waited < drain_ms && (!sim_->Idle() || unread(a_slave_) > 0 || unread(b_slave_) > 0);
       waited += 5)
    usleep(5000);
  // Joins the relay threads first; otherwise they could go on using descriptor numbers that are
  // already closed.
  sim_->Stop();
  for (int* fd : {&a_master_, &b_master_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

PtyLine::~PtyLine() {
  delete sim_;
  for (int fd : {a_master_, a_slave_, b_master_, b_slave_})
    if (fd >= 0) close(fd);
}

// ---------------------------------------------------------------------------

uint8_t LineSimFrame(uint8_t b, char parity) {
  if (parity != 'E' && parity != 'O' && parity != 'M' && parity != 'S') return b;
  b &= 0x7F;
  // Example: 0x43 has three one bits, so even parity sends 0xC3 and odd parity leaves 0x43.
  const bool odd_ones = __builtin_popcount(b) % 2 == 1;
  bool bit = false;
  switch (parity) {
    case 'E': bit = odd_ones; break;
    case 'O': bit = !odd_ones; break;
    case 'M': bit = true; break;
    default: bit = false; break;
  }
  return static_cast<uint8_t>(b | (bit ? 0x80 : 0));
}

// Writes each option as it is parsed, so after a failure the earlier ones are already in *o.
bool ParseLineSimArgs(int argc, char** argv, LineSimOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--parity-bit") {
      o->keep_parity_bit = true;
      continue;
    }
    if (i + 1 >= argc) {
      *error = "missing value after " + a;
      return false;
    }
    const char* v = argv[++i];
    char* end = nullptr;
    if (a == "--rate") {
      o->bit_rate = static_cast<uint32_t>(strtoul(v, &end, 10));
    } else if (a == "--latency") {
      o->latency_ms = static_cast<uint32_t>(strtoul(v, &end, 10));
    } else if (a == "--ber") {
      o->bit_error_rate = strtod(v, &end);
    } else if (a == "--drop") {
      o->drop_rate = strtod(v, &end);
    } else if (a == "--burst") {
      o->burst_rate = strtod(v, &end);
      // "0.01:20" sets rate 0.01 and length 20. Without the colon the length keeps its value, and
      // at 0 no burst starts.
      if (end && *end == ':') o->burst_length = static_cast<uint32_t>(strtoul(end + 1, &end, 10));
    } else if (a == "--errors-after") {
      o->errors_after = strtoull(v, &end, 10);
    } else if (a == "--cut") {
      o->cut_after = strtoull(v, &end, 10);
    } else if (a == "--parity") {
      const char p = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
      if (p == 'N') {
        o->parity = 0;
      } else if (p == 'E' || p == 'O' || p == 'M' || p == 'S') {
        o->parity = p;
      } else {
        *error = std::string("bad value for --parity: ") + v;
        return false;
      }
      // Only the first letter is looked at, so the end is set by hand to pass the check for
      // trailing characters below.
      end = const_cast<char*>(v) + std::strlen(v);
    } else if (a == "--seed") {
      o->seed = static_cast<uint32_t>(strtoul(v, &end, 10));
    } else {
      *error = "unknown option " + a;
      return false;
    }
    if (!end || *end != 0) {
      *error = "bad value for " + a + ": " + v;
      return false;
    }
  }
  return true;
}
