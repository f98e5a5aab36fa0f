// demo-host: a small friendly remote system on one end of a pseudo-terminal,
// so Talvex32 can be tried without a modem. It greets in ANSI colours,
// echoes what is typed (a carriage return becomes CR LF), answers a few
// commands, and "download" runs the real `sz` to send a demo file over the
// line, which starts Talvex32's automatic ZMODEM download.
//
//   demo-host                      prints the slave path and serves until killed
//   demo-host --pty-file F         also writes the slave path into file F
//   demo-host --run PROGRAM        prepares a temporary working directory and
//                                  profile, starts PROGRAM on the slave and
//                                  serves until it exits
//   demo-host --stdio DIR          serves on standard input and output, with
//                                  its files in DIR (behind telnet-host)
//   --downloads DIR                (with --run) the terminal's download
//                                  directory, kept after the demo; the host
//                                  says after each download that the file is
//                                  there
//
// With --run the host is also the "Demo BBS": telnet-host (beside this
// program) serves it on a loopback port, the working directory's phone
// file holds a "Demo BBS" entry for that port, marked for dialing at
// start-up, and the line is the virtual modem VMODEM, so the program dials,
// connects and logs in by itself.
//
// The host keeps its files (demo.txt, what it receives) in a folder of its
// own, "host" below the temporary directory, so a download really moves
// the file into the terminal's download directory (its working directory,
// or the folder given with --downloads, which outlives the demo).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "dialing/phone_book.h"
#include "tools/program_home.h"

extern char** environ;

namespace {

volatile sig_atomic_t stop_requested = 0;
void OnSignal(int) { stop_requested = 1; }

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
bool WriteAll(int fd, const std::string& s) { return WriteAll(fd, s.data(), s.size()); }

// A raw pty pair; the slave stays open here so the master never sees a
// hang-up while the terminal program is not (yet) attached.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  bool Open() {
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    char name[128] = {};
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) return false;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    path = name;
    return true;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

const char* const kGreeting =
    "\x1b[0m\x1b[2J\x1b[H"
    "\x1b[1;36m+--------------------------------------------------+\r\n"
    "|\x1b[1;33m   Welcome to the Talvex32 demo host              \x1b[1;36m|\r\n"
    "+--------------------------------------------------+\x1b[0m\r\n"
    "\r\n"
    "  \x1b[31mred \x1b[32mgreen \x1b[33myellow \x1b[34mblue \x1b[35mmagenta \x1b[36mcyan"
    " \x1b[1;37mbright\x1b[0m\r\n"
    "\r\n"
    "Type \x1b[1mhelp\x1b[0m for the list of commands.\r\n";

const char* const kHelp =
    "\r\nCommands:\r\n"
    "  \x1b[1mhelp\x1b[0m      this list\r\n"
    "  \x1b[1mcolors\x1b[0m    the ANSI colour chart\r\n"
    "  \x1b[1mtime\x1b[0m      the host's clock\r\n"
    "  \x1b[1mdownload\x1b[0m  send demo.txt with ZMODEM (sz)\r\n"
    "  \x1b[1mupload\x1b[0m    receive a file with ZMODEM (rz)\r\n"
    "  \x1b[1mkget\x1b[0m      send demo.txt with Kermit (gkermit -s)\r\n"
    "  \x1b[1mkput\x1b[0m      receive a file with Kermit (gkermit -r)\r\n"
    "  \x1b[1mbye\x1b[0m       say goodbye\r\n"
    "Anything else is echoed back.\r\n";

const char* const kPrompt = "\x1b[1;32mdemo>\x1b[0m ";

std::string ColourChart() {
  std::string s = "\r\n";
  for (int bg = 40; bg <= 47; ++bg) {
    for (int fg = 30; fg <= 37; ++fg) {
      char cell[32];
      std::snprintf(cell, sizeof cell, "\x1b[%d;%dm %d ", fg, bg, fg);
      s += cell;
    }
    s += "\x1b[0m\r\n";
  }
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// Runs a transfer program (sz, rz) on a pty of its own and relays bytes
// between that pty and the line, so its terminal settings never touch the
// line's. Returns when it has ended (or the host is asked to stop).
void RunOnLine(int line, const std::string& dir, std::vector<std::string> args) {
  Pty inner;
  if (!inner.Open()) {
    WriteAll(line, "\r\ncannot start " + args[0] + ": no pty\r\n");
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inner.slave, 0);
  posix_spawn_file_actions_adddup2(&fa, inner.slave, 1);
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0) posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (devnull >= 0) close(devnull);
  if (rc != 0) {
    WriteAll(line, "\r\n" + args[0] + " is not installed\r\n");
    return;
  }
  close(inner.slave);
  inner.slave = -1;
  char buf[4096];
  bool running = true;
  while (!stop_requested) {
    struct pollfd p[2] = {{line, POLLIN, 0}, {inner.master, POLLIN, 0}};
    int r = poll(p, 2, 200);
    if (r > 0) {
      if (p[0].revents & POLLIN) {
        ssize_t n = read(line, buf, sizeof buf);
        if (n > 0) WriteAll(inner.master, buf, static_cast<size_t>(n));
      }
      if (p[1].revents & POLLIN) {
        ssize_t n = read(inner.master, buf, sizeof buf);
        if (n > 0) WriteAll(line, buf, static_cast<size_t>(n));
      } else if (p[1].revents & (POLLHUP | POLLERR)) {
        if (!running) break;
      }
    }
    if (running) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) running = false;
    } else if (r == 0) {
      break;  // sz ended and its pty is drained
    }
  }
  if (running) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

class Host {
 public:
  // `downloads`: where the terminal keeps what it downloads (said after each
  // download; empty: nothing is said).
  Host(int line, std::string dir, std::string downloads = std::string())
      : line_(line), dir_(std::move(dir)), downloads_(std::move(downloads)) {}

  // The greeting and the first prompt, once.
  void Greet() {
    if (greeted_) return;
    greeted_ = true;
    WriteAll(line_, kGreeting);
    WriteAll(line_, kPrompt);
  }

  // Handles bytes typed by the user.
  void Typed(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(data[i]);
      if (c == '\r') {
        WriteAll(line_, "\r\n");
        Command(Trim(line_buffer_));
        line_buffer_.clear();
        // The greeting waits for the terminal's first line (its modem
        // initialization, or the user's Enter), so it is not sent into a
        // line nobody reads yet.
        if (!greeted_) {
          greeted_ = true;
          WriteAll(line_, kGreeting);
        }
        WriteAll(line_, kPrompt);
      } else if (c == '\n') {
        // A line feed after the carriage return adds nothing.
      } else if (c == 8 || c == 127) {
        if (!line_buffer_.empty()) {
          line_buffer_.pop_back();
          WriteAll(line_, "\b \b");
        }
      } else if (c >= 32) {
        if (line_buffer_.size() < 200) line_buffer_ += static_cast<char>(c);
        WriteAll(line_, reinterpret_cast<const char*>(&c), 1);
      }
    }
  }

 private:
  void Command(const std::string& cmd) {
    if (cmd.empty()) return;
    if (cmd == "help") {
      WriteAll(line_, kHelp);
    } else if (cmd == "colors" || cmd == "colours") {
      WriteAll(line_, ColourChart());
    } else if (cmd == "time") {
      char text[64];
      time_t now = time(nullptr);
      strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", localtime(&now));
      WriteAll(line_, std::string("It is ") + text + ".\r\n");
    } else if (cmd == "download") {
      WriteAll(line_, "Sending demo.txt with ZMODEM...\r\n");
      RunOnLine(line_, dir_, {"sz", "demo.txt"});
      WriteAll(line_, "\r\nDone.\r\n");
      SayWhereDownloadsGo();
    } else if (cmd == "upload") {
      WriteAll(line_, "Ready to receive with ZMODEM (rz): choose Transfer > Upload...\r\n");
      RunOnLine(line_, dir_, {"rz", "-E"});
      WriteAll(line_, "\r\nDone.\r\n");
    } else if (cmd == "kget") {
      WriteAll(line_, "Sending demo.txt with Kermit: choose Transfer > Download, Kermit...\r\n");
      RunOnLine(line_, dir_, {"gkermit", "-s", "demo.txt"});
      WriteAll(line_, "\r\nDone.\r\n");
      SayWhereDownloadsGo();
    } else if (cmd == "kput") {
      WriteAll(line_, "Ready to receive with Kermit: choose Transfer > Upload, Kermit...\r\n");
      RunOnLine(line_, dir_, {"gkermit", "-r"});
      WriteAll(line_, "\r\nDone.\r\n");
    } else if (cmd.size() >= 2 && (cmd[0] == 'A' || cmd[0] == 'a') && (cmd[1] == 'T' || cmd[1] == 't')) {
      // Modem commands (the initialization string at start-up) get a modem's answer.
      WriteAll(line_, "OK\r\n");
    } else if (cmd == "bye") {
      WriteAll(line_, "\x1b[1;35mGoodbye! Come back soon.\x1b[0m\r\n");
    } else {
      WriteAll(line_, "You typed: \x1b[1;33m" + cmd + "\x1b[0m\r\n");
    }
  }

  void SayWhereDownloadsGo() {
    if (!downloads_.empty()) WriteAll(line_, "Talvex32 keeps the file in " + downloads_ + "\r\n");
  }

  int line_;
  std::string dir_;
  std::string downloads_;
  std::string line_buffer_;
  bool greeted_ = false;
};

bool WriteDemoFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "This file came from the Talvex32 demo host by ZMODEM.\r\n";
  for (int i = 1; i <= 200; ++i) out << "Line " << i << " of the demo file.\r\n";
  return static_cast<bool>(out);
}

// Working directory and profile for the terminal program: the profile
// names the directory, the directory holds setup.dat with the slave as the
// device. The user's own profile and setup are never touched.
bool PrepareWorkDir(const std::string& dir, const std::string& device) {
  if (!PrepareProgramHome(dir, device)) return false;
  Swp none;
  for (int slot = kSlotMain; slot <= kSlotScript; ++slot) SavePosition(slot, none);
  return true;
}

// The terminal's download directory, when one is given: made if missing and
// named in the setup.
bool UseDownloadFolder(const std::string& downloads) {
  if (downloads.empty()) return true;
  if (downloads.size() + 1 >= sizeof setup.download_directory) return false;
  std::error_code ec;
  std::filesystem::create_directories(downloads, ec);
  if (ec || !std::filesystem::is_directory(downloads, ec)) return false;
  SetFieldText(setup.download_directory, downloads + "/");
  return SaveSetup() == 1;
}

// telnet-host beside this program, serving `demo-host --stdio` on a free
// loopback port; the port, or 0 when it could not be started.
int StartDemoBbs(const std::string& dir, const std::string& host_dir, const std::string& downloads, pid_t* pid) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string telnet_host = std::filesystem::path(self).parent_path().string() + "/telnet-host";
  std::string port_file = dir + "/bbs-port";
  std::vector<std::string> args = {telnet_host, "--port-file", port_file, "--", self, "--stdio", host_dir};
  if (!downloads.empty()) {
    args.push_back("--downloads");
    args.push_back(downloads);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(pid, telnet_host.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 0;
  // The port file appears once it listens (renamed into place whole).
  for (int i = 0; i < 100 && !std::filesystem::exists(port_file); ++i) poll(nullptr, 0, 50);
  std::ifstream in(port_file);
  int port = 0;
  in >> port;
  return port;
}

// The working directory's phone file with the "Demo BBS" entry, and the
// setup dialing it through VMODEM at start-up.
bool AddDemoBbs(const std::string& dir, int port) {
  PhoneBook book;
  book.path = dir + "/" + std::string(FieldText(setup.phone_directory));
  book.entries[0] = NewEntry("Demo BBS", 115200, TerminalAnsi, time(nullptr));
  SetFieldText(book.entries[0].number, "127.0.0.1:" + std::to_string(port));
  book.entries[0].protocol = 231;  // ZMODEM
  book.entries[0].dial_mark = kMarkAuto;
  if (!SavePhoneTable(book, 1)) return false;
  SetFieldText(setup.device, "VMODEM");
  setup.dial_at_startup = 1;
  return SaveSetup() == 1;
}

pid_t StartProgram(const std::string& program, const std::string& dir) {
  std::string config = "XDG_CONFIG_HOME=" + dir + "/config";
  std::string printer = "TALVEX_PRINTER=" + dir + "/printer.txt";
  std::vector<std::string> env_strings = {config, printer};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) == 0 || std::strncmp(*e, "TALVEX_PRINTER=", 15) == 0)
      continue;
    env_strings.push_back(*e);
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string run_program, pty_file, downloads;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--downloads") == 0 && i + 1 < argc) {
      downloads = std::filesystem::absolute(argv[i + 1]).lexically_normal().string();
      while (downloads.size() > 1 && downloads.back() == '/') downloads.pop_back();
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--downloads" && i + 1 < argc) {
      ++i;  // read above
      continue;
    }
    if (a == "--stdio" && i + 1 < argc) {
      signal(SIGPIPE, SIG_IGN);
      Host host(STDIN_FILENO, argv[++i], downloads);
      // Behind the telnet host a caller is connected already: greet at once.
      host.Greet();
      char buf[4096];
      ssize_t n;
      while ((n = read(STDIN_FILENO, buf, sizeof buf)) > 0) host.Typed(buf, static_cast<size_t>(n));
      return 0;
    }
    if (a == "--run" && i + 1 < argc) {
      run_program = std::filesystem::absolute(argv[++i]).string();
    } else if (a == "--pty-file" && i + 1 < argc) {
      pty_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: demo-host [--pty-file FILE] [--run PROGRAM [--downloads DIR]]\n");
      return 2;
    }
  }

  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Pty pty;
  if (!pty.Open()) {
    std::perror("demo-host: openpty");
    return 1;
  }
  char tmpl[] = "/tmp/talvex-demo-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("demo-host: mkdtemp");
    return 1;
  }
  std::string dir = tmpl;
  const std::string host_dir = dir + "/host";
  std::error_code made;
  std::filesystem::create_directories(host_dir, made);
  if (made || !WriteDemoFile(host_dir + "/demo.txt")) {
    std::fprintf(stderr, "demo-host: cannot prepare %s\n", host_dir.c_str());
    return 1;
  }
  std::fprintf(stderr, "demo-host: serving on %s (host files in %s)\n", pty.path.c_str(), host_dir.c_str());
  if (!pty_file.empty()) {
    std::ofstream f(pty_file);
    f << pty.path << "\n";
  }

  pid_t child = -1;
  pid_t bbs = -1;
  if (!run_program.empty()) {
    if (!PrepareWorkDir(dir, pty.path) || !UseDownloadFolder(downloads)) {
      std::fprintf(stderr, "demo-host: cannot prepare %s\n", downloads.empty() ? dir.c_str() : downloads.c_str());
      return 1;
    }
    if (!downloads.empty())
      std::fprintf(stderr, "demo-host: downloads go to %s (kept after the demo)\n", downloads.c_str());
    int port = StartDemoBbs(dir, host_dir, downloads, &bbs);
    if (port > 0 && AddDemoBbs(dir, port))
      std::fprintf(stderr, "demo-host: Demo BBS on 127.0.0.1:%d, dialed through VMODEM\n", port);
    else
      std::fprintf(stderr, "demo-host: no Demo BBS (telnet-host not started); the line is %s\n", pty.path.c_str());
    child = StartProgram(run_program, dir);
    if (child < 0) {
      std::fprintf(stderr, "demo-host: cannot start %s\n", run_program.c_str());
      return 1;
    }
  }

  Host host(pty.master, host_dir, downloads);
  char buf[4096];
  int child_status = 0;
  while (!stop_requested) {
    struct pollfd p{pty.master, POLLIN, 0};
    int r = poll(&p, 1, 250);
    if (r > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(pty.master, buf, sizeof buf);
      if (n > 0) host.Typed(buf, static_cast<size_t>(n));
    }
    if (child > 0 && waitpid(child, &child_status, WNOHANG) == child) {
      child = -1;
      break;
    }
  }
  if (child > 0) {
    kill(child, SIGTERM);
    waitpid(child, &child_status, 0);
  }
  if (bbs > 0) {
    kill(bbs, SIGTERM);
    waitpid(bbs, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (!downloads.empty()) std::fprintf(stderr, "demo-host: the demo's downloads are in %s\n", downloads.c_str());
  return 0;
}
