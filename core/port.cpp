/*
 * Opens, configures, reads, writes and closes the program's one serial port, and translates
 * between setup values, control blocks and termios. Opening goes through OpenDevice, which returns
 * a locked descriptor; Open or Reopened then sets raw mode and publishes it with set_fd, and the
 * other methods take the open port from there. Configure applies rate, priority, framing and flow
 * control in that order. The original termios, the block, the break flag and the binary-mode save
 * area are shared under mutex_, which is not recursive, so methods release it before calling one
 * another. Received bytes come from the pushed-back buffer first, then from the driver.
 */
#include "core/port.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/line_tap.h"
#include "core/any_rate.h"
#include "core/device_watch.h"
#include "core/messages.h"
#include "core/session_options.h"
#include "core/setup_record.h"
#include "core/virtual_device.h"

LineSettings current_line;

namespace {

// A write that the device does not take for this long gives up, unless the
// block asks for an infinite write time-out. Long enough for any queue to
// drain at the slowest rate; short enough that a line held by XOFF does not
// freeze the writer for ever.
constexpr int kWriteStallMs = 10000;

// Zero stands for no limit here. ConfiguredDcb's blocks leave the infinite bit clear and get 10000
// ms; BinaryModeDcb's blocks set it and get 0.
int WriteStallMs(const DcbInfo& dcb) {
  return (dcb.fbTimeout & kDcbInfiniteWrite) ? 0 : kWriteStallMs;
}

// tcsetattr, then the settings the driver kept.
bool ApplyTermios(int fd, const struct termios& next, struct termios* accepted) {
  // tcsetattr reports success when it could make even one of the changes, so a caller that depends
  // on a setting must compare `accepted` with what it asked for, as SetRate does.
  if (tcsetattr(fd, TCSANOW, &next) != 0) return false;
  if (accepted && tcgetattr(fd, accepted) != 0) return false;
  return true;
}

// The reason is filled in only for rates that go through SetAnyRate; a refused classic rate
// arrives with an empty one, and the box then shows the first sentence alone.
void BaudRefused(const std::string& reason) {
  MessageBoxSpec box;
  box.text = "The baud rate selected is not currently supported by the com device driver you are using.";
  if (!reason.empty()) box.text += "\n\nThe driver's answer: " + reason + ".";
  box.title = "Set Baud Rate Error!";
  box.buttons = MbButtons::Ok;
  box.icon = MbIcon::Warning;
  box.window_id = 387;
  PostMessageBox(box);
}

}  // namespace

// ---------------------------------------------------------------------------
// Translations

std::string DevicePath(std::string_view device) {
  // "COM1" gives /dev/ttyS0 and "com12" gives /dev/ttyS11. Names such as "COM0", "COMx" or
  // "COM12345" are not port numbers and fall through to /dev/COM0 and so on.
  if (device.size() > 3 && (device[0] == 'C' || device[0] == 'c') &&
      (device[1] == 'O' || device[1] == 'o') && (device[2] == 'M' || device[2] == 'm')) {
    std::string_view digits = device.substr(3);
    // At most four digits, so atoi cannot overflow.
    bool all_digits = digits.size() <= 4;
    for (char c : digits)
      if (c < '0' || c > '9') all_digits = false;
    int n = all_digits ? std::atoi(std::string(digits).c_str()) : 0;
    if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  if (!device.empty() && device[0] == '/') return std::string(device);
  return "/dev/" + std::string(device);
}

// The handshake and flow bytes are rebuilt, not merged, so nothing of an earlier flow setting
// survives. With flow_control 3 the result is fbCtlHndShake 0x09 and fbFlowReplace 0x83; with 0 it
// is 0x01 and 0x40. The read time-out of 100 means 101 hundredths, or 1010 ms.
DcbInfo ConfiguredDcb(const DcbInfo& reported, uint8_t flow_control, bool fifo) {
  const bool xon = flow_control & 1;
  const bool hardware = flow_control & 2;
  DcbInfo d = reported;
  d.usWriteTimeout = 10;
  d.usReadTimeout = 100;
  d.fbCtlHndShake = hardware ? (kDcbDtrEnable | kDcbCtsOutput) : kDcbDtrEnable;
  d.fbFlowReplace = kDcbRtsEnable;
  if (hardware) d.fbFlowReplace = kDcbRtsInput;
  if (xon) d.fbFlowReplace |= kDcbAutoTransmit | kDcbAutoReceive;
  // Both extended values keep a bit of kDcbExtendedBuffering set, so a block read back and
  // configured again takes the same branch. All three values select the normal read mode and a
  // finite write time-out.
  if (reported.fbTimeout & kDcbExtendedBuffering)
    d.fbTimeout = fifo ? 0xF2 : 0x0A;
  else
    d.fbTimeout = kDcbNormalRead;
  d.bErrorReplacementChar = 0;
  d.bBreakReplacementChar = 0;
  d.bXONChar = 0x11;
  d.bXOFFChar = 0x13;
  return d;
}

// Differs from ConfiguredDcb in its longer read time-out (500 means 5010 ms) and in the
// infinite-write bit, which both fbTimeout values carry. With hardware flow control the automatic
// XON/XOFF bits are dropped, so bytes 0x11 and 0x13 pass as data.
DcbInfo BinaryModeDcb(const DcbInfo& reported, uint8_t flow_control) {
  const bool hardware = flow_control & 2;
  DcbInfo d = reported;
  d.usWriteTimeout = 10;
  d.usReadTimeout = 500;
  d.fbCtlHndShake = hardware ? (kDcbDtrEnable | kDcbCtsOutput) : kDcbDtrEnable;
  if (hardware)
    d.fbFlowReplace = kDcbRtsInput;
  else if (flow_control == 0)
    d.fbFlowReplace = kDcbRtsEnable;
  // XON/XOFF alone keeps the driver's own flow setting.
  d.fbTimeout = (reported.fbTimeout & kDcbExtendedBuffering) ? 0x0B : 0x03;
  return d;
}

void ApplyDcb(struct termios& t, const DcbInfo& dcb) {
  // The top two bits form one field for RTS, so they are compared as a whole: 0x40 is plain
  // enable, and only 0x80 means handshake.
  bool rts_handshake = (dcb.fbFlowReplace & 0xC0) == kDcbRtsInput;
  t.c_cflag &= ~CRTSCTS;
  // Termios has a single flag for both directions, so either half of the handshake in the block
  // turns on RTS and CTS together.
  if ((dcb.fbCtlHndShake & kDcbCtsOutput) || rts_handshake) t.c_cflag |= CRTSCTS;
  // Cleared first so that a block without the automatic bits turns flow control off. IXANY stays
  // off, so only the XON character resumes halted output.
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (dcb.fbFlowReplace & kDcbAutoTransmit) t.c_iflag |= IXON;
  if (dcb.fbFlowReplace & kDcbAutoReceive) t.c_iflag |= IXOFF;
  // A zero character in the block keeps the one the terminal already has.
  if (dcb.bXONChar) t.c_cc[VSTART] = dcb.bXONChar;
  if (dcb.bXOFFChar) t.c_cc[VSTOP] = dcb.bXOFFChar;
}

// The reverse of ApplyDcb for the flow bits: CRTSCTS gives 0x09 and RTS input, which ApplyDcb
// turns into CRTSCTS again. Termios holds nothing of the block's time-outs, so those get fixed
// starting values.
DcbInfo DcbFromTermios(const struct termios& t) {
  DcbInfo d{};
  d.usWriteTimeout = 10;
  d.usReadTimeout = 100;
  d.fbCtlHndShake = kDcbDtrEnable;
  d.fbFlowReplace = kDcbRtsEnable;
  if (t.c_cflag & CRTSCTS) {
    d.fbCtlHndShake |= kDcbCtsOutput;
    d.fbFlowReplace = kDcbRtsInput;
  }
  if (t.c_iflag & IXON) d.fbFlowReplace |= kDcbAutoTransmit;
  if (t.c_iflag & IXOFF) d.fbFlowReplace |= kDcbAutoReceive;
  // No extended hardware buffering is ever reported.
  d.fbTimeout = kDcbNormalRead;
  d.bXONChar = t.c_cc[VSTART];
  d.bXOFFChar = t.c_cc[VSTOP];
  return d;
}

// Only capital letters count; any other character means no parity. The codes are the indexes into
// ParityChar's table, so the two must change together.
uint8_t ParityCode(char parity) {
  switch (parity) {
    case 'O': return 1;
    case 'E': return 2;
    case 'M': return 3;
    case 'S': return 4;
    default: return 0;
  }
}

char ParityChar(uint8_t code) {
  static const char kChars[] = {'N', 'O', 'E', 'M', 'S'};
  return code < 5 ? kChars[code] : 'N';
}

// The two forms number stop bits differently: LineSettings uses 1, 2 and 3 for one, two and one
// and a half, the control block 0, 2 and 1. So 3 becomes 1, and LineSettingsFromControl turns it
// back into 3.
LineControl LineControlFrom(const LineSettings& line) {
  LineControl lc{};
  lc.data_bits = static_cast<uint8_t>(line.data_bits);
  lc.parity = ParityCode(line.parity);
  lc.stop_bits = line.stop_bits == 3 ? 1 : (line.stop_bits == 2 ? 2 : 0);
  return lc;
}

LineSettings LineSettingsFromControl(const LineControl& lc, uint32_t baud) {
  LineSettings line;
  line.baud = baud;
  line.data_bits = lc.data_bits;
  line.parity = ParityChar(lc.parity);
  line.stop_bits = lc.stop_bits == 1 ? 3 : (lc.stop_bits == 2 ? 2 : 1);
  return line;
}

// The sum is made in int, so the largest field value, 65535, gives 655360 ms and does not wrap.
int DcbReadTimeoutMs(const DcbInfo& dcb) {
  if ((dcb.fbTimeout & kDcbReadModeMask) == kDcbNoWaitRead) return 0;
  return (dcb.usReadTimeout + 1) * 10;
}

PortPriority PriorityForBaud(uint32_t baud) {
  switch (baud) {
    case 300: return {false, 5};
    case 1200: return {false, 15};
    case 2400: return {false, 25};
    case 14400: case 19200: case 38400: case 57600: case 115200: return {true, 31};
    default: return {false, 31};
  }
}

// Rate and framing are left as found; Configure or Reopened sets them afterwards. Flow control is
// cleared here too and returns only when ApplyDcb finds it in the block.
void MakeRawTermios(struct termios& t) {
  // Input bytes must arrive unchanged: no stripping to seven bits, no carriage return turned into
  // newline.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  // Without ICANON bytes arrive without waiting for a line end, and without ISIG a received byte 3
  // is data and not an interrupt signal.
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The modem lines are watched by the program; without CLOCAL a carrier
  // loss would hang the descriptor up for good.
  t.c_cflag |= CLOCAL | CREAD;
  // One byte is enough to complete a read, and no timer runs between bytes.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

std::string PortOpenReason(const PortOpenError& error) {
  const std::string& path = error.path;
  switch (error.error) {
    case 0: return std::string();
    case ENOENT:
    case ENXIO:
    case ENODEV: return "No such device: " + path + ".";
    case EACCES:
    case EPERM:
      return "Permission denied: " + path +
             ". Serial devices belong to the dialout group: add your user to it "
             "(sudo usermod -aG dialout $USER) and log in again.";
    case EBUSY: return path + " is in use by another program.";
    case ENOTTY: return path + " is not a serial device.";
    default: return path + ": " + strerror(error.error) + ".";
  }
}

// ---------------------------------------------------------------------------
// The program's port: opening and closing

ProgramSerialPort& ProgramPort() {
  // Built on the first call; the language makes that safe when several threads call at once.
  static ProgramSerialPort port;
  return port;
}

// The descriptor comes back with the device's termios untouched; Open and Reopened apply raw mode.
// A virtual device supplies a path that then goes through the same open, tty check and lock as a
// real one.
int ProgramSerialPort::OpenDevice(std::string_view device, PortOpenError* why) {
  std::string path = DevicePath(device);
  if (VirtualDevice* virtual_device = FindVirtualDevice(device)) {
    std::string error;
    path = virtual_device->Open(&error);
    if (path.empty()) {
      if (why) *why = PortOpenError{EIO, std::string(device), std::string(device) + ": " + error};
      return -1;
    }
    // The new engine is in place before the old one is closed, and an engine opened again is not
    // closed under itself.
    VirtualDevice* previous = virtual_.exchange(virtual_device);
    if (previous && previous != virtual_device) previous->Close();
  }
  auto fail = [&](int err, const std::string& text) {
    if (why) {
      why->error = err;
      why->path = path;
      why->text = path + ": " + text;
    }
    return -1;
  };
  // No O_CREAT: the device is opened only if it exists.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the texts may change errno. EBUSY here can come from another
    // program that holds the tty exclusively.
    int err = errno;
    return fail(err, err == EBUSY ? "in use by another program" : strerror(err));
  }
  if (!isatty(fd)) {
    close(fd);
    return fail(ENOTTY, "not a serial device");
  }
  // TIOCEXCL keeps other openers out (not root); the lock also stops a
  // second program that honours locks, root or not.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may overwrite errno, so the flock result is kept first. A held lock is reported as
    // EBUSY, which PortOpenReason words as "in use by another program".
    int err = errno;
    close(fd);
    return fail(err == EWOULDBLOCK ? EBUSY : err,
                err == EWOULDBLOCK ? "in use by another program" : strerror(err));
  }
  // Done only after the lock is won, so a losing attempt does not change the tty's exclusive state
  // for the program that holds it.
  ioctl(fd, TIOCEXCL);
  return fd;
}

bool ProgramSerialPort::Open(PortOpenError* why) {
  PortOpenError local;
  // From here on `why` can be used without a test, and the reason reaches LastOpenError even when
  // the caller passed nothing.
  if (!why) why = &local;
  if (IsOpen()) Close();
  const std::string device = SessionDeviceName();
  int fd = OpenDevice(device, why);
  if (fd < 0) {
    SetLastOpenError(*why);
    return false;
  }
  struct termios original;
  if (tcgetattr(fd, &original) != 0) {
    why->error = errno;
    why->path = DevicePath(device);
    why->text = why->path + ": " + strerror(errno);
    SetLastOpenError(*why);
    close(fd);
    return false;
  }
  // `accepted` starts as the original, so if the raw settings are refused the block still
  // describes something the device really had.
  struct termios raw = original, accepted = original;
  MakeRawTermios(raw);
  ApplyTermios(fd, raw, &accepted);
  DcbInfo dcb = DcbFromTermios(accepted);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    original_ = original;
    // Taken from the termios as found, while dcb_ describes the raw state; so the initial block
    // can show flow control that the working block does not.
    initial_dcb_ = DcbFromTermios(original);
    dcb_ = dcb;
    transmit_break_ = false;
    binary_ = false;
  }
  // Time-outs and reopen name are ready before set_fd makes the port count as open, so another
  // thread that sees it open does not use the previous device's values.
  ApplyTimeouts(dcb);
  NoteReopenName(DevicePath(device));
  set_fd(fd);
  ProgramLineTap().Opened(DevicePath(device));
  return true;
}

void ProgramSerialPort::SetLastOpenError(const PortOpenError& error) {
  std::lock_guard<std::mutex> lock(open_error_mutex_);
  open_error_ = error;
}

PortOpenError ProgramSerialPort::LastOpenError() {
  std::lock_guard<std::mutex> lock(open_error_mutex_);
  return open_error_;
}

bool ProgramSerialPort::OpenFailedWait(const std::function<bool()>& give_up) {
  // The reset must come before the post: otherwise a dialog that finishes quickly could set the
  // event first, and the reset would wipe out its answer.
  retry_.Reset();
  Post(Target::MainWindow, WM_PORT_OPEN_FAILED);
  while (!retry_.WaitFor(std::chrono::milliseconds(200)))
    if (give_up && give_up()) return false;
  // The event only says that the dialog is done; whether it got a device is read from the port
  // itself.
  return IsOpen();
}

void ProgramSerialPort::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared even when no descriptor is open, so closing on purpose while a device is away also
    // ends CanReconnect.
    reopen_name_.clear();
  }
  int fd = this->fd();
  if (fd < 0) return;
  // The port counts as closed before the descriptor is released, since the system may give the
  // same number to the next file opened.
  set_fd(-1);
  struct termios original;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    original = original_;
    binary_ = false;
  }
  tcsetattr(fd, TCSANOW, &original);
  ioctl(fd, TIOCNXCL);
  close(fd);
  // The engine is closed last, after the program's own end of its pty. The exchange lets only one
  // caller get the pointer, so it is not closed twice.
  if (VirtualDevice* virtual_device = virtual_.exchange(nullptr)) virtual_device->Close();
}

bool ProgramSerialPort::SetRate(uint32_t baud, std::string* why) {
  const int fd = this->fd();
  // Zero is refused here because termios reads a speed of B0 as a request to hang up the line.
  if (baud == 0) return false;
  unsigned constant = BaudConstant(baud);
  // A rate outside the classic list: termios2, as the driver can make it.
  if (constant == 0) return SetAnyRate(fd, baud, why);
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  if (cfsetispeed(&t, constant) != 0 || cfsetospeed(&t, constant) != 0) return false;
  struct termios got;
  if (!ApplyTermios(fd, t, &got)) return false;
  // Success from tcsetattr does not prove that the speed was taken, so the rate read back decides.
  return cfgetospeed(&got) == constant;
}

bool ProgramSerialPort::SwitchDevice(const std::function<bool()>& on_open_failure) {
  Close();
  if (!Open()) {
    bool opened = on_open_failure ? on_open_failure() : OpenFailedWait();
    if (!opened || !IsOpen()) return false;
  }
  current_line.baud = setup.baud;
  Configure(setup.baud, setup.parity, setup.data_bits, setup.stop_bits);
  return true;
}

void ProgramSerialPort::Configure(uint32_t baud, char parity, uint16_t data_bits,
                                  uint16_t stop_bits) {
  // Recorded before the check for an open port, so GetLine can answer while closed and Reopened
  // has the framing to restore.
  current_line = LineSettings{baud, parity, data_bits, stop_bits};
  int fd = this->fd();
  if (fd < 0) return;
  // 1. The rate on its own, so that a refusal leaves the old rate.
  std::string why;
  // A refusal does not stop the steps below; framing and flow control still apply at the old rate.
  if (!SetRate(baud, &why)) BaudRefused(why);
  // The rate as the driver set it (it may round one outside the list).
  else if (uint32_t in_force = ReadAnyRate(fd); in_force != 0)
    current_line.baud = in_force;
  // 2. Priority.
  SetPriority(baud);
  // 3. Framing.
  SetLineControl(LineControlFrom(current_line));
  // 4. Time-outs and flow control.
  SetDcb(ConfiguredDcb(GetDcb(), setup.flow_control, setup.fifo != 0));
}

bool ProgramSerialPort::StartUp(const std::function<bool()>& give_up) {
  if (!Open() && !OpenFailedWait(give_up)) return false;
  current_line.baud = setup.baud;
  Configure(setup.baud, setup.parity, setup.data_bits, setup.stop_bits);
  // Sent only after Configure, so the modem receives the string at the configured rate and
  // framing.
  if (ModemAttached()) SendInit();
  return true;
}

void ProgramSerialPort::EndOfProgram(Clock& clock) {
  // DtrOff and DtrOn act only when setup.dtr_hangup is set; the hangup string below does not
  // depend on it. With no string to send, DTR stays low until Close.
  DtrOff();
  // A direct line gets no modem command: "+++ATH" would reach the host.
  std::string_view hangup = ModemAttached() ? FieldText(setup.hangup_string) : std::string_view();
  if (!hangup.empty()) {
    clock.SleepMs(600);
    DtrOn();
    SendString(hangup, clock);
  }
  Close();
}

// ---------------------------------------------------------------------------
// Control blocks

void ProgramSerialPort::ApplyTimeouts(const DcbInfo& dcb) {
  // Hands the block's times to the descriptor layer. A usReadTimeout of 100 becomes 1010 ms and
  // then 101 hundredths; the no-wait mode becomes 0.
  set_write_stall_ms(WriteStallMs(dcb));
  set_read_timeout_cs(DcbReadTimeoutMs(dcb) / 10);
}

DcbInfo ProgramSerialPort::GetDcb() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dcb_;
}

DcbInfo ProgramSerialPort::InitialDcb() {
  std::lock_guard<std::mutex> lock(mutex_);
  return initial_dcb_;
}

// The block and its time-outs are kept even with no device open, so GetDcb returns what was last
// set. The lock ends before the termios work because it guards only the members.
void ProgramSerialPort::SetDcb(const DcbInfo& dcb) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dcb_ = dcb;
  }
  ApplyTimeouts(dcb);
  int fd = this->fd();
  struct termios t;
  if (fd < 0 || tcgetattr(fd, &t) != 0) return;
  ApplyDcb(t, dcb);
  ApplyTermios(fd, t, nullptr);
}

LineControl ProgramSerialPort::GetLineControl() {
  int fd = this->fd();
  struct termios t;
  if (fd < 0 || tcgetattr(fd, &t) != 0) return LineControlFrom(current_line);
  // Framing is what the driver has in force now, not what was asked for. The break state is not in
  // termios, so it comes from the flag that Break keeps.
  LineControl lc = LineControlFrom(LineSettingsFrom(t));
  std::lock_guard<std::mutex> lock(mutex_);
  lc.transmit_break = transmit_break_ ? 1 : 0;
  return lc;
}

// The transmit_break field is not acted on: LineSettingsFromControl drops it, and a break is sent
// only through Break.
void ProgramSerialPort::SetLineControl(const LineControl& lc) {
  int fd = this->fd();
  struct termios t;
  if (fd < 0 || tcgetattr(fd, &t) != 0) return;
  // The rate stays: only framing changes here.
  LineSettings line = LineSettingsFromControl(lc, 0);
  ApplyLineSettings(t, line);
  ApplyTermios(fd, t, nullptr);
}

struct termios ProgramSerialPort::Termios() {
  struct termios t{};
  int fd = this->fd();
  if (fd >= 0) tcgetattr(fd, &t);
  return t;
}

struct termios ProgramSerialPort::OriginalTermios() {
  std::lock_guard<std::mutex> lock(mutex_);
  return original_;
}

// ---------------------------------------------------------------------------
// Data

int ProgramSerialPort::Read(uint8_t* buf, int n, int timeout_cs) {
  // Pushed-back bytes are returned alone, without topping up from the driver, so the result may be
  // shorter than n. They skip the line tap, which is given bytes when they come from the driver.
  int got = held_.Take(buf, n);
  return got > 0 ? got : ProgramLineTap().Received(buf, TtyPort::Read(buf, n, timeout_cs));
}

int ProgramSerialPort::ReadWakeable(uint8_t* buf, int n, int wake_fd) {
  int got = held_.Take(buf, n);
  if (got > 0) return got;
  // The exchange uses up the count, so one RxCount allows one read without a poll. If that read
  // finds nothing, the waiting read below takes over.
  got = waiting_.exchange(0) > 0 ? ReadWaiting(buf, n) : 0;
  return got > 0 ? got : ProgramLineTap().Received(buf, ReadFd(buf, n, read_timeout_cs(), wake_fd));
}

int ProgramSerialPort::ReadWaiting(uint8_t* buf, int n) {
  int fd = this->fd();
  if (fd < 0 || n <= 0) return 0;
  // A child that inherited the descriptor may have made it blocking; a read
  // that could block is left to the waiting read, which has a time-out.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || !(flags & O_NONBLOCK)) return 0;
  ssize_t got = read(fd, buf, static_cast<size_t>(n));
  // Errors and end of file also return 0 here; the waiting read that follows in ReadWakeable meets
  // the condition itself.
  return got > 0 ? ProgramLineTap().Received(buf, static_cast<int>(got)) : 0;
}

int ProgramSerialPort::Write(const uint8_t* buf, int n) {
  if (!IsOpen()) return -1;
  if (n <= 0) return 0;
  return ProgramLineTap().Sent(buf, TtyPort::Write(buf, n));
}

int ProgramSerialPort::Printf(const char* format, ...) {
  char buf[96];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return -1;
  // vsnprintf returns the length it wanted, not what fitted: a 120-character result is cut to the
  // 95 in the buffer, and the closing null is not sent.
  if (n > static_cast<int>(sizeof buf) - 1) n = sizeof buf - 1;
  return Write(reinterpret_cast<const uint8_t*>(buf), n);
}

// "ATZ^M~" sends A, T, Z and byte 13, then pauses 350 ms. A literal tilde or caret cannot be sent:
// "^^M" drops the first caret and sends one carriage return. Letters after a caret are
// case-sensitive, so "^m" sends a plain m.
void ProgramSerialPort::SendString(std::string_view text, Clock& clock) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '~') {
      clock.SleepMs(350);
      continue;
    }
    if (c == '^') {
      if (i + 1 >= text.size()) break;  // a caret at the end is dropped
      uint8_t control = 0;
      switch (text[i + 1]) {
        case 'M': control = 13; break;
        case 'H': control = 8; break;
        case 'J': control = 10; break;
        case 'L': control = 12; break;
        case '[': control = 27; break;
        case 'C': control = 3; break;
        case 'K': control = 11; break;
        case 'S': control = 19; break;
        default: break;
      }
      if (control) {
        WriteByte(control);
        // Skips the letter just used; without this it would be sent as text after its control
        // character.
        ++i;
      }
      // Otherwise the caret is dropped and the next character goes on as usual.
      continue;
    }
    WriteByte(static_cast<uint8_t>(c));
  }
}

// Unlike SendString this does not interpret tildes or carets; the text goes out in one write.
void ProgramSerialPort::SendInit() {
  std::string_view init = FieldText(setup.init_string);
  if (init.empty()) return;
  Write(reinterpret_cast<const uint8_t*>(init.data()), static_cast<int>(init.size()));
  WriteByte(13);
}

void ProgramSerialPort::FlushInput() {
  held_.Clear();
  if (IsOpen()) TtyPort::FlushInput();
}

void ProgramSerialPort::FlushOutput() {
  if (IsOpen()) TtyPort::FlushOutput();
}

int ProgramSerialPort::RxCount() {
  int n = IsOpen() ? TtyPort::RxCount() : 0;
  // Leaves the driver's count for the next ReadWakeable. Held bytes are not included, since they
  // are served before the driver is asked; a closed port stores 0 and so cancels an old count.
  waiting_.store(n);
  return Held() + n;
}

int ProgramSerialPort::TxCount() { return IsOpen() ? TtyPort::TxCount() : 0; }

// ---------------------------------------------------------------------------
// Modem lines

bool ProgramSerialPort::Carrier() {
  if (!IsOpen()) return false;
  if (VirtualDevice* virtual_device = virtual_.load()) return virtual_device->Carrier();
  return TtyPort::Carrier();
}

void ProgramSerialPort::SetDtr(bool on) {
  if (!IsOpen()) return;
  ProgramLineTap().Event(on ? "DTR on" : "DTR off");
  if (VirtualDevice* virtual_device = virtual_.load()) virtual_device->SetDtr(on);
  else TtyPort::SetDtr(on);
}

// The built-in modem tells its carrier; a tty what TIOCMGET reports.
ModemLines ProgramSerialPort::GetModemLines() {
  if (!IsOpen()) return {};
  // Only DCD is marked as known, so a caller can tell a line that is down from one the engine does
  // not report.
  if (VirtualDevice* virtual_device = virtual_.load())
    return ModemLines{kLineDcd, virtual_device->Carrier() ? kLineDcd : 0u};
  return TtyPort::GetModemLines();
}

void ProgramSerialPort::SetRts(bool on) {
  if (IsOpen() && !virtual_.load()) TtyPort::SetRts(on);
}

void ProgramSerialPort::DtrOff() {
  if (setup.dtr_hangup) SetDtr(false);
}

void ProgramSerialPort::DtrOn() {
  if (setup.dtr_hangup) SetDtr(true);
}

void ProgramSerialPort::Break(uint32_t ms, Clock& clock) {
  if (!IsOpen()) return;
  {
    // The lock covers only the flag, not the break itself; holding it throughout would block
    // GetLineControl, which is meant to show the break while it lasts.
    std::lock_guard<std::mutex> lock(mutex_);
    transmit_break_ = true;
  }
  ProgramLineTap().Event("break " + std::to_string(ms) + " ms");
  TtyPort::Break(ms, clock);
  std::lock_guard<std::mutex> lock(mutex_);
  transmit_break_ = false;
}

LineSettings ProgramSerialPort::GetLine() {
  return IsOpen() ? TtyPort::GetLine() : current_line;
}

void ProgramSerialPort::SetBinaryMode(bool on) {
  if (!IsOpen()) return;
  if (on) {
    // Both are read before the lock is taken, because each getter locks mutex_ itself and a second
    // lock on the same thread would hang.
    LineControl line = GetLineControl();
    DcbInfo dcb = GetDcb();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      saved_line_ = line;
      saved_dcb_ = dcb;
      binary_ = true;
    }
    LineControl eight{8, 0, 0, line.transmit_break};
    SetLineControl(eight);
    SetDcb(BinaryModeDcb(dcb, setup.flow_control));
  } else {
    LineControl line;
    DcbInfo dcb;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Turning the mode off without having turned it on does nothing, so an empty save area is
      // never applied.
      if (!binary_) return;
      line = saved_line_;
      dcb = saved_dcb_;
      binary_ = false;
    }
    SetLineControl(line);
    SetDcb(dcb);
  }
}

void ProgramSerialPort::SetPriority(uint32_t baud) {
  // Linux can only lower a priority without privileges, and nice values
  // are per thread; so the regular class keeps the nice value the program
  // started with, the time-critical class asks for a better one and is
  // content when refused.
  static const int base = getpriority(PRIO_PROCESS, 0);
  PortPriority p = PriorityForBaud(baud);
  // Counted from the value at the first call, so repeated rate changes do not add up: with a base
  // of 0 the result is -10 or 0, whichever rate came before.
  int nice = p.time_critical ? base - 10 : base;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) {
    setpriority(PRIO_PROCESS, 0, nice);
    return;
  }
  // Goes through the threads that exist now, since setpriority on one id changes one thread only.
  while (dirent* e = readdir(tasks)) {
    int tid = std::atoi(e->d_name);
    // The "." and ".." entries convert to 0 and are skipped; an id of 0 would mean the calling
    // thread.
    if (tid > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
  }
  closedir(tasks);
}


// ---------------------------------------------------------------------------
// Reconnect

bool ProgramSerialPort::CanReconnect() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !reopen_name_.empty();
}

std::string ProgramSerialPort::ReopenName() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reopen_name_;
}

void ProgramSerialPort::NoteReopenName(const std::string& path) {
  // A virtual device gets an empty name, which makes CanReconnect false. OpenDevice must have set
  // virtual_ before this runs.
  std::string name = virtual_.load() ? std::string() : ReopenNameFor(path);
  std::lock_guard<std::mutex> lock(mutex_);
  reopen_name_ = name;
}

// Does not go through Close, which would clear the reopen name. A false result leaves the name in
// place, so the caller can try again later.
bool ProgramSerialPort::Reconnect(int wake_fd, const std::function<bool()>& stop) {
  const std::string name = ReopenName();
  if (name.empty()) return false;
  // The gone device's descriptor: nothing to restore on it.
  if (int gone = fd(); gone >= 0) {
    set_fd(-1);
    close(gone);
  }
  DeviceWatch watch;
  for (;;) {
    if (stop && stop()) return false;
    int fd = OpenDevice(name, nullptr);
    // Reopened closes the descriptor when it fails, so the loop can simply open the device anew.
    if (fd >= 0 && Reopened(fd)) return true;
    if (!watch.Wait(name, wake_fd, kReconnectTryMs)) return false;
  }
}

// Takes over the descriptor in either case: it becomes the port's or is closed.
bool ProgramSerialPort::Reopened(int fd) {
  struct termios original;
  if (tcgetattr(fd, &original) != 0) {
    close(fd);
    return false;
  }
  struct termios raw = original;
  MakeRawTermios(raw);
  tcsetattr(fd, TCSANOW, &raw);
  DcbInfo dcb;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The returned device may hold other settings than before, so Close must restore these and not
    // the old ones.
    original_ = original;
    // If the device went away in binary mode, dcb_ is the binary block, so the saved one is used.
    // Clearing binary_ then makes a later SetBinaryMode(false) do nothing.
    dcb = binary_ ? saved_dcb_ : dcb_;
    binary_ = false;
    transmit_break_ = false;
  }
  // Must come before the calls below, which all work on the port's own descriptor.
  set_fd(fd);
  // The settings it had: rate, framing, then time-outs and flow control.
  const LineSettings line = current_line;
  SetRate(line.baud);
  SetLineControl(LineControlFrom(line));
  SetDcb(dcb);
  return true;
}
