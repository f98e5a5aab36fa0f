// The real talvex32 on a pty behind a by-id style link: when the device goes
// away the program says so and waits; when a device is behind the same name
// again it opens it within a second, with the same line settings, and every
// byte sent after that reaches the screen. A device that comes back but
// cannot be opened is waited for too. With --no-reconnect a gone device
// stays gone.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/program_workdir.h"

using namespace std::chrono_literals;
using testkit::PtyPair;
using testkit::TempDir;

namespace {

// Whether process `pid` has `path` open.
bool HasOpen(pid_t pid, const std::string& path) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int fd = 0; fd < 256; ++fd) {
    char target[PATH_MAX];
    std::string link = fds + "/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return true;
  }
  return false;
}

// The output rate of the slave side of a pty, as termios2 reports it.
unsigned SlaveRate(const PtyPair& pty) {
  struct termios2 t;
  if (ioctl(pty.slave(), TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}

struct ReconnectRun {
  void Start(const std::vector<std::string>& extra = {}) {
    ASSERT_TRUE(first->ok());
    ASSERT_EQ(mkdir(dir.File("by-id").c_str(), 0700), 0);
    link = dir.File("by-id/usb-Talvex_Test_Adapter_0001-if00-port0");
    ASSERT_EQ(symlink(first->slave_path().c_str(), link.c_str()), 0);
    testkit::PrepareWorkDir(dir, "ttyS0");
    ASSERT_EQ(mkfifo(dir.File("commands").c_str(), 0600), 0);
    std::vector<std::string> args{"--device", link, "--speed", "19200"};
    args.insert(args.end(), extra.begin(), extra.end());
    guard.pid = testkit::StartTalvexWith(dir, args);
    ASSERT_GT(guard.pid, 0);
    ASSERT_TRUE(testkit::WaitUntil([&] { return HasOpen(guard.pid, first->slave_path()); }, 20s));
    ASSERT_TRUE(first->WriteMaster("before the unplug\r\n"));
    ASSERT_FALSE(testkit::PrintedScreenHolding(dir, "before the unplug", 20s).empty());
  }
  // The adapter unplugged: its node and its link go.
  void Unplug() {
    first.reset();
    ASSERT_EQ(unlink(link.c_str()), 0);
  }

  TempDir dir;
  std::unique_ptr<PtyPair> first = std::make_unique<PtyPair>();
  std::string link;
  testkit::ProgramGuard guard{-1};
};

}  // namespace

TEST(ReconnectEndToEnd, DeviceBehindByIdLinkComesBackAndNothingAfterIsLost) {
  ReconnectRun run;
  run.Start();
  run.Unplug();
  ASSERT_FALSE(testkit::PrintedScreenHolding(run.dir, "device gone, waiting", 10s).empty());

  // Plugged in again: another pty node behind the same link.
  PtyPair second;
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(symlink(second.slave_path().c_str(), run.link.c_str()), 0);
  auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(testkit::WaitUntil([&] { return HasOpen(run.guard.pid, second.slave_path()); }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - back, 1s) << "reopened within a second of its return";

  // The same line settings: the rate given for this run.
  EXPECT_TRUE(testkit::WaitUntil([&] { return SlaveRate(second) == 19200; }, 2s)) << SlaveRate(second);

  // Every byte from now on arrives.
  std::string lines;
  for (int i = 1; i <= 20; ++i) lines += "after " + std::to_string(1000 + i) + "\r\n";
  ASSERT_TRUE(second.WriteMaster(lines));
  std::string printed = testkit::PrintedScreenHolding(run.dir, "after 1020", 10s);
  ASSERT_FALSE(printed.empty());
  for (int i = 1; i <= 20; ++i)
    EXPECT_NE(printed.find("after " + std::to_string(1000 + i)), std::string::npos) << i;
  EXPECT_NE(printed.find("device back"), std::string::npos) << printed;
  // The window and its scrollback stayed: the text from before is there.
  EXPECT_NE(printed.find("device gone, waiting"), std::string::npos);
}

TEST(ReconnectEndToEnd, DeviceThatFailsToOpenIsWaitedFor) {
  ReconnectRun run;
  run.Start();
  run.Unplug();
  ASSERT_FALSE(testkit::PrintedScreenHolding(run.dir, "device gone, waiting", 10s).empty());

  // Back, but not a serial device: the open fails and the program waits on.
  ASSERT_TRUE(testkit::WriteFile(run.dir.File("not-a-tty"), "x"));
  ASSERT_EQ(symlink(run.dir.File("not-a-tty").c_str(), run.link.c_str()), 0);
  ASSERT_FALSE(testkit::PrintedScreenHolding(run.dir, "device gone, waiting", 5s).empty());
  EXPECT_FALSE(HasOpen(run.guard.pid, run.dir.File("not-a-tty")));

  // Then the real one.
  PtyPair second;
  ASSERT_TRUE(second.ok());
  std::string staged = run.link + ".new";
  ASSERT_EQ(symlink(second.slave_path().c_str(), staged.c_str()), 0);
  ASSERT_EQ(rename(staged.c_str(), run.link.c_str()), 0);
  auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(testkit::WaitUntil([&] { return HasOpen(run.guard.pid, second.slave_path()); }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - back, 1s);
  ASSERT_TRUE(second.WriteMaster("open at last\r\n"));
  EXPECT_FALSE(testkit::PrintedScreenHolding(run.dir, "open at last", 10s).empty());
}

TEST(ReconnectEndToEnd, NoReconnectLeavesTheDeviceGone) {
  ReconnectRun run;
  run.Start({"--no-reconnect"});
  run.Unplug();
  PtyPair second;
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(symlink(second.slave_path().c_str(), run.link.c_str()), 0);
  // Long enough for a reconnect to have happened several times over.
  EXPECT_FALSE(testkit::WaitUntil([&] { return HasOpen(run.guard.pid, second.slave_path()); }, 2s));
  std::string printed = testkit::PrintedScreenHolding(run.dir, "before the unplug", 10s);
  EXPECT_EQ(printed.find("device gone"), std::string::npos) << printed;
}

// A rate outside the classic list given with --speed reaches the driver:
// termios2 reads it back on the device.
TEST(BitRateEndToEnd, SpeedBeyondTheClassicListIsSetOnTheDevice) {
  for (unsigned rate : {250000u, 1000000u}) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TempDir dir;
    testkit::PrepareWorkDir(dir, "ttyS0");
    ASSERT_EQ(mkfifo(dir.File("commands").c_str(), 0600), 0);
    testkit::ProgramGuard guard{testkit::StartTalvexWith(
        dir, {"--device", pty.slave_path(), "--speed", std::to_string(rate)})};
    ASSERT_GT(guard.pid, 0);
    ASSERT_TRUE(testkit::WaitUntil([&] { return HasOpen(guard.pid, pty.slave_path()); }, 20s));
    EXPECT_TRUE(testkit::WaitUntil([&] { return SlaveRate(pty) == rate; }, 5s)) << SlaveRate(pty);
    // The line carries bytes at that rate.
    ASSERT_TRUE(pty.WriteMaster("at the new rate\r\n"));
    EXPECT_FALSE(testkit::PrintedScreenHolding(dir, "at the new rate", 10s).empty());
  }
}
