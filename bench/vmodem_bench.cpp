// A 16 MiB ZMODEM download (sz to rz) through VMODEM: sz behind telnet-host
// on a loopback port, rz on the virtual modem's pty; and the same download
// over a plain pty pair, measured in the same run. Prints MB/s and the
// ratio VMODEM / pty.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "dialing/vmodem/virtual_modem.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {
constexpr size_t kSize = 16u << 20;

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

  // A pty pair: sz on the slave, rz on the master.
  double pty_seconds;
  {
    testkit::PtyPair pty;
    testkit::PeerProcess sz;
    sz.Start({"sz", "-q", "big.bin"}, pty.slave(), remote, false, false);
    pty_seconds = Receive(pty.master(), local, file, "big.bin");
    sz.Wait(30s);
  }

  // VMODEM: sz behind telnet-host, rz on the modem's pty.
  double vmodem_seconds = -1;
  {
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::string port_file = dir.File("port");
    testkit::PeerProcess host;
    host.Start({TVX_TELNET_HOST, "--port-file", port_file, "--once", "--", "sz", "-q", "big.bin"}, null_fd, remote,
               false, false);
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
      if (ReadUntil(fd, "CONNECT", 10s)) vmodem_seconds = Receive(fd, local, file, "big.bin");
    }
    if (fd >= 0) close(fd);
    modem.Close();
    if (host.pid() > 0) kill(host.pid(), SIGTERM);
    host.Wait(10s);
    close(null_fd);
  }

  printf("ZMODEM download of 16 MiB (sz to rz)\n");
  printf("%-22s %10s\n", "path", "MB/s");
  auto rate = [](double s) { return s > 0 ? kSize / s / 1e6 : 0.0; };
  printf("%-22s %10.1f\n", "pty pair", rate(pty_seconds));
  printf("%-22s %10.1f%s\n", "VMODEM over loopback", rate(vmodem_seconds), vmodem_seconds < 0 ? "  (failed)" : "");
  if (pty_seconds > 0 && vmodem_seconds > 0)
    printf("ratio VMODEM / pty: %.2f (goal: at least 0.80)\n", rate(vmodem_seconds) / rate(pty_seconds));
  return 0;
}
