// A 16 MiB ZMODEM download (sz to rz) two ways, measured in the same run:
//   pty pair: sz on the slave of one pty pair, rz on its master;
//   VMODEM:   sz behind telnet-host on a socket pair (loopback TCP, telnet
//             with BINARY), the virtual modem dials it, rz on the modem's pty
//             slave. Each way has one pty: what VMODEM adds is the TCP hop,
//             telnet both ends and the modem's thread.
// Each way runs several rounds, alternating; the time is from rz's start to
// the whole file on disk (checked against the original). Prints MB/s per
// round and the best of each, the ratio of the bests and the median of the
// rounds' ratios (each round's two runs are next to each other in time, so
// load from elsewhere touches both alike), and the CPU seconds
// each way used in all its processes and threads (the virtual modem's thread
// counts with the bench process), which tells whether the two cores bound it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dialing/vmodem/virtual_modem.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {
constexpr size_t kSize = 16u << 20;
constexpr int kRounds = 5;

struct Measure {
  double seconds = -1;
  double cpu_seconds = 0;
};

double CpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

bool ReadUntil(int fd, const std::string& needle, std::chrono::milliseconds timeout) {
  std::string got;
  auto deadline = Steady::now() + timeout;
  while (Steady::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) == 1) {
      char buf[512];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      if (got.find(needle) != std::string::npos) return true;
    }
  }
  return false;
}

// Seconds for rz (on rz_fd, files into `local`) to receive the file; <0 on failure.
double Receive(int rz_fd, const std::string& local, const std::string& remote_file, const std::string& name) {
  testkit::PeerProcess rz;
  auto begin = Steady::now();
  if (!rz.Start({"rz", "-q", "-y"}, rz_fd, local, false, false)) return -1;
  std::string got = local + "/" + name;
  bool ok = testkit::WaitUntil([&] {
    struct stat st;
    return stat(got.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == kSize;
  }, 300s);
  double seconds = std::chrono::duration<double>(Steady::now() - begin).count();
  rz.Wait(30s);
  if (!ok || testkit::FileHash(got) != testkit::FileHash(remote_file)) return -1;
  unlink(got.c_str());
  return seconds;
}
// sz on a pty pair's slave, rz on its master.
Measure OverPtyPair(const std::string& remote, const std::string& local, const std::string& file) {
  Measure m;
  double cpu = CpuSeconds();
  {
    testkit::PtyPair pty;
    testkit::PeerProcess sz;
    sz.Start({"sz", "-q", "big.bin"}, pty.slave(), remote, false, false);
    m.seconds = Receive(pty.master(), local, file, "big.bin");
    sz.Wait(30s);
  }
  m.cpu_seconds = CpuSeconds() - cpu;
  return m;
}

// sz behind telnet-host (on a socket pair), the virtual modem dialing it, rz
// on the modem's pty.
Measure ThroughVmodem(const testkit::TempDir& dir, const std::string& remote, const std::string& local,
                      const std::string& file) {
  Measure m;
  double cpu = CpuSeconds();
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::string port_file = dir.File("port");
  unlink(port_file.c_str());
  testkit::PeerProcess host;
  host.Start({TVX_TELNET_HOST, "--port-file", port_file, "--once", "--socket", "--", "sz", "-q", "big.bin"}, null_fd, remote,
             false, false);
  {
    VirtualModem modem;
    modem.set_alias_path(dir.File("none"));
    std::string error;
    std::string path = modem.Open(&error);
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && testkit::WaitUntil([&] { return testkit::FileExists(port_file); }, 10s)) {
      struct termios t;
      tcgetattr(fd, &t);
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
      std::string dial = "ATE0DT127.0.0.1:" + std::to_string(std::stoi(testkit::ReadFile(port_file))) + "\r";
      (void)!write(fd, dial.data(), dial.size());
      if (ReadUntil(fd, "CONNECT", 10s)) m.seconds = Receive(fd, local, file, "big.bin");
    }
    if (fd >= 0) close(fd);
    modem.Close();
  }
  // The host serves one call: it ends (and reaps sz) once the call is gone.
  if (host.Wait(10s) == -1 && host.pid() > 0) {
    kill(host.pid(), SIGTERM);
    host.Wait(10s);
  }
  close(null_fd);
  m.cpu_seconds = CpuSeconds() - cpu;
  return m;
}

double Rate(double seconds) { return seconds > 0 ? kSize / seconds / 1e6 : 0.0; }
}  // namespace

int main() {
  if (!testkit::HaveProgram("sz") || !testkit::HaveProgram("rz")) {
    printf("vmodem_bench: lrzsz not installed\n");
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  testkit::TempDir dir;
  std::string remote = dir.File("remote"), local = dir.File("local");
  mkdir(remote.c_str(), 0700);
  mkdir(local.c_str(), 0700);
  std::string file = remote + "/big.bin";
  testkit::WriteFile(file, testkit::RandomBytes(kSize, 42));

  printf("ZMODEM download of 16 MiB (sz to rz), %d rounds each way, alternating\n", kRounds);
  printf("%-6s %-22s %8s %8s %10s\n", "round", "path", "MB/s", "seconds", "CPU s");
  Measure best_pty, best_vmodem;
  auto keep_best = [](Measure& best, const Measure& m) {
    if (m.seconds > 0 && (best.seconds < 0 || m.seconds < best.seconds)) best = m;
  };
  bool failed = false;
  std::vector<double> ratios;
  for (int round = 1; round <= kRounds; ++round) {
    Measure p = OverPtyPair(remote, local, file);
    Measure v = ThroughVmodem(dir, remote, local, file);
    printf("%-6d %-22s %8.1f %8.3f %10.2f%s\n", round, "pty pair", Rate(p.seconds), p.seconds, p.cpu_seconds,
           p.seconds < 0 ? "  (failed)" : "");
    printf("%-6d %-22s %8.1f %8.3f %10.2f%s\n", round, "VMODEM over loopback", Rate(v.seconds), v.seconds,
           v.cpu_seconds, v.seconds < 0 ? "  (failed)" : "");
    failed = failed || p.seconds < 0 || v.seconds < 0;
    if (p.seconds > 0 && v.seconds > 0) ratios.push_back(p.seconds / v.seconds);
    keep_best(best_pty, p);
    keep_best(best_vmodem, v);
  }
  printf("best: pty pair %.1f MB/s (%.2f CPU s), VMODEM %.1f MB/s (%.2f CPU s)\n", Rate(best_pty.seconds),
         best_pty.cpu_seconds, Rate(best_vmodem.seconds), best_vmodem.cpu_seconds);
  if (best_pty.seconds > 0 && best_vmodem.seconds > 0)
    printf("ratio VMODEM / pty: %.2f of the bests (goal: at least 0.80)\n", best_pty.seconds / best_vmodem.seconds);
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    printf("ratio VMODEM / pty: %.2f median of the rounds\n", ratios[ratios.size() / 2]);
  }
  return failed ? 1 : 0;
}
