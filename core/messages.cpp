/*
 * Routes messages through one process-wide sink pointer, and implements a sink that stores what it
 * is given. Each posting function loads the atomic pointer once and uses that copy for both the
 * null check and the call, so a change of sink cannot slip in between. The sink is not owned, so
 * it must outlive any call that has already loaded it. RecordingSink guards both its lists with
 * one mutex and signals after each addition, which is what wakes WaitFor.
 */
#include "core/messages.h"

#include <atomic>

namespace {
std::atomic<MessageSink*> installed_sink{nullptr};
}

void InstallMessageSink(MessageSink* sink) { installed_sink.store(sink); }
MessageSink* InstalledMessageSink() { return installed_sink.load(); }

void Post(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2) {
  if (MessageSink* sink = installed_sink.load()) sink->Post(target, msg, mp1, mp2);
}

bool PostAndWait(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2, const std::function<bool()>& give_up) {
  MessageSink* sink = installed_sink.load();
  // Without a sink the answer is false at once and `give_up` is not asked.
  return sink != nullptr && sink->Send(target, msg, mp1, mp2, give_up);
}

void PostMessageBox(const MessageBoxSpec& message) {
  if (MessageSink* sink = installed_sink.load()) sink->ShowMessageBox(message);
}

const char* MessageName(Target target, uint32_t msg) {
  // Numbers 2 and 4 mean different things to the statistics and script dialogs.
  if (target == Target::ScriptDialog) {
    if (msg == WM_SCRIPT_TITLE) return "WM_SCRIPT_TITLE";
    if (msg == WM_SCRIPT_COMMAND) return "WM_SCRIPT_COMMAND";
  }
  // The two script names cannot be cases here: WM_SCRIPT_TITLE equals WM_XFER_FILENAME, and
  // duplicate case values do not compile.
  switch (msg) {
    case WM_AUTO_ZMODEM: return "WM_AUTO_ZMODEM";
    case WM_XFER_FILENAME: return "WM_XFER_FILENAME";
    case WM_XFER_FILESIZE: return "WM_XFER_FILESIZE";
    case WM_XFER_STATUS: return "WM_XFER_STATUS";
    case WM_XFER_CPS: return "WM_XFER_CPS";
    case WM_XFER_BYTES: return "WM_XFER_BYTES";
    case WM_XFER_TIMELEFT: return "WM_XFER_TIMELEFT";
    case WM_XFER_PROTOCOL: return "WM_XFER_PROTOCOL";
    case WM_RX_DATA: return "WM_RX_DATA";
    case WM_MODEM_LINE: return "WM_MODEM_LINE";
    case WM_PORT_OPEN_FAILED: return "WM_PORT_OPEN_FAILED";
    case WM_SCRIPT_ENDED: return "WM_SCRIPT_ENDED";
    case WM_PRINT_DONE: return "WM_PRINT_DONE";
    case WM_IMPORT_DONE: return "WM_IMPORT_DONE";
    case WM_PASTE_DONE: return "WM_PASTE_DONE";
    case WM_XFER_DONE: return "WM_XFER_DONE";
    case WM_CARRIER_UP: return "WM_CARRIER_UP";
    case WM_CARRIER_DOWN: return "WM_CARRIER_DOWN";
    case WM_AUTO_CISB: return "WM_AUTO_CISB";
    case WM_RUN_STARTUP_SCRIPT: return "WM_RUN_STARTUP_SCRIPT";
    case WM_DIAL_STARTUP_QUEUE: return "WM_DIAL_STARTUP_QUEUE";
    case WM_SCRIPT_CAPTURE: return "WM_SCRIPT_CAPTURE";
    case WM_SCRIPT_STARTED: return "WM_SCRIPT_STARTED";
    case WM_SCREEN_CHANGED: return "WM_SCREEN_CHANGED";
    case WM_TERMINAL_CHANGED: return "WM_TERMINAL_CHANGED";
    case WM_DEVICE_GONE: return "WM_DEVICE_GONE";
    case WM_DEVICE_BACK: return "WM_DEVICE_BACK";
    case WM_COMMAND: return "WM_COMMAND";
    case WM_QUIT: return "WM_QUIT";
    default: return "?";
  }
}

void RecordingSink::Post(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2) {
  Message m{target, msg, mp1, mp2};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(m);
  }
  cv_.notify_all();
  // Runs after the lock is released, so the callback may post again or call Count without
  // deadlocking.
  if (on_post) on_post(m);
}

void RecordingSink::ShowMessageBox(const MessageBoxSpec& message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.push_back(message);
  }
  cv_.notify_all();
}

std::vector<RecordingSink::Message> RecordingSink::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<MessageBoxSpec> RecordingSink::boxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

int RecordingSink::Count(Target target, uint32_t msg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& m : messages_)
    if (m.target == target && m.msg == msg) ++n;
  return n;
}

bool RecordingSink::WaitFor(Target target, uint32_t msg, int count,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate runs with mutex_ held, so it counts by itself instead of calling Count, which
  // would lock again. It looks at the whole list, so messages posted before the wait began count
  // too.
  return cv_.wait_for(lock, timeout, [&] {
    int n = 0;
    for (const auto& m : messages_)
      if (m.target == target && m.msg == msg) ++n;
    return n >= count;
  });
}

void RecordingSink::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Forgetting earlier posts makes a later WaitFor count only new ones.
  messages_.clear();
  boxes_.clear();
}
