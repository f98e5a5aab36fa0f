/*
 * Runs Xvfb as a child and learns its display number through a pipe. The constructor waits for the
 * number and stores it as the name, which is what ok() tests; the destructor ends the child, even
 * one that started but never gave a number.
 */
#include "bench/view_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/talvex_process.h"

extern char** environ;

XvfbDisplay::XvfbDisplay() {
  int fds[2];
  if (pipe(fds) != 0) return;
  // Xvfb writes the display number it chose to the descriptor it is given.
  const std::string write_fd = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd", write_fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's write end closed, an Xvfb that exits shows up as end of file instead of a
  // wait until the deadline.
  close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    return;
  }
  std::string number;
  const double deadline = MonotonicNow() + 5.0;
  for (double now = MonotonicNow(); now < deadline; now = MonotonicNow()) {
    pollfd readable{fds[0], POLLIN, 0};
    // The cast cuts off fractions, so one is added: 0.4 ms left waits 1 ms rather than polling
    // with 0.
    if (poll(&readable, 1, static_cast<int>((deadline - now) * 1000) + 1) <= 0) break;
    char ch;
    if (read(fds[0], &ch, 1) != 1) break;  // Xvfb ended without a display
    // Only a newline completes the number: '1', '2', newline gives ":12", while digits cut short
    // leave the name empty.
    if (ch == '\n') {
      if (!number.empty()) name_ = ":" + number;
      break;
    }
    number += ch;
  }
  close(fds[0]);
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}
