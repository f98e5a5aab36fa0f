// The real talvex32 in a working directory of its own: the profile and a
// setup file naming the device, and the program started there offscreen
// (printer file, command FIFO) with an optional command-line argument.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace testkit
