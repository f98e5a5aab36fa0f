#include "transfer/threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/messages.h"
#include "core/reader_pause.h"
#include "transfer/line_mode.h"
#include "transfer/link.h"
#include "transfer/protocols.h"

namespace {

// The resolved world of one transfer thread; owns the copy of the settings.
struct World {
  SerialPort* port;
  Clock* clock;
  FileStore* files;
  TransferStats* stats;
  ReaderPause* pause;
  TransferSettings settings;
};

World Resolve(const TransferEnvironment& env) {
  World w{env.port,
          env.clock ? env.clock : &SystemClock(),
          env.files ? env.files : &DiskFiles(),
          env.stats ? env.stats : &transfer_stats,
          env.pause ? env.pause : &receive_pause(),
          env.settings ? *env.settings : SettingsFromSetup()};
  return w;
}

// Runs one engine in its frame; the guards undo the pause and the line mode
// on every way out.
TransferResult RunFramed(World& w, const ProtocolEngine& engine, TransferLink& link, const TransferRequest& req) {
  if (engine.frame == EngineFrame::kReaderRuns) return engine.run(link, req);
  ReceivePauseGuard pause(*w.pause);
  if (engine.frame == EngineFrame::kPaused) return engine.run(link, req);
  TransferLineMode mode(*w.port, w.settings.flow_control);
  return engine.run(link, req);
}

// The engine of the request's protocol for its direction; nothing runs
// (result 0) when the protocol has no engine for it.
TransferResult Run(World& w, const TransferRequest& req) {
  const TransferDirection direction = static_cast<TransferDirection>(req.direction);
  const ProtocolInfo* protocol = FindProtocol(req.protocol);
  TransferResult result = 0;
  if (w.port) {
    TransferProgress progress(*w.stats, *w.clock, w.settings.baud);
    TransferLink link{*w.port, *w.clock, *w.files, progress, w.settings, &transfer_cancel()};
    if (direction == Upload && protocol && protocol->upload_stat_text) progress.Protocol(protocol->upload_stat_text);
    ProtocolEngine engine = FindEngine(req.protocol, direction);
    if (engine.run) result = RunFramed(w, engine, link, req);
    progress.Flush();  // the last figures reach the dialog
  }
  return result;
}

// ---------------------------------------------------------------------------
// The one transfer thread.

// The thread is detached: its end is known by thread_running, and a
// program that exits during a transfer is not stopped by a joinable thread
// object being destroyed.
std::mutex thread_mutex;
std::condition_variable thread_cv;
bool thread_running = false;  // a transfer runs: no second one may start
int threads_alive = 0;        // threads not yet past their last post
TransferResult last_result = 0;

}  // namespace

bool StartTransfer(TransferRequest request, const TransferEnvironment& env) {
  if (request.direction != Download && request.direction != Upload) return false;
  std::unique_lock<std::mutex> lock(thread_mutex);
  if (thread_running) return false;
  thread_running = true;
  ++threads_alive;
  transfer_cancel() = 0;
  std::thread([w = Resolve(env), req = std::move(request)]() mutable {
    TransferResult r = Run(w, req);
    {
      std::lock_guard<std::mutex> l(thread_mutex);
      last_result = r;
      thread_running = false;
    }
    thread_cv.notify_all();
    // Announced only once a new transfer can start.
    Post(Target::MainWindow, WM_XFER_DONE);
    {
      std::lock_guard<std::mutex> l(thread_mutex);
      --threads_alive;
    }
    thread_cv.notify_all();
  }).detach();
  return true;
}

bool TransferRunning() {
  std::lock_guard<std::mutex> lock(thread_mutex);
  return thread_running;
}

bool JoinTransferThread(int timeout_ms) {
  std::unique_lock<std::mutex> lock(thread_mutex);
  auto done = [] { return threads_alive == 0; };
  if (timeout_ms < 0) {
    thread_cv.wait(lock, done);
    return true;
  }
  return thread_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

TransferResult LastTransferResult() {
  std::lock_guard<std::mutex> lock(thread_mutex);
  return last_result;
}

TransferRequest AutoDownloadRequest(uint16_t protocol) {
  TransferRequest request;
  request.protocol = protocol;
  request.direction = Download;
  return request;
}
