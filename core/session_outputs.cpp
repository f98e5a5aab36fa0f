/*
 * Writes line traffic and events to the capture file, the session log and the printer, each behind
 * its own mutex. The capture goes through buffered stdio, the log and the printer through
 * WriteFully on raw descriptors. Opening an output resets its one-time failure report, and for the
 * capture and the log also its LineStamper. The atomic flags let callers skip closed outputs
 * cheaply, while the handle tested under the lock decides. Print jobs run on one background thread
 * claimed through print_busy, and CloseSessionOutputs shuts everything down.
 */
#include "core/session_outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/download_folder.h"
#include "core/messages.h"
#include "core/setup_file.h"

extern char** environ;

std::atomic<bool> capturing{false};
std::atomic<bool> capture_timestamps{false};
std::atomic<bool> log_open{false};
std::atomic<bool> continuous_print{false};
std::atomic<bool> print_busy{false};
std::atomic<uint16_t> print_line_length{0};
std::atomic<uint16_t> print_total{0};

namespace {

// The window id the capture and print boxes are shown with.
constexpr int kOutputBoxId = 387;

void ReportWriteFailure(const char* text, const char* title) {
  PostMessageBox(MessageBoxSpec{text, title, MbButtons::Ok, MbIcon::Error, kOutputBoxId});
}

// Writes everything, retrying short writes. A write to a pipe whose reader
// is gone must fail with EPIPE rather than end the program, so SIGPIPE is
// blocked on this thread for the call and a signal it raised is taken back.
bool WriteFully(int fd, const void* data, size_t n) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  bool ok = true;
  bool got_epipe = false;
  size_t done = 0;
  while (done < n) {
    ssize_t r = write(fd, static_cast<const char*>(data) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      got_epipe = r < 0 && errno == EPIPE;
      ok = false;
      break;
    }
    done += static_cast<size_t>(r);
  }
  // A SIGPIPE raised by write stays pending on this thread while blocked, and would strike when
  // the old mask returns. The zero timeout takes it without waiting. If the caller had it blocked
  // already, nothing is taken, since a pending one may be the caller's.
  if (got_epipe && !sigismember(&old_set, SIGPIPE)) {
    const struct timespec zero = {0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return ok;
}

// ---- capture ---------------------------------------------------------------

std::mutex capture_mutex;
FILE* capture_file = nullptr;
bool capture_failure_reported = false;
LineStamper capture_stamper;

int64_t NowEpochMs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The caller must hold capture_mutex, which guards the flag; CaptureOpen clears it.
void CaptureFailedLocked() {
  if (capture_failure_reported) return;
  capture_failure_reported = true;
  ReportWriteFailure("Unable to write to the capture file!", "Capture Write Error!");
}

// ---- log -------------------------------------------------------------------

std::mutex log_mutex;
int log_handle = -1;
bool log_failure_reported = false;
LineStamper log_stamper;

// ---- continuous printer and print job --------------------------------------

PrinterStream continuous_printer;

std::mutex print_thread_mutex;
std::thread print_thread;

void PrintThread(std::string rows, uint16_t line_length) {
  PrinterStream printer;
  if (printer.Open()) {
    std::string line;
    // A line_length of 0 skips the loop, which would otherwise never advance. 200 characters with
    // a length of 80 give lines starting at 0, 80 and 160, the last with 40 characters.
    for (size_t at = 0; line_length > 0 && at < rows.size(); at += line_length) {
      line.assign(rows, at, line_length);
      line += "\r\n";
      if (!printer.Write(line)) break;
    }
    printer.Close();
  }
  // Cleared before the message goes out, so that its receiver can start the next job at once; both
  // happen even if the printer did not open.
  print_busy = false;
  Post(Target::MainWindow, WM_PRINT_DONE);
}

}  // namespace

// ---------------------------------------------------------------------------
// Capture file

bool CaptureOpen(const std::string& path, bool append) {
  std::lock_guard<std::mutex> lock(capture_mutex);
  if (capture_file) return false;
  // The default capture folder is made when the first capture needs it.
  const size_t slash = path.find_last_of('/');
  // For "/data/cap/a.txt" the folder passed is "/data/cap/", slash included; a bare name or a file
  // directly under "/" needs none. The fopen below decides whether the open worked.
  if (slash != std::string::npos && slash > 0) PrepareDownloadFolder(path.substr(0, slash + 1));
  // The "e" opens the file close-on-exec, so a spawned lpr does not inherit it.
  FILE* f = fopen(path.c_str(), append ? "abe" : "wbe");
  if (!f) return false;
  capture_file = f;
  capture_failure_reported = false;
  capture_stamper.Restart();
  capturing = true;
  return true;
}

bool CaptureWrite(const void* data, size_t n) {
  std::lock_guard<std::mutex> lock(capture_mutex);
  if (!capture_file) return false;
  if (n == 0) return true;
  std::string stamped;
  if (capture_timestamps.load(std::memory_order_relaxed)) {
    capture_stamper.Stamp(std::string_view(static_cast<const char*>(data), n), NowEpochMs(), stamped);
    data = stamped.data();
    n = stamped.size();
  } else {
    // Followed without stamps too, for stamps switched on in mid-line.
    capture_stamper.Follow(std::string_view(static_cast<const char*>(data), n));
  }
  // stdio buffers the bytes, so a full disk may show only in a later write or in CaptureClose. The
  // file stays open after a failure and later writes are tried.
  if (fwrite(data, 1, n, capture_file) != n) {
    clearerr(capture_file);
    CaptureFailedLocked();
    return false;
  }
  return true;
}

bool CaptureClose() {
  std::lock_guard<std::mutex> lock(capture_mutex);
  capturing = false;
  if (!capture_file) return false;
  bool ok = fwrite("\r\n", 1, 2, capture_file) == 2;
  // fclose flushes what is still buffered, so late write errors appear here. The pointer is
  // invalid afterwards even on failure and is dropped in both cases.
  if (fclose(capture_file) != 0) ok = false;
  capture_file = nullptr;
  if (!ok) CaptureFailedLocked();
  return true;
}

// ---------------------------------------------------------------------------
// Session log

std::string LogPath() { return working_dir + "talvex.log"; }

bool LogOpen() {
  std::lock_guard<std::mutex> lock(log_mutex);
  if (log_handle >= 0) return true;
  int fd = open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    log_open = false;
    return false;
  }
  log_handle = fd;
  log_failure_reported = false;
  log_stamper.Restart();
  log_open = true;
  return true;
}

void LogClose() {
  std::lock_guard<std::mutex> lock(log_mutex);
  log_open = false;
  if (log_handle >= 0) close(log_handle);
  log_handle = -1;
}

bool LogWrite(std::string_view text) {
  std::lock_guard<std::mutex> lock(log_mutex);
  if (log_handle < 0 || !log_open) return false;
  std::string stamped;
  if (capture_timestamps.load(std::memory_order_relaxed)) {
    log_stamper.Stamp(text, NowEpochMs(), stamped);
    text = stamped;
  } else {
    log_stamper.Follow(text);
  }
  if (WriteFully(log_handle, text.data(), text.size())) return true;
  if (!log_failure_reported) {
    log_failure_reported = true;
    ReportWriteFailure("Unable to write to the session log!", "Log Write Error!");
  }
  return false;
}

// ---------------------------------------------------------------------------
// Timestamps

std::string LineTimeStamp(int64_t epoch_ms) {
  time_t t = static_cast<time_t>(epoch_ms / 1000);
  int ms = static_cast<int>(epoch_ms % 1000);
  // Division rounds toward zero, so times before 1970 need a borrow: -1 ms gives t 0 and ms -1,
  // corrected to t -1 and ms 999.
  if (ms < 0) {
    ms += 1000;
    --t;
  }
  struct tm tm {};
  if (!localtime_r(&t, &tm)) gmtime_r(&t, &tm);
  char buf[48];
  snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

// Works line by line: "ab\ncd" at a line start becomes stamp, "ab\n", stamp, "cd". A following
// "e\n" gets no stamp, as its line has begun. A final LF only sets the flag; the stamp waits for
// the next byte, so the output never ends in a bare stamp.
void LineStamper::Stamp(std::string_view bytes, int64_t epoch_ms, std::string& out) {
  std::string stamp;
  size_t start = 0;
  while (start < bytes.size()) {
    if (at_line_start_) {
      // Made at most once per call, and only if a line starts in it; the lines of one call share
      // the same time.
      if (stamp.empty()) stamp = LineTimeStamp(epoch_ms);
      out += stamp;
      at_line_start_ = false;
    }
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    out.append(bytes.data() + start, end - start);
    if (lf != std::string_view::npos) at_line_start_ = true;
    start = end;
  }
}

std::string AscDate(int64_t epoch_seconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(epoch_seconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) {
    t = 0;
    gmtime_r(&t, &tm);
  }
  char buf[64];
  // The modulo keeps the table indexes in range. "%3d" pads the day, so the 5th gives "Dec  5" and
  // the text stays 24 characters long for a four-digit year.
  snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[(tm.tm_wday % 7 + 7) % 7],
           kMonths[(tm.tm_mon % 12 + 12) % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
           tm.tm_year + 1900);
  return buf;
}

bool LogConnected(std::string_view name, unsigned long baud, Clock& clock) {
  // Saves building the text when the log is closed; LogWrite tests again under its lock.
  if (!log_open) return false;
  return LogWrite(std::string(name) + " connected on " + AscDate(clock.WallSeconds()) + " at " +
                  std::to_string(baud) + " baud\r\n");
}

bool LogDisconnected(Clock& clock) {
  if (!log_open) return false;
  return LogWrite("Disconnected on " + AscDate(clock.WallSeconds()) + "\r\n");
}

std::string TransferBeginLine(bool download, std::string_view file, std::string_view date) {
  return std::string(download ? "Downloading " : "Uploading ") + std::string(file) + " on " + std::string(date) +
         "\r\n";
}

std::string TransferCompleteLine(std::string_view cps_text, std::string_view date) {
  return "Transfer Complete on " + std::string(date) + " " + std::string(cps_text) + " cps\r\n";
}

std::string TransferAbortedLine(bool at, std::string_view date) {
  return std::string(at ? "Transfer Aborted at " : "Transfer Aborted on ") + std::string(date) + "\r\n";
}

// ---------------------------------------------------------------------------
// Printer

PrinterStream::~PrinterStream() { Close(); }

bool PrinterStream::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) return false;
  failure_reported_ = false;
  const char* file = getenv("TALVEX_PRINTER");
  if (file && *file) {
    fd_ = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }
  // The spooler: lpr reads the job from its standard input.
  int fds[2];
  // Close-on-exec matters for the write end: if lpr inherited it, it would never see the end of
  // its input. The copy that adddup2 makes on descriptor 0 does not carry the flag and survives.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A spawned process inherits the signal mask and ignored signals; with these sets lpr starts
  // with nothing blocked and default actions instead.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char arg0[] = "lpr";
  char* argv[] = {arg0, nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "lpr", &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the read end, so that writing after lpr has ended fails with EPIPE instead
  // of filling a pipe nobody reads.
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return false;
  }
  fd_ = fds[1];
  child_ = pid;
  return true;
}

bool PrinterStream::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0;
}

bool PrinterStream::Write(const void* data, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  return WriteLocked(data, n);
}

// The caller must hold mutex_. After a failure the stream stays open until Close.
bool PrinterStream::WriteLocked(const void* data, size_t n) {
  if (fd_ < 0) return false;
  if (WriteFully(fd_, data, n)) return true;
  if (!failure_reported_) {
    failure_reported_ = true;
    ReportWriteFailure("Unable to write to the printer!", "Printer Error!");
  }
  return false;
}

bool PrinterStream::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return false;
  // The write end is closed before the wait: lpr reads until the end of its input, and waiting
  // first could block for ever. The mutex is held meanwhile, so other calls on this stream wait
  // too.
  close(fd_);
  fd_ = -1;
  if (child_ > 0) {
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
  return true;
}

bool ContinuousPrintOpen() {
  // Asked again while on (a host can switch it on twice): stay on.
  if (continuous_printer.IsOpen()) {
    continuous_print = true;
    return true;
  }
  if (!continuous_printer.Open()) {
    continuous_print = false;
    PostMessageBox(MessageBoxSpec{"Error opening PRN device!", "Printer Error!", MbButtons::Ok, MbIcon::Error,
                                  kOutputBoxId});
    return false;
  }
  continuous_print = true;
  return true;
}

bool ContinuousPrintWrite(const void* data, size_t n) {
  if (!continuous_print) return false;
  return continuous_printer.Write(data, n);
}

void ContinuousPrintClose() {
  // Cleared first, so that writers stop before Close, which may wait for lpr.
  continuous_print = false;
  continuous_printer.Close();
}

// ---------------------------------------------------------------------------
// Print job

bool PrintJobStart(std::string rows, uint16_t line_length) {
  bool expected = false;
  if (!print_busy.compare_exchange_strong(expected, true)) return false;
  std::lock_guard<std::mutex> lock(print_thread_mutex);
  // The previous job has cleared print_busy, so its thread is ending.
  if (print_thread.joinable()) print_thread.join();
  print_line_length = line_length;
  // Clamped to 65535, the most the 16-bit counter holds; the thread still gets all the rows.
  print_total = static_cast<uint16_t>(rows.size() > 0xffff ? 0xffff : rows.size());
  try {
    // Assigning to a std::thread that is still joinable would end the program, hence the join
    // above.
    print_thread = std::thread(PrintThread, std::move(rows), line_length);
  } catch (const std::system_error&) {
    // No thread will run to clear the flag, so it is given back here; otherwise every later job
    // would be refused.
    print_busy = false;
    return false;
  }
  return true;
}

void PrintJobJoin() {
  std::lock_guard<std::mutex> lock(print_thread_mutex);
  if (print_thread.joinable()) print_thread.join();
}

void CloseSessionOutputs() {
  // The capture goes first, so its file is complete before the printer steps, which can wait for
  // lpr.
  CaptureClose();
  if (continuous_print || continuous_printer.IsOpen()) ContinuousPrintClose();
  LogClose();
  PrintJobJoin();
}
