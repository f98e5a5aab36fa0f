#include "core/receive_loop.h"

#include <poll.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/line_tap.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/result_line.h"
#include "core/script_wait.h"
#include "core/device_watch.h"
#include "core/session_outputs.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "core/trigger_detector.h"

uint8_t rx_buffer[kRxBufferSize + 1];

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kEnq = 5;
constexpr uint8_t kDle = 16;
// At most this many bytes at the end of a read are held back ("rz").
constexpr int kMaxHeld = 2;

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
        bring_up_(options.bring_up), reconnect_(options.reconnect),
        read_one_([this] { return ReadAfterDle(); }) {}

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
  // As Read, and once something came, what else waits already (up to n
  // bytes in all) inside the same bracket; a time-out in hundredths other
  // than -1 replaces the line's own.
  int ReadAll(uint8_t* buf, int n, int timeout_cs);
  // The byte after a chunk's trailing DLE, slid into the window; -1 none.
  int ReadAfterDle();
  // Carries out what the trigger detector found; false when the chunk
  // took a trigger.
  bool Triggers(uint8_t* chunk, int& n);
  // Handles a read that came back with n bytes (chunk has room for
  // kMaxHeld bytes before it and two after); false when a part of it took
  // a trigger (what followed that part went back to the port).
  bool Chunk(uint8_t* chunk, int n);
  // A part of a read: taken through the window and the triggers as one
  // chunk. Ends before a trigger, or is the trigger's bytes.
  struct Part {
    int end;
    bool zmodem;         // the part completes "rz" CR
    bool begun_before;   // ... which began with bytes held back
  };
  Part NextPart(const uint8_t* chunk, int at, int n, const TriggerSwitches& on) const;
  // Slides a part into rx_window and counts it.
  void Slide(const uint8_t* part, int n);
  // Raw capture and the feed protocol for bytes that are shown.
  void Show(const uint8_t* bytes, int n);
  void ShowHeld();
  // After "rz" CR: waits until the download suspends the thread (or
  // kTakeOverMs passed, or a stop).
  void AwaitTakeOver();
  // Line mode; returns how many bytes at the end of the chunk are left for
  // the normal path because the dialer left line mode meanwhile.
  int LineMode(const uint8_t* chunk, int n);
  void CarrierCheck();
  void DeviceLost();
  void BackOff();
  // Waits for a device that went away to come back (see
  // ReceiveOptions::reconnect); false when this line is not waited for.
  bool Reconnect();
  // The notice of the gap in the terminal (and so in the capture) and the
  // session log.
  void NoteGap(const std::string& text);
  void DeviceBack();

  ReaderPause& pause_;
  Clock& clock_;
  std::function<bool()> carrier_;
  int lost_retry_ms_;
  SerialPort& port_;
  ReceiveListener& listener_;
  std::function<bool(const std::function<bool()>&)> bring_up_;
  ProgramSerialPort* reconnect_;
  TriggerDetector triggers_;
  const TriggerDetector::ReadOne read_one_;

  int read_size_ = 1;
  // The part just taken through the triggers ended a script's wait.
  bool wait_matched_ = false;
  // Bytes at the end of the last read that may begin "rz" CR: in the
  // window already, not yet shown.
  uint8_t held_[kMaxHeld] = {};
  int held_n_ = 0;
  bool carrier_state_ = false;
  bool lost_ = false;
  // The device went away and is waited for, since gone_at_.
  bool gone_ = false;
  std::chrono::steady_clock::time_point gone_at_;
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

int ReceiveLoop::ReadAll(uint8_t* buf, int n, int timeout_cs) {
  if (!pause_.EnterRead()) return -2;
  receive_stats().reads++;
  int got = timeout_cs < 0 ? port_.ReadWakeable(buf, n, pause_.wake_fd()) : port_.Read(buf, n, timeout_cs);
  while (got > 0 && got < n && port_.RxCount() > 0) {
    const int more = port_.Read(buf + got, n - got, 0);
    if (more <= 0) break;
    got += more;
  }
  pause_.LeaveRead();
  return got;
}

void ReceiveLoop::Run() {
  if (!StartUp()) return;
  // Room for bytes held back from the last read, a full read, the byte
  // read after a trailing DLE and a NUL.
  std::vector<uint8_t> buffer(kMaxHeld + kRxBufferSize + 2);
  uint8_t* const chunk = buffer.data() + kMaxHeld;
  for (;;) {
    // A suspension shows what was held back: whoever takes the line reads
    // after it.
    if (held_n_ > 0 && pause_.suspend_depth() > 0) ShowHeld();
    // Held-back bytes wait only briefly for the next read to decide.
    int n = ReadAll(chunk, kRxBufferSize, held_n_ > 0 ? kHoldBackCs : -1);
    if (n == -2) return;
    if (n < 0) {
      ShowHeld();
      if (Reconnect()) {
        if (Stopping()) return;
        continue;
      }
      DeviceLost();
      BackOff();
      if (Stopping()) return;
      continue;
    }
    lost_ = false;
    if (gone_) DeviceBack();
    if (n == 0) ShowHeld();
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
    ShowHeld();
    int rest = LineMode(chunk, n);
    if (rest == 0) return true;
    memmove(chunk, chunk + n - rest, static_cast<size_t>(rest));
    n = rest;
  } else {
    result_length_ = 0;
  }

  TriggerSwitches on;
  on.zmodem = setup.auto_zmodem != 0;
  on.cisb = setup.auto_cisb != 0;
  on.wait_armed = wait_armed.load() != 0;
  if (on.wait_armed) on.wait_pattern = std::string_view(wait_pattern, strnlen(wait_pattern, sizeof wait_pattern));

  // The read goes through the window and the triggers in parts, each as
  // the chunk of a read of its own would. A read without a trigger is one
  // part; what comes before a trigger is shown before the trigger acts.
  int at = 0;
  int shown_from = 0;
  while (at < n) {
    if (at > shown_from) {
      Show(chunk + shown_from, at - shown_from);
      shown_from = at;
    }
    const Part part = NextPart(chunk, at, n, on);
    int end = part.end;
    if (at == 0 && held_n_ > 0) {
      // The bytes held back from the last read: part of the trigger, or
      // shown in front of this read.
      if (!part.begun_before) {
        memcpy(chunk - held_n_, held_, static_cast<size_t>(held_n_));
        shown_from = -held_n_;
      }
      held_n_ = 0;
    }
    Slide(chunk + at, end - at);
    // The triggers end the part with a NUL and may append the byte after a
    // trailing DLE (only at the end of the read).
    const uint8_t after = chunk[end];
    int length = end - at;
    const bool go_on = Triggers(chunk + at, length);
    if (end == n) {
      end = n = at + length;
    } else {
      chunk[end] = after;
    }
    if (!go_on) {
      Show(chunk + shown_from, at - shown_from);
      // What followed the trigger belongs to whoever takes the line, or to
      // the next read.
      if (end < n) port_.PushBack(chunk + end, n - end);
      if (part.zmodem) AwaitTakeOver();
      return false;
    }
    at = end;
    // A script's wait that matched in this part ends once the view has it,
    // before the rest of the read: what follows belongs to the script's
    // next step (a capture it opens, say).
    if (wait_matched_) {
      Show(chunk + shown_from, at - shown_from);
      shown_from = at;
      EndMatchedScriptWait();
    }
  }
  // A possible start of "rz" CR at the end waits for the next read.
  int shown_to = n;
  if (on.zmodem && n - shown_from >= 1) {
    if (n - shown_from >= 2 && chunk[n - 2] == 'r' && chunk[n - 1] == 'z') {
      shown_to = n - 2;
    } else if (chunk[n - 1] == 'r') {
      shown_to = n - 1;
    }
    held_n_ = n - shown_to;
    memcpy(held_, chunk + shown_to, static_cast<size_t>(held_n_));
  }
  Show(chunk + shown_from, shown_to - shown_from);
  return true;
}

ReceiveLoop::Part ReceiveLoop::NextPart(const uint8_t* chunk, int at, int n, const TriggerSwitches& on) const {
  int end = n;
  // The last two bytes before `at`, from the window (zero once cleared).
  uint8_t before1, before2;
  {
    std::lock_guard<std::mutex> lock(rx_window_mutex());
    before1 = rx_window[kRxWindowSize - 2];
    before2 = rx_window[kRxWindowSize - 3];
  }
  if (on.zmodem) {
    // "rz" CR begun before this part, or within it.
    if (before1 == 'r' && chunk[at] == 'z' && at + 1 < n && chunk[at + 1] == kCr) return {at + 2, true, true};
    if (before2 == 'r' && before1 == 'z' && chunk[at] == kCr) return {at + 1, true, true};
    static const uint8_t kRz[] = {'r', 'z', kCr};
    const void* found = memmem(chunk + at, static_cast<size_t>(n - at), kRz, sizeof kRz);
    if (found) {
      const int start = static_cast<int>(static_cast<const uint8_t*>(found) - chunk);
      if (start == at) return {at + 3, true, false};
      end = start;
    }
  }
  if (on.cisb) {
    // An enquiry is a part of its own; a start request takes the rest of
    // the read (its text belongs to the engine).
    for (int i = at; i < end; ++i) {
      if (chunk[i] == kEnq) {
        end = i == at ? at + 1 : i;
        break;
      }
      if (chunk[i] == kDle && (i + 1 == n || chunk[i + 1] == 'B')) {
        end = i == at ? n : i;
        break;
      }
    }
  }
  if (on.wait_armed && !on.wait_pattern.empty() && on.wait_pattern.size() < kRxWindowSize) {
    // The first match that ends in this part, also one begun in the bytes
    // before it: the part ends with it, so the window holds it whole.
    const auto* pattern = reinterpret_cast<const uint8_t*>(on.wait_pattern.data());
    const int length = static_cast<int>(on.wait_pattern.size());
    int match_end = -1;
    if (length > 1) {
      uint8_t seam[2 * kRxWindowSize];
      const int old = length - 1;
      const int fresh = std::min(length - 1, end - at);
      {
        std::lock_guard<std::mutex> lock(rx_window_mutex());
        memcpy(seam, rx_window + (kRxWindowSize - 1 - old), static_cast<size_t>(old));
      }
      memcpy(seam + old, chunk + at, static_cast<size_t>(fresh));
      const void* found = memmem(seam, static_cast<size_t>(old + fresh), pattern, static_cast<size_t>(length));
      if (found) match_end = at + static_cast<int>(static_cast<const uint8_t*>(found) - seam) + length - old;
    }
    if (match_end < 0) {
      const void* found = memmem(chunk + at, static_cast<size_t>(end - at), pattern, static_cast<size_t>(length));
      if (found) match_end = static_cast<int>(static_cast<const uint8_t*>(found) - chunk) + length;
    }
    if (match_end > at && match_end < end) end = match_end;
  }
  // A part never ends in a DLE with bytes after it in the read: the
  // triggers would read the byte after it from the line.
  if (on.cisb && end < n && chunk[end - 1] == kDle) ++end;
  return {end, false, false};
}

void ReceiveLoop::Slide(const uint8_t* part, int n) {
  std::lock_guard<std::mutex> lock(rx_window_mutex());
  ++rx_chunks;
  constexpr int kKept = kRxWindowSize - 1;
  const int take = n < kKept ? n : kKept;
  memmove(rx_window, rx_window + take, static_cast<size_t>(kKept - take));
  memcpy(rx_window + kKept - take, part + (n - take), static_cast<size_t>(take));
  rx_window[kKept] = 0;
}

void ReceiveLoop::Show(const uint8_t* bytes, int n) {
  if (n <= 0) return;
  if (capturing.load() && !setup.strip_ansi) CaptureWrite(bytes, static_cast<size_t>(n));
  FeedChunk(bytes, n, [this] { return Stopping(); });
}

void ReceiveLoop::ShowHeld() {
  const int n = held_n_;
  held_n_ = 0;
  Show(held_, n);
}

void ReceiveLoop::AwaitTakeOver() {
  // In steps of the loop's clock: the download's suspension does not wait
  // for it (the thread is between reads), it only ends the wait.
  constexpr uint32_t kStepMs = 5;
  for (uint32_t waited = 0; waited < kTakeOverMs; waited += kStepMs) {
    if (Stopping() || pause_.suspend_depth() > 0) return;
    clock_.SleepMs(kStepMs);
  }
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
  wait_matched_ = false;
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
  wait_matched_ = MatchScriptWait();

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
    ProgramLineTap().Event("carrier up");
    Post(Target::MainWindow, WM_CARRIER_UP);
  } else if (!on && carrier_state_) {
    carrier_state_ = false;
    ProgramLineTap().Event("carrier down");
    Post(Target::MainWindow, WM_CARRIER_DOWN);
  }
}

void ReceiveLoop::DeviceLost() {
  if (lost_) return;
  lost_ = true;
  ProgramLineTap().Event("device gone");
  // Reported once as a carrier loss, unless the loss was reported already.
  if (carrier_state_ || !setup.monitor_dcd) Post(Target::MainWindow, WM_CARRIER_DOWN);
  carrier_state_ = false;
  read_size_ = 1;
}

bool ReceiveLoop::Reconnect() {
  if (!reconnect_ || !reconnect_->CanReconnect()) return false;
  if (!gone_) {
    gone_ = true;
    gone_at_ = std::chrono::steady_clock::now();
    read_size_ = 1;
    Post(Target::MainWindow, WM_DEVICE_GONE);
    NoteGap("device gone, waiting");
  }
  // Inside the read bracket: a suspension (a switch of the device, a
  // transfer) wakes the wait and finds the port left alone.
  if (!pause_.EnterRead()) return true;
  bool back = reconnect_->Reconnect(pause_.wake_fd(), [this] { return Stopping(); });
  pause_.LeaveRead();
  if (back) DeviceBack();
  return true;
}

void ReceiveLoop::DeviceBack() {
  gone_ = false;
  auto away = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - gone_at_)
                  .count();
  Post(Target::MainWindow, WM_DEVICE_BACK, static_cast<uintptr_t>(away));
  NoteGap("device back after " + AwayText(away));
}

void ReceiveLoop::NoteGap(const std::string& text) {
  std::string line = "\r\n" + text + "\r\n";
  Show(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()));
  if (log_open.load()) LogWrite(text + " on " + AscDate(clock_.WallSeconds()) + "\r\n");
}

void ReceiveLoop::BackOff() {
  // A gone device fails every read at once; wait before trying again, but
  // wake for a suspend (the port may be switched) or a stop.
  struct pollfd p{pause_.wake_fd(), POLLIN, 0};
  poll(&p, p.fd >= 0 ? 1 : 0, lost_retry_ms_);
}

ReceiveStats stats_instance;

}  // namespace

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
  if (waiting > kRxBufferSize) return kRxBufferSize;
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
    if (!o.bring_up) o.bring_up = [](const std::function<bool()>& give_up) { return ProgramPort().StartUp(give_up); };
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
