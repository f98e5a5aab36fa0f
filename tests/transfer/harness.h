// Runs one transfer engine on its own thread over a descriptor, with its own
// statistics texts, and records what it showed, posted and logged.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/tty_port.h"
#include "core/messages.h"
#include "transfer/link.h"

namespace xfertest {

// Drives one transfer engine on a worker thread and keeps a record of it for the test's thread. A
// test fills in the public settings, files and clock, calls Start once, waits with Wait and then
// reads the result and the records. What the engine posts or logs goes to the shared Dispatcher,
// which finds the run by the calling thread's id and has it append to the record under the run's
// mutex. The readers return copies taken under the same mutex, so a test may poll them while the
// engine works.
class EngineRun {
 public:
  using Engine = std::function<TransferResult(TransferLink&)>;

  EngineRun() {
    settings.baud = 115200;
    Dispatcher::Get().Add(this);
  }
  ~EngineRun() {
    // The flag is set before the join so that an engine still at work can end. The run leaves the
    // Dispatcher last, because the engine may post until its thread is joined.
    cancel.store(1);
    if (thread_.joinable()) thread_.join();
    Dispatcher::Get().Remove(this);
  }

  // Starts the engine on a thread over `fd`.
  void Start(int fd, Engine engine) {
    started_at_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this, fd, engine] {
      // This comes before the engine runs: posts and log lines made while the id is not stored
      // find no run and are dropped.
      engine_thread_.store(std::this_thread::get_id());
      TtyPort port(fd);
      Clock& c = clock ? *clock : SystemClock();
      TransferProgress progress(stats, c, settings.baud);
      // Cancel goes in by address, so a store from the test's thread reaches the running engine.
      TransferLink link{port, c, files ? *files : DiskFiles(), progress, settings, &cancel};
      result_.store(engine(link));
      // Set after the result, so whoever sees done as true also reads the final result.
      done_.store(true);
    });
  }
  // Polls every 5 ms. A false return leaves the engine running, and Wait may be called again.
  // After a true return the thread is already joined, and another call would throw from join.
  bool Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done_.load()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_.join();
    return true;
  }
  bool done() const { return done_.load(); }
  TransferResult result() const { return result_.load(); }

  std::vector<std::string> statuses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  bool Showed(const std::string& status) const {
    for (const auto& s : statuses())
      if (s == status) return true;
    return false;
  }
  bool ShowedPrefix(const std::string& prefix) const {
    for (const auto& s : statuses())
      if (s.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::vector<std::string> log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  bool Logged(const std::string& prefix) const {
    for (const auto& l : log())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // The command the engine sent to the statistics dialog (1 or 2), 0 none.
  int DialogCommand() const {
    // A later command replaces an earlier one, so the last one posted is returned.
    int cmd = 0;
    for (const auto& m : messages())
      if (m.target == Target::TransferStatistics && m.msg == WM_COMMAND) cmd = static_cast<int>(m.mp1);
    return cmd;
  }
  std::vector<RecordingSink::Message> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // Each Time Remaining text posted, with the milliseconds since Start.
  std::vector<std::pair<int64_t, std::string>> time_lefts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return time_lefts_;
  }

  TransferStats stats;
  TransferSettings settings;
  // Null files and a null clock select the disk and the system clock; set them before Start.
  FileStore* files = nullptr;
  Clock* clock = nullptr;
  std::atomic<uint16_t> cancel{0};

 private:
  // Posts and log lines are program-wide; this routes each to the run whose
  // engine thread made it, so two engines can run in one test.
  class Dispatcher : public MessageSink {
   public:
    static Dispatcher& Get() {
      static Dispatcher d;
      return d;
    }
    void Add(EngineRun* run) {
      std::lock_guard<std::mutex> lock(mutex_);
      runs_.push_back(run);
      InstallMessageSink(this);
      SetTransferLogWriter([this](const std::string& line) {
        if (EngineRun* r = Find()) r->OnLog(line);
      });
    }
    void Remove(EngineRun* run) {
      std::lock_guard<std::mutex> lock(mutex_);
      std::erase(runs_, run);
      // The sink and the log writer stay installed until the last run leaves, so one of two runs
      // can end without silencing the other.
      if (runs_.empty()) {
        InstallMessageSink(nullptr);
        SetTransferLogWriter(nullptr);
      }
    }
    void Post(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2) override {
      if (EngineRun* r = Find()) r->OnPost({target, msg, mp1, mp2});
    }
    void ShowMessageBox(const MessageBoxSpec&) override {}

   private:
    // The pointer is used after the lock is released. It stays valid because a run is removed only
    // after its engine thread, the one that can find it, has been joined. A run not yet started
    // holds the default id, which matches no running thread.
    EngineRun* Find() {
      std::lock_guard<std::mutex> lock(mutex_);
      for (EngineRun* r : runs_)
        if (r->engine_thread_.load() == std::this_thread::get_id()) return r;
      return nullptr;
    }
    std::mutex mutex_;
    std::vector<EngineRun*> runs_;
  };

  void OnPost(const RecordingSink::Message& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(m);
    // The message carries no text, so the text is copied from stats now, on the posting thread,
    // before the engine changes it.
    if (m.target == Target::TransferStatistics && m.msg == WM_XFER_STATUS)
      statuses_.push_back(stats.Get(StatField::Status));
    if (m.target == Target::TransferStatistics && m.msg == WM_XFER_TIMELEFT) {
      // Measured in real time, even when the test supplies its own clock.
      auto since = std::chrono::steady_clock::now() - started_at_;
      time_lefts_.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(since).count(),
                               stats.Get(StatField::TimeLeft));
    }
  }
  void OnLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(line);
  }

  mutable std::mutex mutex_;
  std::atomic<std::thread::id> engine_thread_{};
  std::vector<RecordingSink::Message> messages_;
  std::vector<std::string> statuses_;
  std::vector<std::pair<int64_t, std::string>> time_lefts_;
  std::chrono::steady_clock::time_point started_at_;
  std::vector<std::string> log_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<TransferResult> result_{0};
};

// The file as a receiver that keeps block padding stores it: `data` then
// `pad` bytes up to a multiple of `block`.
inline std::string Padded(const std::string& data, size_t block, char pad) {
  // 130 bytes with a block of 128 grow to 256. Empty data and exact multiples stay as they are.
  // The block must not be 0.
  std::string out = data;
  while (out.size() % block != 0) out += pad;
  return out;
}

}  // namespace xfertest
