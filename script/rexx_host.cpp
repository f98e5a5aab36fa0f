/*
 * Runs a REXX script as a child process in its own process group and serves it until it ends.
 * RunRexxScript opens the pipes, starts the child, and lets three threads feed its screen text to
 * the terminal, answer its requests and pass on its messages, while the calling thread waits for
 * the child. It then joins the threads and puts the line's settings back. LaunchRexxScript does
 * the same on a background thread with the receive thread suspended, and needs SetRexxHostServices
 * first. StopRexxScript reaches a run from another thread through the state under state_mutex and
 * a byte in the wake pipe.
 */
#include "script/rexx_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "core/port.h"
#include "core/reader_pause.h"
#include "core/receive_loop.h"
#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "script/rexx_requests.h"
#include "script/script_state.h"
#include "transfer/request.h"

extern char** environ;

namespace {

// How long a stopped script gets between SIGTERM and SIGKILL.
constexpr auto kStopGrace = std::chrono::milliseconds(500);
// The most bytes given to FeedChunk at once: 120 bytes waiting in the pipe go out as 50, 50 and
// 20.
constexpr int kScreenChunk = 50;

std::mutex state_mutex;
// Claimed with an exchange in RunRexxScript, so two runs can never overlap.
std::atomic<bool> running{false};
std::atomic<bool> aborting{false};
// The child's pid, which is also its process group id; -1 while there is nothing to signal.
pid_t child_group = -1;  // state_mutex
int wake_write = -1;     // state_mutex: wakes the pipe servers on abort
std::chrono::steady_clock::time_point stop_time;
bool stop_requested = false;  // state_mutex
// A stop asked for while the script was still starting: carried out as soon
// as its process is there.
std::atomic<bool> stop_early{false};

// Guards launch_thread, installed_services and run_hook.
std::mutex launch_mutex;
std::thread launch_thread;
RexxHostServices* installed_services = nullptr;
std::function<void(bool)> run_hook;
std::atomic<bool> launch_active{false};
// Needs no lock: it is used only by the run that holds `running`.
unsigned event_counter = 0;

// Owns one descriptor and closes it at the end of its scope. Copying is ruled out because two
// owners would close the same number twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Overwrites the number without closing the old one, so use it only on an Fd that holds nothing.
  int* out() { return &fd_; }

 private:
  int fd_ = -1;
};

struct PipePair {
  Fd read, write;
  bool Open() {
    int fds[2];
    // Close-on-exec keeps these ends out of other programs; StartChild clears the flag for the few
    // the script needs.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    *read.out() = fds[0];
    *write.out() = fds[1];
    return true;
  }
};

bool EndsWithCmd(const std::string& path) {
  if (path.size() < 3) return false;
  // Compared in lower case, so a name ending in .CMD counts too.
  std::string tail = path.substr(path.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "cmd";
}

// One byte from `fd`, or -1 at its end or when `wake` becomes readable.
int NextByte(int fd, int wake) {
  pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // The data is looked at before `wake`, so bytes already in the pipe are still taken after a
    // stop. A hang-up also leads to the read, which returns 0 once the pipe is empty.
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      unsigned char byte;
      ssize_t n = read(fd, &byte, 1);
      if (n == 1) return byte;
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return -1;
    }
    // The wake byte is never read: it stays in the pipe, so one write ends both servers.
    if (p[1].revents) return -1;
  }
}

// Continues after a short write and gives up quietly on an error, such as EPIPE when the script
// has gone.
void WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return;
  }
}

// A script that exits while a reply is on its way must not end the program.
void BlockSigpipeOnThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// What the output reader is doing, so a screen read can wait until the
// text written before it has reached the terminal.
struct ScreenFeed {
  std::mutex mutex;
  std::condition_variable changed;
  // Covers text already taken from the pipe but not yet fed, which FIONREAD no longer counts.
  bool feeding = false;
  int fd = -1;

  void SetFeeding(bool on) {
    {
      std::lock_guard lock(mutex);
      feeding = on;
    }
    changed.notify_all();
  }
  // Waits (at most two seconds: the view may be gone) until the pipe is
  // empty and no chunk is on its way.
  void Drain() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::unique_lock lock(mutex);
    for (;;) {
      int waiting = 0;
      if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
      if (!feeding && waiting == 0) return;
      if (aborting || std::chrono::steady_clock::now() >= deadline) return;
      // The short timeout makes the loop look again at the pipe, `aborting` and the deadline, as a
      // change in those brings no notification.
      changed.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
};

// The output reader: text the script writes for the terminal goes through
// the feed protocol, and into the capture file unless ANSI is stripped
// there (the view's capture path writes the stripped text).
void ReadScreenOutput(ScreenFeed& feed, int wake) {
  int fd = feed.fd;
  uint8_t chunk[kScreenChunk];
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno == EINTR) continue;
    // Set before the byte is taken; otherwise Drain could find the pipe empty and nothing feeding
    // while text is still on its way.
    feed.SetFeeding(true);
    int first = NextByte(fd, wake);
    if (first < 0) {
      feed.SetFeeding(false);
      return;
    }
    chunk[0] = static_cast<uint8_t>(first);
    ssize_t more = 0;
    int flags = fcntl(fd, F_GETFL);
    // The first byte has come, so take whatever else is there without waiting for a full chunk.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    more = read(fd, chunk + 1, kScreenChunk - 1);
    fcntl(fd, F_SETFL, flags);
    int n = 1 + (more > 0 ? static_cast<int>(more) : 0);
    if (capturing && !setup.strip_ansi) CaptureWrite(chunk, static_cast<size_t>(n));
    bool fed = FeedChunk(chunk, n, [] { return aborting.load(); });
    feed.SetFeeding(false);
    if (!fed) return;
  }
}

void ServeRequests(RexxHostServices& services, ReaderPause* pause, ScreenFeed& feed, int requests, int replies,
                   int wake) {
  BlockSigpipeOnThisThread();
  RexxRequestHandler handler(services, pause);
  handler.set_screen_sync([&feed] { feed.Drain(); });
  ServeRexxRequests(
      handler, [&] { return NextByte(requests, wake); }, [&](std::string_view reply) { WriteAll(replies, reply); });
}

std::vector<std::string> ChildEnvironment(const std::string& library_dir, int read_timeout_ms) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // Inherited values are dropped so that each name appears once, with this run's value.
    if (entry.starts_with("REGINA_ADDON_DIR=") || entry.starts_with("TALVEX_READ_TIMEOUT_MS=")) continue;
    env.emplace_back(entry);
  }
  if (!library_dir.empty()) env.push_back("REGINA_ADDON_DIR=" + library_dir);
  env.push_back("TALVEX_READ_TIMEOUT_MS=" + std::to_string(read_timeout_ms));
  return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// closing null is what execve needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& s : texts) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Starts the child with only `keep` inherited; its pid, or -1 with errno
// in *error.
pid_t StartChild(std::vector<std::string>& argv, std::vector<std::string>& env, const std::vector<int>& keep,
                 int output_fd, int* error) {
  // Tells a failed exec from a good one: a successful exec closes the write end and the parent
  // reads 0 bytes, a failed one sends its errno.
  PipePair status;
  if (!status.Open()) {
    *error = errno;
    return -1;
  }
  // Built before the fork: other threads may hold the heap's lock at that moment, so the child
  // must not allocate.
  std::vector<char*> argp = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = fork();
  if (pid < 0) {
    *error = errno;
    return -1;
  }
  if (pid == 0) {
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(0, 0);
    // Linux ties this signal to the thread that forked, so that thread has to stay until the child
    // has ended, as RunRexxScript does.
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the script does not outlive the program
    if (output_fd >= 0) {
      dup2(output_fd, 1);
      dup2(output_fd, 2);
    }
#ifdef SYS_close_range
    // Must come before the loop below, which takes the flag off again for the descriptors in
    // `keep`.
    syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
    for (int fd : keep) fcntl(fd, F_SETFD, 0);
    // An ignored signal and the signal mask would both pass through execve to the script.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argp[0], argp.data(), envp.data());
    int e = errno;
    (void)!write(status.write.get(), &e, sizeof e);
    // Leaves without running the program's exit handlers or flushing its copied stdio buffers.
    _exit(127);
  }
  setpgid(pid, pid);
  // With the parent's own write end open, the read below would never see the end after a
  // successful exec.
  status.write.Close();
  int e = 0;
  ssize_t n;
  do n = read(status.read.get(), &e, sizeof e);
  while (n < 0 && errno == EINTR);
  if (n == sizeof e) {
    // Collects the child that could not exec, so no zombie is left.
    waitpid(pid, nullptr, 0);
    *error = e;
    return -1;
  }
  return pid;
}

// Waits for the child; after a stop request it gets kStopGrace before
// SIGKILL.
int WaitForChild(pid_t pid) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    bool kill_now = false;
    {
      std::lock_guard lock(state_mutex);
      kill_now = stop_requested && std::chrono::steady_clock::now() - stop_time >= kStopGrace;
    }
    if (kill_now) kill(-pid, SIGKILL);
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      // Wakes at once when the child ends, and otherwise every 50 ms to look for a stop: one asked
      // for at 0 ms brings SIGKILL at about 500 to 550 ms.
      poll(&p, 1, 50);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no pidfd: check again soon
    }
  }
  if (pidfd >= 0) close(pidfd);
  // Leftover processes would hold the pipes' write ends open, and the joins in RunRexxScript would
  // wait for them.
  kill(-pid, SIGKILL);  // whatever the script left running (a remote shell)
  return status;
}

std::mutex output_hook_mutex;
std::function<void(const std::string&)> output_hook;

// The script's standard output and error: to the hook and the program's
// standard error, until every writer has gone.
void ReadScriptMessages(int fd) {
  char buf[512];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::string text(buf, static_cast<size_t>(n));
    (void)!write(2, text.data(), text.size());
    std::lock_guard lock(output_hook_mutex);
    // Called with the mutex held, so the hook must not call SetRexxOutputHook.
    if (output_hook) output_hook(text);
  }
}

// Why the script cannot start, or empty when it can.
std::string StartProblem(const std::string& path, const std::string& interpreter, bool through_interpreter) {
  if (access(path.c_str(), R_OK) != 0) return std::string(std::strerror(errno));
  if (through_interpreter) {
    if (access(interpreter.c_str(), X_OK) != 0)
      return "the REXX interpreter " + interpreter + " cannot be run (" + std::strerror(errno) + ")";
  } else if (access(path.c_str(), X_OK) != 0) {
    return "the file is not executable";
  }
  return {};
}

void ReportNoStart(const std::string& path, const std::string& why) {
  NoteScriptOutcome(kScriptNotOpened);
  ReportScriptFailure("Cannot start the script " + path + ": " + why);
}

}  // namespace

std::string RexxEventName(unsigned n) { return "\\SEM32\\TALVEX\\PM" + std::to_string(n) + ".SEM"; }

// Climbs from the program's real directory to the root, and the nearest match wins: for
// /opt/x/bin/prog it tries /opt/x/bin/rexxlib and the other names there, then /opt/x/rexxlib.
// Empty when nothing is found.
std::string RexxLibraryDir(const std::string& exe_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::canonical(exe_path, ec);
  if (ec) return {};
  const char* relatives[] = {"rexxlib", "lib/talvex32", "lib64/talvex32", "lib/x86_64-linux-gnu/talvex32",
                             "lib/aarch64-linux-gnu/talvex32"};
  for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    for (const char* r : relatives)
      if (fs::exists(dir / r / "libRxTvx32.so", ec)) return (dir / r).string();
    // The root is its own parent, so without this the loop would not end.
    if (dir == dir.root_path()) break;
  }
  return {};
}

RexxRunResult RunRexxScript(const std::string& path, RexxHostServices& services, const RexxRunOptions& options) {
  if (running.exchange(true)) {
    ReportNoStart(path, "a REXX script is running already");
    return kRexxBusy;
  }
  // Declared after the claim, so a refused call leaves the other run's flag alone, and before the
  // pipes, so they are closed before `running` is cleared.
  struct ClearRunning {
    ~ClearRunning() {
      running = false;
      stop_early = false;
    }
  } clear_running;
  aborting = false;

  PipePair screen, requests, replies, wake, messages;
  if (!screen.Open() || !requests.Open() || !replies.Open() || !wake.Open() || !messages.Open()) {
    ReportNoStart(path, std::string("no pipe: ") + std::strerror(errno));
    return kRexxNoPipe;
  }

  int port = options.port_fd >= 0 ? options.port_fd : ProgramPort().fd();
  std::string device = !options.device.empty() ? options.device : std::string(setup.device);
  // An option of 0 or more wins; then the control block's value if the port is the program's own;
  // otherwise 1000 ms.
  int timeout_ms = options.read_timeout_ms >= 0 ? options.read_timeout_ms
                   : port >= 0 && port == ProgramPort().fd() ? DcbReadTimeoutMs(ProgramPort().GetDcb())
                                                            : 1000;
  std::string library_dir = !options.library_dir.empty() ? options.library_dir : RexxLibraryDir();
  const bool through_interpreter = options.through_interpreter || EndsWithCmd(path);
  if (std::string why = StartProblem(path, options.interpreter, through_interpreter); !why.empty()) {
    ReportNoStart(path, why);
    return kRexxNoStart;
  }

  // The line as the program has it, put back after the script.
  termios saved_termios{};
  // The child shares the open line, so its changes to the settings and file flags would stay in
  // force for the program.
  bool have_termios = port >= 0 && tcgetattr(port, &saved_termios) == 0;
  int saved_flags = port >= 0 ? fcntl(port, F_GETFL) : -1;

  // Six fields in one argument: port, device, screen, request and reply descriptors, and event
  // name. The numbers hold in the child because `keep` passes them on unchanged.
  std::string line = std::to_string(port) + " " + device + " " + std::to_string(screen.write.get()) + " " +
                     std::to_string(requests.write.get()) + " " + std::to_string(replies.read.get()) + " " +
                     RexxEventName(event_counter++);
  std::vector<std::string> argv;
  if (through_interpreter) argv.push_back(options.interpreter);
  argv.push_back(path);
  argv.push_back(line);
  std::vector<std::string> env = ChildEnvironment(library_dir, timeout_ms);
  std::vector<int> keep = {screen.write.get(), requests.write.get(), replies.read.get()};
  if (port >= 0) keep.push_back(port);

  {
    std::lock_guard lock(state_mutex);
    stop_requested = false;
    wake_write = wake.write.get();
  }
  int error = 0;
  pid_t pid = StartChild(argv, env, keep, messages.write.get(), &error);
  if (pid < 0) {
    {
      std::lock_guard lock(state_mutex);
      wake_write = -1;
    }
    ReportNoStart(path, std::strerror(error));
    return kRexxNoStart;
  }
  {
    std::lock_guard lock(state_mutex);
    child_group = pid;
  }
  // A stop that came before child_group was set could only leave this mark; now there is a process
  // to signal.
  if (stop_early.exchange(false)) StopRexxScript();
  // The child has its own copies. While the program held these write ends, the readers would never
  // see the end of their pipes.
  screen.write.Close();
  requests.write.Close();
  replies.read.Close();
  messages.write.Close();
  std::thread said(ReadScriptMessages, messages.read.get());

  ReaderPause* pause = options.pause ? options.pause : &receive_pause();
  ScreenFeed feed;
  feed.fd = screen.read.get();
  std::thread reader(ReadScreenOutput, std::ref(feed), wake.read.get());
  std::thread handler(ServeRequests, std::ref(services), pause, std::ref(feed), requests.read.get(),
                      replies.write.get(), wake.read.get());
  const int status = WaitForChild(pid);
  bool stopped;
  {
    std::lock_guard lock(state_mutex);
    // Cleared once the child is collected, so a late stop cannot signal a process group that has
    // reused the number.
    child_group = -1;
    stopped = stop_requested;
  }
  // A stop comes first: a script ended by SIGTERM counts as aborted, not failed.
  if (stopped) NoteScriptOutcome(kScriptAborted);
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) NoteScriptOutcome(kScriptFailed);
  // Every writer of the pipes is gone now, so both servers see their end
  // once they have taken what is left.
  handler.join();
  reader.join();
  said.join();
  {
    std::lock_guard lock(state_mutex);
    // Cleared under the lock before the pipe closes, so StopRexxScript never writes to a closed or
    // reused descriptor.
    wake_write = -1;
  }
  if (have_termios) tcsetattr(port, TCSANOW, &saved_termios);
  if (saved_flags >= 0) fcntl(port, F_SETFL, saved_flags);
  return kRexxRan;
}

void StopRexxScript() {
  std::lock_guard lock(state_mutex);
  if (child_group <= 0) {
    if (running.load() || launch_active.load()) stop_early = true;
    return;
  }
  transfer_cancel() = 1;
  aborting = true;
  // Only the first stop sends SIGTERM and starts the grace time; asking again does not prolong it.
  if (!stop_requested) {
    stop_requested = true;
    stop_time = std::chrono::steady_clock::now();
    kill(-child_group, SIGTERM);
  }
  if (wake_write >= 0) (void)!write(wake_write, "x", 1);
}

bool RexxScriptRunning() { return running.load() || launch_active.load(); }

void SetRexxOutputHook(std::function<void(const std::string& text)> hook) {
  std::lock_guard lock(output_hook_mutex);
  output_hook = std::move(hook);
}

// Only the pointer is kept, so the services must outlive each script launched with them.
void SetRexxHostServices(RexxHostServices* services) {
  std::lock_guard lock(launch_mutex);
  installed_services = services;
}

void SetRexxRunHook(std::function<void(bool running)> hook) {
  std::lock_guard lock(launch_mutex);
  run_hook = std::move(hook);
}

bool LaunchRexxScript(const std::string& path) {
  std::lock_guard lock(launch_mutex);
  if (launch_active.load() || running.load() || installed_services == nullptr) return false;
  // Collects the previous, finished thread: assigning to a std::thread that is still joinable ends
  // the program.
  if (launch_thread.joinable()) launch_thread.join();
  std::string full = JoinScriptPath(setup.script_directory, path);
  RexxHostServices* services = installed_services;
  std::function<void(bool)> hook = run_hook;
  stop_early = false;
  launch_active = true;
  launch_thread = std::thread([full, services, hook] {
    ReaderPause& pause = receive_pause();
    pause.Suspend();
    if (hook) hook(true);
    Post(Target::MainWindow, WM_SCRIPT_STARTED);
    RunRexxScript(full, *services);
    pause.Resume();
    if (hook) hook(false);
    // Cleared after the hook but before the message, so whoever handles WM_SCRIPT_ENDED can launch
    // the next script.
    launch_active = false;
    Post(Target::MainWindow, WM_SCRIPT_ENDED);
  });
  return true;
}

void JoinRexxLaunchThread() {
  std::thread t;
  {
    std::lock_guard lock(launch_mutex);
    // Moved out so that the mutex is not held during the join, which can last as long as the
    // script runs.
    t = std::move(launch_thread);
  }
  if (t.joinable()) t.join();
}
