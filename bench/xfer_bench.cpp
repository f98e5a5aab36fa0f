// XMODEM, YMODEM and YMODEM-G throughput at 115200 bit/s through the line
// simulator: payload bytes a second as a share of the line's 11,520 bytes a
// second, for our engines and for lrzsz in the same run.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/tty_port.h"
#include "tests/testkit/pty_pair.h"
#include "tools/linesim.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

namespace {

constexpr uint32_t kRate = 115200;
constexpr double kLineBytesPerSecond = kRate / 10.0;
constexpr size_t kFileSize = 96 * 1024;

using Engine = std::function<TransferResult(TransferLink&)>;
using Clock = std::chrono::steady_clock;

struct Side {
  std::vector<std::string> peer;  // empty: one of our engines
  Engine engine;
};

// One transfer: side A on pty A, side B on pty B. Returns the seconds until
// the sending side (`a_sends` says which) finished, or -1 on failure.
double Run(const Side& a, const Side& b, bool a_sends, const std::string& cwd) {
  LineSimOptions o;
  o.bit_rate = kRate;
  PtyLine line(o);
  if (!line.ok()) return -1;
  testkit::PeerProcess pa, pb;
  std::atomic<bool> a_done{false}, b_done{false};
  std::atomic<int> a_result{0}, b_result{0};
  std::thread ta, tb;
  TransferStats stats_a, stats_b;
  TransferSettings settings;
  settings.baud = kRate;
  settings.download_directory = cwd + "/in/";
  std::atomic<uint16_t> cancel{0};
  auto start = Clock::now();
  auto launch = [&](const Side& s, int fd, testkit::PeerProcess& p, std::thread& t, TransferStats& st,
                    std::atomic<bool>& done, std::atomic<int>& result) {
    if (!s.peer.empty()) {
      p.Start(s.peer, fd, s.peer[0][0] == 's' ? cwd : cwd + "/in");
      return;
    }
    t = std::thread([&, fd] {
      TtyPort port(fd);
      TransferProgress progress(st, SystemClock(), kRate);
      TransferLink link{port, SystemClock(), DiskFiles(), progress, settings, &cancel};
      result = s.engine(link);
      done = true;
    });
  };
  // The receiver starts first, as a user would start it.
  if (a_sends) {
    launch(b, line.b_slave_fd(), pb, tb, stats_b, b_done, b_result);
    launch(a, line.a_slave_fd(), pa, ta, stats_a, a_done, a_result);
  } else {
    launch(a, line.a_slave_fd(), pa, ta, stats_a, a_done, a_result);
    launch(b, line.b_slave_fd(), pb, tb, stats_b, b_done, b_result);
  }
  const Side& sender = a_sends ? a : b;
  const Side& receiver = a_sends ? b : a;
  testkit::PeerProcess& sender_peer = a_sends ? pa : pb;
  testkit::PeerProcess& receiver_peer = a_sends ? pb : pa;
  std::atomic<bool>& sender_done = a_sends ? a_done : b_done;
  auto deadline = start + std::chrono::seconds(120);
  double elapsed = -1;
  bool hung_up = false;
  while (Clock::now() < deadline) {
    // lrzsz flushes its tty as it exits, which on a pty can eat its last
    // ACK; a receiving peer that has gone hangs up the line, as the modem
    // would, so the sender is not left waiting for it.
    if (!hung_up && !receiver.peer.empty() && !receiver_peer.running()) {
      line.HangUp(200);
      hung_up = true;
    }
    bool finished = sender.peer.empty() ? sender_done.load() : !sender_peer.running();
    if (finished) {
      // From the receiver's first start character: the time either side
      // spends getting ready before that is not the protocol's.
      int64_t first = line.sim().counters_a_to_b().first_byte_ns;
      int64_t other = line.sim().counters_b_to_a().first_byte_ns;
      if (first == 0 || (other != 0 && other < first)) first = other;
      auto begin = first ? Clock::time_point(std::chrono::nanoseconds(first)) : start;
      elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A peer that exits can take its last answer with it (a pty flush): hang
  // up so our side is not left waiting for it.
  for (int i = 0; i < 500 && ((pa.pid() > 0 && pa.running()) || (pb.pid() > 0 && pb.running())); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  line.HangUp(500);
  cancel = 1;
  if (ta.joinable()) ta.join();
  if (tb.joinable()) tb.join();
  return elapsed;
}

bool SameFile(const std::string& a, const std::string& b, bool padded) {
  std::string x = testkit::ReadFile(a), y = testkit::ReadFile(b);
  if (padded) return y.size() >= x.size() && y.compare(0, x.size(), x) == 0;
  return x == y;
}

double Share(double seconds) { return seconds > 0 ? kFileSize / seconds / kLineBytesPerSecond : 0; }

struct Row {
  const char* protocol;
  const char* direction;
  double ours, theirs;
};

}  // namespace

int main() {
  if (!testkit::HaveProgram("sx")) {
    printf("xfer_bench: lrzsz not installed\n");
    return 0;
  }
  std::vector<Row> rows;
  struct Proto {
    const char* name;
    int block;
    bool ymodem;
    std::vector<std::string> send, recv;
  } protos[] = {
      {"XMODEM-CRC", 128, false, {"sx", "src.bin"}, {"rx", "-c", "got.bin"}},
      {"XMODEM-1K", 1024, false, {"sx", "-k", "src.bin"}, {"rx", "-c", "got.bin"}},
      {"YMODEM", 1024, true, {"sb", "src.bin"}, {"rb"}},
  };
  for (const auto& p : protos) {
    auto fresh = [&] {
      auto d = std::make_unique<testkit::TempDir>();
      std::filesystem::create_directory(d->File("in"));
      testkit::WriteFile(d->File("src.bin"), testkit::RandomBytes(kFileSize, 42));
      return d;
    };
    std::string got_name = p.ymodem ? "src.bin" : "got.bin";
    // lrzsz to lrzsz.
    auto d0 = fresh();
    double pair = Run({p.send, {}}, {p.recv, {}}, true, d0->path());
    bool ok0 = SameFile(d0->File("src.bin"), d0->File("in/" + got_name), !p.ymodem);
    // Our sender to lrzsz's receiver.
    auto d1 = fresh();
    std::string src1 = d1->File("src.bin");
    Engine send = p.ymodem ? Engine([=](TransferLink& l) { return YmodemSend(l, {src1}); })
                           : Engine([=, block = p.block](TransferLink& l) {
                               return XmodemSend(l, src1, block, XmodemCheck::kCrc);
                             });
    double ours_send = Run({{}, send}, {p.recv, {}}, true, d1->path());
    bool ok1 = SameFile(src1, d1->File("in/" + got_name), !p.ymodem);
    // lrzsz's sender to our receiver.
    auto d2 = fresh();
    std::string out2 = d2->File("in/" + got_name);
    Engine recv = p.ymodem ? Engine([](TransferLink& l) { return YmodemReceive(l, YmodemMode::kBatch); })
                           : Engine([=, block = p.block](TransferLink& l) {
                               return XmodemReceive(l, out2, block, XmodemCheck::kCrc);
                             });
    double ours_recv = Run({p.send, {}}, {{}, recv}, true, d2->path());
    bool ok2 = SameFile(d2->File("src.bin"), out2, !p.ymodem);
    if (!ok0 || !ok1 || !ok2) printf("%s: a file arrived damaged (%d %d %d)\n", p.name, ok0, ok1, ok2);
    rows.push_back({p.name, "send", Share(ours_send), Share(pair)});
    rows.push_back({p.name, "receive", Share(ours_recv), Share(pair)});
  }

  // YMODEM-G: lrzsz's sb streams to our receiver; ours to ours.
  double g_ceiling = 1024.0 / 1029.0;
  auto dg = std::make_unique<testkit::TempDir>();
  std::filesystem::create_directory(dg->File("in"));
  testkit::WriteFile(dg->File("src.bin"), testkit::RandomBytes(kFileSize, 43));
  double g_peer = Run({{"sb", "src.bin"}, {}},
                      {{}, [](TransferLink& l) { return YmodemReceive(l, YmodemMode::kG); }}, true, dg->path());
  bool okg1 = SameFile(dg->File("src.bin"), dg->File("in/src.bin"), false);
  std::filesystem::remove(dg->File("in/src.bin"));
  std::string srcg = dg->File("src.bin");
  double g_ours = Run({{}, [=](TransferLink& l) { return YmodemSend(l, {srcg}); }},
                      {{}, [](TransferLink& l) { return YmodemReceive(l, YmodemMode::kG); }}, true, dg->path());
  bool okg2 = SameFile(srcg, dg->File("in/src.bin"), false);
  if (!okg1 || !okg2) printf("YMODEM-G: a file arrived damaged (%d %d)\n", okg1, okg2);

  printf("Transfer throughput at %u bit/s, %zu-byte file, payload share of the line (%.0f bytes/s)\n", kRate,
         kFileSize, kLineBytesPerSecond);
  printf("%-12s %-8s %8s %8s %7s\n", "protocol", "ours", "talvex32", "lrzsz", "ratio");
  for (const auto& r : rows)
    printf("%-12s %-8s %7.1f%% %7.1f%% %7.3f\n", r.protocol, r.direction, 100 * r.ours, 100 * r.theirs,
           r.theirs > 0 ? r.ours / r.theirs : 0);
  printf("%-12s %-8s %7.1f%% %7.1f%% %7.3f  (lrzsz sb streaming to our receiver)\n", "YMODEM-G", "receive",
         100 * Share(g_peer), 100 * g_ceiling, Share(g_peer) / g_ceiling);
  printf("%-12s %-8s %7.1f%% %7.1f%% %7.3f  (ours to ours; second column: the ceiling 1024/1029)\n", "YMODEM-G",
         "both", 100 * Share(g_ours), 100 * g_ceiling, Share(g_ours) / g_ceiling);
  return 0;
}
