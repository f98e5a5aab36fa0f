// The automatic ZMODEM download as a user meets it: talvex32 already
// running and idle on a pty, the host starts `sz`; the clock runs from
// starting sz until sz exits with the file complete in the download
// directory. Next to it, in the same run, sz -> rz between two lrzsz
// processes on a pty pair. Several rounds, alternating; medians.
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/talvex_process.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tools/program_home.h"

namespace {

using namespace std::chrono_literals;
using testkit::PeerProcess;
using testkit::PtyPair;
using testkit::TempDir;

constexpr int kRounds = 3;

// Reads the master side until it has been quiet for `quiet`.
void DrainUntilQuiet(int fd, std::chrono::milliseconds quiet) {
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, static_cast<int>(quiet.count())) > 0 && (p.revents & POLLIN) && read(fd, buf, sizeof buf) > 0) {
  }
}

// Seconds from starting sz on `master` to its exit; -1 when it failed or
// the received file at `got` is not the sent one.
double TimeSz(int master, const TempDir& host, const std::string& got) {
  PeerProcess sz;
  const double t0 = MonotonicNow();
  if (!sz.Start({"sz", "-q", "big.bin"}, master, host.path(), false, false)) return -1;
  const int status = sz.Wait(120s);
  const double t1 = MonotonicNow();
  if (status != 0) return -1;
  const std::string sent = host.File("big.bin");
  if (!testkit::FileExists(got) || testkit::FileHash(got) != testkit::FileHash(sent)) return -1;
  return t1 - t0;
}

double PeerRound(const TempDir& host) {
  PtyPair pty;
  TempDir dst;
  PeerProcess rz;
  if (!pty.ok() || !rz.Start({"rz", "-q", "-y"}, pty.slave(), dst.path())) return -1;
  const double s = TimeSz(pty.master(), host, dst.File("big.bin"));
  if (rz.Wait(5s) == -1) rz.Kill();
  return s;
}

double ProgramRound(const std::string& program, const TempDir& host, double& cpu) {
  PtyPair pty;
  TempDir home;
  if (!pty.ok() || !PrepareProgramHome(home.path(), pty.slave_path())) return -1;
  setup.auto_zmodem = 1;
  if (SaveSetup() != 1) return -1;
  const pid_t pid = StartTalvex(program, home.path());
  if (pid <= 0) return -1;
  double s = -1;
  const double deadline = MonotonicNow() + 20;
  while (!HasOpen(pid, pty.slave_path()) && MonotonicNow() < deadline) DrainUntilQuiet(pty.master(), 20ms);
  if (HasOpen(pid, pty.slave_path())) {
    // Idle: whatever it sends when it opens the line (the modem set-up) is over.
    DrainUntilQuiet(pty.master(), 500ms);
    const double cpu0 = ProcessCpuSeconds(pid);
    s = TimeSz(pty.master(), host, home.File("big.bin"));
    cpu = ProcessCpuSeconds(pid) - cpu0;
  }
  StopTalvex(pid);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // TVX_AUTODL_MIB picks another size, e.g. 1 to see the fixed costs.
  const char* mib_env = std::getenv("TVX_AUTODL_MIB");
  const size_t kFileBytes = static_cast<size_t>(mib_env ? std::max(1, std::atoi(mib_env)) : 16) << 20;
  const std::string program = argc > 1 ? argv[1] : "ui/talvex32";
  if (!testkit::HaveProgram("sz") || !testkit::HaveProgram("rz")) {
    std::printf("automatic download: lrzsz is not installed\n");
    return 1;
  }
  TempDir host;
  if (!testkit::WriteFile(host.File("big.bin"), testkit::RandomBytes(kFileBytes, 77))) return 1;
  std::vector<double> ours, peer, cpus;
  for (int round = 0; round < kRounds; ++round) {
    const double p = PeerRound(host);
    double cpu = -1;
    const double o = ProgramRound(program, host, cpu);
    if (o > 0) cpus.push_back(cpu);
    if (p > 0) peer.push_back(p);
    if (o > 0) ours.push_back(o);
  }
  std::printf("automatic download: %zu MiB from sz, sz start to sz exit, median of %d (%s)\n", kFileBytes >> 20,
              kRounds, std::getenv("DISPLAY") ? "X display" : "offscreen platform");
  if (ours.size() != kRounds || peer.size() != kRounds) {
    std::printf("  failed rounds: talvex32 %zu of %d, rz %zu of %d\n", kRounds - ours.size(), kRounds,
                kRounds - peer.size(), kRounds);
    if (ours.empty() || peer.empty()) return 1;
  }
  const double mib = static_cast<double>(kFileBytes) / (1 << 20);
  const double o = Median(ours), p = Median(peer);
  std::printf("  talvex32 (running, idle)  %6.3f s  %6.1f MiB/s  %.3f CPU s/MiB\n", o, mib / o, Median(cpus) / mib);
  std::printf("  lrzsz sz -> rz            %6.3f s  %6.1f MiB/s\n", p, mib / p);
  std::printf("  ratio talvex32 / rz: %.2f (goal >= 1.0)\n", p / o);
  return 0;
}
