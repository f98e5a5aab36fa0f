// The download and upload threads, the engine registry and file lists.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>

#include "core/messages.h"
#include "core/reader_pause.h"
#include "transfer/ascii.h"
#include "transfer/transfer.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

namespace {

// Guards both the registry and result_hook. It is held only to store or copy an entry, not while a
// runner or the hook is called.
std::mutex registry_mutex;
std::map<std::pair<uint16_t, int>, TransferRunner> registry;
TransferResultHook result_hook;

// Returns a copy, so the caller runs the engine without the lock. An empty runner means that
// nothing is registered for the pair.
TransferRunner FindRunner(uint16_t protocol, TransferDirection direction) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find({protocol, static_cast<int>(direction)});
  return it == registry.end() ? TransferRunner() : it->second;
}

// The resolved world of one transfer thread; owns the copy of the settings.
struct World {
  BytePort* port;
  Clock* clock;
  FileStore* files;
  TransferStats* stats;
  ReaderPause* pause;
  TransferSettings settings;
};

// Fills each null pointer with the program's own object, except the port: a null port stays null,
// and the run functions then return 0.
World Resolve(const TransferEnvironment& env) {
  World w{env.port,
          env.clock ? env.clock : &SystemClock(),
          env.files ? env.files : &DiskFiles(),
          env.stats ? env.stats : &transfer_stats,
          env.pause ? env.pause : &receive_pause(),
          env.settings ? *env.settings : SettingsFromSetup()};
  return w;
}

// Runs one engine with the receive thread suspended and, where asked, the
// transfer line mode; both are undone on every way out by the guards.
template <typename F>
TransferResult Suspended(World& w, bool line_mode, F&& run) {
  // Guard order matters: the line mode is built last and so undone first, before the receive
  // thread resumes.
  ReceivePauseGuard pause(*w.pause);
  if (!line_mode) return run();
  TransferLineMode mode(*w.port, w.settings.flow_control);
  return run();
}

void Finish(TransferResult result) {
  // The hook is copied under the lock and called after it is released, so a hook may itself call
  // SetTransferResultHook without deadlock.
  TransferResultHook hook;
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    hook = result_hook;
  }
  if (hook) hook(result);
}

}  // namespace

void RegisterTransferEngine(uint16_t protocol, TransferDirection direction, TransferRunner runner) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  // A second registration for the same protocol and direction replaces the first.
  registry[{protocol, static_cast<int>(direction)}] = std::move(runner);
}

void SetTransferResultHook(TransferResultHook hook) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  result_hook = std::move(hook);
}

namespace {

// Works on the global transfer_request by reference, not on a copy, so its fields must not be
// refilled while the transfer runs. The result stays 0 without a port or an engine.
TransferResult RunDownload(const TransferEnvironment& env) {
  World w = Resolve(env);
  TransferRequest& req = transfer_request;
  TransferResult result = 0;
  if (w.port) {
    TransferProgress progress(*w.stats, *w.clock, w.settings.baud);
    // The engine sees a cancel through this pointer into the request itself.
    TransferLink link{*w.port, *w.clock, *w.files, progress, w.settings, &req.cancelTransfer};
    std::string path = JoinDownloadPath(w.settings.download_directory, w.settings.working_dir, req.file_name);
    switch (req.protocol) {
      case XmodemChecksum:
        result = Suspended(w, true, [&] { return XmodemReceive(link, path, 128, kXmodemChecksumMode); });
        break;
      case XmodemCrc:
        result = Suspended(w, true, [&] { return XmodemReceive(link, path, 128, kXmodemCrcMode); });
        break;
      case Xmodem1K:
        result = Suspended(w, true, [&] { return XmodemReceive(link, path, 1024, kXmodemCrcMode); });
        break;
      case YmodemBatch:
        result = Suspended(w, true, [&] { return YmodemReceive(link, kYmodemBatchMode); });
        break;
      case YmodemG:
        result = Suspended(w, true, [&] { return YmodemReceive(link, kYmodemGMode); });
        break;
      case Ascii:
        // The ASCII receiver keeps the line's framing as it is.
        result = Suspended(w, false, [&] { return AsciiReceive(link, path); });
        break;
      default:
        // Registered engines run with the receive thread paused but without the transfer line
        // mode.
        if (TransferRunner run = FindRunner(req.protocol, Download))
          result = Suspended(w, false, [&] { return run(link, req); });
        break;
    }
  }
  return result;
}

TransferResult RunUpload(const TransferEnvironment& env) {
  World w = Resolve(env);
  TransferRequest& req = transfer_request;
  TransferResult result = 0;
  if (w.port) {
    TransferProgress progress(*w.stats, *w.clock, w.settings.baud);
    TransferLink link{*w.port, *w.clock, *w.files, progress, w.settings, &req.cancelTransfer};
    std::string path = req.file_name;
    switch (req.protocol) {
      case XmodemChecksum:
        progress.Protocol("Xmodem Chk");
        result = Suspended(w, true, [&] { return XmodemSend(link, path, 128, kXmodemChecksumMode); });
        break;
      case XmodemCrc:
        progress.Protocol("Xmodem Crc");
        result = Suspended(w, true, [&] { return XmodemSend(link, path, 128, kXmodemCrcMode); });
        break;
      case Xmodem1K:
        progress.Protocol("1K_Xmodem");
        result = Suspended(w, true, [&] { return XmodemSend(link, path, 1024, kXmodemCrcMode); });
        break;
      case YmodemBatch:
      // Both codes send the same way; YmodemSend is given no mode, unlike YmodemReceive.
      case YmodemG: {
        // The count is clamped to the list: a file_count of 5 with 3 names sends 3.
        std::vector<std::string> files(req.file_list.begin(),
                                       req.file_list.begin() + std::min<size_t>(req.file_count, req.file_list.size()));
        result = Suspended(w, true, [&] { return YmodemSend(link, files); });
        break;
      }
      case Ascii:
        // The receive thread keeps running so the remote echo reaches the
        // terminal.
        progress.Protocol("Ascii");
        result = AsciiSend(link, path);
        break;
      default:
        if (req.protocol == Zmodem) progress.Protocol("Zmodem");
        if (TransferRunner run = FindRunner(req.protocol, Upload))
          result = Suspended(w, false, [&] { return run(link, req); });
        break;
    }
  }
  // The list is emptied even after a failed upload, so its names do not carry over to the next
  // one. CisB keeps its list.
  if (req.protocol != CisB) req.ClearFileList();
  return result;
}

}  // namespace

// Runs the download on the calling thread and returns when it is over. It does not touch
// thread_running or last_result, so TransferRunning and LastTransferResult know nothing of it.
TransferResult DownloadThread(const TransferEnvironment& env) {
  TransferResult result = RunDownload(env);
  Finish(result);
  Post(Target::MainWindow, WM_XFER_DONE);
  return result;
}

TransferResult UploadThread(const TransferEnvironment& env) {
  TransferResult result = RunUpload(env);
  Finish(result);
  Post(Target::MainWindow, WM_XFER_DONE);
  return result;
}

// ---------------------------------------------------------------------------
// The one transfer thread.

namespace {
// The thread is detached: its end is known by thread_running, and a
// program that exits during a transfer is not stopped by a joinable thread
// object being destroyed.
std::mutex thread_mutex;
std::condition_variable thread_cv;
bool thread_running = false;  // a transfer runs: no second one may start
// A thread that has cleared thread_running but not yet posted still counts here, so the value can
// briefly be 2 when a new transfer starts at once.
int threads_alive = 0;        // threads not yet past their last post
TransferResult last_result = 0;

// Claims the single transfer slot and starts the thread, all under the lock, so two callers cannot
// both pass the check. False means that a transfer is running and nothing was changed.
bool StartThread(TransferDirection direction, const TransferEnvironment& env) {
  std::unique_lock<std::mutex> lock(thread_mutex);
  if (thread_running) return false;
  thread_running = true;
  ++threads_alive;
  // Uses up the request's direction: StartTransferThread returns false until a new one is set. The
  // thread has its own captured copy.
  transfer_request.direction = NoDirection;
  // Only the pointers in env are copied, and Resolve reads them on the new thread, so the objects
  // behind them, settings included, must outlive this call.
  std::thread([direction, env] {
    TransferResult r = direction == Download ? RunDownload(env) : RunUpload(env);
    // The hook runs on the transfer thread while thread_running is still true, so a start
    // attempted from inside it returns false.
    Finish(r);
    {
      std::lock_guard<std::mutex> l(thread_mutex);
      // Stored under the same lock that clears thread_running, so whoever sees the transfer ended
      // also finds its result.
      last_result = r;
      thread_running = false;
    }
    thread_cv.notify_all();
    // Announced only once a new transfer can start.
    Post(Target::MainWindow, WM_XFER_DONE);
    {
      // Lowered only after the post, so a successful JoinTransferThread means that WM_XFER_DONE
      // has been posted.
      std::lock_guard<std::mutex> l(thread_mutex);
      --threads_alive;
    }
    thread_cv.notify_all();
  }).detach();
  return true;
}
}  // namespace

bool StartDownload(const TransferEnvironment& env) { return StartThread(Download, env); }
bool StartUpload(const TransferEnvironment& env) { return StartThread(Upload, env); }

bool StartTransferThread(const TransferEnvironment& env) {
  switch (transfer_request.direction) {
    case Download: return StartDownload(env);
    case Upload: return StartUpload(env);
    default: return false;
  }
}

bool TransferRunning() {
  std::lock_guard<std::mutex> lock(thread_mutex);
  return thread_running;
}

// The thread's first notify comes before its post; the predicate is then still false and the wait
// goes on until the second. A timeout of 0 just tests the state, and false means that a thread is
// still alive.
bool JoinTransferThread(int timeout_ms) {
  std::unique_lock<std::mutex> lock(thread_mutex);
  auto done = [] { return threads_alive == 0; };
  if (timeout_ms < 0) {
    thread_cv.wait(lock, done);
    return true;
  }
  return thread_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

// 0 before the first transfer; during a transfer it is still the previous result.
TransferResult LastTransferResult() {
  std::lock_guard<std::mutex> lock(thread_mutex);
  return last_result;
}

// ---------------------------------------------------------------------------
// File lists

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  // Symbolic links to directories are not followed, so a link loop cannot
  // expand forever.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows links, unlike IsDirectory: a link to a file is sent, while a link to a directory passes
// neither test and is skipped.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names in `dir` matching `pattern`, sorted so a listing does not depend on
// the directory's internal order.
std::vector<std::string> Matches(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  // A directory that cannot be opened counts as empty.
  if (!d) return names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// Appends the regular files that match and returns how many it added. dir is empty or ends in a
// slash, because names are joined to it directly.
int Expand(const std::string& dir, const std::string& pattern, std::vector<std::string>& list, int depth) {
  int added = 0;
  if (depth > 64) return 0;
  std::vector<std::string> names;
  if (HasWildcard(pattern)) {
    names = Matches(dir, pattern);
  } else {
    // A plain name is taken without reading the directory; if it does not exist, both tests below
    // drop it.
    names.push_back(pattern);
  }
  // Subdirectories first, depth first.
  for (const auto& name : names) {
    // The limit covers the whole list, including names from earlier calls: with 798 already there,
    // at most 2 are added.
    if (list.size() >= static_cast<size_t>(MAX_TRANSFER_FILES)) return added;
    // Hidden directories are not entered, but the file loop below has no such test, so hidden
    // files that match are listed.
    if (name.empty() || name[0] == '.') continue;
    std::string full = dir + name;
    // A directory that matches contributes its whole content: "docs" continues as dir "docs/" with
    // pattern "*".
    if (IsDirectory(full)) added += Expand(full + "/", "*", list, depth + 1);
  }
  for (const auto& name : names) {
    if (list.size() >= static_cast<size_t>(MAX_TRANSFER_FILES)) return added;
    std::string full = dir + name;
    if (IsRegularFile(full)) {
      list.push_back(full);
      ++added;
    }
  }
  return added;
}

}  // namespace

int ExpandFileSpec(std::string_view name, std::vector<std::string>& list) {
  std::string s(name);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.empty()) return 0;
  size_t cut = s.find_last_of('/');
  std::string dir = cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? s : s.substr(cut + 1);
  if (pattern.empty()) return Expand(dir, "*", list, 0);  // "/" itself
  return Expand(dir, pattern, list, 0);
}

void ShowMaximumFilesMessage() {
  MessageBoxSpec box;
  // The number is written out here and must change together with MAX_TRANSFER_FILES.
  box.text = "The maximum number of files that can be sent at one time is 800.";
  box.title = "Maximum Files!";
  box.buttons = MbButtons::Ok;
  box.icon = MbIcon::Warning;
  PostMessageBox(box);
}
