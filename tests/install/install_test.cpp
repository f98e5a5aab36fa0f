// `cmake --install` into a temporary prefix, then the installed program run
// once offscreen on a pty named by a long --device path with --speed: it
// opens the device at the asked speed, sends no modem command on that direct
// line and ends in order on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "script/rexx_host.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;
using testkit::PtyPair;
using testkit::TempDir;

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Output(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = dir_.File("prefix");
    std::string command = std::string(TVX_CMAKE_COMMAND) + " --install \"" + std::getenv("TVX_BINARY_DIR") +
                          "\" --prefix \"" + prefix_ + "\" > \"" + dir_.File("install.log") + "\" 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  TempDir dir_;
  std::string prefix_;
};

TEST_F(InstallTest, PutsProgramHelpDesktopEntryAndIconUnderThePrefix) {
  EXPECT_TRUE(IsFile(prefix_ + "/bin/talvex32"));
  EXPECT_EQ(access((prefix_ + "/bin/talvex32").c_str(), X_OK), 0);
  for (const char* page : {"index.html", "keys.html", "main-window.html", "using-help.html", "port-setup.html"})
    EXPECT_TRUE(IsFile(prefix_ + "/share/talvex32/help/" + page)) << page;
  EXPECT_TRUE(IsFile(prefix_ + "/share/applications/talvex32.desktop"));
  // The entry passes desktop-file-validate without an error, a warning or a
  // hint (one main category, so the menu lists the program once).
  int validate_status = -1;
  std::string findings =
      Output("desktop-file-validate \"" + prefix_ + "/share/applications/talvex32.desktop\" 2>&1", &validate_status);
  EXPECT_EQ(validate_status, 0) << findings;
  EXPECT_EQ(findings, "");
  EXPECT_TRUE(IsFile(prefix_ + "/share/icons/hicolor/scalable/apps/talvex32.svg"));
  EXPECT_TRUE(IsFile(prefix_ + "/share/icons/hicolor/128x128/apps/talvex32.png"));
#ifdef TVX_HAS_RXTVX32
  // One copy, where the installed program finds it for the interpreter.
  std::string found = RexxLibraryDir(prefix_ + "/bin/talvex32");
  EXPECT_EQ(found.rfind(prefix_ + "/lib", 0), 0u) << found;
  EXPECT_TRUE(found.ends_with("/talvex32")) << found;
  for (const char* stray : {"/lib/libRxTvx32.so", "/lib/x86_64-linux-gnu/libRxTvx32.so", "/lib64/libRxTvx32.so"})
    EXPECT_FALSE(IsFile(prefix_ + stray)) << stray;
#endif
  int status = -1;
  std::string version = Output("\"" + prefix_ + "/bin/talvex32\" --version", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(version.rfind("talvex32 ", 0), 0u) << version;
}

TEST_F(InstallTest, InstalledProgramRunsOnALongDevicePathAtTheGivenSpeed) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir work;
  std::string config = work.File("config");
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((config + "/talvex32").c_str(), 0700), 0);
  ASSERT_TRUE(testkit::WriteFile(config + "/talvex32/talvex32.conf", "[talvex32]\nDIR=" + work.path() + "/\n"));
  working_dir = work.path() + "/";
  setup_path = working_dir + "setup.dat";
  std::memset(&setup, 0, sizeof setup);
  StoreSetupDefaults(setup);
  SetFieldText(setup.version, kSetupVersion);
  SetFieldText(setup.device, "COM1");
  setup.baud = 1200;
  ASSERT_EQ(SaveSetup(), 1);
  Swp none;
  for (int slot = kSlotMain; slot <= kSlotScript; ++slot) SavePosition(slot, none);
  // A name as long as the /dev/serial/by-id/ links, for the pty.
  std::string link = work.File("usb-Example_Serial_Adapter_0001-if00-port0");
  ASSERT_EQ(symlink(pty.slave_path().c_str(), link.c_str()), 0);

  std::string binary = prefix_ + "/bin/talvex32";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.path().c_str()) != 0) _exit(126);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    unsetenv("TALVEX_HELP_DIR");
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    execl(binary.c_str(), binary.c_str(), "--device", link.c_str(), "--speed", "115200", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // A line named with --device is a direct line: the port is set up at the
  // asked speed and no modem command is sent.
  bool speed_set = testkit::WaitUntil(
      [&] {
        struct termios t;
        return tcgetattr(pty.slave(), &t) == 0 && cfgetospeed(&t) == B115200;
      },
      20s);
  kill(pid, SIGTERM);
  int status = 0;
  bool ended = testkit::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(speed_set);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  // Neither the init string nor the hang-up string reached the line (the
  // space of the end of the program is all it got).
  const std::string line = pty.ReadMaster(64, 300ms);
  EXPECT_EQ(line.find("AT"), std::string::npos) << line;
  EXPECT_EQ(line.find("+++"), std::string::npos) << line;
  // The options were for that run: the setup file still names COM1 at 1200.
  ASSERT_EQ(LoadSetup(), 1);
  EXPECT_EQ(FieldText(setup.device), "COM1");
  EXPECT_EQ(setup.baud, 1200u);
}

}  // namespace
