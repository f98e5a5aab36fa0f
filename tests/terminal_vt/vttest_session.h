// vttest, the VT100/VT220 conformance program, running on the slave side of
// a pty while our interpreter and grid play the terminal on the master side:
// what vttest writes is fed to VtFeed, replies and keystrokes go back.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/terminal_vt/vt_harness.h"
#include "tests/testkit/pty_pair.h"

class VttestSession {
 public:
  explicit VttestSession(uint16_t terminal = 161) : screen(terminal, 7) {
    struct winsize ws = {24, 80, 0, 0};
    ioctl(pty.master(), TIOCSWINSZ, &ws);
    // vttest expects a terminal line as a login shell leaves it (cooked,
    // CR to NL on input, NL to CR NL on output), not the raw pair.
    struct termios t;
    if (tcgetattr(pty.slave(), &t) == 0) {
      t.c_iflag |= ICRNL | IXON;
      t.c_oflag |= OPOST | ONLCR;
      t.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
      cfsetispeed(&t, B38400);
      cfsetospeed(&t, B38400);
      tcsetattr(pty.slave(), TCSANOW, &t);
    }
  }

  bool Start() {
    if (!pty.ok() || !testkit::HaveProgram("vttest")) return false;
    setenv("TERM", screen.settings().terminal == 145 ? "vt220" : "vt100", 1);
    setenv("LINES", "24", 1);
    setenv("COLUMNS", "80", 1);
    started = peer.Start({"vttest"}, pty.slave());
    return started;
  }

  // Reads what vttest wrote for up to `ms` (returning early after a quiet
  // spell once something arrived) and interprets it; replies are sent back.
  void Pump(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t buf[512];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return;
      struct pollfd p = {pty.master(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return;
      ssize_t n = read(pty.master(), buf, sizeof buf);
      if (n <= 0) return;
      // Interpret in 50-byte chunks, as the receive thread hands them over.
      for (ssize_t i = 0; i < n; i += 50) {
        size_t len = static_cast<size_t>(std::min<ssize_t>(50, n - i));
        size_t before = reply_log.size();
        screen.Push(std::string_view(reinterpret_cast<char*>(buf) + i, len));
        if (reply_log.size() > before) pty.WriteMaster(reply_log.substr(before));
      }
      received += static_cast<size_t>(n);
    }
  }

  // The 24 screen rows as text, one line each.
  std::string Screen() const {
    std::string s;
    for (int r = 0; r < 24; ++r) s += screen.Row(r) + "\n";
    return s;
  }
  bool ScreenHas(const std::string& needle) const { return Screen().find(needle) != std::string::npos; }

  // Pumps until the screen shows `needle` (and then until vttest is quiet
  // for a moment), or the deadline passes.
  bool WaitFor(const std::string& needle, int timeout_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ScreenHas(needle)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Pump(50);
    }
    Settle();
    return true;
  }
  // Pumps until nothing arrives for 150 ms.
  void Settle() {
    for (int i = 0; i < 100; ++i) {
      size_t before = received;
      Pump(150);
      if (received == before) return;
    }
  }

  void Type(const std::string& keys) { pty.WriteMaster(keys); }
  // Answers a "Push <RETURN>" pause and waits for the next picture: the
  // screen changes, then vttest goes quiet.
  bool NextScreen(int timeout_ms = 5000) {
    const std::string before = Screen();
    Type("\r");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Screen() == before) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Pump(50);
    }
    Settle();
    return true;
  }
  // A menu choice: the digits and a carriage return.
  void Choose(const std::string& item) { Type(item + "\r"); }

  testkit::PtyPair pty;
  testkit::PeerProcess peer;
  VtHarness screen;
  // Replies, sent straight back to vttest.
  std::string& reply_log = screen.replies;
  size_t received = 0;
  bool started = false;
};
