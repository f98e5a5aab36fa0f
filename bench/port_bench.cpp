// Port layer throughput: 4 MiB written and read through a pty pair with the
// port operations, next to plain write(2)/read(2) on the same pair.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/port.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

namespace {

constexpr size_t kTotal = 4u << 20;
// The plain loops and the port calls use the same piece size, so neither side gains from larger
// system calls.
constexpr size_t kPiece = 4096;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reads `total` bytes from fd with poll and read.
void PlainReadAll(int fd, size_t total) {
  // One static buffer serves every call, which holds while Run invokes the reader on the main
  // thread only.
  static char buf[kPiece];
  size_t got = 0;
  while (got < total) {
    struct pollfd p{fd, POLLIN, 0};
    // Five seconds without data, or an error, ends the loop, so missing bytes do not leave the
    // reader waiting forever.
    if (poll(&p, 1, 5000) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
}

void PlainWriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    size_t n = std::min(kPiece, data.size() - done);
    ssize_t w = write(fd, data.data() + done, n);
    // A non-blocking descriptor refuses the write when the pty is full. Wait up to a second for
    // room, then try the same piece again.
    if (w < 0) {
      struct pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    // A write may take only part of the piece; the next one continues after what was accepted.
    done += static_cast<size_t>(w);
  }
}

// One transfer: `send` on a thread, `receive` here; bytes per second.
template <typename Send, typename Receive>
double Run(Send send, Receive receive) {
  auto t0 = std::chrono::steady_clock::now();
  // A pty buffers far less than 4 MiB, so writing and reading must overlap; on one thread the
  // writer would stall.
  std::thread writer(send);
  receive();
  // Taken when the last byte has been read, before the join.
  double s = Seconds(t0);
  writer.join();
  return kTotal / s;
}

void Report(const char* what, double ours, double plain) {
  std::printf("%-34s ours %8.2f MB/s   plain %8.2f MB/s   ratio %.2f\n", what, ours / 1e6,
              plain / 1e6, ours / plain);
}

}  // namespace

int main() {
  testkit::PtyPair pty;
  if (!pty.ok()) return 1;
  // Drops the leading "/dev/", so "/dev/pts/3" becomes "pts/3".
  std::string name = pty.slave_path().substr(5);
  SetFieldText(setup.device, name);
  PortOpenError why;
  if (!ProgramPort().Open(&why)) {
    std::fprintf(stderr, "open: %s\n", why.text.c_str());
    return 1;
  }
  // The random data contains the bytes 0x11 and 0x13, which software flow control would take out
  // of the stream.
  setup.flow_control = 0;
  ProgramPort().Configure(115200, 'N', 8, 1);
  const std::string data = testkit::RandomBytes(kTotal, 7);
  // The plain runs borrow the port's own descriptor, so both sides work under the same line
  // settings.
  const int slave = ProgramPort().fd();

  // Out: the program writes, the master reads.
  double plain_out = Run([&] { PlainWriteAll(slave, data); }, [&] { PlainReadAll(pty.master(), kTotal); });
  double ours_out = Run(
      [&] {
        for (size_t done = 0; done < kTotal; done += kPiece)
          ProgramPort().Write(data.data() + done, static_cast<int>(std::min(kPiece, kTotal - done)));
      },
      [&] { PlainReadAll(pty.master(), kTotal); });

  // In: the master writes, the program reads.
  double plain_in = Run([&] { PlainWriteAll(pty.master(), data); }, [&] { PlainReadAll(slave, kTotal); });
  // The writer is the same as in the plain run, leaving the read call as the only difference.
  double ours_in = Run([&] { PlainWriteAll(pty.master(), data); },
                       [&] {
                         static uint8_t buf[kPiece];
                         size_t got = 0;
                         while (got < kTotal) {
                           int n = ProgramPort().ReadWakeable(buf, sizeof buf, -1);
                           if (n <= 0) break;
                           got += static_cast<size_t>(n);
                         }
                       });
  // Comes after the last use of slave, which is this port's descriptor.
  ProgramPort().Close();
  std::printf("4 MiB through a pty pair\n");
  Report("PortWrite -> master", ours_out, plain_out);
  Report("master -> PortRead", ours_in, plain_in);
  return 0;
}
