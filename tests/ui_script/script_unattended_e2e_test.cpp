// The real talvex32 run the way cron runs it: a script named on the command
// line, no window wanted (offscreen), --exit-after-script. The exit status
// says how the script went; what a REXX script says and what goes wrong
// reach the program's standard error; a direct line hears no modem strings;
// REXX capture requests finish before the script's next step.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/program_workdir.h"
#include "tests/ui_script/host_line.h"

using namespace std::chrono_literals;

namespace {

bool HaveRegina() { return access("/usr/bin/regina", X_OK) == 0; }

// The REXX preamble every script here starts with.
const std::string kRexxStart =
    "parse arg port portname screen_handle dde_output dde_input semaphore\n"
    "call RxFuncAdd 'init_32dll', 'RxTvx32', 'init_32dll'\n"
    "call init_32dll\n"
    "call read_timeout 30000, port\n";

// A working directory on the pty without modem strings (the direct-line
// test sets its own).
void PrepareLine(const testkit::TempDir& dir, const std::string& device) {
  testkit::PrepareWorkDir(dir, device);
  SetFieldText(setup.init_string, "");
  SetFieldText(setup.hangup_string, "");
  setup.show_script_dialog = 0;
  ASSERT_EQ(SaveSetup(), 1);
}

// The program's exit code; -1 when it did not end by itself or died of a
// signal.
int ExitCode(testkit::ProgramGuard& program, std::chrono::milliseconds timeout = 30s) {
  int status = testkit::WaitProgramExit(program.pid, timeout);
  program.pid = -1;
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Scripts that end on their own, and the status each run ends with.
TEST(Unattended, TheExitStatusTellsHowTheScriptWent) {
  struct Case {
    const char* name;
    std::string text;  // empty: the file is not there
    int status;
    const char* on_stderr;
  };
  const std::vector<Case> cases = {
      {"done.scr", "puts \"x\"\n", 0, ""},
      {"quits.scr", "puts \"x\"\nexit\n", 0, ""},
      {"nothere.scr", "", 3, "cannot open script"},
      {"nothere.cmd", "", 3, "cannot open script"},
      {"ok.cmd", kRexxStart + "exit 0\n", 0, ""},
      {"fails.cmd", kRexxStart + "exit 7\n", 5, ""},
      {"broken.cmd", kRexxStart + "if then\n", 5, "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name).ends_with(".cmd") && !c.text.empty() && !HaveRegina()) continue;
    testkit::PtyPair pty;
    testkit::TempDir dir;
    PrepareLine(dir, pty.slave_path());
    if (!c.text.empty()) {
      ASSERT_TRUE(testkit::WriteFile(dir.File(c.name), c.text));
    }
    const std::string errors = dir.File("stderr.txt");
    testkit::ProgramGuard program{testkit::StartTalvexWith(dir, {"--exit-after-script", c.name}, errors)};
    ASSERT_GT(program.pid, 0);
    EXPECT_EQ(ExitCode(program), c.status) << testkit::ReadFile(errors);
    EXPECT_NE(testkit::ReadFile(errors).find(c.on_stderr), std::string::npos) << testkit::ReadFile(errors);
  }
}

// Offscreen, a missing command-line script ends the program even without
// --exit-after-script: nobody could see a window.
TEST(Unattended, AMissingScriptEndsAnOffscreenRun) {
  testkit::PtyPair pty;
  testkit::TempDir dir;
  PrepareLine(dir, pty.slave_path());
  const std::string errors = dir.File("stderr.txt");
  testkit::ProgramGuard program{testkit::StartTalvexWith(dir, {"gone.scr"}, errors)};
  ASSERT_GT(program.pid, 0);
  EXPECT_EQ(ExitCode(program), 3);
  EXPECT_NE(testkit::ReadFile(errors).find("cannot open script " + dir.File("gone.scr")), std::string::npos)
      << testkit::ReadFile(errors);
}

// A run ended from outside says so in its status.
TEST(Unattended, SigtermEndsWithANonZeroStatus) {
  testkit::PtyPair pty;
  testkit::TempDir dir;
  PrepareLine(dir, pty.slave_path());
  ASSERT_TRUE(testkit::WriteFile(dir.File("wait.scr"), "puts \"ready\\n\"\nwait_for \"never\"\n"));
  testkit::ProgramGuard program{testkit::StartTalvexWith(dir, {"wait.scr"})};
  ASSERT_GT(program.pid, 0);
  testkit::HostLine host(pty.master());
  ASSERT_TRUE(host.Expect("ready\r"));
  ASSERT_EQ(kill(program.pid, SIGTERM), 0);
  EXPECT_EQ(ExitCode(program), 128 + SIGTERM);
}

// --device names a direct line: neither the initialization string at the
// start nor the hang-up string at the end goes out, only the script's text.
TEST(Unattended, ADirectLineHearsOnlyTheScript) {
  testkit::PtyPair pty;
  testkit::TempDir dir;
  testkit::PrepareWorkDir(dir, pty.slave_path());
  setup.show_script_dialog = 0;
  SetFieldText(setup.init_string, "ATZ");
  SetFieldText(setup.hangup_string, "+++~ATH^M");
  ASSERT_EQ(SaveSetup(), 1);
  ASSERT_TRUE(testkit::WriteFile(dir.File("direct.scr"), "puts \"hello\\n\"\nexit\n"));
  testkit::ProgramGuard program{
      testkit::StartTalvexWith(dir, {"--device", pty.slave_path(), "--exit-after-script", "direct.scr"})};
  ASSERT_GT(program.pid, 0);
  EXPECT_EQ(ExitCode(program), 0);
  // Everything the program sent is in the pty by the time it has ended:
  // the script's text and the space every orderly end sends.
  testkit::HostLine host(pty.master());
  EXPECT_EQ(host.Within(300ms), "hello\r ");
}

// CAPTURE_OFF returns once the capture is closed: CAPTURE_ON of the next
// file works at once, and CAPTURE_OFF with none open answers "0". What the
// script says reaches the program's standard error; the program ends with
// the script.
TEST(Unattended, RexxCaptureRequestsFinishBeforeTheNext) {
  if (!HaveRegina()) GTEST_SKIP() << "regina missing";
  testkit::PtyPair pty;
  testkit::TempDir dir;
  PrepareLine(dir, pty.slave_path());
  ASSERT_TRUE(testkit::WriteFile(dir.File("caps.cmd"),
                                 kRexxStart +
                                     "a = capture_on('a.cap', dde_output, dde_input)\n"
                                     "b = capture_off(dde_output, dde_input)\n"
                                     "c = capture_on('b.cap', dde_output, dde_input)\n"
                                     "d = capture_off(dde_output, dde_input)\n"
                                     "e = capture_off(dde_output, dde_input)\n"
                                     "bad = 0\n"
                                     "do i = 1 to 50\n"
                                     "  if capture_on('c'i'.cap', dde_output, dde_input) <> 1 then bad = bad + 1\n"
                                     "  if capture_off(dde_output, dde_input) <> 1 then bad = bad + 1\n"
                                     "end\n"
                                     "call put_s 'CAPS='a b c d e bad||'0d'x, port\n"
                                     "say 'said by the script'\n"
                                     "exit 0\n"));
  const std::string errors = dir.File("stderr.txt");
  testkit::ProgramGuard program{testkit::StartTalvexWith(dir, {"--exit-after-script", "caps.cmd"}, errors)};
  ASSERT_GT(program.pid, 0);
  testkit::HostLine host(pty.master());
  EXPECT_EQ(host.Report("CAPS="), "1 1 1 1 0 0");
  EXPECT_EQ(ExitCode(program), 0);
  EXPECT_TRUE(testkit::FileExists(dir.File("b.cap")));
  EXPECT_TRUE(testkit::FileExists(dir.File("c50.cap")));
  EXPECT_NE(testkit::ReadFile(errors).find("said by the script"), std::string::npos) << testkit::ReadFile(errors);
}

// `shell` runs any name through the REXX interpreter; one that cannot
// start is reported once and the script goes on.
TEST(Unattended, ShellRunsAnyNameThroughReginaAndReportsAFailedStartOnce) {
  if (!HaveRegina()) GTEST_SKIP() << "regina missing";
  testkit::PtyPair pty;
  testkit::TempDir dir;
  PrepareLine(dir, pty.slave_path());
  ASSERT_TRUE(testkit::WriteFile(dir.File("job.rx"), kRexxStart + "call put_s 'SHELLED'||'0d'x, port\nexit 0\n"));
  ASSERT_TRUE(testkit::WriteFile(dir.File("outer.scr"),
                                 "shell \"job.rx\"\n"
                                 "shell \"missing.cmd\"\n"
                                 "puts \"after\\n\"\n"));
  const std::string errors = dir.File("stderr.txt");
  testkit::ProgramGuard program{testkit::StartTalvexWith(dir, {"--exit-after-script", "outer.scr"}, errors)};
  ASSERT_GT(program.pid, 0);
  testkit::HostLine host(pty.master());
  EXPECT_TRUE(host.Expect("SHELLED\r")) << host.seen();
  EXPECT_TRUE(host.Expect("after\r")) << host.seen();
  EXPECT_EQ(ExitCode(program), 3);
  EXPECT_EQ(Count(testkit::ReadFile(errors), "missing.cmd"), 1u) << testkit::ReadFile(errors);
}

}  // namespace
