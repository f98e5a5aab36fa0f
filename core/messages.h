// The message interface: how code outside the user interface reaches windows.
// A worker posts a numbered user message to a target window; the Qt layer
// installs a sink that turns each post into a queued call on the UI thread,
// and tests install a RecordingSink. Message boxes that headless code needs
// go through the same sink.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

constexpr uint32_t WM_USER = 0x1000;
constexpr uint32_t WM_COMMAND = 0x0020;
constexpr uint32_t WM_QUIT = 0x002A;

enum : uint32_t {
  WM_AUTO_ZMODEM = WM_USER + 1,
  WM_XFER_FILENAME = WM_USER + 2,
  WM_SCRIPT_TITLE = WM_USER + 2,
  WM_XFER_FILESIZE = WM_USER + 3,
  WM_XFER_STATUS = WM_USER + 4,
  WM_SCRIPT_COMMAND = WM_USER + 4,
  WM_XFER_CPS = WM_USER + 5,
  WM_XFER_BYTES = WM_USER + 6,
  WM_XFER_TIMELEFT = WM_USER + 7,
  WM_XFER_PROTOCOL = WM_USER + 8,
  WM_RX_DATA = WM_USER + 9,
  WM_MODEM_LINE = WM_USER + 10,
  WM_PORT_OPEN_FAILED = WM_USER + 11,
  WM_SCRIPT_ENDED = WM_USER + 12,
  WM_PRINT_DONE = WM_USER + 13,
  WM_IMPORT_DONE = WM_USER + 14,
  WM_PASTE_DONE = WM_USER + 15,
  WM_XFER_DONE = WM_USER + 16,
  WM_CARRIER_UP = WM_USER + 18,
  WM_CARRIER_DOWN = WM_USER + 19,
  WM_VIEW_USER20 = WM_USER + 20,
  WM_VIEW_USER21 = WM_USER + 21,
  WM_AUTO_CISB = WM_USER + 22,
  WM_RUN_STARTUP_SCRIPT = WM_USER + 23,
  WM_DIAL_STARTUP_QUEUE = WM_USER + 24,
  WM_SCRIPT_CAPTURE = WM_USER + 25,
  WM_SCRIPT_STARTED = WM_USER + 26,
  WM_SCREEN_CHANGED = WM_USER + 27,
  WM_TERMINAL_CHANGED = WM_USER + 28,
  // The port's device went away and is waited for; it is back (mp1: the
  // milliseconds it was away).
  WM_DEVICE_GONE = WM_USER + 41,
  WM_DEVICE_BACK = WM_USER + 42,
};

// The windows that headless code may post to.
enum class Target { MainWindow, TerminalView, TransferStatistics, DialingDialog, ScriptDialog };

const char* MessageName(Target target, uint32_t msg);

enum class MbButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MbIcon { None, Information, Question, Warning, Error };

struct MessageBoxSpec {
  std::string text;
  std::string title;
  MbButtons buttons = MbButtons::Ok;
  MbIcon icon = MbIcon::None;
  int window_id = 0;
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Post(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2) = 0;
  // Delivers the message and returns once the window has handled it; see
  // PostAndWait. This default posts and returns at once.
  virtual bool Send(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2, const std::function<bool()>& give_up) {
    (void)give_up;
    Post(target, msg, mp1, mp2);
    return true;
  }
  // Shown without waiting for an answer.
  virtual void ShowMessageBox(const MessageBoxSpec& message) = 0;
};

// Installs the sink (nullptr: posts are dropped). Not owned.
void InstallMessageSink(MessageSink* sink);
MessageSink* InstalledMessageSink();

void Post(Target target, uint32_t msg, uintptr_t mp1 = 0, uintptr_t mp2 = 0);
void PostMessageBox(const MessageBoxSpec& message);
// For a worker whose request changes a window's state (a script closing the
// capture file, say): posts the message and returns only once the window
// has handled it, so the worker's next step sees the change. On the window's
// own thread it is handled at once. False when the window is not there or
// `give_up` (asked while waiting; the window's thread may itself be waiting
// for the worker) answered true first; the message may still be handled
// later then.
bool PostAndWait(Target target, uint32_t msg, uintptr_t mp1 = 0, uintptr_t mp2 = 0,
                 const std::function<bool()>& give_up = nullptr);

// Records every post; tests wait for a message with a deadline.
class RecordingSink : public MessageSink {
 public:
  struct Message {
    Target target;
    uint32_t msg;
    uintptr_t mp1;
    uintptr_t mp2;
  };
  void Post(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2) override;
  void ShowMessageBox(const MessageBoxSpec& message) override;

  // Called on the posting thread after the message is recorded (for example
  // to answer the feed protocol in a test).
  std::function<void(const Message&)> on_post;

  std::vector<Message> messages() const;
  std::vector<MessageBoxSpec> boxes() const;
  int Count(Target target, uint32_t msg) const;
  // Waits until at least `count` such messages were posted.
  bool WaitFor(Target target, uint32_t msg, int count, std::chrono::milliseconds timeout) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Message> messages_;
  std::vector<MessageBoxSpec> boxes_;
};
