/*
 * Starts a program as a child with its own configuration directory, stops it, and reads its CPU
 * time and open descriptors from /proc. The pid from StartTalvex is what the other process
 * functions take, and StopTalvex also reaps the child, so CPU time has to be read before that
 * call. MonotonicNow gives the wall time to set against it.
 */
#include "bench/talvex_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

pid_t StartTalvex(const std::string& relative_program, const std::string& dir) {
  // Made absolute first, because the child changes to dir before the program is executed and a
  // relative path would be looked up there.
  const std::string program = std::filesystem::absolute(relative_program).string();
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir + "/config"};
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) env.push_back("QT_QPA_PLATFORM=offscreen");
  for (char** e = environ; *e; ++e) {
    // The inherited value is left out so that the entry set above is the only one.
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.push_back(*e);
  }
  std::vector<char*> envp;
  // These pointers lead into env's strings, so env must not change from here until the spawn.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

void StopTalvex(pid_t pid) {
  // To kill, 0 means the caller's process group and -1 every process it may signal, so a failed
  // start must not get that far.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

double MonotonicNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The process's user + system CPU time in seconds (/proc/PID/stat).
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces or a ')', so the fields are counted from the
  // last one.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < text.size() && fields.size() < 15) {
    const size_t sp = text.find(' ', at);
    fields.push_back(text.substr(at, sp - at));
    at = sp == std::string::npos ? text.size() : sp + 1;
  }
  if (fields.size() < 13) return -1;
  // After the name: state(0) ... utime(11) stime(12).
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// True once `pid` holds `device` open.
bool HasOpen(pid_t pid, const std::string& device) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[256];
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero, hence the length. The entries "." and ".." are not links,
    // give -1 and are passed over.
    if (n > 0 && device == std::string(target, static_cast<size_t>(n))) found = true;
  }
  closedir(d);
  return found;
}
