// The receive loop's handling of arbitrary received bytes in arbitrary
// read boundaries: triggers, script waits, line mode and the feed protocol.
// The line is an in-memory port; the view and the dialer answer at once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/serial_port.h"
#include "core/messages.h"
#include "core/receive_loop.h"
#include "core/result_line.h"
#include "core/script_wait.h"
#include "core/setup_record.h"

namespace {

// Input after the flags byte: segments, each a header byte (low 6 bits:
// length - 1; 0x40: carrier off while it is read; 0x80: the dialer leaves
// line mode at its next line) and its bytes. A segment is what the driver
// holds at one time.
struct Segment {
  const uint8_t* data;
  int length;
  bool carrier;
  bool leave_line_mode;
};

class MemoryPort : public SerialPort {
 public:
  MemoryPort(std::vector<Segment> segments, ReaderPause& pause)
      : segments_(std::move(segments)), pause_(pause) {}
  int Read(uint8_t* buf, int n, int) override {
    if (index_ >= segments_.size()) {
      pause_.RequestStop();  // end of input ends the loop at its next read
      return 0;
    }
    const Segment& s = segments_[index_];
    int take = s.length - offset_ < n ? s.length - offset_ : n;
    memcpy(buf, s.data + offset_, static_cast<size_t>(take));
    offset_ += take;
    if (offset_ == s.length) {
      ++index_;
      offset_ = 0;
    }
    return take;
  }
  int Write(const uint8_t*, int n) override { return n; }
  void FlushInput() override {}
  void FlushOutput() override {}
  int RxCount() override { return index_ < segments_.size() ? segments_[index_].length - offset_ : 0; }
  bool Carrier() override { return index_ < segments_.size() ? segments_[index_].carrier : true; }
  int TxCount() override { return 0; }
  void SetDtr(bool) override {}
  void Break(uint32_t ms, Clock& clock) override { clock.SleepMs(ms); }
  LineSettings GetLine() override { return {}; }
  void SetLine(const LineSettings&) override {}
  bool leave_line_mode() const {
    size_t i = index_ > 0 ? index_ - 1 : 0;
    return i < segments_.size() && segments_[i].leave_line_mode;
  }

 private:
  std::vector<Segment> segments_;
  size_t index_ = 0;
  int offset_ = 0;
  ReaderPause& pause_;
};

class AnsweringSink : public MessageSink {
 public:
  MemoryPort* port = nullptr;
  size_t shown = 0;
  void Post(Target, uint32_t msg, uintptr_t mp1, uintptr_t) override {
    if (msg == WM_RX_DATA) {
      if (mp1 > kRxBufferSize || rx_buffer[mp1] != 0) __builtin_trap();
      shown += mp1;
      receive_gate().Post();
    } else if (msg == WM_MODEM_LINE) {
      if (mp1 >= static_cast<uintptr_t>(kResultLineSize) || result_line[mp1] != 0) __builtin_trap();
      if (port->leave_line_mode()) awaiting_result = 0;
      receive_gate().Post();
    }
  }
  void ShowMessageBox(const MessageBoxSpec&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  std::vector<Segment> segments;
  size_t total = 0;
  for (size_t i = 1; i < size;) {
    uint8_t h = data[i++];
    int length = (h & 0x3F) + 1;
    if (i + static_cast<size_t>(length) > size) length = static_cast<int>(size - i);
    if (length <= 0) break;
    segments.push_back({data + i, length, (h & 0x40) == 0, (h & 0x80) != 0});
    total += static_cast<size_t>(length);
    i += static_cast<size_t>(length);
  }

  setup = SetupRecord{};
  setup.auto_zmodem = flags & 1;
  setup.auto_cisb = (flags >> 1) & 1;
  setup.monitor_dcd = (flags >> 2) & 1;
  awaiting_result = (flags >> 3) & 1;
  SetFieldText(wait_pattern, (flags & 0x20) ? "ogin:" : "");
  wait_armed = (flags >> 4) & 1;
  ClearRxWindow();

  ReaderPause pause;
  MemoryPort port(std::move(segments), pause);
  AnsweringSink sink;
  sink.port = &port;
  InstallMessageSink(&sink);
  ManualClock clock;
  ReceiveOptions options;
  options.pause = &pause;
  options.clock = &clock;
  options.port = &port;
  receive_gate().Post();  // the view exists
  RunReceiveLoop(options);
  InstallMessageSink(nullptr);

  if (rx_window[kRxWindowSize - 1] != 0) __builtin_trap();
  if (sink.shown > total) __builtin_trap();
  return 0;
}
