// The real talvex32 started with a REXX script on the command line, against
// a host on a tty of its own relayed to the program's pty: Regina runs the
// script with libRxTvx32.so, which logs in, reads the screen the host drew,
// captures it and receives a file the host sends with sz (run on a socket
// relayed to the host's tty). Everything is checked from outside: what the
// host received, the files, the screen printed afterwards and the exit
// status.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_script/host_line.h"
#include "tests/ui_app/program_workdir.h"
#include "tools/linesim.h"

using namespace std::chrono_literals;

namespace {

// The host's end of the line is a tty of its own (sz run there changes that
// tty's modes and queues, never the program's), relayed to the program's.
using testkit::HostLine;

// Logs in, reads back what the host drew, captures it, takes a file by
// ZMODEM and reports each result on the line.
constexpr const char* kSessionScript = R"(/* whole-program session */
parse arg port portname screen_handle dde_output dde_input semaphore
r = RxFuncAdd('init_32dll', 'RxTvx32', 'init_32dll')
if r <> 0 then do
  call lineout 'script.log', 'RxFuncAdd' r
  exit 3
end
if init_32dll() <> 1 then exit 4
call read_timeout 30000, port
call put_s 'HELLO'||'0d'x, port
if wait_for('login: ', port) <> 1 then signal failed
cap = capture_on('session.cap', dde_output, dde_input)
call put_s 'guest'||'0d'x, port
if wait_fore('$ ', 'raw', port, screen_handle) <> 1 then signal failed
row = get_cursor_position('row', dde_output, dde_input)
col = get_cursor_position('column', dde_output, dde_input)
txt = get_char_at(row - 2, 9, 13, dde_output, dde_input)
off = capture_off(dde_output, dde_input)
call put_s 'SCREEN='txt'/'col'/'cap off||'0d'x, port
call put_s 'sz payload.bin'||'0d'x, port
n = zmodem_receive(dde_output, dde_input)
if wait_for('$ ', port) <> 1 then signal failed
call put_s 'FILES='n||'0d'x, port
exit 0
failed:
call put_s 'FAILED'||'0d'x, port
exit 1
)";

bool HaveRexxPeers() { return access("/usr/bin/regina", X_OK) == 0 && testkit::HaveProgram("sz"); }

TEST(RexxAutomation, ACommandLineRexxScriptLogsInReadsTheScreenCapturesAndDownloads) {
  if (!HaveRexxPeers()) GTEST_SKIP() << "regina or sz missing";
  LineSimOptions plain;
  PtyLine line(plain);  // the host's tty on one side, the program's device on the other
  ASSERT_TRUE(line.ok());
  testkit::TempDir dir;
  testkit::PrepareWorkDir(dir, line.b_path());
  ASSERT_EQ(mkfifo(dir.File("commands").c_str(), 0600), 0);
  ASSERT_TRUE(testkit::WriteFile(dir.File("session.cmd"), kSessionScript));
  testkit::TempDir remote;
  ASSERT_TRUE(testkit::WriteFile(remote.File("payload.bin"), testkit::RandomBytes(30000, 11)));

  testkit::ProgramGuard program{testkit::StartTalvex(dir, "session.cmd")};
  ASSERT_GT(program.pid, 0);
  HostLine host(line.a_slave_fd());
  auto script_log = [&] { return "script log: " + testkit::ReadFile(dir.File("script.log")); };

  // The script speaks first; the host answers with its prompt.
  ASSERT_TRUE(host.Expect("HELLO\r")) << script_log() << " line: " << host.seen();
  ASSERT_TRUE(host.Send("\r\nhost login: "));
  ASSERT_TRUE(host.Expect("guest\r")) << host.seen();
  ASSERT_TRUE(host.Send("\x1b[2J\x1b[5;10H\x1b[1;32mWelcome guest\x1b[0m\x1b[7;1H$ "));
  // The text at row 5, column 10 as the terminal shows it, the cursor after
  // the prompt, the capture opened once and closed once.
  EXPECT_EQ(host.Report("SCREEN="), "Welcome guest/2/1 1");

  // The host sends the file the script asked for.
  ASSERT_TRUE(host.Expect("sz payload.bin\r")) << host.seen();
  testkit::PeerOnSocket sz(line.a_slave_fd());
  ASSERT_TRUE(sz.Start({"sz", "-q", "payload.bin"}, remote.path()));
  EXPECT_NE(sz.Wait(60s), -1) << "sz did not end";
  // The script reports once the host's prompt is back.
  ASSERT_TRUE(host.Send("\r\n$ "));
  const std::string files = host.Report("FILES=");
  EXPECT_EQ(files, "1");
  std::string got = dir.File("payload.bin");
  ASSERT_TRUE(testkit::FileExists(got));
  EXPECT_EQ(testkit::FileHash(got), testkit::FileHash(remote.File("payload.bin")));

  // The script has ended: the program reads the line again and shows what
  // the host sends.
  ASSERT_TRUE(host.Send("\r\nback at the prompt\r\n"));
  EXPECT_NE(testkit::PrintedScreenHolding(dir, "back at the prompt", 30s), "") << "the terminal stopped after the script";

  // The capture holds what the host drew between the script's capture_on
  // and capture_off (escape sequences stripped, the closing line end
  // added), and nothing from after it.
  std::string captured = testkit::ReadFile(dir.File("session.cap"));
  EXPECT_NE(captured.find("Welcome guest"), std::string::npos) << testing::PrintToString(captured);
  EXPECT_TRUE(captured.ends_with("$ \r\n")) << testing::PrintToString(captured);

  // SIGTERM still ends the program in order, and the status says so.
  ASSERT_EQ(kill(program.pid, SIGTERM), 0);
  int status = testkit::WaitProgramExit(program.pid, 30s);
  program.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
