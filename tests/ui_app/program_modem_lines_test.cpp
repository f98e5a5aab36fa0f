// The break and DTR pulse lengths through the real program on a pty: the
// times come from the profile, and the command after a break or a pulse
// (Initialize Modem, whose string the far end sees) goes out only once the
// chosen time has passed. A pty reports no modem lines, and the program
// goes on working with them unknown.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/commands.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/program_workdir.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kInit = "AT&D2&C1V1X4Q0E1S7=60M1\r";

TEST(ProgramModemLines, BreakAndPulseLastTheLengthsFromTheProfile) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  testkit::TempDir dir;
  testkit::PrepareWorkDir(dir, pty.slave_path());
  const std::string conf = dir.File("config") + "/talvex32/talvex32.conf";
  ASSERT_TRUE(testkit::WriteFile(conf, testkit::ReadFile(conf) + "BreakMs=900\nDtrPulseMs=700\n"));
  ASSERT_EQ(mkfifo(dir.File("commands").c_str(), 0600), 0);
  testkit::ProgramGuard guard{testkit::StartTalvex(dir)};
  ASSERT_GT(guard.pid, 0);
  std::string init = pty.ReadMasterUntil(kInit, 20s);
  ASSERT_NE(init.find(kInit), std::string::npos) << init;

  const struct {
    int command;
    long at_least_ms;
  } cases[] = {{IDM_SEND_BREAK, 900}, {IDM_PULSE_DTR, 700}, {IDM_LINE_DTR, 0}, {IDM_LINE_DTR, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(testkit::SendProgramCommand(dir, c.command));
    ASSERT_TRUE(testkit::SendProgramCommand(dir, IDM_INIT_MODEM));
    std::string again = pty.ReadMasterUntil(kInit, 20s);
    ASSERT_NE(again.find(kInit), std::string::npos) << again;
    const long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, c.at_least_ms);
  }

  ASSERT_EQ(kill(guard.pid, SIGTERM), 0);
  int status = testkit::WaitProgramExit(guard.pid, 20s);
  guard.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
