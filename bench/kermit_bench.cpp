// Kermit throughput at 115200 bit/s through the line simulator, all in one
// run: 1 MiB of random data, of text and of a sparse file (mostly zeros: the
// repeat counts at work), payload as a fraction of the line's capacity (10
// bits a byte; above 100% when compression saves more than the quoting
// costs), for
//   - our receiver and our sender against C-Kermit and against gkermit,
//     with the extensions (long packets, CRC, windows);
//   - ours in the classic exchange (the profile setting) against C-Kermit;
//   - C-Kermit -> C-Kermit and gkermit -> gkermit.
// The time runs from the start of the transfer to the receiver's end, so
// the Send-Init exchange counts as it does for the user.
// TVX_BENCH_KERMIT_KIB sets another size (in KiB) for a quicker look;
// TVX_BENCH_KERMIT_ONLY=TEXT runs only the rows whose name holds TEXT.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/kermit/kermit_peers.h"
#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "tools/linesim.h"
#include "transfer/kermit.h"

using namespace std::chrono_literals;
using kermittest::Peer;
using kermittest::PeerSetup;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr uint32_t kRate = 115200;
const char kName[] = "payload.bin";

std::string TextOf(size_t n) {
  std::string s;
  const char* words[] = {"the ", "terminal ", "sends ", "packets ", "over ", "a ", "serial ", "line; ", "Kermit ",
                         "quotes ", "#control ", "characters\r\n"};
  uint32_t x = 7;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    s += words[(x >> 16) % 12];
  }
  s.resize(n);
  return s;
}

struct Result {
  double fraction = -1;
  bool ok = false;
};

double Fraction(size_t bytes, double seconds) { return seconds > 0 ? bytes * 10.0 / (kRate * seconds) : -1; }

LineSimOptions Line() {
  LineSimOptions o;
  o.bit_rate = kRate;
  o.latency_ms = 2;
  return o;
}

// Ours against a peer: `ours_send` picks the direction.
Result Ours(const PeerSetup& peer, bool ours_send, bool classic, const std::string& data) {
  testkit::TempDir dir;
  kermittest::MakeTransferDirs(dir);
  testkit::WriteFile(dir.File("src/") + kName, data);
  PtyLine line(Line());
  if (!line.ok()) return {};
  testkit::PeerProcess p;
  if (!kermittest::StartPeer(p, peer, !ours_send, {kName}, line.a_slave_fd(), dir)) return {};
  xfertest::EngineRun run;
  run.settings.baud = kRate;
  run.settings.download_directory = dir.File("dst") + "/";
  run.settings.kermit_classic = classic;
  const auto t0 = SteadyClock::now();
  run.Start(line.b_slave_fd(), [&](TransferLink& l) {
    return kermittest::RunOurs(l, !ours_send, {dir.File("src/") + kName});
  });
  if (!run.Wait(1800s)) return {};
  if (ours_send) testkit::WaitUntil([&] { return !p.running(); }, 60s);
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
  Result r;
  r.ok = run.result() >= 1 && testkit::ReadFile(dir.File("dst/") + kName) == data;
  r.fraction = Fraction(data.size(), seconds);
  return r;
}

// A disk image: runs of zeros with islands of data here and there.
std::string SparseOf(size_t n) {
  std::string s(n, '\0');
  const std::string island = testkit::RandomBytes(512, 7);
  for (size_t at = 3000; at + island.size() < n; at += 16384) s.replace(at, island.size(), island);
  return s;
}

// A peer sending to the same peer.
Result Pair(Peer which, const std::string& data) {
  testkit::TempDir dir;
  kermittest::MakeTransferDirs(dir);
  testkit::WriteFile(dir.File("src/") + kName, data);
  PtyLine line(Line());
  if (!line.ok()) return {};
  PeerSetup setup{which};
  testkit::PeerProcess receiver, sender;
  if (!receiver.Start(kermittest::PeerReceives(setup), line.b_slave_fd(), dir.File("dst"))) return {};
  const auto t0 = SteadyClock::now();
  if (!sender.Start(kermittest::PeerSends(setup, {kName}), line.a_slave_fd(), dir.File("src"))) return {};
  testkit::WaitUntil([&] { return !receiver.running(); }, 1800s);
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
  sender.Wait(10s);
  Result r;
  r.ok = testkit::ReadFile(dir.File("dst/") + kName) == data;
  r.fraction = Fraction(data.size(), seconds);
  return r;
}

// Whether the row is wanted (TVX_BENCH_KERMIT_ONLY).
bool Wanted(const char* what) {
  const char* only = std::getenv("TVX_BENCH_KERMIT_ONLY");
  return !only || std::string(what).find(only) != std::string::npos;
}

void Print(const char* what, const Result& r) {
  if (!Wanted(what)) return;
  if (r.ok)
    std::printf("  %-40s %6.1f%%\n", what, r.fraction * 100);
  else
    std::printf("  %-40s failed\n", what);
  std::fflush(stdout);
}

}  // namespace

int main() {
  if (!testkit::HaveProgram("kermit") || !testkit::HaveProgram("gkermit")) {
    std::printf("bench_kermit: C-Kermit or gkermit missing\n");
    return 0;
  }
  size_t size = 1 << 20;
  if (const char* kib = std::getenv("TVX_BENCH_KERMIT_KIB")) size = static_cast<size_t>(std::atol(kib)) * 1024;
  const PeerSetup ckermit{Peer::kCKermit}, gkermit{Peer::kGKermit};
  const char* kinds[] = {"random data", "text", "a sparse file"};
  for (int kind = 0; kind < 3; ++kind) {
    const std::string data = kind == 0 ? testkit::RandomBytes(size, 42) : kind == 1 ? TextOf(size) : SparseOf(size);
    std::printf("Kermit at %u bit/s, %zu KiB of %s: payload / line capacity\n", kRate, size / 1024, kinds[kind]);
    const Result none;
    const Result ck = Wanted("C-Kermit -> C-Kermit") ? Pair(Peer::kCKermit, data) : none;
    const Result gk = Wanted("gkermit -> gkermit") ? Pair(Peer::kGKermit, data) : none;
    Print("C-Kermit -> C-Kermit", ck);
    Print("gkermit -> gkermit", gk);
    const Result from_ck = Wanted("C-Kermit -> ours (extended)") ? Ours(ckermit, false, false, data) : none;
    const Result to_ck = Wanted("ours -> C-Kermit (extended)") ? Ours(ckermit, true, false, data) : none;
    const Result from_gk = Wanted("gkermit -> ours (extended)") ? Ours(gkermit, false, false, data) : none;
    const Result to_gk = Wanted("ours -> gkermit (extended)") ? Ours(gkermit, true, false, data) : none;
    const Result classic = Wanted("C-Kermit -> ours (classic)") ? Ours(ckermit, false, true, data) : none;
    Print("C-Kermit -> ours (extended)", from_ck);
    Print("ours -> C-Kermit (extended)", to_ck);
    Print("gkermit -> ours (extended)", from_gk);
    Print("ours -> gkermit (extended)", to_gk);
    Print("C-Kermit -> ours (classic)", classic);
    if (ck.ok && from_ck.ok && to_ck.ok)
      std::printf("  ratio ours/C-Kermit pair: receive %.2f, send %.2f (goal >= 1.00)\n", from_ck.fraction / ck.fraction,
                  to_ck.fraction / ck.fraction);
    if (gk.ok && from_gk.ok && to_gk.ok)
      std::printf("  ratio ours/gkermit pair: receive %.2f, send %.2f (goal >= 1.00)\n", from_gk.fraction / gk.fraction,
                  to_gk.fraction / gk.fraction);
  }
  return 0;
}
