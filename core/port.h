// The serial port layer: the program's port (ProgramSerialPort, one object
// that owns the open device) and the translations of the setup record into
// line settings: the 11-byte device control block and the 4-byte line
// control that callers read, modify and write back, and their termios form.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <mutex>

#include "core/clock.h"
#include "core/event.h"
#include "core/push_back_port.h"
#include "core/serial_port.h"
#include "core/tty_port.h"

class VirtualDevice;

#pragma pack(push, 1)
// Device control block. Time-outs count hundredths of a second; a value n
// means n + 1 hundredths.
struct DcbInfo {
  uint16_t usWriteTimeout;
  uint16_t usReadTimeout;
  uint8_t fbCtlHndShake;
  uint8_t fbFlowReplace;
  uint8_t fbTimeout;
  uint8_t bErrorReplacementChar;
  uint8_t bBreakReplacementChar;
  uint8_t bXONChar;
  uint8_t bXOFFChar;
  bool operator==(const DcbInfo&) const = default;
};
// Line control: data bits 5-8; parity 0 none, 1 odd, 2 even, 3 mark,
// 4 space; stop bits 0 one, 1 one and a half, 2 two; transmit-break flag.
struct LineControl {
  uint8_t data_bits;
  uint8_t parity;
  uint8_t stop_bits;
  uint8_t transmit_break;
  bool operator==(const LineControl&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(DcbInfo) == 11);
static_assert(sizeof(LineControl) == 4);

// fbCtlHndShake bits.
constexpr uint8_t kDcbDtrEnable = 0x01;
constexpr uint8_t kDcbCtsOutput = 0x08;
// fbFlowReplace bits.
constexpr uint8_t kDcbAutoTransmit = 0x01;  // stop sending on XOFF
constexpr uint8_t kDcbAutoReceive = 0x02;   // send XOFF/XON as the input fills
constexpr uint8_t kDcbRtsEnable = 0x40;
constexpr uint8_t kDcbRtsInput = 0x80;
// fbTimeout bits.
constexpr uint8_t kDcbInfiniteWrite = 0x01;
constexpr uint8_t kDcbNormalRead = 0x02;
constexpr uint8_t kDcbWaitRead = 0x04;
constexpr uint8_t kDcbNoWaitRead = 0x06;
constexpr uint8_t kDcbReadModeMask = 0x06;
constexpr uint8_t kDcbExtendedBuffering = 0x18;

// Why an open failed: the errno and a text for the user.
struct PortOpenError {
  int error = 0;
  std::string path;
  std::string text;
};

// ---------------------------------------------------------------------------
// Pure translations (no device needed).

// The device path for a name of the setup record: "COMn" is /dev/ttyS(n-1),
// a name beginning with "/" is a path, anything else is /dev/NAME.
std::string DevicePath(std::string_view device);

// The block PortConfigure writes, from the block the driver reported and
// the setup record's flow_control (bit 0 XON/XOFF, bit 1 hardware) and fifo.
DcbInfo ConfiguredDcb(const DcbInfo& reported, uint8_t flow_control, bool fifo);
// The working block of binary line mode.
DcbInfo BinaryModeDcb(const DcbInfo& reported, uint8_t flow_control);

// A block as a termios structure: hardware handshaking bits become
// CRTSCTS, automatic XON/XOFF become IXON/IXOFF with the block's XON and
// XOFF characters. Time-outs are kept by the port, not in termios.
void ApplyDcb(struct termios& t, const DcbInfo& dcb);
// The block describing a termios structure as found (used at open).
DcbInfo DcbFromTermios(const struct termios& t);

LineControl LineControlFrom(const LineSettings& line);
// The framing of a line control with the given bit rate.
LineSettings LineSettingsFromControl(const LineControl& lc, uint32_t baud);
uint8_t ParityCode(char parity);
char ParityChar(uint8_t code);

// Read time-out of a block in milliseconds: (n + 1) hundredths; 0 for the
// no-wait mode.
int DcbReadTimeoutMs(const DcbInfo& dcb);

// The process priority for a bit rate: time_critical picks the class.
struct PortPriority {
  bool time_critical;
  int delta;
};
PortPriority PriorityForBaud(uint32_t baud);

// The raw-mode termios the port runs in, from what the device had.
void MakeRawTermios(struct termios& t);

// PortOpenReason: the reason of a failed open in words: no such device,
// permission denied (with the hint about the dialout group), in use by
// another program, not a serial device, or the system's text. Empty for
// error 0.
std::string PortOpenReason(const PortOpenError& error);

// The line settings the program last asked for (the setup record's, or a
// script's or a dialed entry's): ProgramSerialPort::Configure records them.
extern LineSettings current_line;

// ---------------------------------------------------------------------------
// The program's port: the one open device of the program (a tty, or the pty
// slave of a device served inside the program, core/virtual_device.h), its
// settings from the setup record, and the composite operations the rest of
// the program uses (strings with pauses, hang-up, break, binary mode,
// switching devices). It owns the descriptor and switches it when the
// device changes, so a reference to it stays valid for the whole run.
//
// The control block and line control are the structures callers read,
// modify and write back; the port turns them into termios settings and the
// read and write time-outs. Settings are staged: the termios found at open
// is kept and put back at close, the next settings are applied with
// tcsetattr and the settings the driver accepted are read back.
//
// As a SerialPort: ReadWakeable waits the block's read time-out, writes
// give up after the block's write stall, SetBinaryMode is the binary line
// mode below, and bytes a transfer hands back (PushBack) are read first by
// the next reader. Carrier and DTR of a virtual device go to its engine.
class ProgramSerialPort : public TtyPort {
 public:
  ProgramSerialPort() : TtyPort(-1) {}

  bool IsOpen() const { return fd() >= 0; }

  // --- Opening and closing.

  // Opens a device exclusively (TIOCEXCL and flock) without creating it,
  // and in raw mode. A virtual device's engine is started and becomes this
  // port's modem-line partner. Returns the descriptor, or -1 with the
  // reason in *why. The descriptor is not yet the port's (see Open).
  int OpenDevice(std::string_view device, PortOpenError* why = nullptr);

  // Opens the device (setup.device, or a longer --device name given for
  // this run: SessionDeviceName) as the port, saving the device's termios
  // as the original settings and its control block as the initial block.
  // Returns true on success; on failure the reason is in *why (and in
  // LastOpenError) and no port is open. Opening while a port is open closes
  // the old one first.
  bool Open(PortOpenError* why = nullptr);

  // Why the last Open failed (error 0: none failed yet); kept for the
  // Device Open Error dialog, which may run on another thread than the one
  // that tried.
  PortOpenError LastOpenError();
  void SetLastOpenError(const PortOpenError& error);

  // Posted initially. A thread that could not open the device resets it
  // and waits on it while the user interface runs the Device Open Error
  // dialog.
  Event& RetryEvent() { return retry_; }

  // The Device Open Error procedure for a thread other than the user
  // interface: resets RetryEvent, posts WM_PORT_OPEN_FAILED to the main
  // window and waits on the event. Returns true when a port is open
  // afterwards; false if the wait was given up (`give_up` answered true,
  // asked every 200 ms) or the dialog ended without a device.
  bool OpenFailedWait(const std::function<bool()>& give_up = nullptr);

  // Applies bit rate, framing and flow control (see ConfiguredDcb), and the
  // process priority. A refused rate shows the "Set Baud Rate Error!" box
  // and the rest still applies. Sets current_line.
  void Configure(uint32_t baud, char parity, uint16_t data_bits, uint16_t stop_bits);

  // The receive thread's start: opens setup.device (on failure the Device
  // Open Error procedure, see OpenFailedWait), configures it from the setup
  // record and sends the init string when a modem is attached
  // (ModemAttached, core/session_options.h). False when no port could be
  // opened.
  bool StartUp(const std::function<bool()>& give_up = nullptr);

  // Puts the original termios back and closes the descriptor.
  void Close();

  // Closes the device and opens setup.device anew. When the open fails,
  // `on_open_failure` runs (the user interface passes its dialog; the
  // default is OpenFailedWait); it returns true when it opened a port.
  // Then the current bit rate becomes setup.baud and the port is configured
  // from the setup record. Returns false when no port is open at the end.
  bool SwitchDevice(const std::function<bool()>& on_open_failure = nullptr);

  // The port's part of the end of the program, after the windows are gone:
  // DTR off; then, only when a modem is attached and hangup_string is not
  // empty, 600 ms, DTR on and the hangup string; then Close.
  void EndOfProgram(Clock& clock = SystemClock());

  // --- Control blocks.

  DcbInfo GetDcb();
  void SetDcb(const DcbInfo& dcb);
  // The block the device reported when it was opened.
  DcbInfo InitialDcb();
  LineControl GetLineControl();
  void SetLineControl(const LineControl& lc);
  // The termios settings of the open device (zeroed when none is open), and
  // the ones it had when opened.
  struct termios Termios();
  struct termios OriginalTermios();

  // --- Data.

  // Formats into a 96-byte buffer (95 characters at most) and writes it.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Sends text in caret and tilde notation: "~" pauses 350 ms, "^M" and the
  // other table letters send control characters, any other "^" is dropped.
  // One write per byte.
  void SendString(std::string_view text, Clock& clock = SystemClock());
  // setup.init_string as it is, then a carriage return; nothing when empty.
  void SendInit();

  // --- Modem lines.

  // DTR off and on, only when setup.dtr_hangup is set.
  void DtrOff();
  void DtrOn();

  // The process priority step of Configure, best effort.
  void SetPriority(uint32_t baud);

  // --- Reconnect.

  // Whether a device that went away can be waited for and opened again: a
  // tty was open (not a device served inside the program).
  bool CanReconnect();
  // The name opened again after the device went away: its link in
  // /dev/serial/by-id when one points at the device (the adapter may come
  // back under another ttyUSBn), else the name it was opened by.
  std::string ReopenName();
  // Closes the descriptor of the device that went away (its settings are
  // kept), waits until the device is there again and opens it with the
  // rate, framing and block it had. Waits on inotify for the device's
  // folder, trying again at least every kReconnectTryMs. True when the
  // port is open again; false when wake_fd became readable or `stop`
  // answered true first (the caller calls again later).
  bool Reconnect(int wake_fd, const std::function<bool()>& stop);
  static constexpr int kReconnectTryMs = 200;

  // --- SerialPort.

  int Read(uint8_t* buf, int n, int timeout_cs) override;
  // Bytes the driver counted a moment ago (RxCount) are read without a
  // poll first.
  int ReadWakeable(uint8_t* buf, int n, int wake_fd) override;
  int Write(const uint8_t* buf, int n) override;
  int Write(const char* text, int n) { return Write(reinterpret_cast<const uint8_t*>(text), n); }
  // The bytes go in front of anything still held.
  void PushBack(const uint8_t* data, int n) override { held_.PushBack(data, n); }
  int Held() const { return held_.Held(); }
  // Held bytes are received input: a flush drops them too.
  void FlushInput() override;
  void FlushOutput() override;
  // Held bytes and the bytes the driver has waiting.
  int RxCount() override;
  int TxCount() override;
  // Carrier detect; no carrier while no device is open; a device without
  // modem lines (a pty) reports carrier.
  bool Carrier() override;
  void SetDtr(bool on) override;
  // The built-in modem reports only its carrier; RTS goes to a tty only.
  ModemLines GetModemLines() override;
  void SetRts(bool on) override;
  // Holds a break; GetLineControl reports transmit_break meanwhile.
  void Break(uint32_t ms, Clock& clock) override;
  // The settings last asked for while no device is open.
  LineSettings GetLine() override;
  // Binary line mode of the packet protocols: on saves the line control
  // and the block and switches to 8-N-1 with the binary block; off puts
  // them back.
  void SetBinaryMode(bool on) override;

 private:
  // The rate alone on the open descriptor: a classic rate through termios,
  // any other through termios2; false when the driver refused it.
  bool SetRate(uint32_t baud, std::string* why = nullptr);
  // Keeps what Reconnect reopens for the device opened at `path`.
  void NoteReopenName(const std::string& path);
  // Takes `fd`, the device come back, with the settings the gone one had.
  bool Reopened(int fd);
  // Bytes known to be waiting, read without waiting for them.
  int ReadWaiting(uint8_t* buf, int n);
  // The time-outs of the block for the descriptor's reads and writes.
  void ApplyTimeouts(const DcbInfo& dcb);

  std::mutex mutex_;  // guards the settings below
  struct termios original_ {};
  DcbInfo initial_dcb_{};
  DcbInfo dcb_{};
  bool transmit_break_ = false;
  // Binary-mode save area.
  bool binary_ = false;
  LineControl saved_line_{};
  DcbInfo saved_dcb_{};

  // What Reconnect opens; empty while no tty is open by choice.
  std::string reopen_name_;
  // The virtual device behind the open descriptor, if it is one.
  std::atomic<VirtualDevice*> virtual_{nullptr};
  PushBackBuffer held_;
  std::atomic<int> waiting_{0};
  Event retry_{true};
  std::mutex open_error_mutex_;
  PortOpenError open_error_;
};

// The program's port.
ProgramSerialPort& ProgramPort();
