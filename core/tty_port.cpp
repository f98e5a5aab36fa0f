/*
 * Does timed reads, stall-limited writes and line control on a terminal descriptor through poll,
 * ioctl and termios. Read and ReadWakeable differ in where the time-out and the wake descriptor
 * come from, and both end in ReadFd. The termios setters fetch the current attributes, change
 * their own bits and write the structure back, so settings made elsewhere survive. Speeds are
 * looked up in a table of constants first; rates outside it go through ReadAnyRate and SetAnyRate.
 */
#include "core/tty_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "core/any_rate.h"
#include <chrono>

namespace {
struct BaudPair {
  uint32_t baud;
  speed_t constant;
};
// No row holds rate 0, so 0 is free to mean "not found" in both lookup directions.
constexpr BaudPair kBauds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};
}  // namespace

unsigned BaudConstant(uint32_t baud) {
  for (const auto& p : kBauds)
    if (p.baud == baud) return p.constant;
  return 0;
}

uint32_t BaudFromConstant(unsigned constant) {
  for (const auto& p : kBauds)
    if (p.constant == constant) return p.baud;
  return 0;
}

int TtyPort::Read(uint8_t* buf, int n, int timeout_cs) {
  return ReadFd(buf, n, timeout_cs, wake_fd_.load(std::memory_order_relaxed));
}

int TtyPort::ReadFd(uint8_t* buf, int n, int timeout_cs, int wake_fd) {
  // Loaded once, so the whole call stays on one descriptor even if set_fd switches it meanwhile.
  const int tty = fd();
  if (tty < 0 || n <= 0) return tty < 0 ? -1 : 0;
  using clock = std::chrono::steady_clock;
  // The deadline is fixed up front so that retries after a signal do not lengthen the wait; a
  // timeout_cs of 50 gives 500 ms in total.
  auto deadline = clock::now() + std::chrono::milliseconds(timeout_cs * 10);
  for (;;) {
    struct pollfd p[2] = {{tty, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count());
    // poll takes a negative time-out as endless. With 0 it still makes one last check for waiting
    // bytes.
    if (left < 0) left = 0;
    int r = poll(p, wake_fd >= 0 ? 2 : 1, left);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    // Input is looked at before hang-up and wake-up, so bytes still buffered when the other side
    // closes are delivered first.
    if (p[0].revents & POLLIN) {
      ssize_t got = read(tty, buf, static_cast<size_t>(n));
      if (got > 0) return static_cast<int>(got);
      // Nothing was read after all; poll again with the time that is left.
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return -1;  // EOF or EIO: the other side is gone
    }
    // poll reports these three without being asked for them.
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
    // The wake descriptor is not drained here; while it stays readable, later reads without input
    // end at once too.
    if (wake_fd >= 0 && (p[1].revents & POLLIN)) return 0;
  }
}

int TtyPort::ReadWakeable(uint8_t* buf, int n, int wake_fd) {
  return ReadFd(buf, n, read_timeout_cs_.load(std::memory_order_relaxed), wake_fd);
}

// Returns a short count when an error or a stall comes after some bytes went out, and -1 when none
// did. The stall limit acts in the EAGAIN branch, so it needs a non-blocking descriptor.
int TtyPort::Write(const uint8_t* buf, int n) {
  const int tty = fd();
  if (tty < 0) return -1;
  const int stall_ms = write_stall_ms_.load(std::memory_order_relaxed);
  using clock = std::chrono::steady_clock;
  int done = 0;
  int queued = -1;  // output queue length at the last sign of progress
  auto progress = clock::now();
  while (done < n) {
    ssize_t w = write(tty, buf + done, static_cast<size_t>(n - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p{tty, POLLOUT, 0};
        // Sleeps 200 ms at most so that the queue is sampled often enough; a limit of 50 ms
        // shortens the sleep to 50. The result is not needed, as the next write tells whether
        // there is room.
        poll(&p, 1, stall_ms > 0 && stall_ms < 200 ? stall_ms : 200);
        if (stall_ms > 0) {
          // A slow line drains its queue without making room at once, so a
          // shrinking queue counts as progress too.
          int q = 0;
          // The first sample after a successful write only sets the baseline. Samples of 4000 and
          // then 3900 restart the stall clock; 3900 twice lets it run on.
          if (ioctl(tty, TIOCOUTQ, &q) == 0 && queued >= 0 && q < queued) progress = clock::now();
          queued = q;
          if (clock::now() - progress >= std::chrono::milliseconds(stall_ms))
            return done > 0 ? done : -1;
        }
        continue;
      }
      return done > 0 ? done : -1;
    }
    done += static_cast<int>(w);
    progress = clock::now();
    // Newly accepted bytes lengthen the queue, so the old sample is no longer a fair baseline.
    queued = -1;
  }
  return done;
}

void TtyPort::FlushInput() { tcflush(fd(), TCIFLUSH); }
void TtyPort::FlushOutput() { tcflush(fd(), TCOFLUSH); }

int TtyPort::RxCount() {
  int n = 0;
  // A failed query looks the same to the caller as an empty input queue.
  if (ioctl(fd(), FIONREAD, &n) != 0) return 0;
  return n;
}

int TtyPort::TxCount() {
  int n = 0;
  if (ioctl(fd(), TIOCOUTQ, &n) != 0) return 0;
  return n;
}

void TtyPort::SetDtr(bool on) {
  int bits = TIOCM_DTR;
  // These requests change just the bits passed in, so RTS keeps its state.
  ioctl(fd(), on ? TIOCMBIS : TIOCMBIC, &bits);
}

void TtyPort::Break(uint32_t ms, Clock& clock) {
  ioctl(fd(), TIOCSBRK);
  // The calling thread is held here for the length of the break.
  clock.SleepMs(ms);
  ioctl(fd(), TIOCCBRK);
}

bool TtyPort::Carrier() {
  int bits = 0;
  if (ioctl(fd(), TIOCMGET, &bits) != 0) return true;  // no modem lines (pty)
  return (bits & TIOCM_CD) != 0;
}

LineSettings TtyPort::GetLine() {
  struct termios t;
  if (tcgetattr(fd(), &t) != 0) return LineSettings{};
  LineSettings line = LineSettingsFrom(t);
  // A rate outside the classic list has no speed constant.
  if (line.baud == 0) line.baud = ReadAnyRate(fd());
  return line;
}

void TtyPort::SetLine(const LineSettings& line) {
  struct termios t;
  if (tcgetattr(fd(), &t) != 0) return;
  ApplyLineSettings(t, line);
  tcsetattr(fd(), TCSANOW, &t);
  // Must follow tcsetattr: t still carries the previous speed for such a rate, and writing it
  // afterwards would undo the new one. A baud of 0 leaves the speed alone.
  if (line.baud != 0 && BaudConstant(line.baud) == 0) SetAnyRate(fd(), line.baud);
}

FlowControl TtyPort::GetFlow() {
  struct termios t;
  if (tcgetattr(fd(), &t) != 0) return {};
  // Either direction of XON/XOFF counts as software flow control being on.
  return {(t.c_cflag & CRTSCTS) != 0, (t.c_iflag & (IXON | IXOFF)) != 0};
}

void TtyPort::SetFlow(const FlowControl& flow) {
  struct termios t;
  if (tcgetattr(fd(), &t) != 0) return;
  if (flow.hardware) t.c_cflag |= CRTSCTS;
  else t.c_cflag &= ~CRTSCTS;
  // Switching on leaves IXANY as it was; switching off clears it as well.
  if (flow.xon_xoff) t.c_iflag |= IXON | IXOFF;
  else t.c_iflag &= ~(IXON | IXOFF | IXANY);
  tcsetattr(fd(), TCSANOW, &t);
}

bool TtyPort::GetIgnoreBreak() {
  struct termios t;
  // Attributes that cannot be read count as "not ignored".
  return tcgetattr(fd(), &t) == 0 && (t.c_iflag & IGNBRK) != 0;
}

void TtyPort::SetIgnoreBreak(bool on) {
  struct termios t;
  if (tcgetattr(fd(), &t) != 0) return;
  if (on) t.c_iflag |= IGNBRK;
  else t.c_iflag &= ~IGNBRK;
  tcsetattr(fd(), TCSANOW, &t);
}

LineSettings LineSettingsFrom(const struct termios& t) {
  LineSettings line;
  // The output speed stands for both directions.
  line.baud = BaudFromConstant(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: line.data_bits = 5; break;
    case CS6: line.data_bits = 6; break;
    case CS7: line.data_bits = 7; break;
    default: line.data_bits = 8; break;
  }
  // CMSPAR turns parity into a fixed bit, and PARODD then picks mark over space instead of odd
  // over even.
  if (!(t.c_cflag & PARENB)) line.parity = 'N';
  else if (t.c_cflag & CMSPAR) line.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
  else line.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
  line.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return line;
}

void ApplyLineSettings(struct termios& t, const LineSettings& line) {
  // The old framing has to go first: the size is a bit field, and CS5 is 0 on Linux, so OR-ing it
  // onto CS8 would leave 8 bits.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  switch (line.data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (line.parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // 1.5 stop bits has no termios form; it goes out as 2.
  if (line.stop_bits == 2 || line.stop_bits == 3) t.c_cflag |= CSTOPB;
  // A rate without a constant leaves both speeds in t unchanged; SetLine deals with it afterwards.
  if (unsigned c = BaudConstant(line.baud)) {
    cfsetispeed(&t, c);
    cfsetospeed(&t, c);
  }
}
