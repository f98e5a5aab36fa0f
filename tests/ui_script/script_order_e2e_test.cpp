// The real talvex32 running internal scripts against a host on a pty: the
// script's replies follow the host's prompts one for one, and captures
// hold what arrived between capture_on and capture_off in the line's order.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/program_workdir.h"
#include "tests/ui_script/host_line.h"

using namespace std::chrono_literals;

namespace {

// A working directory on the pty: no modem strings, so the host hears only
// the script.
void PrepareDirectLine(const testkit::TempDir& dir, const std::string& device, bool strip_ansi = true) {
  testkit::PrepareWorkDir(dir, device);
  SetFieldText(setup.init_string, "");
  SetFieldText(setup.hangup_string, "");
  setup.strip_ansi = strip_ansi ? 1 : 0;
  ASSERT_EQ(SaveSetup(), 1);
}

int ExitStatus(testkit::ProgramGuard& program) {
  int status = testkit::WaitProgramExit(program.pid, 30s);
  program.pid = -1;
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A host that prompts with the same text every time: each reply must come
// after its own prompt, never answering the prompt before.
TEST(ScriptOrder, EachWaitTakesItsOwnPrompt) {
  constexpr int kRounds = 20;
  testkit::PtyPair pty;
  testkit::TempDir dir;
  PrepareDirectLine(dir, pty.slave_path());
  std::string script = "/* one reply per prompt */\n";
  for (int i = 1; i <= kRounds; ++i) script += "wait_for \"$ \"\nputs \"cmd" + std::to_string(i) + "\\n\"\n";
  script += "exit\n";
  ASSERT_TRUE(testkit::WriteFile(dir.File("rounds.scr"), script));

  testkit::ProgramGuard program{testkit::StartTalvex(dir, "rounds.scr")};
  ASSERT_GT(program.pid, 0);
  testkit::HostLine host(pty.master());
  ASSERT_TRUE(host.Send("welcome\r\n$ "));
  for (int i = 1; i <= kRounds; ++i) {
    ASSERT_TRUE(host.Expect("cmd" + std::to_string(i) + "\r")) << "round " << i << ": " << host.seen();
    if (i == kRounds) break;  // the script ends
    // The host answers slowly; the next reply must wait for the next prompt.
    ASSERT_TRUE(host.Send("output of " + std::to_string(i) + "\r\n"));
    EXPECT_EQ(host.Within(150ms), "") << "round " << i << ": a reply went out before its prompt";
    ASSERT_TRUE(host.Send("$ "));
  }
  EXPECT_EQ(ExitStatus(program), 0);
}

// The same for REXX scripts: WAIT_FOR and WAIT_FORE read the line
// themselves and stop at the end of their match, so each takes one prompt.
TEST(ScriptOrder, RexxWaitsTakeOnePromptEach) {
  if (access("/usr/bin/regina", X_OK) != 0) GTEST_SKIP() << "regina missing";
  constexpr int kRounds = 6;
  testkit::PtyPair pty;
  testkit::TempDir dir;
  PrepareDirectLine(dir, pty.slave_path());
  ASSERT_TRUE(testkit::WriteFile(dir.File("rounds.cmd"),
                                 "parse arg port portname screen_handle dde_output dde_input semaphore\n"
                                 "call RxFuncAdd 'init_32dll', 'RxTvx32', 'init_32dll'\n"
                                 "call init_32dll\n"
                                 "call read_timeout 30000, port\n"
                                 "call put_s 'READY'||'0d'x, port\n"
                                 "do i = 1 to " + std::to_string(kRounds) + "\n"
                                 "  if i // 2 = 1 then r = wait_for('$ ', port)\n"
                                 "  else r = wait_fore('$ ', port, screen_handle)\n"
                                 "  if r <> 1 then exit 1\n"
                                 "  call put_s 'cmd'i||'0d'x, port\n"
                                 "end\n"
                                 "exit 0\n"));
  testkit::ProgramGuard program{testkit::StartTalvexWith(dir, {"--exit-after-script", "rounds.cmd"})};
  ASSERT_GT(program.pid, 0);
  testkit::HostLine host(pty.master());
  // The script has the line once it says so; the prompt before that would
  // go to the terminal.
  ASSERT_TRUE(host.Expect("READY\r"));
  ASSERT_TRUE(host.Send("welcome\r\n$ "));
  for (int i = 1; i <= kRounds; ++i) {
    ASSERT_TRUE(host.Expect("cmd" + std::to_string(i) + "\r")) << "round " << i << ": " << host.seen();
    if (i == kRounds) break;
    ASSERT_TRUE(host.Send("output of " + std::to_string(i) + "\r\n"));
    EXPECT_EQ(host.Within(150ms), "") << "round " << i << ": a reply went out before its prompt";
    ASSERT_TRUE(host.Send("$ "));
  }
  EXPECT_EQ(ExitStatus(program), 0);
}

// A prompt that arrives while the script still pauses after its `puts`
// ends the following wait.
TEST(ScriptOrder, APromptBeforeTheWaitIsArmedStillCounts) {
  testkit::PtyPair pty;
  testkit::TempDir dir;
  PrepareDirectLine(dir, pty.slave_path());
  ASSERT_TRUE(testkit::WriteFile(dir.File("early.scr"),
                                 "wait_for \"login: \"\n"
                                 "puts \"guest\\n\"\n"
                                 "sleep(600)\n"
                                 "wait_for \"$ \"\n"
                                 "puts \"logout\\n\"\n"
                                 "exit\n"));
  testkit::ProgramGuard program{testkit::StartTalvex(dir, "early.scr")};
  ASSERT_GT(program.pid, 0);
  testkit::HostLine host(pty.master());
  ASSERT_TRUE(host.Send("login: "));
  ASSERT_TRUE(host.Expect("guest\r"));
  ASSERT_TRUE(host.Send("Last login: today\r\n$ "));
  EXPECT_TRUE(host.Expect("logout\r")) << host.seen();
  EXPECT_EQ(ExitStatus(program), 0);
}

// capture_off then capture_on opens the second file; each file holds the
// text between its two commands: not the prompt waited for before it, all
// of the text waited for before capture_off. With escape sequences
// stripped (the view writes the capture) and raw (the receive thread
// does).
TEST(ScriptOrder, CapturesFollowTheScriptAndTheLine) {
  for (bool strip : {true, false}) {
    SCOPED_TRACE(strip ? "strip ansi" : "raw");
    testkit::PtyPair pty;
    testkit::TempDir dir;
    PrepareDirectLine(dir, pty.slave_path(), strip);
    ASSERT_TRUE(testkit::WriteFile(dir.File("caps.scr"),
                                   "wait_for \"$ \"\n"
                                   "capture_on \"a.cap\"\n"
                                   "puts \"one\\n\"\n"
                                   "wait_for \"text ONE\"\n"
                                   "capture_off\n"
                                   "capture_on \"b.cap\"\n"
                                   "puts \"two\\n\"\n"
                                   "wait_for \"text TWO\"\n"
                                   "capture_off\n"
                                   "capture_off\n"
                                   "puts \"done\\n\"\n"
                                   "exit\n"));
    testkit::ProgramGuard program{testkit::StartTalvex(dir, "caps.scr")};
    ASSERT_GT(program.pid, 0);
    testkit::HostLine host(pty.master());
    ASSERT_TRUE(host.Send("host ready\r\n$ "));
    ASSERT_TRUE(host.Expect("one\r")) << host.seen();
    ASSERT_TRUE(host.Send("text ONE"));
    ASSERT_TRUE(host.Expect("two\r")) << host.seen();
    ASSERT_TRUE(host.Send("text TWO"));
    ASSERT_TRUE(host.Expect("done\r")) << host.seen();
    EXPECT_EQ(ExitStatus(program), 0);
    EXPECT_EQ(testkit::ReadFile(dir.File("a.cap")), "text ONE\r\n");
    EXPECT_EQ(testkit::ReadFile(dir.File("b.cap")), "text TWO\r\n");
  }
}

}  // namespace
