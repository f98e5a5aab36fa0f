// OS2_SHELL: a command shell for the caller at the far end of the line. The
// user's login shell runs with its input fed from the line through a pipe
// and its output and errors going to the given handle (the port itself
// gives the caller an interactive shell). It ends when the shell exits or
// the carrier is lost.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "rexxlib/line_io.h"
#include "rexxlib/rexx_args.h"

namespace {

bool CarrierPresent(int fd) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return true;  // no modem lines: a pty
  return (lines & TIOCM_CD) != 0;
}

// Starts the shell with standard input from `input` and standard output and
// error to `output`; the pid, or -1.
pid_t StartShell(int input, int output) {
  const char* shell = std::getenv("SHELL");
  std::string path = shell && *shell ? shell : "/bin/sh";
  const char* argv[] = {path.c_str(), "-i", nullptr};
  pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(input, 0);
  dup2(output, 1);
  dup2(output, 2);
  int flags = fcntl(1, F_GETFL);
  if (flags >= 0) fcntl(1, F_SETFL, flags & ~O_NONBLOCK);
#ifdef SYS_close_range
  syscall(SYS_close_range, 3U, ~0U, 0U);  // the program's pipes stay with the script
#endif
  execv(path.c_str(), const_cast<char* const*>(argv));
  _exit(127);
}

}  // namespace

RXTVX_EXPORT APIRET APIENTRY OS2_SHELL(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return rxtvx::Guarded(result, [&] {
    if (argc < 2) return rxtvx::SetResult(result, "0");
    int port = rxtvx::Handle(argc, argv, 0);
    int output = rxtvx::Handle(argc, argv, 1);
    int feed[2];
    if (pipe2(feed, O_CLOEXEC) != 0) return rxtvx::SetResult(result, "0");
    pid_t child = StartShell(feed[0], output);
    close(feed[0]);
    if (child > 0) {
      for (;;) {
        int c = rxtvx::ReadByte(port, rxtvx::ReadTimeoutMs());
        if (c >= 0) {
          // The caller's Enter is a carriage return; the shell reads lines
          // ended by line feeds.
          char byte = c == '\r' ? '\n' : static_cast<char>(c);
          rxtvx::WriteAll(feed[1], std::string_view(&byte, 1));
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
          child = -1;
          break;
        }
        if (!CarrierPresent(port)) break;
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    close(feed[1]);
    if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    return rxtvx::SetResult(result, "1");
  });
}
