// A REXX script's request round trip (GET_CURSOR_POSITION) and WAIT_FOR's
// latency from the remote's last byte to the script's answer on the line,
// medians over many calls. Beside each, the floor measured in the same run:
// a one-byte round trip through two pipes between two processes, and a
// byte echoed through the same pty by a thread.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/reader_pause.h"
#include "script/rexx_host.h"
#include "script/rexx_requests.h"
#include "tests/testkit/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy, so sorting leaves the caller's samples in order. With an even count this is
// the upper of the two middle values: 300 samples give index 150, the 151st smallest. No samples
// give 0, which main checks for before dividing by a floor.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Answers the host with constants, so a timed GET_CURSOR_POSITION holds the cost of the request's
// way there and back and no screen lookup.
struct BenchServices : RexxHostServices {
  TransferResult RunTransfer(const TransferRequest&) override { return 0; }
  void CursorPosition(int& row, int& column) override { row = 3, column = 7; }
  int LastColumn() override { return 79; }
  std::string RowText(int, int, int) override { return {}; }
  void CancelCapture() override {}
  void CaptureOpened() override {}
};

std::string LibraryDir() {
  std::string dir = RexxLibraryDir();
  return dir;
}

// A script run through the host on a fresh pty.
struct BenchSession {
  explicit BenchSession(const std::string& script) {
    fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    testkit::WriteFile(dir.File("bench.cmd"), script);
    RexxRunOptions options;
    options.library_dir = LibraryDir();
    options.port_fd = fd;
    options.pause = &pause;
    // The script gets its own thread because the caller has to work the master side while it runs.
    // The options are copied into the task, since the local ends with the constructor; services
    // and dir are reached through this, so the session must outlive the run.
    run = std::async(std::launch::async, [this, options] { return RunRexxScript(dir.File("bench.cmd"), services, options); });
  }
  ~BenchSession() {
    // The script's thread uses the descriptor and the members, so the run has to end before the
    // close and before the members are destroyed.
    run.wait();
    close(fd);
  }
  testkit::PtyPair pty;
  testkit::TempDir dir;
  int fd = -1;
  BenchServices services;
  ReaderPause pause;
  std::future<RexxRunResult> run;
};

// Milliseconds of one-byte round trips through two pipes to a child.
std::vector<double> PipeFloor(int n) {
  int to[2], from[2];
  if (pipe(to) != 0 || pipe(from) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // The child must drop its copy of the write end, or its read would never report end of file
    // and the loop would not end.
    close(to[1]);
    close(from[0]);
    char c;
    while (read(to[0], &c, 1) == 1) (void)!write(from[1], &c, 1);
    _exit(0);
  }
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    char c = 'x';
    auto t0 = Clock::now();
    (void)!write(to[1], &c, 1);
    (void)!read(from[0], &c, 1);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  // With this write end gone the child reads end of file and leaves; waiting for it first would
  // block for good.
  close(to[1]);
  waitpid(pid, nullptr, 0);
  close(to[0]), close(from[0]), close(from[1]);
  return ms;
}

// The script times each call itself: time 'R' resets REXX's elapsed timer and time('E') reads it,
// in seconds. The results gather in a string that is sent after the loop, so no line output falls
// between calls. wall_mean_ms gets the loop's time seen from this side, divided by n.
std::vector<double> RoundTrips(int n, double* wall_mean_ms) {
  std::string script =
      "parse arg port portname screen_handle dde_output dde_input semaphore\n"
      "call RxFuncAdd 'init_32dll','RxTvx32','init_32dll'\ncall init_32dll\n"
      "out = ''\n"
      "call put_s 'S', port\n"
      "do i = 1 to " + std::to_string(n) + "\n"
      "  call time 'R'\n"
      "  r = get_cursor_position('row', dde_output, dde_input)\n"
      "  out = out time('E')\n"
      "end\n"
      "call put_s 'E', port\n"
      "call put_s out 'END', port\n";
  BenchSession session(script);
  testkit::PtyPair& pty = session.pty;
  // S is sent after the library is loaded, which keeps the start-up out of the wall time.
  pty.ReadMasterUntil("S", std::chrono::seconds(30));
  auto t0 = Clock::now();
  std::string text = pty.ReadMasterUntil("E", std::chrono::seconds(60));
  *wall_mean_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / n;
  text += pty.ReadMasterUntil("END", std::chrono::seconds(60));
  // Drops everything through the loop's end mark, leaving the list of seconds. A word 0.00012
  // becomes 0.12 ms below, and the word END stops the parse.
  text.erase(0, text.find('E') + 1);
  std::vector<double> ms;
  std::istringstream in(text);
  std::string word;
  while (in >> word && word != "END") ms.push_back(std::atof(word.c_str()) * 1000.0);
  return ms;
}

std::vector<double> WaitForLatency(int n) {
  std::string script =
      "parse arg port portname screen_handle dde_output dde_input semaphore\n"
      "call RxFuncAdd 'init_32dll','RxTvx32','init_32dll'\ncall init_32dll\n"
      "call read_timeout 10000, port\n"
      "do i = 1 to " + std::to_string(n) + "\n"
      "  call put_s 'R', port\n"
      "  call wait_for 'XYZ', port\n"
      "  call put_s 'D', port\n"
      "end\n";
  BenchSession session(script);
  testkit::PtyPair& pty = session.pty;
  std::vector<double> ms;
  std::string seen;
  // Takes `c` from what the script wrote, reading more when needed.
  auto take = [&](char c) {
    // One read may bring more than the wanted byte, since the script sends D and the next R back
    // to back. From "DR", taking D leaves R in seen, and the next call finds it without reading.
    if (seen.find(c) == std::string::npos) seen += pty.ReadMasterUntil(std::string(1, c), std::chrono::seconds(10));
    size_t at = seen.find(c);
    if (at == std::string::npos) return false;
    seen.erase(0, at + 1);
    return true;
  };
  for (int i = 0; i < n; ++i) {
    if (!take('R')) break;
    auto t0 = Clock::now();
    pty.WriteMaster("XYZ");
    if (!take('D')) break;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return ms;
}

// A thread on the slave side answering "XYZ" with "D": the pty's own cost.
std::vector<double> PtyFloor(int n) {
  testkit::PtyPair pty;
  int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::thread echo([&] {
    std::string got;
    char c;
    // Counts answers, not bytes: i moves only when the last three bytes read are XYZ.
    for (int i = 0; i < n;) {
      if (read(fd, &c, 1) != 1) return;
      got.push_back(c);
      if (got.ends_with("XYZ")) {
        (void)!write(fd, "D", 1);
        ++i;
      }
    }
  });
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    pty.WriteMaster("XYZ");
    pty.ReadMasterUntil("D", std::chrono::seconds(10));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  // Joined before the close, as the thread reads and writes this descriptor.
  echo.join();
  close(fd);
  return ms;
}

}  // namespace

int main() {
  // A missing interpreter or library ends with status 0, so a skip does not count as a failure.
  if (access("/usr/bin/regina", X_OK) != 0 || LibraryDir().empty()) {
    std::printf("rexx_bench: regina or libRxTvx32.so not found, skipped\n");
    return 0;
  }
  constexpr int kCalls = 300;
  double wall_mean = 0;
  // The four measurements run one after another, so none competes with another for the processor.
  double rt = Median(RoundTrips(kCalls, &wall_mean));
  double pipe_floor = Median(PipeFloor(kCalls));
  double wf = Median(WaitForLatency(kCalls));
  double pty_floor = Median(PtyFloor(kCalls));
  std::printf("rexx request round trip (GET_CURSOR_POSITION): median %.3f ms; pipe round trip %.3f ms; ratio %.1f\n",
              rt, pipe_floor, pipe_floor > 0 ? rt / pipe_floor : 0.0);
  std::printf("  (mean per call of the whole loop on the program's clock: %.3f ms)\n", wall_mean);
  std::printf("rexx WAIT_FOR latency (last byte to answer):    median %.3f ms; pty echo %.3f ms; ratio %.1f\n", wf,
              pty_floor, pty_floor > 0 ? wf / pty_floor : 0.0);
  std::printf("goal: both under 5 ms: %s\n", rt < 5 && wf < 5 ? "met" : "NOT met");
  return 0;
}
