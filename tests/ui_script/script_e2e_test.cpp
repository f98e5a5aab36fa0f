// The real talvex32 started with a start-up script on the command line,
// against a host on a pty: it logs in, captures the session and ends by
// itself with status 0 (unattended automation).
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/program_workdir.h"

using namespace std::chrono_literals;

namespace {

// The program's working directory on the pty, with a short modem
// initialisation to wait for and no hang-up string.
void PrepareSetup(const testkit::TempDir& dir, const std::string& device) {
  testkit::PrepareWorkDir(dir, device);
  SetFieldText(setup.init_string, "ATZ");
  SetFieldText(setup.hangup_string, "");
  setup.show_script_dialog = 1;
  ASSERT_EQ(SaveSetup(), 1);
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
                                 "puts \"capturing\\n\"\n"
                                 "wait_for \"$ \"\n"
                                 "puts \"logout\\n\"\n"
                                 "wait_for \"Goodbye\"\n"
                                 "capture_off\n"
                                 "exit\n"));

  pid_t pid = testkit::StartTalvex(dir, "login.scr");
  ASSERT_GT(pid, 0);

  // The host's side of the dialogue.
  EXPECT_NE(pty.ReadMasterUntil("ATZ\r", 30s).find("ATZ\r"), std::string::npos);
  ASSERT_TRUE(pty.WriteMaster("host login: "));
  EXPECT_NE(pty.ReadMasterUntil("guest\r", 30s).find("guest\r"), std::string::npos);
  ASSERT_TRUE(pty.WriteMaster("Password: "));
  // The script says when its capture is open (the file may exist a moment
  // before the capture takes text).
  std::string answered = pty.ReadMasterUntil("capturing\r", 30s);
  EXPECT_NE(answered.find("secret\rcapturing\r"), std::string::npos) << answered;
  EXPECT_TRUE(testkit::FileExists(dir.File("session.cap")));
  ASSERT_TRUE(pty.WriteMaster("Welcome to the host\r\n$ "));
  EXPECT_NE(pty.ReadMasterUntil("logout\r", 30s).find("logout\r"), std::string::npos);
  ASSERT_TRUE(pty.WriteMaster("Goodbye\r\n"));

  int status = testkit::WaitProgramExit(pid, 30s);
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
