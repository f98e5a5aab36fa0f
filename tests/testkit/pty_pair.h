// Test and benchmark helpers: a pseudo-terminal pair, a peer program started
// on one end of it, temporary directories and file comparison.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

// A pty pair in raw mode. master() is what a peer program or the test
// drives; slave_path() is the device name Talvex32 opens (/dev/pts/N).
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  int master() const { return master_; }
  // An open descriptor of the slave side held by the pair, so the master
  // does not see a hang-up while nobody else has the slave open. -1 after
  // ReleaseSlave.
  int slave() const { return slave_; }
  const std::string& slave_path() const { return slave_path_; }
  void ReleaseSlave();

  // Writes everything to the master side.
  bool WriteMaster(const std::string& bytes);
  // Reads from the master until `want` bytes arrived or the deadline passed.
  std::string ReadMaster(size_t want, std::chrono::milliseconds timeout);
  // Reads from the master until `needle` appears (returns everything read).
  std::string ReadMasterUntil(const std::string& needle, std::chrono::milliseconds timeout);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// A program started with its stdin and stdout (and stderr unless
// keep_stderr) on a descriptor, typically the slave side of a PtyPair.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();  // kills the process if it still runs
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // argv[0] is looked up in PATH. cwd may be empty. The child gets the tty
  // as controlling terminal when setsid_ctty is set.
  bool Start(const std::vector<std::string>& argv, int io_fd, const std::string& cwd = "",
             bool keep_stderr = false, bool setsid_ctty = true);
  // Exit status (as from waitpid) or -1 if the deadline passed.
  int Wait(std::chrono::milliseconds timeout);
  bool running();
  void Kill(int sig = 9);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A peer program on a socket whose other end is copied to and from a tty
// (a pty master or a tty of the test's own) until the peer has gone and
// everything it wrote was passed on. A peer on a tty flushes its queues as
// it leaves (sz does, TCIOFLUSH): on a pty that also drops what it wrote
// and the other side had not read yet, its closing bytes among them; a
// socket keeps every byte, and the peer's terminal calls touch nothing.
class PeerOnSocket {
 public:
  explicit PeerOnSocket(int tty_fd) : tty_fd_(tty_fd) {}
  ~PeerOnSocket();  // kills the peer if it still runs
  PeerOnSocket(const PeerOnSocket&) = delete;
  PeerOnSocket& operator=(const PeerOnSocket&) = delete;

  bool Start(const std::vector<std::string>& argv, const std::string& cwd);
  // The peer's exit status (-1 when it still runs at the deadline); once it
  // has ended, all it wrote has reached the tty.
  int Wait(std::chrono::milliseconds timeout);

 private:
  void Relay();

  int tty_fd_;
  int ours_ = -1;
  PeerProcess peer_;
  std::thread relay_;
};

// A fresh directory under $TMPDIR, removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t n, uint32_t seed);
// 64-bit FNV-1a of a file's contents, for comparing transferred files.
uint64_t FileHash(const std::string& path);
// True if the program is on PATH.
bool HaveProgram(const std::string& name);
// Polls cond every few milliseconds until it holds or the deadline passes.
template <typename F>
bool WaitUntil(F cond, std::chrono::milliseconds timeout);

}  // namespace testkit

#include <thread>
template <typename F>
bool testkit::WaitUntil(F cond, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
