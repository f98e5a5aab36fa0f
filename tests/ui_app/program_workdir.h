// The real talvex32 in a working directory of its own: the profile and a
// setup file naming the device, and the program started there offscreen
// (printer file, command FIFO) with an optional command-line argument; menu
// commands through the FIFO, the screen read back through Print Screen.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

namespace testkit {

// A working directory with its profile and a setup file naming `device`.
inline void PrepareWorkDir(const TempDir& dir, const std::string& device, uint16_t open_retries = 0) {
  std::string config = dir.File("config");
  mkdir(config.c_str(), 0700);
  mkdir((config + "/talvex32").c_str(), 0700);
  ASSERT_TRUE(testkit::WriteFile(config + "/talvex32/talvex32.conf", "[talvex32]\nDIR=" + dir.path() + "/\n"));
  working_dir = dir.path() + "/";
  setup_path = working_dir + "setup.dat";
  std::memset(&setup, 0, sizeof setup);
  StoreSetupDefaults(setup);
  SetFieldText(setup.version, kSetupVersion);
  SetFieldText(setup.device, device);
  // Received files and captures stay in the test's own directory.
  SetFieldText(setup.download_directory, working_dir);
  SetFieldText(setup.capture_directory, working_dir);
  setup.auto_zmodem = 1;
  setup.open_retries = open_retries;
  setup.retry_seconds = 1;
  ASSERT_EQ(SaveSetup(), 1);
  Swp none;
  for (int slot = kSlotMain; slot <= kSlotScript; ++slot) SavePosition(slot, none);
}

inline pid_t StartTalvex(const TempDir& dir, const char* argument = nullptr) {
  std::string binary = std::string(std::getenv("TVX_BINARY_DIR")) + "/ui/talvex32";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    setenv("TALVEX_PRINTER", dir.File("printer.txt").c_str(), 1);
    setenv("TALVEX_COMMAND_FIFO", dir.File("commands").c_str(), 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    execl(binary.c_str(), binary.c_str(), argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// As StartTalvex, with any arguments, and its standard error into
// `stderr_path` (not redirected when empty).
inline pid_t StartTalvexWith(const TempDir& dir, const std::vector<std::string>& arguments,
                             const std::string& stderr_path = "") {
  std::string binary = std::string(std::getenv("TVX_BINARY_DIR")) + "/ui/talvex32";
  std::vector<char*> argv{binary.data()};
  std::vector<std::string> copies(arguments);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    setenv("TALVEX_PRINTER", dir.File("printer.txt").c_str(), 1);
    setenv("TALVEX_COMMAND_FIFO", dir.File("commands").c_str(), 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    if (!stderr_path.empty()) {
      int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Posts a menu command to the program through its command FIFO (made by
// the test with mkfifo as dir/commands before the start).
inline bool SendProgramCommand(const TempDir& dir, int command) {
  int fd = open(dir.File("commands").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::string line = std::to_string(command) + "\n";
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  return ok;
}

// Prints the visible screen (Print Screen into the printer file) again and
// again until the printed copy holds `text`; the copy, or empty when the
// deadline passed first.
inline std::string PrintedScreenHolding(const TempDir& dir, const std::string& text,
                                        std::chrono::milliseconds timeout) {
  std::string printed;
  auto next_print = std::chrono::steady_clock::now();
  bool seen = WaitUntil(
      [&] {
        if (std::chrono::steady_clock::now() >= next_print) {
          SendProgramCommand(dir, IDM_PRINT_SCREEN);
          next_print = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        }
        printed = ReadFile(dir.File("printer.txt"));
        return printed.find(text) != std::string::npos;
      },
      timeout);
  return seen ? printed : std::string();
}

// The program's exit status, or -1 (the program killed) when it did not end
// before the deadline.
inline int WaitProgramExit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) return status;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Kills the program if a failed check leaves it running.
struct ProgramGuard {
  pid_t pid = -1;
  ~ProgramGuard() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace testkit
