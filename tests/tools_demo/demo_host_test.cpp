// The demo host as a terminal sees it: the greeting after the first line, a
// modem's "OK" to AT commands, the help text, echo, and "download" running
// the real sz over the line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

namespace {

std::string ReadUntil(int fd, const std::string& needle, std::chrono::milliseconds timeout) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (got.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void Type(int fd, const std::string& text) { ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size())); }

// Starts demo-host with `args` and waits until it has named its pty.
bool StartHost(testkit::PeerProcess& host, const std::string& pty_file, std::vector<std::string> args) {
  args.insert(args.begin(), {std::string(std::getenv("TVX_BINARY_DIR")) + "/tools/demo-host", "--pty-file", pty_file});
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  bool started = host.Start(args, devnull, "", false, false);
  close(devnull);
  return started &&
         testkit::WaitUntil([&] { return testkit::ReadFile(pty_file).find('\n') != std::string::npos; }, 10s);
}

// SIGTERM ends the host cleanly.
void StopHost(testkit::PeerProcess& host) {
  host.Kill(SIGTERM);
  int status = host.Wait(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The terminal's end of the host's line, raw; -1 on failure.
int OpenLine(const std::string& pty_file) {
  std::string slave = testkit::ReadFile(pty_file);
  if (!slave.empty()) slave.pop_back();
  int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios raw;
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  return fd;
}

}  // namespace

TEST(DemoHost, GreetsEchoesAnswersAndSendsWithSz) {
  testkit::TempDir dir;
  std::string pty_file = dir.File("pty");
  testkit::PeerProcess host;
  ASSERT_TRUE(StartHost(host, pty_file, {}));
  int fd = OpenLine(pty_file);
  ASSERT_GE(fd, 0);

  // A modem command first, as the terminal's initialization string: echo,
  // "OK", then the greeting and the prompt.
  Type(fd, "AT&D2\r");
  std::string got = ReadUntil(fd, "demo>", 5s);
  EXPECT_NE(got.find("AT&D2\r\nOK\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Welcome to the Talvex32 demo host"), std::string::npos) << got;
  EXPECT_NE(got.find("\x1b[1;33m"), std::string::npos);

  Type(fd, "help\r");
  got = ReadUntil(fd, "demo>", 5s);
  EXPECT_NE(got.find("help\r\n\r\nCommands:"), std::string::npos) << got;
  EXPECT_NE(got.find("download"), std::string::npos);

  Type(fd, "hello\r");
  got = ReadUntil(fd, "demo>", 5s);
  EXPECT_NE(got.find("You typed: \x1b[1;33mhello"), std::string::npos) << got;

  if (testkit::HaveProgram("sz")) {
    // sz starts with "rz" CR and a ZRQINIT header; cancelling it with
    // CAN bytes brings the prompt back.
    Type(fd, "download\r");
    got = ReadUntil(fd, "**\x18" "B00", 10s);
    EXPECT_NE(got.find("rz\r**\x18" "B00"), std::string::npos) << got;
    Type(fd, std::string(10, '\x18') + std::string(10, '\b'));
    got = ReadUntil(fd, "demo>", 20s);
    EXPECT_NE(got.find("Done."), std::string::npos) << got;
  }
  close(fd);
  StopHost(host);
}

// With --run, the program started (here a stand-in that notes where it runs
// and what it finds there) works in the terminal's folder, where downloads
// land; the host sends from a folder of its own. So "download" really moves
// demo.txt there.
TEST(DemoHost, DownloadBringsTheFileIntoTheTerminalsFolder) {
  if (!testkit::HaveProgram("sz") || !testkit::HaveProgram("rz")) GTEST_SKIP() << "lrzsz missing";
  testkit::TempDir dir;
  std::string probe = dir.File("probe");
  ASSERT_EQ(mkdir(probe.c_str(), 0700), 0);
  std::string terminal = dir.File("fake-terminal");
  ASSERT_TRUE(testkit::WriteFile(terminal,
                                 "#!/bin/sh\n"
                                 "ls -A > \"$TVX_DEMO_PROBE/files\"\n"
                                 "pwd > \"$TVX_DEMO_PROBE/cwd.part\"\n"
                                 "mv \"$TVX_DEMO_PROBE/cwd.part\" \"$TVX_DEMO_PROBE/cwd\"\n"
                                 "exec sleep 600\n"));
  ASSERT_EQ(chmod(terminal.c_str(), 0700), 0);
  setenv("TVX_DEMO_PROBE", probe.c_str(), 1);
  std::string pty_file = dir.File("pty");
  testkit::PeerProcess host;
  ASSERT_TRUE(StartHost(host, pty_file, {"--run", terminal}));
  ASSERT_TRUE(testkit::WaitUntil([&] { return testkit::FileExists(probe + "/cwd"); }, 10s));
  std::string folder = testkit::ReadFile(probe + "/cwd");
  folder.pop_back();
  std::string found = testkit::ReadFile(probe + "/files");
  EXPECT_EQ(found.find("demo.txt"), std::string::npos) << found;

  int fd = OpenLine(pty_file);
  ASSERT_GE(fd, 0);
  Type(fd, "download\r");
  std::string got = ReadUntil(fd, "Sending demo.txt with ZMODEM...\r\n", 5s);
  ASSERT_NE(got.find("Sending demo.txt with ZMODEM...\r\n"), std::string::npos) << got;
  testkit::PeerProcess rz;
  ASSERT_TRUE(rz.Start({"rz"}, fd, folder, false, false));
  int rz_status = rz.Wait(30s);
  ASSERT_TRUE(WIFEXITED(rz_status)) << rz_status;
  EXPECT_EQ(WEXITSTATUS(rz_status), 0);
  std::string file = testkit::ReadFile(folder + "/demo.txt");
  EXPECT_EQ(file.rfind("This file came from the Talvex32 demo host by ZMODEM.\r\n", 0), 0u) << file.size();
  EXPECT_NE(file.find("Line 200 of the demo file.\r\n"), std::string::npos) << file.size();
  // The host serves the line again once it has seen the transfer end. Its
  // "Done." and prompt cannot tell when: rz reads ahead while it waits for
  // the sender's "OO" and may drop them. Until then a typed line goes to
  // the ended sz, so it is typed again until the host answers.
  got.clear();
  for (int attempt = 0; attempt < 20 && got.find("You typed: \x1b[1;33mhello") == std::string::npos; ++attempt) {
    Type(fd, "hello\r");
    got += ReadUntil(fd, "You typed: \x1b[1;33mhello", 1s);
  }
  EXPECT_NE(got.find("You typed: \x1b[1;33mhello"), std::string::npos) << got;

  close(fd);
  StopHost(host);
}

namespace {

// With --downloads, the terminal's setup names that folder as its download
// directory, and the folder (with what was downloaded into it) outlives the
// demo, while the temporary working folder goes.
TEST(DemoHost, DownloadsGoToTheNamedFolderWhichIsKept) {
  testkit::TempDir dir;
  std::string probe = dir.File("probe");
  ASSERT_EQ(mkdir(probe.c_str(), 0700), 0);
  std::string terminal = dir.File("fake-terminal");
  ASSERT_TRUE(testkit::WriteFile(terminal,
                                 "#!/bin/sh\n"
                                 "cp setup.dat \"$TVX_DEMO_PROBE/setup.dat\"\n"
                                 "pwd > \"$TVX_DEMO_PROBE/cwd.part\"\n"
                                 "mv \"$TVX_DEMO_PROBE/cwd.part\" \"$TVX_DEMO_PROBE/cwd\"\n"
                                 "exec sleep 600\n"));
  ASSERT_EQ(chmod(terminal.c_str(), 0700), 0);
  setenv("TVX_DEMO_PROBE", probe.c_str(), 1);
  const std::string downloads = dir.File("Downloads/Talvex32-demo");  // made by the host
  std::string pty_file = dir.File("pty");
  testkit::PeerProcess host;
  ASSERT_TRUE(StartHost(host, pty_file, {"--run", terminal, "--downloads", downloads + "/"}));
  ASSERT_TRUE(testkit::WaitUntil([&] { return testkit::FileExists(probe + "/cwd"); }, 10s));
  std::string folder = testkit::ReadFile(probe + "/cwd");
  folder.pop_back();
  const std::string setup_file = testkit::ReadFile(probe + "/setup.dat");
  ASSERT_GE(setup_file.size(), 198u + 255u);
  EXPECT_EQ(std::string(setup_file.c_str() + 198), downloads + "/");
  // What the terminal puts there stays after the demo.
  ASSERT_TRUE(testkit::WriteFile(downloads + "/demo.txt", "kept"));
  StopHost(host);
  EXPECT_FALSE(testkit::FileExists(folder + "/setup.dat"));
  EXPECT_EQ(testkit::ReadFile(downloads + "/demo.txt"), "kept");
}

}  // namespace
