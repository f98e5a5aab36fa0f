// The real talvex32 on one end of a pty pair, fed colourful ANSI text at
// 92 KB/s (921600 bit/s) in 10 ms slices: the CPU share of its process
// (user + system time over wall time) once the stream is steady, the lower
// of two runs (other programs on the machine only ever add to it). With a
// second program path (argument 2, or TVX_BASELINE_TALVEX32) the same
// figure for that build too, e.g. one from before a change to the view.
// Then the same with the line monitor open (it opens at start-up when the
// profile says it was open): it may add at most one more such budget.
// The programs run on the X display in DISPLAY; without one, on an Xvfb
// started for the run; without Xvfb, on the offscreen platform (said so).
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "bench/talvex_process.h"
#include "bench/view_xvfb.h"
#include "tests/testkit/pty_pair.h"
#include "tools/program_home.h"

namespace {

using testkit::PtyPair;

constexpr long kBytesPerSecond = 92160;
constexpr int kSliceMs = 10;
constexpr int kWarmUpSeconds = 3;
constexpr int kMeasureSeconds = 6;
constexpr int kRuns = 2;
constexpr double kGoalPercent = 5.0;

// Lines of words in changing colours, with bold and reverse runs.
std::string AnsiStream() {
  std::string s;
  for (int line = 0; s.size() < 64 * 1024; ++line) {
    for (int word = 0; word < 8; ++word) {
      const int colour = 30 + (line + word) % 8;
      s += "\x1b[" + std::to_string(colour) + ";4" + std::to_string((line + 3 * word) % 8) + "m";
      if (word % 3 == 0) s += "\x1b[1m";
      s += "word" + std::to_string(line % 1000) + "\x1b[0m ";
    }
    s += "\r\n";
  }
  return s;
}

// The program's home with the ANSI emulation selected.
bool PrepareWorkDir(const std::string& dir, const std::string& device) {
  if (!PrepareProgramHome(dir, device)) return false;
  setup.terminal = 174;
  return SaveSetup();
}

// Writes the stream paced for `seconds`; the program's echo and replies
// are drained so it never blocks.
void Stream(const PtyPair& pty, const std::string& text, size_t& at, double seconds) {
  const size_t slice = static_cast<size_t>(kBytesPerSecond * kSliceMs / 1000);
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  const double end = MonotonicNow() + seconds;
  char drain[4096];
  while (MonotonicNow() < end) {
    for (size_t done = 0; done < slice;) {
      if (at >= text.size()) at = 0;
      const size_t n = std::min(slice - done, text.size() - at);
      const ssize_t w = write(pty.master(), text.data() + at, n);
      if (w <= 0) break;
      at += static_cast<size_t>(w);
      done += static_cast<size_t>(w);
    }
    pollfd readable{pty.master(), POLLIN, 0};
    while (poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) &&
           read(pty.master(), drain, sizeof drain) > 0) {
    }
    next.tv_nsec += kSliceMs * 1000000L;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

// The CPU share of `program` under the paced stream, or a negative value.
double Measure(const std::string& program, bool monitor_open) {
  PtyPair pty;
  if (!pty.ok()) return -1;
  char tmpl[] = "/tmp/talvex-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return -1;
  const std::string dir = tmpl;
  double share = -1;
  if (PrepareWorkDir(dir, pty.slave_path()) &&
      (!monitor_open || IniProfile(dir + "/config/talvex32/talvex32.conf").Write("talvex32", "MonitorOpen", "1"))) {
    const pid_t pid = StartTalvex(program, dir);
    if (pid > 0) {
      const std::string text = AnsiStream();
      size_t at = 0;
      Stream(pty, text, at, kWarmUpSeconds);
      const double cpu0 = ProcessCpuSeconds(pid), t0 = MonotonicNow();
      Stream(pty, text, at, kMeasureSeconds);
      const double cpu1 = ProcessCpuSeconds(pid), t1 = MonotonicNow();
      if (cpu0 >= 0 && cpu1 >= 0) share = 100.0 * (cpu1 - cpu0) / (t1 - t0);
      StopTalvex(pid);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return share;
}

// The lower share of kRuns runs, or a negative value.
double BestOfRuns(const std::string& program, bool monitor_open = false) {
  double best = -1;
  for (int run = 0; run < kRuns; ++run) {
    const double share = Measure(program, monitor_open);
    if (share >= 0 && (best < 0 || share < best)) best = share;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string program = argc > 1 ? argv[1] : "ui/talvex32";
  const char* baseline_env = std::getenv("TVX_BASELINE_TALVEX32");
  const std::string baseline = argc > 2 ? argv[2] : baseline_env ? baseline_env : "";
  // Where the programs draw: the given display, a private Xvfb, or the
  // offscreen platform as the last resort.
  std::unique_ptr<XvfbDisplay> xvfb;
  std::string where;
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    where = std::string("X display ") + display;
  } else {
    xvfb = std::make_unique<XvfbDisplay>();
    if (xvfb->ok()) {
      setenv("DISPLAY", xvfb->name().c_str(), 1);
      where = "Xvfb";
    } else {
      xvfb.reset();
      where = "the offscreen platform";
      std::printf("view cost: no X display and no Xvfb; measuring on the offscreen platform instead, which\n"
                  "  paints nothing to a screen, so the figure is lower than on an X server\n");
    }
  }
  std::printf("view cost: talvex32 under %ld bytes/s of colourful ANSI text, on %s\n", kBytesPerSecond,
              where.c_str());
  const double ours = BestOfRuns(program);
  if (ours < 0) {
    std::printf("  cannot run %s\n", program.c_str());
    return 1;
  }
  std::printf("  talvex32 view: %.1f%% of a core at 92 KB/s on %s (goal < %.0f%%)\n", ours, where.c_str(),
              kGoalPercent);
  const double monitor = BestOfRuns(program, true);
  if (monitor >= 0)
    std::printf("  talvex32 view with the line monitor open: %.1f%% of a core (+%.1f; goal: at most +%.0f)\n", monitor,
                monitor - ours, kGoalPercent);
  else
    std::printf("  cannot run %s with the line monitor open\n", program.c_str());
  if (!baseline.empty()) {
    const double base = BestOfRuns(baseline);
    if (base < 0) {
      std::printf("  cannot run %s\n", baseline.c_str());
    } else {
      std::printf("  %-40s %5.1f%% of a core (baseline)\n", baseline.c_str(), base);
      if (ours > 0) std::printf("  baseline / this build: %.1fx\n", base / ours);
    }
  }
  return 0;
}
