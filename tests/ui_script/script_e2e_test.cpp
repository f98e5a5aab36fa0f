// The real talvex32 started with a start-up script on the command line,
// against a host on a pty: it logs in, captures the session and ends by
// itself with status 0 (unattended automation).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

namespace {

// The setup file and the profile of a working directory whose device is
// the pty.
void PrepareSetup(const testkit::TempDir& dir, const std::string& device) {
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
  SetFieldText(setup.init_string, "ATZ");
  SetFieldText(setup.hangup_string, "");
  setup.show_script_dialog = 1;
  ASSERT_EQ(SaveSetup(), 1);
}

// Waits for the child's exit status; -1 when the deadline passed.
int WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = -1;
  bool done = testkit::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
  return done ? status : -1;
}

bool EndsWithPartOf(const std::string& text, const std::string& whole) {
  return text.size() <= whole.size() && whole.compare(whole.size() - text.size(), text.size(), text) == 0;
}

TEST(ScriptAutomation, AStartupScriptLogsInCapturesAndExits) {
  testkit::PtyPair pty;
  testkit::TempDir dir;
  PrepareSetup(dir, pty.slave_path());
  ASSERT_TRUE(testkit::WriteFile(dir.File("login.scr"),
                                 "/* nightly call */\n"
                                 "wait_for \"login: \"\n"
                                 "puts \"guest\\n\"\n"
                                 "wait_for \"Password: \"\n"
                                 "puts \"secret\\n\"\n"
                                 "capture_on \"session.cap\"\n"
                                 "wait_for \"$ \"\n"
                                 "puts \"logout\\n\"\n"
                                 "wait_for \"Goodbye\"\n"
                                 "capture_off\n"
                                 "exit\n"));

  std::string binary = std::string(std::getenv("TVX_BINARY_DIR")) + "/ui/talvex32";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    execl(binary.c_str(), binary.c_str(), "login.scr", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);

  // The host's side of the dialogue.
  EXPECT_NE(pty.ReadMasterUntil("ATZ\r", 30s).find("ATZ\r"), std::string::npos);
  ASSERT_TRUE(pty.WriteMaster("host login: "));
  EXPECT_NE(pty.ReadMasterUntil("guest\r", 30s).find("guest\r"), std::string::npos);
  ASSERT_TRUE(pty.WriteMaster("Password: "));
  EXPECT_NE(pty.ReadMasterUntil("secret\r", 30s).find("secret\r"), std::string::npos);
  EXPECT_TRUE(testkit::WaitUntil([&] { return testkit::FileExists(dir.File("session.cap")); }, 30s));
  ASSERT_TRUE(pty.WriteMaster("Welcome to the host\r\n$ "));
  EXPECT_NE(pty.ReadMasterUntil("logout\r", 30s).find("logout\r"), std::string::npos);
  ASSERT_TRUE(pty.WriteMaster("Goodbye\r\n"));

  int status = WaitExit(pid, 30s);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_NE(status, -1) << "talvex32 did not end by itself";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The chunk that held the password prompt may end after the opening, and
  // the one that ended the last wait may be cut by the closing.
  std::string captured = testkit::ReadFile(dir.File("session.cap"));
  const std::string session = "Welcome to the host\r\n$ ";
  size_t at = captured.find(session);
  ASSERT_NE(at, std::string::npos) << captured;
  EXPECT_TRUE(EndsWithPartOf(captured.substr(0, at), "Password: ")) << captured;
  EXPECT_EQ(captured.substr(captured.size() - 2), "\r\n");
}

}  // namespace
