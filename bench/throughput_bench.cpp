// Terminal throughput against xterm and st: 16 MiB of colourful text (SGR
// colours, words, CR LF) written to a pty as fast as the terminal reads it,
// then a device-attributes request (ESC [ c); the clock runs from the first
// byte to the terminal's answer, which it sends only once it has
// interpreted everything before it. talvex32 (VT220) reads the slave of a
// pty whose master this program writes; xterm and st run this program
// inside them (--inside), which writes to their pty and reads the answer.
// Everything on the X display in DISPLAY, or on an Xvfb started for the
// run. Several rounds, alternating; medians; ratios > 1 mean talvex32 is
// faster. TVX_THROUGHPUT_MIB picks another size.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/talvex_process.h"
#include "bench/view_xvfb.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "terminal/grid.h"
#include "tests/testkit/pty_pair.h"
#include "tools/program_home.h"

namespace {

using namespace std::chrono_literals;
using testkit::PtyPair;
using testkit::TempDir;

constexpr int kRounds = 3;
constexpr double kTimeoutSeconds = 120;

// Lines of words in changing colours, with bold runs, up to `bytes`.
std::string ColourfulText(size_t bytes) {
  std::string s;
  s.reserve(bytes + 256);
  for (int line = 0; s.size() < bytes; ++line) {
    for (int word = 0; word < 8; ++word) {
      const int colour = 30 + (line + word) % 8;
      s += "\x1b[" + std::to_string(colour) + ";4" + std::to_string((line + 3 * word) % 8) + "m";
      if (word % 3 == 0) s += "\x1b[1m";
      s += "word" + std::to_string(line % 1000) + "\x1b[0m ";
    }
    s += "\r\n";
  }
  s.resize(bytes);
  // Whole sequences only: the cut may have split one; the last line ends.
  const size_t esc = s.rfind('\x1b');
  if (esc != std::string::npos && s.find('m', esc) == std::string::npos) s.resize(esc);
  s += "\x1b[0m\r\n";
  return s;
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads `fd` until a byte 'c' (the end of a device-attributes answer) or
// the deadline; true when it came.
bool AwaitAnswer(int fd, double deadline) {
  char buf[256];
  for (double now = MonotonicNow(); now < deadline; now = MonotonicNow()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>((deadline - now) * 1000) + 1) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    if (memchr(buf, 'c', static_cast<size_t>(n))) return true;
  }
  return false;
}

// Inside xterm or st: the text to our terminal, the request, the answer;
// the seconds go to `result`.
int Inside(const char* text_path, const char* result_path) {
  std::ifstream in(text_path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  termios raw;
  if (tcgetattr(0, &raw) != 0) return 1;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  const double t0 = MonotonicNow();
  if (!WriteAll(1, text.data(), text.size()) || !WriteAll(1, "\x1b[c", 3)) return 1;
  const bool answered = AwaitAnswer(0, t0 + kTimeoutSeconds);
  const double t1 = MonotonicNow();
  std::ofstream out(result_path);
  out << (answered ? t1 - t0 : -1.0) << "\n";
  return answered ? 0 : 1;
}

void DrainUntilQuiet(int fd, int quiet_ms) {
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, quiet_ms) > 0 && (p.revents & POLLIN) && read(fd, buf, sizeof buf) > 0) {
  }
}

// talvex32 in VT220 mode on a pty: seconds, or -1; `cpu` its CPU seconds.
double ProgramRound(const std::string& program, const std::string& text, double& cpu) {
  PtyPair pty;
  TempDir home;
  if (!pty.ok() || !PrepareProgramHome(home.path(), pty.slave_path())) return -1;
  setup.terminal = 145;
  if (SaveSetup() != 1) return -1;
  const pid_t pid = StartTalvex(program, home.path());
  if (pid <= 0) return -1;
  double seconds = -1;
  const double deadline = MonotonicNow() + 20;
  while (!HasOpen(pid, pty.slave_path()) && MonotonicNow() < deadline) DrainUntilQuiet(pty.master(), 20);
  if (HasOpen(pid, pty.slave_path())) {
    DrainUntilQuiet(pty.master(), 500);  // the modem set-up string
    const double cpu0 = ProcessCpuSeconds(pid);
    const double t0 = MonotonicNow();
    if (WriteAll(pty.master(), text.data(), text.size()) && WriteAll(pty.master(), "\x1b[c", 3) &&
        AwaitAnswer(pty.master(), t0 + kTimeoutSeconds)) {
      seconds = MonotonicNow() - t0;
      cpu = ProcessCpuSeconds(pid) - cpu0;
    }
  }
  StopTalvex(pid);
  return seconds;
}

// `terminal` -e this program --inside: seconds, or -1.
double PeerRound(const std::string& terminal, const std::string& self, const std::string& text_path) {
  TempDir dir;
  const std::string result = dir.File("result");
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp(terminal.c_str(), terminal.c_str(), "-e", self.c_str(), "--inside", text_path.c_str(), result.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  const double deadline = MonotonicNow() + kTimeoutSeconds + 10;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (MonotonicNow() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
  std::ifstream in(result);
  double seconds = -1;
  if (!(in >> seconds)) return -1;
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

bool Have(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--inside") == 0) return Inside(argv[2], argv[3]);
  signal(SIGPIPE, SIG_IGN);
  const std::string program = argc > 1 ? argv[1] : "ui/talvex32";
  char self_path[4096];
  const ssize_t self_n = readlink("/proc/self/exe", self_path, sizeof self_path - 1);
  if (self_n <= 0) return 1;
  const std::string self(self_path, static_cast<size_t>(self_n));
  const char* mib_env = std::getenv("TVX_THROUGHPUT_MIB");
  const size_t bytes = static_cast<size_t>(mib_env ? std::max(1, std::atoi(mib_env)) : 16) << 20;

  std::unique_ptr<XvfbDisplay> xvfb;
  const char* display = std::getenv("DISPLAY");
  std::string where = display && *display ? std::string("X display ") + display : "Xvfb";
  if (!display || !*display) {
    xvfb = std::make_unique<XvfbDisplay>();
    if (!xvfb->ok()) {
      std::printf("throughput: no X display and no Xvfb\n");
      return 1;
    }
    setenv("DISPLAY", xvfb->name().c_str(), 1);
  }
  TempDir dir;
  const std::string text = ColourfulText(bytes);
  const std::string text_path = dir.File("text.ans");
  {
    std::ofstream out(text_path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  struct Peer {
    const char* name;
    std::vector<double> times;
  };
  std::vector<Peer> peers;
  for (const char* name : {"xterm", "st"})
    if (Have(name)) peers.push_back({name, {}});
  std::vector<double> ours, cpus;
  for (int round = 0; round < kRounds; ++round) {
    double cpu = -1;
    const double o = ProgramRound(program, text, cpu);
    if (o > 0) {
      ours.push_back(o);
      cpus.push_back(cpu);
    }
    for (Peer& p : peers) {
      const double s = PeerRound(p.name, self, text_path);
      if (s > 0) p.times.push_back(s);
    }
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("throughput: %.1f MB of colourful text to a pty, first byte to the answer to ESC [ c, on %s, "
              "median of %d\n",
              mb, where.c_str(), kRounds);
  if (ours.empty()) {
    std::printf("  talvex32 failed every round\n");
    return 1;
  }
  const double o = Median(ours);
  std::printf("  talvex32 (VT220)  %7.2f s  %6.1f MB/s  %.2f CPU s (its %d rows of screen and scrollback are full\n"
              "                    after the first %d lines: nearly all of the run scrolls a full buffer)\n",
              o, mb / o, Median(cpus), kGridRows, kGridRows);
  for (const Peer& p : peers) {
    if (p.times.empty()) {
      std::printf("  %-16s failed every round\n", p.name);
      continue;
    }
    const double s = Median(p.times);
    std::printf("  %-16s  %7.2f s  %6.1f MB/s   ratio %s / talvex32: %.2f%s\n", p.name, s, mb / s, p.name, s / o,
                std::strcmp(p.name, "xterm") == 0 ? " (goal >= 1.0)" : "");
  }
  if (peers.size() < 2) std::printf("  (xterm or st missing: `make bench` installs them)\n");
  return 0;
}
