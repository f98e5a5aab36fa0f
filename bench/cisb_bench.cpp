// CompuServe B+ and IND$FILE payload throughput at 115200 bit/s through the
// line simulator, as a fraction of the line's capacity, beside the ZMODEM
// figure (our sender to our receiver) measured the same way in the same run.
// The far ends are the host simulators in tools/.
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "core/tty_port.h"
#include "tests/testkit/pty_pair.h"
#include "tools/bplus_host.h"
#include "tools/ind3270_host.h"
#include "tools/linesim.h"
#include "transfer/cisb_session.h"
#include "transfer/indfile.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

namespace {

using Clock = std::chrono::steady_clock;
// The simulated line, the transfer settings and the percentage in Report share this one rate; they
// must agree for the figures to mean anything.
constexpr uint32_t kRate = 115200;
constexpr size_t kSize = 96 * 1024;

// A terminal in its default mode echoes, translates line ends and acts on control bytes, which
// would corrupt binary packets. If the attributes can't be read, the descriptor is left as it was.
void MakeRaw(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// Runs `engine` on side b of a fresh simulated line and `far_end` on side
// a; returns the seconds from start to the engine's end, -1 on failure.
double Timed(const std::function<TransferResult(TransferLink&)>& engine, const std::function<void(int)>& far_end,
             const std::string& download_dir) {
  LineSimOptions o;
  o.bit_rate = kRate;
  PtyLine line(o);
  if (!line.ok()) return -1;
  // Done before the far end starts, so that its first bytes already pass unprocessed.
  MakeRaw(line.a_slave_fd());
  TransferResult result = 0;
  auto start = Clock::now();
  // The two ends answer each other, so the far end needs its own thread while the engine runs on
  // this one. Its start-up falls inside the timed span.
  std::thread far([&] { far_end(line.a_slave_fd()); });
  {
    TtyPort port(line.b_slave_fd());
    TransferStats stats;
    TransferProgress progress(stats, SystemClock(), kRate);
    TransferSettings settings;
    settings.baud = kRate;
    settings.download_directory = download_dir + "/";
    settings.terminal = 161;
    std::atomic<uint16_t> cancel{0};
    // The link is built last, from the port, progress, settings and cancel flag above it, and
    // leaves scope before they do.
    TransferLink link{port, SystemClock(), DiskFiles(), progress, settings, &cancel};
    result = engine(link);
  }
  // Read before the join, so the far end's winding down is not counted.
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Must precede every return from here on: destroying a joinable std::thread ends the program,
  // and the far end still uses the line's descriptor.
  far.join();
  return result >= 1 ? seconds : -1;
}

void Report(const char* what, double seconds) {
  if (seconds <= 0) {
    printf("  %-30s FAILED\n", what);
    return;
  }
  // At ten bits a byte the line carries 11,520 bytes a second. The 98,304 bytes would need 8.53 s
  // at full capacity, so a run of 10 s prints 85.3%.
  printf("  %-30s %5.1f%% of line capacity\n", what, 100.0 * kSize / (seconds * kRate / 10.0));
}

}  // namespace

int main() {
  testkit::TempDir dir;
  const std::string source = dir.File("payload.bin");
  testkit::WriteFile(source, testkit::RandomBytes(kSize, 99));
  const std::string dl = dir.File("dl");
  mkdir(dl.c_str(), 0700);
  printf("B+ and IND$FILE, %zu KiB of random data at %u bit/s through the line simulator\n", kSize / 1024, kRate);

  // Here both ends are our own engines. The far one builds its own port, progress and settings
  // inside its thread, sharing none of them with the receiver in Timed.
  const double zmodem = Timed([](TransferLink& l) { return ZmodemReceive(l); },
                              [&](int fd) {
                                TtyPort port(fd);
                                TransferStats stats;
                                TransferProgress progress(stats, SystemClock(), kRate);
                                TransferSettings settings;
                                settings.baud = kRate;
                                TransferLink link{port, SystemClock(), DiskFiles(), progress, settings, nullptr};
                                ZmodemSend(link, {source});
                              },
                              dl);
  Report("ZMODEM download (ours)", zmodem);

  // The same link object goes through the download and then the upload, so the order of these two
  // runs matters to any state it keeps.
  CisbLink cisb;
  CisbSessionOptions options;
  options.answer_enquiry = true;
  BplusHostOptions host;
  host.file = source;
  host.remote_name = "bplus.bin";
  const double down = Timed([&](TransferLink& l) { return CisbRunSession(l, cisb, options); },
                            [&](int fd) { RunBplusHost(fd, host); }, dl);
  Report("B+ download", down);

  // The far thread holds host by reference. Changing it here is possible because Timed has joined
  // that thread before returning.
  host.direction = 'U';
  // host.file must move off source, which is now the file our side uploads.
  host.file = dir.File("host_got.bin");
  CisbSessionOptions up_options = options;
  up_options.trusted_upload = source;
  const double up = Timed([&](TransferLink& l) { return CisbRunSession(l, cisb, up_options); },
                          [&](int fd) { RunBplusHost(fd, host); }, dl);
  Report("B+ upload", up);

  IndScreenDecoder decoder;
  Ind3270Options ind;
  ind.file = source;
  const double indfile = Timed(
      [&](TransferLink& l) { return IndFileDownload(l, decoder, dl + "/ind.bin", "PAYLOAD BIN A"); },
      [&](int fd) { RunInd3270Host(fd, ind); }, dl);
  Report("IND$FILE download", indfile);

  // All runs carry the same payload, so the inverse ratio of times is the ratio of throughputs: 9
  // s for ZMODEM against 10 s gives 0.900. A failed run on either side, marked -1, gives 0.
  auto ratio = [&](double s) { return s > 0 && zmodem > 0 ? zmodem / s : 0.0; };
  printf("  ratio to ZMODEM: B+ download %.3f, B+ upload %.3f, IND$FILE %.3f\n", ratio(down), ratio(up),
         ratio(indfile));
  return 0;
}
