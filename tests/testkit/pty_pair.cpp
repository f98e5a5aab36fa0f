/*
 * Opens a pseudo-terminal pair and runs child programs against it, so a test can play one end of a
 * line while a real program works the other. A peer gets its descriptor as stdin and stdout,
 * either directly or as a socket whose bytes a relay thread copies to and from a terminal
 * descriptor. Reads and waits take a timeout and return what they have when it passes. The
 * remaining helpers supply scratch directories, file contents, repeatable bytes and a program
 * lookup.
 */
#include "tests/testkit/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testkit {

PtyPair::PtyPair() {
  int m = -1, s = -1;
  char name[128] = {};
  struct termios raw;
  std::memset(&raw, 0, sizeof raw);
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  if (openpty(&m, &s, name, &raw, nullptr) != 0) return;
  // Close-on-exec keeps a started peer from holding extra copies of either end; a stray slave copy
  // would stop the master from seeing the hangup.
  fcntl(m, F_SETFD, FD_CLOEXEC);
  fcntl(s, F_SETFD, FD_CLOEXEC);
  master_ = m;
  slave_ = s;
  slave_path_ = name;
}

PtyPair::~PtyPair() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyPair::ReleaseSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

bool PtyPair::WriteMaster(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full pty buffer on a non-blocking master is waited out in steps of 100 ms; there is no
      // overall deadline.
      if (errno == EAGAIN) {
        struct pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

static std::string ReadLoop(int fd, std::chrono::milliseconds timeout,
                            const std::function<bool(const std::string&)>& done) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  // The condition is tested before the first read, so a want of 0 or an empty needle returns at
  // once. On timeout, error or end of file the caller gets whatever arrived, and one read may also
  // bring more than was asked for.
  while (!done(got)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    else if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    else if (n == 0) break;
  }
  return got;
}

std::string PtyPair::ReadMaster(size_t want, std::chrono::milliseconds timeout) {
  return ReadLoop(master_, timeout, [want](const std::string& s) { return s.size() >= want; });
}

std::string PtyPair::ReadMasterUntil(const std::string& needle, std::chrono::milliseconds timeout) {
  // The search covers all text gathered so far, so a needle split across two reads is still found.
  return ReadLoop(master_, timeout,
                  [&needle](const std::string& s) { return s.find(needle) != std::string::npos; });
}

PeerProcess::~PeerProcess() {
  // A status of -1 means not yet reaped. Killing and then waiting leaves no process or zombie
  // behind.
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

bool PeerProcess::Start(const std::vector<std::string>& argv, int io_fd, const std::string& cwd,
                        bool keep_stderr, bool setsid_ctty) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (setsid_ctty) {
      setsid();
      // Only a session leader can take a controlling terminal, so setsid must come first.
      ioctl(io_fd, TIOCSCTTY, 0);
    }
    // The copies made by dup2 do not inherit close-on-exec, so 0 and 1 survive the exec even when
    // io_fd itself closes.
    dup2(io_fd, 0);
    dup2(io_fd, 1);
    if (!keep_stderr) {
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent. The parent sees a
    // failed exec as exit code 127.
    _exit(127);
  }
  pid_ = pid;
  status_ = -1;
  return true;
}

// Returns the raw waitpid status, not the exit code: exit 3 comes back as 768. The result is kept
// because a child can be reaped only once; -1 means never started or still running at the
// deadline.
int PeerProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  if (status_ != -1) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = st;
      return st;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PeerProcess::running() { return pid_ > 0 && Wait(std::chrono::milliseconds(0)) == -1; }

void PeerProcess::Kill(int sig) {
  // Once reaped, the pid may belong to another process, so no signal is sent.
  if (pid_ > 0 && status_ == -1) kill(pid_, sig);
}

PeerOnSocket::~PeerOnSocket() {
  if (relay_.joinable()) {
    // Ending the peer closes its socket end, which lets the relay's read return and the join
    // finish. The descriptor is closed only afterwards, since the relay uses it.
    peer_.Kill();
    relay_.join();
  }
  if (ours_ >= 0) close(ours_);
}

bool PeerOnSocket::Start(const std::vector<std::string>& argv, const std::string& cwd) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  ours_ = pair[0];
  const bool started = peer_.Start(argv, pair[1], cwd, true, false);
  // With the parent's copy gone, the relay reads end of file when the last peer process holding
  // that end closes it.
  close(pair[1]);
  if (started) relay_ = std::thread([this] { Relay(); });
  return started;
}

int PeerOnSocket::Wait(std::chrono::milliseconds timeout) {
  const int status = peer_.Wait(timeout);
  // Joining here lets the relay pass on the peer's last output before the caller sees the status.
  if (status != -1 && relay_.joinable()) relay_.join();
  return status;
}

void PeerOnSocket::Relay() {
  auto write_all = [](int fd, const char* data, ssize_t n) {
    while (n > 0) {
      const ssize_t w = write(fd, data, static_cast<size_t>(n));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= w;
    }
    return true;
  };
  char buf[4096];
  int tty_in = tty_fd_;  // -1 once the tty side has hung up
  for (;;) {
    // poll ignores a negative descriptor, so after a tty hangup the loop goes on draining the peer
    // alone.
    pollfd p[2] = {{ours_, POLLIN, 0}, {tty_in, POLLIN, 0}};
    if (poll(p, 2, 200) < 0 && errno != EINTR) return;
    if (p[0].revents) {
      const ssize_t n = read(ours_, buf, sizeof buf);
      if (n <= 0) return;  // the peer has gone and its bytes are passed on
      if (!write_all(tty_fd_, buf, n)) return;
    }
    if (p[1].revents & POLLIN) {
      const ssize_t n = read(tty_in, buf, sizeof buf);
      if (n > 0) write_all(ours_, buf, n);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) tty_in = -1;
    } else if (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      tty_in = -1;
    }
  }
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tvx.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp fills in the X's in place, so it needs a writable, terminated buffer. On failure the
  // path stays unset.
  buf.push_back(0);
  if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  // Adding 1 gives seed 0 a state of 1; the shifts and xors below would never leave zero. Equal
  // seeds give equal bytes.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

uint64_t FileHash(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  uint64_t h = 1469598103934665603ull;
  char buf[65536];
  // The last short read fails but still has a count, so the tail is hashed too. For 70000 bytes
  // the passes take 65536, then 4464, then stop at 0.
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    for (std::streamsize i = 0; i < f.gcount(); ++i) {
      h ^= static_cast<uint8_t>(buf[i]);
      h *= 1099511628211ull;
    }
  }
  return h;
}

bool HaveProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // For "/usr/bin:/bin" the entries start at 0 and 9; the next start, 14, exceeds the size of 13
  // and ends the loop.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string cand = p.substr(start, end - start) + "/" + name;
    if (access(cand.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace testkit
