// ZMODEM throughput against lrzsz, in one run:
//  1. unthrottled over a pty pair, 16 MiB of random data: our receiver
//     against sz and our sender against rz, next to sz -> rz between two
//     lrzsz processes; MB/s of the data phase and CPU seconds per MiB of
//     the side we replace (rz for downloads, sz for uploads);
//  2. at 115200 bit/s through the line simulator, 128 KiB of random
//     (incompressible) data: payload as a fraction of the line's capacity,
//     ours both ways and sz -> rz.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/tty_port.h"
#include "tests/testkit/pty_pair.h"
#include "tests/zmodem/peer_helpers.h"
#include "tools/linesim.h"
#include "transfer/file_store.h"
#include "transfer/link.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpu() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// An lrzsz program on `fd`, with its own resource usage at the end.
struct Child {
  pid_t pid = -1;
  bool Start(const std::vector<std::string>& argv, int fd, const std::string& cwd) {
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(fd, 0);
      dup2(fd, 1);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return true;
  }
  // Waits (killing it after `limit`), returns its CPU seconds.
  double Finish(std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    struct rusage ru {};
    int status = 0;
    for (;;) {
      pid_t r = wait4(pid, &status, WNOHANG, &ru);
      if (r == pid) break;
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  }
};

// Watches a growing file: the data phase runs from its first byte to its
// full size.
struct FileWatch {
  double Run(const std::string& path, int64_t full, std::chrono::seconds limit, const std::atomic<bool>& gave_up) {
    auto deadline = Clock::now() + limit;
    Clock::time_point first{};
    bool started = false;
    while (Clock::now() < deadline && !gave_up) {
      int64_t s = SizeOf(path);
      if (!started && s > 0) {
        first = Clock::now();
        started = true;
      }
      if (s >= full) return Seconds(Clock::now() - first);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The writer may have finished between two looks.
    if (started && SizeOf(path) >= full) return Seconds(Clock::now() - first);
    return -1;
  }
};

// Watches the sender-to-receiver direction of a simulated line: the data
// phase runs from the end of the handshake (the first few hundred bytes:
// start string, ZRQINIT, ZFILE and its information) to the last byte.
struct LineWatch {
  LineSimulator* sim = nullptr;
  bool a_to_b = true;
  uint64_t Count() const { return a_to_b ? sim->counters_a_to_b().bytes_out : sim->counters_b_to_a().bytes_out; }
  double Run(const std::atomic<bool>& done) {
    constexpr uint64_t kHandshake = 200;
    Clock::time_point first{}, last{};
    uint64_t seen = 0;
    bool started = false;
    while (!done) {
      uint64_t c = Count();
      auto now = Clock::now();
      if (!started && c > kHandshake) {
        first = now;
        started = true;
      }
      if (c != seen) {
        seen = c;
        last = now;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return started ? Seconds(last - first) : -1;
  }
};

struct Figure {
  double seconds = -1;  // data phase
  double cpu = 0;       // CPU seconds of the measured side
  bool ok = false;
};

const char kName[] = "payload.bin";
// A pty has no bit rate; the engines are told this one for it.
constexpr uint32_t kFastLine = 4000000;

// Our receiver on `our_fd`, sz on `peer_fd`.
Figure OurDownload(int our_fd, int peer_fd, const std::string& src, int64_t size, uint32_t baud,
                   LineWatch* line = nullptr) {
  testkit::TempDir dst;
  zmtest::Local end(our_fd, dst.path(), baud);
  Child sz;
  Figure f;
  if (!sz.Start({"sz", "-q", kName}, peer_fd, src)) return f;
  std::atomic<bool> done{false};
  TransferResult result = 0;
  std::thread t([&] {
    double c0 = ThreadCpu();
    result = ZmodemReceive(end.link, end.memory);
    f.cpu = ThreadCpu() - c0;
    done = true;
  });
  f.seconds = line ? line->Run(done) : FileWatch().Run(dst.File(kName), size, std::chrono::seconds(600), done);
  t.join();
  sz.Finish(std::chrono::seconds(15));
  f.ok = result == 1 && testkit::FileHash(dst.File(kName)) == testkit::FileHash(src + "/" + kName);
  return f;
}

// Our sender on `our_fd`, rz on `peer_fd`.
Figure OurUpload(int our_fd, int peer_fd, const std::string& src, int64_t size, uint32_t baud,
                 LineWatch* line = nullptr) {
  testkit::TempDir dst;
  zmtest::Local end(our_fd, "", baud);
  Child rz;
  Figure f;
  if (!rz.Start({"rz", "-q"}, peer_fd, dst.path())) return f;
  std::atomic<bool> done{false};
  TransferResult result = 0;
  std::thread t([&] {
    double c0 = ThreadCpu();
    result = ZmodemSend(end.link, {src + "/" + kName}, end.memory);
    f.cpu = ThreadCpu() - c0;
    done = true;
  });
  f.seconds = line ? line->Run(done) : FileWatch().Run(dst.File(kName), size, std::chrono::seconds(600), done);
  t.join();
  rz.Finish(std::chrono::seconds(40));
  f.ok = result == 1 && testkit::FileHash(dst.File(kName)) == testkit::FileHash(src + "/" + kName);
  return f;
}

// sz on `send_fd` to rz on `recv_fd`; cpu_rz and cpu_sz out.
Figure Reference(int send_fd, int recv_fd, const std::string& src, int64_t size, double* cpu_sz, double* cpu_rz,
                 LineWatch* line = nullptr) {
  testkit::TempDir dst;
  Child sz, rz;
  Figure f;
  if (!rz.Start({"rz", "-q"}, recv_fd, dst.path())) return f;
  if (!sz.Start({"sz", "-q", kName}, send_fd, src)) return f;
  std::atomic<bool> done{false};
  if (line) {
    // The line goes quiet once rz has the file and the session closes.
    std::thread watch([&] { f.seconds = line->Run(done); });
    FileWatch().Run(dst.File(kName), size, std::chrono::seconds(600), done);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    done = true;
    watch.join();
  } else {
    f.seconds = FileWatch().Run(dst.File(kName), size, std::chrono::seconds(600), done);
  }
  *cpu_sz = sz.Finish(std::chrono::seconds(40));
  *cpu_rz = rz.Finish(std::chrono::seconds(40));
  f.ok = f.seconds > 0 && testkit::FileHash(dst.File(kName)) == testkit::FileHash(src + "/" + kName);
  return f;
}

void PrintRate(const char* what, const Figure& f, int64_t size) {
  double mib = static_cast<double>(size) / (1 << 20);
  if (!f.ok || f.seconds <= 0) {
    printf("  %-34s FAILED\n", what);
    return;
  }
  printf("  %-34s %8.2f MB/s  %7.4f CPU s/MiB\n", what, static_cast<double>(size) / 1e6 / f.seconds, f.cpu / mib);
}

constexpr int kRounds = 3;

Figure Median(std::vector<Figure> v) {
  std::sort(v.begin(), v.end(), [](const Figure& a, const Figure& b) {
    double x = a.ok ? a.seconds : 1e9, y = b.ok ? b.seconds : 1e9;
    return x < y;
  });
  return v[v.size() / 2];
}

double Ratio(const Figure& a, const Figure& b) { return a.ok && b.ok && a.seconds > 0 ? b.seconds / a.seconds : 0; }

LineSimOptions Line115200() {
  LineSimOptions o;
  o.bit_rate = 115200;
  return o;
}

double Fraction(const Figure& f, int64_t size) {
  if (!f.ok || f.seconds <= 0) return 0;
  return static_cast<double>(size) / (f.seconds * 115200.0 / 10.0);
}

}  // namespace

int main(int argc, char** argv) {
  bool line_rate = !(argc > 1 && std::string(argv[1]) == "--unthrottled-only");
  if (!testkit::HaveProgram("sz") || !testkit::HaveProgram("rz")) {
    printf("zmodem: lrzsz not installed, skipped\n");
    return 0;
  }
  testkit::TempDir src;
  const int64_t big = 16 << 20;
  testkit::WriteFile(src.File(kName), testkit::RandomBytes(static_cast<size_t>(big), 41));

  printf("ZMODEM, 16 MiB of random data over a pty pair, unthrottled (our engines told 4 Mbit/s),\n"
         "median of %d interleaved rounds\n", kRounds);
  std::vector<Figure> downs, ups, refs_rx, refs_tx;
  for (int round = 0; round < kRounds; ++round) {
    {
      testkit::PtyPair pty;
      downs.push_back(OurDownload(pty.slave(), pty.master(), src.path(), big, kFastLine));
    }
    {
      testkit::PtyPair pty;
      ups.push_back(OurUpload(pty.slave(), pty.master(), src.path(), big, kFastLine));
    }
    {
      testkit::PtyPair pty;
      double cpu_sz = 0, cpu_rz = 0;
      Figure ref = Reference(pty.master(), pty.slave(), src.path(), big, &cpu_sz, &cpu_rz);
      ref.cpu = cpu_rz;
      refs_rx.push_back(ref);
      ref.cpu = cpu_sz;
      refs_tx.push_back(ref);
    }
  }
  Figure down = Median(downs), up = Median(ups), ref_rx = Median(refs_rx), ref_tx = Median(refs_tx);
  PrintRate("download: ours <- sz", down, big);
  PrintRate("upload:   ours -> rz", up, big);
  PrintRate("lrzsz sz -> rz (rz's CPU)", ref_rx, big);
  PrintRate("lrzsz sz -> rz (sz's CPU)", ref_tx, big);
  printf("  ratio download/lrzsz %.2f, upload/lrzsz %.2f (goal >= 1.0)\n", Ratio(down, ref_rx), Ratio(up, ref_tx));

  if (!line_rate) return 0;
  const int64_t small = 128 << 10;
  testkit::TempDir slow_src;
  testkit::WriteFile(slow_src.File(kName), testkit::RandomBytes(static_cast<size_t>(small), 43));
  printf("ZMODEM, 128 KiB of random data at 115200 bit/s through the line simulator\n");
  Figure sdown, sup, sref;
  {
    PtyLine line(Line115200());
    LineWatch watch{&line.sim(), false};
    sdown = OurDownload(line.a_slave_fd(), line.b_slave_fd(), slow_src.path(), small, 115200, &watch);
  }
  {
    PtyLine line(Line115200());
    LineWatch watch{&line.sim(), true};
    sup = OurUpload(line.a_slave_fd(), line.b_slave_fd(), slow_src.path(), small, 115200, &watch);
  }
  {
    PtyLine line(Line115200());
    LineWatch watch{&line.sim(), false};
    double cpu_sz = 0, cpu_rz = 0;
    sref = Reference(line.b_slave_fd(), line.a_slave_fd(), slow_src.path(), small, &cpu_sz, &cpu_rz, &watch);
  }
  double fd = Fraction(sdown, small), fu = Fraction(sup, small), fr = Fraction(sref, small);
  printf("  download: ours <- sz    %5.1f%% of line capacity\n", 100 * fd);
  printf("  upload:   ours -> rz    %5.1f%% of line capacity\n", 100 * fu);
  printf("  lrzsz sz -> rz          %5.1f%% of line capacity\n", 100 * fr);
  printf("  ratio download/lrzsz %.3f, upload/lrzsz %.3f (goal: >= 97%% of capacity)\n", fr > 0 ? fd / fr : 0,
         fr > 0 ? fu / fr : 0);
  return 0;
}
