#include "core/receive_loop.h"

#include <poll.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "core/messages.h"
#include "core/port.h"
#include "core/result_line.h"
#include "core/script_wait.h"
#include "core/session_outputs.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "core/trigger_detector.h"

uint8_t rx_buffer[kRxBufferSize + 1];
uint8_t rx_window[kRxWindowSize];
uint16_t rx_chunks = 0;

namespace {

constexpr uint8_t kCr = 13;

std::thread receive_thread;
ReceiveOptions running_options;

bool WaitGate(const std::function<bool()>& give_up) {
  while (!receive_gate().WaitFor(std::chrono::milliseconds(100)))
    if (give_up && give_up()) return false;
  return true;
}

// One receive thread's run.
class ReceiveLoop {
 public:
  explicit ReceiveLoop(const ReceiveOptions& options)
      : pause_(*options.pause), clock_(*options.clock), carrier_(options.carrier),
        lost_retry_ms_(options.lost_retry_ms), port_(*options.port), listener_(*options.listener),
        bring_up_(options.bring_up), read_one_([this] { return ReadAfterDle(); }) {}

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
  // The byte after a chunk's trailing DLE, slid into the window; -1 none.
  int ReadAfterDle();
  // Carries out what the trigger detector found; false when the chunk
  // took a trigger.
  bool Triggers(uint8_t* chunk, int& n);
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
  SerialPort& port_;
  ReceiveListener& listener_;
  std::function<bool(const std::function<bool()>&)> bring_up_;
  TriggerDetector triggers_;
  const TriggerDetector::ReadOne read_one_;

  int read_size_ = 1;
  bool carrier_state_ = false;
  bool lost_ = false;
  int result_length_ = 0;
};

bool ReceiveLoop::StartUp() {
  // 1. The terminal view posts the gate once it exists.
  if (!WaitGate([this] { return Stopping(); })) return false;
  // 2.
  ClearRxWindow();
  // 3-6. Open and configure; on failure the user interface runs the
  // Device Open Error dialog, which opens the device or ends the program.
  if (bring_up_ && !bring_up_([this] { return Stopping(); })) return false;
  receive_stats().port_ready = true;
  // 7, 8.
  int queued = setup.dial_at_startup ? listener_.StartupDialQueue() : 0;
  if (queued > 0) {
    Sleep(2000);
    if (Stopping()) return false;
    // The line's state before the call, reported now: a call that connects
    // before the first read (the built-in modem dialing a local host) would
    // otherwise find the carrier already on and never report it coming up.
    carrier_state_ = setup.monitor_dcd != 0;
    if (setup.monitor_dcd) CarrierCheck();
    Post(Target::MainWindow, WM_DIAL_STARTUP_QUEUE);
  } else {
    std::string path = StartupScriptPath();
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      listener_.SetScriptName(path.c_str());
      Post(Target::MainWindow, WM_RUN_STARTUP_SCRIPT);
    }
  }
  // 9.
  read_size_ = 1;
  if (queued <= 0) carrier_state_ = setup.monitor_dcd != 0;
  triggers_.Reset();
  return true;
}

int ReceiveLoop::Read(uint8_t* buf, int n) {
  if (!pause_.EnterRead()) return -2;
  receive_stats().reads++;
  int got = port_.ReadWakeable(buf, n, pause_.wake_fd());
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
      read_size_ = NextReadSize(port_.RxCount());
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
  // A script's wait matched in this chunk ends once the view has it.
  ScriptWaitChunk wait_chunk;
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

  if (!Triggers(chunk, n)) return false;

  if (capturing.load() && !setup.strip_ansi) CaptureWrite(chunk, static_cast<size_t>(n));

  FeedChunk(chunk, n, [this] { return Stopping(); });
  return true;
}

int ReceiveLoop::ReadAfterDle() {
  uint8_t next;
  if (Read(&next, 1) != 1) return -1;
  std::lock_guard<std::mutex> lock(rx_window_mutex());
  memmove(rx_window, rx_window + 1, kRxWindowSize - 2);
  rx_window[kRxWindowSize - 2] = next;
  return next;
}

bool ReceiveLoop::Triggers(uint8_t* chunk, int& n) {
  TriggerSwitches on;
  on.zmodem = setup.auto_zmodem != 0;
  on.cisb = setup.auto_cisb != 0;

  TriggerFindings found = triggers_.ScanWindow(rx_window, kRxWindowSize, on);
  if (found.trigger == Trigger::Zmodem) {
    ClearRxWindow();
    listener_.DiscardPartialSequence();
    Post(Target::MainWindow, WM_AUTO_ZMODEM);
    return false;
  }
  MatchScriptWait();

  found = triggers_.ScanChunk(chunk, n, on, read_one_);
  if (found.binary_on) {
    port_.SetBinaryMode(true);
    listener_.BinaryModeStarted();
  }
  if (found.binary_off) port_.SetBinaryMode(false);
  switch (found.trigger) {
    case Trigger::CisbEnquiry:
      listener_.CisbEnquiry();
      listener_.DiscardPartialSequence();
      return false;
    case Trigger::CisbStart:
      listener_.CisbStart(chunk + found.text_at, n - found.text_at);
      ClearRxWindow();
      listener_.DiscardPartialSequence();
      Post(Target::MainWindow, WM_AUTO_CISB);
      Sleep(2000);
      return false;
    default:
      return true;
  }
}

void ReceiveLoop::CarrierCheck() {
  bool on = carrier_ ? carrier_() : port_.Carrier();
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
  std::string_view name = command_line_script.empty() ? FieldText(setup.startup_script)
                                                      : std::string_view(command_line_script);
  if (name.empty()) return "";
  if (name[0] == '/') return std::string(name);
  // Made absolute, so the runner's own join with a relative script
  // directory leaves it as it is.
  std::string path = std::string(FieldText(setup.script_directory)) + std::string(name);
  std::error_code error;
  std::filesystem::path whole = std::filesystem::absolute(path, error);
  return error ? path : whole.string();
}

int NextReadSize(int waiting) {
  if (waiting > kRxBufferSize) return 48;
  if (waiting <= 0) return 1;
  return waiting;
}

namespace {
NoReceiveListener no_listener;

// The options with every default filled in.
ReceiveOptions Completed(const ReceiveOptions& options) {
  ReceiveOptions o = options;
  if (!o.pause) o.pause = &receive_pause();
  if (!o.clock) o.clock = &SystemClock();
  if (!o.listener) o.listener = &no_listener;
  if (!o.port) {
    o.port = &ProgramPort();
    if (!o.bring_up) o.bring_up = PortStartUp;
  }
  return o;
}
}  // namespace

void RunReceiveLoop(const ReceiveOptions& options) {
  ReceiveLoop loop(Completed(options));
  loop.Run();
}

bool ReceiveThreadStart(const ReceiveOptions& options) {
  if (receive_thread.joinable()) return false;
  running_options = Completed(options);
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
