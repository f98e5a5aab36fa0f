/*
 * Timed reads and complete writes on descriptors that may be non-blocking, built on poll. ReadByte
 * and WriteAll share WaitFor, and ReadReply repeats ReadByte with no time limit. Deadlines use the
 * steady clock, so changes to the system time do not affect them.
 */
#include "rexxlib/line_io.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace rxtvx {
namespace {

// -2 marks a value not yet taken from the environment; SetReadTimeoutMs never stores a negative
// one.
std::atomic<int> read_timeout_ms{-2};

int InitialTimeout() {
  const char* text = std::getenv("TALVEX_READ_TIMEOUT_MS");
  if (text == nullptr || *text == 0) return 1000;
  long v = std::strtol(text, nullptr, 10);
  // Negative values become 0, and so does text without a leading number, which means reads do not
  // wait.
  return v < 0 ? 0 : static_cast<int>(v);
}

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(int timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
}

// Milliseconds left until `deadline` for a wait of `timeout_ms` (-1: for
// ever).
int LeftMs(int timeout_ms, Clock::time_point deadline) {
  if (timeout_ms < 0) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool WaitFor(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  // Fixed once, so signals that interrupt poll do not lengthen the wait.
  auto deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    int r = poll(&p, 1, LeftMs(timeout_ms, deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int ReadTimeoutMs() {
  int v = read_timeout_ms.load();
  if (v == -2) {
    v = InitialTimeout();
    read_timeout_ms = v;
  }
  return v;
}

void SetReadTimeoutMs(int ms) { read_timeout_ms = ms < 0 ? 0 : ms; }

int ReadByte(int fd, int timeout_ms) {
  auto deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    if (!WaitFor(fd, POLLIN, LeftMs(timeout_ms, deadline))) return -1;
    unsigned char byte;
    ssize_t n = read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return -1;
    if (errno != EAGAIN && errno != EINTR) return -1;
    // Another reader may take the byte between poll and read. The retry keeps the first deadline,
    // and this check ends it even when the time-out is 0.
    if (timeout_ms >= 0 && Clock::now() >= deadline) return -1;
  }
}

size_t WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full descriptor gets 5 seconds to make room; after that the count comes back short.
    if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, 5000)) continue;
    break;
  }
  return done;
}

std::string ReadReply(int fd, size_t limit) {
  std::string text;
  while (text.size() < limit) {
    int c = ReadByte(fd, -1);
    if (c <= 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

}  // namespace rxtvx
