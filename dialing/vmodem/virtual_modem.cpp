/*
 * Joins a pty, which the program uses like a serial port, to a telnet connection over TCP, with
 * the HayesModem engine between them. One thread in Run polls the pty master, the wake pipe, the
 * socket and the pending dial's eventfd; program bytes enter the engine, its output returns
 * through ToProgram, and network data passes through TelnetCodec first. Dial only starts a helper
 * thread, and FinishDial collects its result on the modem's thread. The mutex guards the engine,
 * connection and dial state, while stop_ and carrier_ are atomic so they can be read without it.
 */
#include "dialing/vmodem/virtual_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

struct VirtualModem::Attempt {
  int done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);   // the thread finished
  int abort = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // the modem gave up
  std::atomic<int> socket{-1};
  std::atomic<bool> refused{false};
  ~Attempt() {
    // Whoever exchanges the socket for -1 owns it. FinishDial normally takes it out, so a
    // descriptor still here belongs to an abandoned dial and is closed.
    int fd = socket.exchange(-1);
    if (fd >= 0) close(fd);
    if (done >= 0) close(done);
    if (abort >= 0) close(abort);
  }
};

namespace {
// An eventfd takes an 8-byte count and stays readable until it is read. Nothing here reads it
// back; the whole attempt is dropped instead.
void Signal(int fd) {
  uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}
}  // namespace

VirtualModem::VirtualModem() : alias_path_(DefaultAliasPath()) {}

VirtualModem::~VirtualModem() { Close(); }

std::string DefaultAliasPath() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string base;
  // An empty XDG_CONFIG_HOME counts as unset; without HOME as well, the path is relative to the
  // current directory.
  if (xdg && *xdg) base = xdg;
  else if (const char* home = getenv("HOME")) base = std::string(home) + "/.config";
  else base = ".";
  return base + "/talvex32/vmodem-aliases";
}

VirtualModem& ProgramVirtualModem() {
  static VirtualModem modem;
  return modem;
}

void RegisterProgramVirtualModem() { RegisterVirtualDevice("VMODEM", &ProgramVirtualModem()); }

std::string VirtualModem::Open(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (master_ >= 0) {
    // Opened again (a device switch): same pty, the call stays as it is.
    return ptsname(master_);
  }
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
    if (error) *error = "cannot create the virtual modem's pty";
    if (m >= 0) close(m);
    return "";
  }
  // Raw mode keeps the pty from echoing the modem's replies back as if the program had typed them,
  // and from translating CR and LF.
  struct termios t;
  if (tcgetattr(m, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(m, TCSANOW, &t);
  }
  std::string path = ptsname(m);
  slave_keep_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_keep_ >= 0 && tcgetattr(slave_keep_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave_keep_, TCSANOW, &t);
  }
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    close(m);
    if (error) *error = "cannot start the virtual modem";
    return "";
  }
  // Set only after the steps that can fail, because Open and Close take master_ >= 0 to mean that
  // the modem is running.
  master_ = m;
  modem_ = std::make_unique<HayesModem>(*this, [this](const uint8_t* d, size_t n) { ToProgram(d, n); },
                                        SystemClock());
  // An earlier Close leaves stop_ true, and Run would then end at once, so it is cleared before
  // the thread starts.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return path;
}

void VirtualModem::Close() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (master_ < 0) return;
    stop_ = true;
    (void)!write(wake_[1], "x", 1);
  }
  // Joined with the lock released: Run takes the lock on every pass, so joining while holding it
  // would deadlock.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  AbortDial();
  CloseSocket();
  modem_.reset();
  for (int* fd : {&master_, &slave_keep_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  carrier_ = false;
}

void VirtualModem::SetDtr(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (modem_) modem_->SetDtr(on);
  // Refreshed here so that the caller sees the effect of a DTR change without waiting for the next
  // pass of Run.
  carrier_ = modem_ && modem_->carrier();
}

bool VirtualModem::binary_both_ways() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return telnet_ && telnet_->binary_in() && telnet_->binary_out();
}

// The file is read anew on each call, so edits apply to the next dial. With "555 = host:23 #
// home", the target "555" gives "host:23"; the first matching line wins, and a missing file leaves
// the target as it is.
std::string VirtualModem::Resolve(const std::string& target) const {
  std::ifstream in(alias_path_);
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
      return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    if (trim(line.substr(0, eq)) == target) return trim(line.substr(eq + 1));
  }
  return target;
}

// Takes no lock itself, like the other RemoteLine methods; Run and SetDtr already hold it when
// they call the engine. A timeout of 0 becomes 50 seconds.
DialOutcome VirtualModem::Dial(const std::string& target, uint32_t timeout_ms) {
  AbortDial();
  auto attempt = std::make_shared<Attempt>();
  if (attempt->done < 0 || attempt->abort < 0) return DialOutcome::kError;
  std::string resolved = Resolve(target);
  uint32_t limit = timeout_ms ? timeout_ms : 50000;
  // The thread keeps its own share: it may outlive the dial (and the modem)
  // while a name lookup that cannot be interrupted runs on.
  std::thread([attempt, resolved, limit] {
    bool refused = false;
    int fd = ConnectTcp(resolved, limit, &refused, attempt->abort);
    // Both results are stored before the signal, since FinishDial reads them as soon as done is
    // readable.
    attempt->refused = refused;
    attempt->socket = fd;
    Signal(attempt->done);
  }).detach();
  attempt_ = std::move(attempt);
  return DialOutcome::kPending;
}

void VirtualModem::AbortDial() {
  if (!attempt_) return;
  Signal(attempt_->abort);
  // If the helper thread still connects after this, its share of the attempt is the last one and
  // the destructor closes the socket.
  attempt_.reset();
}

// On the modem's thread, lock held: the pending dial's thread finished.
void VirtualModem::FinishDial() {
  // Emptied before DialEnded runs, so a new dial started from there would not find the finished
  // attempt.
  std::shared_ptr<Attempt> attempt = std::move(attempt_);
  attempt_.reset();
  int fd = attempt->socket.exchange(-1);
  if (fd < 0) {
    modem_->DialEnded(attempt->refused ? DialOutcome::kBusy : DialOutcome::kNoAnswer);
    return;
  }
  // The codec must exist before the engine goes online, because Send drops data while there is
  // none.
  StartTelnet(fd);
  modem_->DialEnded(DialOutcome::kConnected);
  // Our requests go out once the engine is online.
  telnet_->Negotiate();
}

void VirtualModem::StartTelnet(int fd) {
  socket_ = fd;
  telnet_ = std::make_unique<TelnetCodec>(
      [this](const uint8_t* d, size_t n) {
        while (n > 0 && socket_ >= 0) {
          // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
          // that would end the program.
          ssize_t w = send(socket_, d, n, MSG_NOSIGNAL);
          if (w < 0) {
            if (errno == EINTR) continue;
            return;
          }
          d += w;
          n -= static_cast<size_t>(w);
        }
      },
      [this](const uint8_t* d, size_t n) {
        if (modem_) modem_->FromRemote(d, n);
      });
  carrier_ = true;
}

void VirtualModem::Send(const uint8_t* data, size_t n) {
  if (telnet_) telnet_->Send(data, n);
}

void VirtualModem::HangUp() { CloseSocket(); }

void VirtualModem::CloseSocket() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  telnet_.reset();
  carrier_ = false;
}

void VirtualModem::ToProgram(const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(master_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 100);
        if (stop_) return;
        continue;
      }
      return;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void VirtualModem::Run() {
  static constexpr size_t kChunk = 65536;  // a loopback read can bring tens of kilobytes
  std::vector<uint8_t> buf(kChunk);
  while (!stop_) {
    int tick;
    int sock;
    int dial_done;
    {
      // The values are copied under the lock and poll runs without it, so SetDtr and Close can get
      // in during the wait.
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      tick = modem_->NextTickMs();
      sock = socket_;
      dial_done = attempt_ ? attempt_->done : -1;
    }
    // poll skips negative descriptors, so a missing socket or dial needs no special case.
    pollfd fds[4] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {sock, POLLIN, 0}, {dial_done, POLLIN, 0}};
    int r = poll(fds, 4, tick);
    if (r < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(master_, buf.data(), buf.size());
      if (n > 0) modem_->FromProgram(buf.data(), static_cast<size_t>(n));
    }
    // The dial still pending (no key or DTR drop gave it up meanwhile).
    if (dial_done >= 0 && (fds[3].revents & POLLIN) && attempt_ && attempt_->done == dial_done) FinishDial();
    // The socket may have been closed or replaced since the poll, by another thread or by the
    // program bytes just handled; its event counts only if it is still the current one.
    if (sock >= 0 && sock == socket_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = recv(socket_, buf.data(), buf.size(), 0);
      if (n > 0) {
        telnet_->Receive(buf.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseSocket();
        modem_->RemoteClosed();
      }
    }
    modem_->Tick();
    carrier_ = modem_->carrier() && socket_ >= 0;
  }
}
