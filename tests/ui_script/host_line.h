// The host's end of a line in whole-program script tests: what arrived is
// kept until a check takes it, so a check can tell what came before and
// after the host's own writes.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace testkit {

class HostLine {
 public:
  explicit HostLine(int fd) : fd_(fd) {}
  // True once `text` arrived; what came before it and the text are taken.
  bool Expect(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    if (!Holds(text, timeout)) return false;
    seen_.erase(0, seen_.find(text) + text.size());
    return true;
  }
  // The rest of a report line that begins with `prefix` and ends with CR;
  // "(nothing)" when none came.
  std::string Report(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    if (!Expect(prefix, timeout) || !Holds("\r", timeout)) return "(nothing)";
    const size_t end = seen_.find('\r');
    std::string report = seen_.substr(0, end);
    seen_.erase(0, end + 1);
    return report;
  }
  // What arrives within `period` (nothing is taken): for checks that the
  // program sends nothing before the host's next move.
  const std::string& Within(std::chrono::milliseconds period) {
    Holds(std::string(1, '\0') + "\x01never", period);
    return seen_;
  }
  bool Send(const std::string& text) {
    return write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  const std::string& seen() const { return seen_; }

 private:
  // Reads until what arrived holds `text` or the deadline passed.
  bool Holds(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (seen_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) seen_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  int fd_;
  std::string seen_;
};

}  // namespace testkit
