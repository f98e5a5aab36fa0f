// Receive path throughput and cost: a text stream written into a pty,
// read by the receive thread, handed over in 50-byte chunks through the
// feed protocol and written into the cell grid by the TTY writer. Next to
// it, `cat` reading the same stream from a pty pair. Then the CPU that
// both spend on a paced stream of 92 KB/s (a fast modem line).
#include <poll.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/messages.h"
#include "core/port.h"
#include "core/receive_loop.h"
#include "core/setup_record.h"
#include "terminal/grid.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

namespace {

constexpr size_t kStream = 20u << 20;
constexpr size_t kPacedRate = 92000;  // bytes per second
constexpr int kPacedSeconds = 3;

std::string TextStream(size_t n) {
  static const char kLine[] =
      "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
  std::string s;
  s.reserve(n);
  while (s.size() < n) s.append(kLine);
  s.resize(n);
  return s;
}

void WriteAll(int fd, const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, data + done, std::min<size_t>(4096, n - done));
    if (w < 0) {
      struct pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    done += static_cast<size_t>(w);
  }
}

// Writes `rate` bytes per second in 10 ms slices for `seconds`.
void WritePaced(int fd, const std::string& text, size_t rate, int seconds) {
  const size_t slice = rate / 100;
  auto next = std::chrono::steady_clock::now();
  size_t at = 0;
  for (int i = 0; i < seconds * 100; ++i) {
    if (at + slice > text.size()) at = 0;
    WriteAll(fd, text.data() + at, slice);
    at += slice;
    next += 10ms;
    std::this_thread::sleep_until(next);
  }
}

double ThreadCpu() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double ProcessCpu(int who) {
  rusage r;
  getrusage(who, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The terminal view's part of the feed protocol, on a thread of its own as
// the user-interface thread is: a post wakes it, it writes the chunk into
// the grid and posts the receive gate.
class ViewSink : public MessageSink {
 public:
  explicit ViewSink(CellGrid& grid) : grid_(grid), thread_([this] { Consume(); }) {}
  ~ViewSink() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Post(Target target, uint32_t msg, uintptr_t mp1, uintptr_t) override {
    if (target != Target::TerminalView || msg != WM_RX_DATA) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = static_cast<int>(mp1);
    }
    cv_.notify_one();
  }
  void ShowMessageBox(const MessageBoxSpec&) override {}
  std::atomic<size_t> bytes{0};

 private:
  void Consume() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return pending_ >= 0 || quit_; });
      if (quit_) return;
      int n = pending_;
      pending_ = -1;
      grid_.WriteText(rx_buffer, static_cast<size_t>(n));
      bytes += static_cast<size_t>(n);
      receive_gate().Post();
    }
  }

  CellGrid& grid_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int pending_ = -1;
  bool quit_ = false;
  std::thread thread_;
};

// Closes the master side so that the reader sees the end of the stream.
void HangUp(testkit::PtyPair& pty) {
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, pty.master());
  close(null_fd);
}

// `cat` on the slave side of a fresh pty pair: seconds for `text`, and the
// CPU it used.
bool CatRun(const std::string& text, bool paced, double* seconds, double* cpu) {
  testkit::PtyPair pty;
  testkit::PeerProcess cat;
  double cpu0 = ProcessCpu(RUSAGE_CHILDREN);
  if (!cat.Start({"sh", "-c", "exec cat >/dev/null"}, pty.slave(), "", false, false)) return false;
  pty.ReleaseSlave();
  auto t0 = std::chrono::steady_clock::now();
  if (paced)
    WritePaced(pty.master(), text, kPacedRate, kPacedSeconds);
  else
    WriteAll(pty.master(), text.data(), text.size());
  // Let cat drain what the pty still holds before ending the stream.
  while (true) {
    int queued = 0;
    if (ioctl(pty.master(), TIOCOUTQ, &queued) != 0 || queued == 0) break;
    std::this_thread::sleep_for(1ms);
  }
  *seconds = Since(t0);
  HangUp(pty);
  if (cat.Wait(10s) < 0) return false;
  *cpu = ProcessCpu(RUSAGE_CHILDREN) - cpu0;
  return true;
}

}  // namespace

int main() {
  const std::string text = TextStream(kStream);

  // --- ours ---
  testkit::PtyPair pty;
  if (!pty.ok()) return 1;
  setup = SetupRecord{};
  SetFieldText(setup.device, pty.slave_path().substr(5));
  setup.baud = 115200;
  setup.parity = 'N';
  setup.data_bits = 8;
  setup.stop_bits = 1;
  setup.terminal = 162;
  setup.page_length = 24;
  setup.default_attribute = 0x07;
  CellGrid grid(setup);
  ViewSink sink(grid);
  InstallMessageSink(&sink);
  ReaderPause pause;
  ReceiveOptions options;
  options.pause = &pause;
  if (!ReceiveThreadStart(options)) return 1;
  receive_gate().Post();
  while (!receive_stats().port_ready) std::this_thread::sleep_for(1ms);

  auto t0 = std::chrono::steady_clock::now();
  std::thread writer([&] { WriteAll(pty.master(), text.data(), text.size()); });
  while (sink.bytes < kStream) std::this_thread::sleep_for(1ms);
  double ours_s = Since(t0);
  writer.join();

  // Paced: the CPU of everything but the writer and this waiting thread
  // (the receive thread and the view's thread).
  size_t before = sink.bytes;
  double writer_cpu = 0;
  double cpu0 = ProcessCpu(RUSAGE_SELF);
  double main_cpu0 = ThreadCpu();
  auto p0 = std::chrono::steady_clock::now();
  std::thread paced([&] {
    double c0 = ThreadCpu();
    WritePaced(pty.master(), text, kPacedRate, kPacedSeconds);
    writer_cpu = ThreadCpu() - c0;
  });
  paced.join();
  size_t expect = before + kPacedRate / 100 * 100 * kPacedSeconds;
  while (sink.bytes < expect && Since(p0) < kPacedSeconds + 5) std::this_thread::sleep_for(1ms);
  double paced_s = Since(p0);
  double ours_cpu = ProcessCpu(RUSAGE_SELF) - cpu0 - writer_cpu - (ThreadCpu() - main_cpu0);
  ReceiveThreadStop();
  ProgramPort().Close();
  InstallMessageSink(nullptr);

  // --- cat ---
  double cat_s = 0, cat_cpu_unused = 0, cat_paced_s = 0, cat_cpu = 0;
  if (!CatRun(text, false, &cat_s, &cat_cpu_unused) ||
      !CatRun(text, true, &cat_paced_s, &cat_cpu)) {
    std::fprintf(stderr, "cat run failed\n");
    return 1;
  }

  double ours_rate = kStream / ours_s, cat_rate = kStream / cat_s;
  std::printf("20 MiB of text through a pty pair\n");
  std::printf("%-44s ours %8.2f MB/s   cat %8.2f MB/s   ratio %.2f\n",
              "receive thread + 50-byte feed + TTY writer", ours_rate / 1e6, cat_rate / 1e6,
              ours_rate / cat_rate);
  double ours_pct = 100 * ours_cpu / paced_s, cat_pct = 100 * cat_cpu / cat_paced_s;
  std::printf("%-44s ours %7.2f %% core   cat %7.2f %% core   ratio %.2f\n",
              "CPU at 92 KB/s paced", ours_pct, cat_pct, cat_pct > 0 ? ours_pct / cat_pct : 0.0);
  std::printf("goals: >= 1 MB/s through the path (%s), < 10%% of a core at 92 KB/s (%s)\n",
              ours_rate >= 1e6 ? "met" : "NOT met", ours_pct < 10 ? "met" : "NOT met");
  return 0;
}
