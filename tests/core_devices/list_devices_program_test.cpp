// `talvex32 --list-devices` through the real program: the list the device
// module gives, printed one device a line, and the program ends with 0
// without opening a window or a device.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "tests/core_devices/device_fixture.h"
#include "tests/testkit/pty_pair.h"

namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs the program with `arguments` and no display at all; the roots, when
// given, through the program's testing variables.
ProgramRun RunTalvex(const std::vector<std::string>& arguments, const DeviceRoots* roots, const testkit::TempDir& dir) {
  const std::string binary = std::string(std::getenv("TVX_BINARY_DIR")) + "/ui/talvex32";
  const std::string out_path = dir.File("out.txt");
  std::vector<std::string> copies{binary};
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    if (roots) {
      setenv("TALVEX_DEV_ROOT", roots->dev.c_str(), 1);
      setenv("TALVEX_SYS_ROOT", roots->sys.c_str(), 1);
    } else {
      unsetenv("TALVEX_DEV_ROOT");
      unsetenv("TALVEX_SYS_ROOT");
    }
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  ProgramRun run;
  bool ended = testkit::WaitUntil(
      [&] { return waitpid(pid, &run.status, WNOHANG) == pid; }, std::chrono::seconds(30));
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    run.status = -1;
  }
  run.out = testkit::ReadFile(out_path);
  return run;
}

TEST(ListDevicesProgram, PrintsTheFixtureListAndEnds) {
  devicetest::DeviceTree tree;
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // A board on a pty, with its by-id link.
  tree.Link(pty.slave_path(), "dev/ttyACM3");
  tree.Link("../../ttyACM3", "dev/serial/by-id/usb-Fake_Board_42-if00");
  testkit::TempDir dir;
  const DeviceRoots roots{tree.dev(), tree.sys()};
  ProgramRun run = RunTalvex({"--list-devices"}, &roots, dir);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, DeviceListText(ListDevices(roots)));
  // The first lines are the by-id names, each with its tty; VMODEM last.
  const std::string ftdi = tree.dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string board = tree.dev() + "/serial/by-id/usb-Fake_Board_42-if00";
  EXPECT_EQ(run.out.rfind(ftdi + "  -> ttyUSB0, FTDI FT232R USB UART [0403:6001], serial A50285BI, driver ftdi_sio\n", 0),
            0u)
      << run.out;
  const size_t board_line = run.out.find(board + " ");
  ASSERT_NE(board_line, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("-> ttyACM3\n", board_line), std::string::npos);
  EXPECT_NE(run.out.find("\n" + tree.dev() + "/ttyACM3\n"), std::string::npos);
  EXPECT_EQ(run.out.find("ttyS1"), std::string::npos);  // no UART behind it
  EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1, 6), "VMODEM");
}

TEST(ListDevicesProgram, PrintsThisMachinesListAndEnds) {
  testkit::TempDir dir;
  ProgramRun run = RunTalvex({"--list-devices"}, nullptr, dir);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, DeviceListText(ListDevices()));
  // Nothing else was made: no setup file, no profile.
  EXPECT_FALSE(testkit::FileExists(dir.File("setup.dat")));
  EXPECT_FALSE(testkit::FileExists(dir.File("config")));
}

TEST(ListDevicesProgram, TakesNoValue) {
  testkit::TempDir dir;
  ProgramRun run = RunTalvex({"--list-devices=yes"}, nullptr, dir);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 2);
  EXPECT_EQ(run.out, "");
}

}  // namespace
