#include "core/receive_loop.h"

#include <poll.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "core/messages.h"
#include "core/port.h"
#include "core/result_line.h"
#include "core/script_wait.h"
#include "core/session_outputs.h"
#include "core/setup_record.h"

uint8_t rx_buffer[kRxBufferSize + 1];
uint8_t rx_window[kRxWindowSize];
uint16_t rx_chunks = 0;

void (*discard_partial_sequence_hook)() = nullptr;
void (*cisb_enquiry_hook)() = nullptr;
void (*cisb_start_hook)(const uint8_t* text, int length) = nullptr;
int (*startup_dial_queue_hook)() = nullptr;
void (*set_script_name_hook)(const char* path) = nullptr;

namespace {

constexpr uint8_t kEnq = 5;
constexpr uint8_t kDle = 16;
constexpr uint8_t kCr = 13;

std::thread receive_thread;
ReceiveOptions running_options;

bool WaitGate(const std::function<bool()>& give_up) {
  while (!receive_gate().WaitFor(std::chrono::milliseconds(100)))
    if (give_up && give_up()) return false;
  return true;
}

bool WindowContains(const void* needle, size_t length) {
  return memmem(rx_window, kRxWindowSize, needle, length) != nullptr;
}

void DiscardPartialSequence() {
  if (discard_partial_sequence_hook) discard_partial_sequence_hook();
}

// One receive thread's run.
class ReceiveLoop {
 public:
  explicit ReceiveLoop(const ReceiveOptions& options)
      : pause_(*options.pause), clock_(*options.clock), carrier_(options.carrier),
        lost_retry_ms_(options.lost_retry_ms), port_(options.port) {}

  void Run();

 private:
  bool Stopping() const { return pause_.stop_requested(); }
  // A pause that a stop request cuts short.
  void Sleep(uint32_t ms) {
    for (uint32_t step; ms > 0 && !Stopping(); ms -= step) {
      step = ms < 100 ? ms : 100;
      clock_.SleepMs(step);
    }
  }
  bool StartUp();
  // One read between EnterRead and LeaveRead; -2 when the thread must end.
  int Read(uint8_t* buf, int n);
  // Handles a read that came back with n bytes; false when the chunk took
  // a trigger (the loop then reads again at once with read size 1).
  bool Chunk(uint8_t* chunk, int n);
  // Line mode; returns how many bytes at the end of the chunk are left for
  // the normal path because the dialer left line mode meanwhile.
  int LineMode(const uint8_t* chunk, int n);
  void CarrierCheck();
  void DeviceLost();
  void BackOff();

  ReaderPause& pause_;
  Clock& clock_;
  std::function<bool()> carrier_;
  int lost_retry_ms_;
  BytePort* port_;  // null: the program's port

  int read_size_ = 1;
  bool carrier_state_ = false;
  bool enquiry_ = false;
  bool lost_ = false;
  int result_length_ = 0;
  int waiting_ = 0;  // bytes the driver held after the last chunk
};

bool ReceiveLoop::StartUp() {
  // 1. The terminal view posts the gate once it exists.
  if (!WaitGate([this] { return Stopping(); })) return false;
  // 2.
  ClearRxWindow();
  if (!port_) {
    // 3. Open; on failure the user interface runs the Device Open Error
    // dialog, which opens the device or ends the program.
    if (!PortOpen() && !PortOpenFailedWait([this] { return Stopping(); })) return false;
    // 4, 5. The initial block was kept by PortOpen.
    current_line.baud = setup.baud;
    PortConfigure(setup.baud, setup.parity, setup.data_bits, setup.stop_bits);
    // 6.
    PortSendInit();
  }
  receive_stats().port_ready = true;
  // 7, 8.
  int queued = (setup.dial_at_startup && startup_dial_queue_hook) ? startup_dial_queue_hook() : 0;
  if (queued > 0) {
    Sleep(2000);
    if (Stopping()) return false;
    Post(Target::MainWindow, WM_DIAL_STARTUP_QUEUE);
  } else {
    std::string path = StartupScriptPath();
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (set_script_name_hook) set_script_name_hook(path.c_str());
      Post(Target::MainWindow, WM_RUN_STARTUP_SCRIPT);
    }
  }
  // 9.
  read_size_ = 1;
  carrier_state_ = setup.monitor_dcd != 0;
  enquiry_ = false;
  return true;
}

int ReceiveLoop::Read(uint8_t* buf, int n) {
  if (!pause_.EnterRead()) return -2;
  receive_stats().reads++;
  // Bytes the driver counted a moment ago are read without a poll first.
  int got;
  if (port_) {
    got = port_->Read(buf, n, 101);
  } else {
    got = waiting_ > 0 ? PortReadWaiting(buf, n) : 0;
    if (got == 0) got = PortRead(buf, n, pause_.wake_fd());
  }
  waiting_ = 0;
  pause_.LeaveRead();
  return got;
}

void ReceiveLoop::Run() {
  if (!StartUp()) return;
  // Room for a full read, the byte read after a trailing DLE and a NUL.
  uint8_t chunk[kRxBufferSize + 2];
  for (;;) {
    int n = Read(chunk, read_size_);
    if (n == -2) return;
    if (n < 0) {
      DeviceLost();
      BackOff();
      if (Stopping()) return;
      continue;
    }
    lost_ = false;
    if (n > 0) {
      if (!Chunk(chunk, n)) {
        if (Stopping()) return;
        read_size_ = 1;
        continue;
      }
      if (Stopping()) return;
      waiting_ = port_ ? port_->RxCount() : PortRxCount();
      read_size_ = NextReadSize(waiting_);
    }
    if (read_size_ < 5 && setup.monitor_dcd) CarrierCheck();
  }
}

int ReceiveLoop::LineMode(const uint8_t* chunk, int n) {
  for (int i = 0; i < n; ++i) {
    if (chunk[i] != kCr) {
      if (result_length_ < kResultLineSize - 1) result_line[result_length_++] = static_cast<char>(chunk[i]);
      continue;
    }
    result_line[result_length_] = 0;
    int length = result_length_;
    result_length_ = 0;
    receive_gate().Reset();
    Post(Target::DialingDialog, WM_MODEM_LINE, static_cast<uintptr_t>(length));
    if (!WaitGate([this] { return Stopping(); })) return 0;
    // The dialer leaves line mode on a connection; what the host sent after
    // the result belongs to the terminal.
    if (!awaiting_result.load()) return n - i - 1;
  }
  return 0;
}

bool ReceiveLoop::Chunk(uint8_t* chunk, int n) {
  receive_gate().Reset();
  if (awaiting_result.load()) {
    int rest = LineMode(chunk, n);
    if (rest == 0) return true;
    memmove(chunk, chunk + n - rest, static_cast<size_t>(rest));
    n = rest;
  } else {
    result_length_ = 0;
  }

  {
    std::lock_guard<std::mutex> lock(rx_window_mutex());
    ++rx_chunks;
    constexpr int kKept = kRxWindowSize - 1;
    const int take = n < kKept ? n : kKept;
    memmove(rx_window, rx_window + take, static_cast<size_t>(kKept - take));
    memcpy(rx_window + kKept - take, chunk + (n - take), static_cast<size_t>(take));
    rx_window[kKept] = 0;
  }

  // ZMODEM: the window, not the chunk, so "rz" CR split over reads is found.
  static const uint8_t kRz[] = {'r', 'z', kCr};
  if (setup.auto_zmodem && WindowContains(kRz, sizeof kRz)) {
    ClearRxWindow();
    DiscardPartialSequence();
    Post(Target::MainWindow, WM_AUTO_ZMODEM);
    return false;
  }

  if (wait_armed.load()) {
    size_t length = strnlen(wait_pattern, sizeof wait_pattern);
    if (WindowContains(wait_pattern, length)) {
      wait_armed = 0;
      wait_event().Post();
      ClearRxWindow();
    }
  }

  chunk[n] = 0;

  if (setup.auto_cisb) {
    // Searched as a C string: a NUL in the chunk ends the search.
    const char* text = reinterpret_cast<const char*>(chunk);
    if (strchr(text, kEnq)) {
      if (!enquiry_) PortBinaryMode(true);
      if (cisb_enquiry_hook) cisb_enquiry_hook();
      enquiry_ = true;
      DiscardPartialSequence();
      return false;
    }
    if (const char* dle = strchr(text, kDle)) {
      int at = static_cast<int>(dle - text);
      if (at == n - 1) {
        // The request may be split across reads: take the next byte now.
        uint8_t next;
        int got = Read(&next, 1);
        if (got == 1) {
          chunk[n++] = next;
          chunk[n] = 0;
          std::lock_guard<std::mutex> lock(rx_window_mutex());
          memmove(rx_window, rx_window + 1, kRxWindowSize - 2);
          rx_window[kRxWindowSize - 2] = next;
        }
      }
      if (at + 1 < n && chunk[at + 1] == 'B') {
        if (!enquiry_) PortBinaryMode(true);
        if (cisb_start_hook) cisb_start_hook(chunk + at + 2, n - at - 2);
        ClearRxWindow();
        DiscardPartialSequence();
        Post(Target::MainWindow, WM_AUTO_CISB);
        Sleep(2000);
        return false;
      }
    } else if (enquiry_) {
      PortBinaryMode(false);
      enquiry_ = false;
    }
  }

  if (capturing.load() && !setup.strip_ansi) CaptureWrite(chunk, static_cast<size_t>(n));

  FeedChunk(chunk, n, [this] { return Stopping(); });
  return true;
}

void ReceiveLoop::CarrierCheck() {
  bool on = carrier_ ? carrier_() : (port_ ? port_->Carrier() : PortCarrier());
  if (!carrier_state_ && on) {
    carrier_state_ = true;
    Post(Target::MainWindow, WM_CARRIER_UP);
  } else if (!on && carrier_state_) {
    carrier_state_ = false;
    Post(Target::MainWindow, WM_CARRIER_DOWN);
  }
}

void ReceiveLoop::DeviceLost() {
  if (lost_) return;
  lost_ = true;
  // Reported once as a carrier loss, unless the loss was reported already.
  if (carrier_state_ || !setup.monitor_dcd) Post(Target::MainWindow, WM_CARRIER_DOWN);
  carrier_state_ = false;
  read_size_ = 1;
}

void ReceiveLoop::BackOff() {
  // A gone device fails every read at once; wait before trying again, but
  // wake for a suspend (the port may be switched) or a stop.
  struct pollfd p{pause_.wake_fd(), POLLIN, 0};
  poll(&p, p.fd >= 0 ? 1 : 0, lost_retry_ms_);
}

ReceiveStats stats_instance;

}  // namespace

std::mutex& rx_window_mutex() {
  static std::mutex mutex;
  return mutex;
}

void ClearRxWindow() {
  std::lock_guard<std::mutex> lock(rx_window_mutex());
  memset(rx_window, 0, sizeof rx_window);
}

Event& receive_gate() {
  static Event gate;
  return gate;
}

ReceiveStats& receive_stats() { return stats_instance; }

bool FeedChunk(const uint8_t* data, int n, const std::function<bool()>& give_up) {
  do {
    int piece = n > kRxBufferSize ? kRxBufferSize : n;
    if (piece > 0) memcpy(rx_buffer, data, static_cast<size_t>(piece));
    rx_buffer[piece] = 0;
    receive_gate().Reset();
    Post(Target::TerminalView, WM_RX_DATA, static_cast<uintptr_t>(piece));
    if (!WaitGate(give_up)) return false;
    data += piece;
    n -= piece;
  } while (n > 0);
  return true;
}

std::string StartupScriptPath() {
  std::string_view name = FieldText(setup.startup_script);
  if (name.empty()) return "";
  if (name[0] == '/') return std::string(name);
  return std::string(FieldText(setup.script_directory)) + std::string(name);
}

int NextReadSize(int waiting) {
  if (waiting > kRxBufferSize) return 48;
  if (waiting <= 0) return 1;
  return waiting;
}

void RunReceiveLoop(const ReceiveOptions& options) {
  ReceiveOptions o = options;
  if (!o.pause) o.pause = &receive_pause();
  if (!o.clock) o.clock = &SystemClock();
  ReceiveLoop loop(o);
  loop.Run();
}

bool ReceiveThreadStart(const ReceiveOptions& options) {
  if (receive_thread.joinable()) return false;
  running_options = options;
  if (!running_options.pause) running_options.pause = &receive_pause();
  if (!running_options.clock) running_options.clock = &SystemClock();
  receive_stats().reads = 0;
  receive_stats().port_ready = false;
  try {
    receive_thread = std::thread([] { RunReceiveLoop(running_options); });
  } catch (...) {
    return false;
  }
  return true;
}

void ReceiveThreadStop() {
  if (!receive_thread.joinable()) return;
  running_options.pause->RequestStop();
  receive_thread.join();
}

bool ReceiveThreadRunning() { return receive_thread.joinable(); }
