// Hand-written REXX scripts run by the real Regina through the script host,
// against a remote host played on the pty's master end.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/setup_record.h"
#include "tests/script_rexx/regina_session.h"
#include "transfer/engines.h"

namespace {

using rexxtest::Session;
using namespace std::chrono_literals;

// Runs REXX scripts through the script host while the test plays the remote end on the pty's
// master. A script first reports a marker such as READY, and the test answers on the same line and
// reads the script's results back from it. Session::Expect drops everything up to its match, so
// expectations must follow the order in which the script writes. Directories come from the global
// `setup`, which a test fills before it starts the script. Each test skips itself when
// /usr/bin/regina cannot be executed.
bool HaveRegina() { return access("/usr/bin/regina", X_OK) == 0; }

TEST(ReginaHost, PortFunctionsAgainstTheRemote) {
  if (!HaveRegina()) GTEST_SKIP() << "regina not installed";
  Session s;
  s.Start(R"(
call put_s 'READY'||'0d'x, port
w = wait_for('CONNECT', 'BUSY', port)
call put_s 'W='w||'0d'x, port
c = get_ch(port)
call put_s 'C='c||'0d'x, port
call read_timeout 300, port
call put_s 'T='get_ch(port)||'0d'x, port
call setcom 4800, 'N', 8, 2, port
call put_s 'B='getcom('BAUD', port)'/'getcom('stop bits', port)||'0d'x, port
)");
  ASSERT_TRUE(s.Expect("READY\r"));
  // A colour sequence sits in front of BUSY and another splits it, so the match needs the escapes
  // filtered out. BUSY is the second pattern, hence W=2.
  ASSERT_TRUE(s.pty.WriteMaster("ring.. \x1b[1;31mBU\x1b[0mSY"));
  EXPECT_TRUE(s.Expect("W=2\r")) << s.seen;
  // Sent only after the W report, so the finished wait_for cannot swallow the byte meant for
  // get_ch.
  ASSERT_TRUE(s.pty.WriteMaster("Z"));
  EXPECT_TRUE(s.Expect("C=Z\r"));
  // Nothing more is written, so get_ch runs into the 300 ms set by read_timeout and answers -1
  // instead of a character.
  EXPECT_TRUE(s.Expect("T=-1\r"));
  EXPECT_TRUE(s.Expect("B=4800/2\r"));
  ASSERT_TRUE(s.Finished());
  // get() empties the future, so it must come after Finished, which needs the future valid and
  // bounds the wait.
  EXPECT_EQ(s.run.get(), kRexxRan);
}

TEST(ReginaHost, ScreenCaptureAndOptionsThroughRequests) {
  if (!HaveRegina()) GTEST_SKIP() << "regina not installed";
  Session s;
  testkit::TempDir captures;
  std::snprintf(setup.capture_directory, sizeof setup.capture_directory, "%s/", captures.path().c_str());
  // With stripping off the capture keeps the escape sequences, which the check of session.cap
  // below looks for.
  setup.strip_ansi = 0;
  s.Start(R"(
call put_s 'READY'||'0d'x, port
c1 = capture_on('session.cap', dde_output, dde_input)
c2 = capture_on('other.cap', dde_output, dde_input)
call wait_fore 'Hello', 'raw', port, screen_handle
row = get_cursor_position('row', dde_output, dde_input)
col = get_cursor_position('COLUMN', dde_output, dde_input)
txt = get_char_at(row, 9, 5, dde_output, dde_input)
off1 = capture_off(dde_output, dde_input)
off2 = capture_off(dde_output, dde_input)
opt = change_option('baud 2400', dde_output, dde_input)
call put_s 'R='row'/'col'/'txt'/'c1 c2 off1 off2'/'opt'.'||'0d'x, port
)");
  ASSERT_TRUE(s.Expect("READY\r"));
  // The sequence counts from 1: column 10 is column 9 in the grid, so Hello fills columns 9 to 13
  // and the cursor stops at 14. The script's get_char_at(row, 9, 5) reads just those cells.
  ASSERT_TRUE(s.pty.WriteMaster("\x1b[2J\x1b[5;10H\x1b[32mHello"));
  // CHANGE_OPTION answers an empty text.
  // Rows count in the screen buffer: the page the host cleared starts
  // where the emulation put it.
  int row = -1, column = -1;
  // Consumes the report up to the row number, which is not fixed; the next Expect starts at the
  // slash behind it.
  ASSERT_TRUE(s.Expect("R="));
  // 1 0 1 0: the first capture opens, the second is refused while the first is open, the first
  // capture_off closes it and the second finds nothing to close.
  ASSERT_TRUE(s.Expect("/14/Hello/1 0 1 0/.\r")) << s.seen;
  s.services->CursorPosition(row, column);
  EXPECT_EQ(column, 14);
  // Screen row 5 is index 4 when the page starts at the top of the buffer, and larger when it
  // starts further down.
  EXPECT_GE(row, 4);
  ASSERT_TRUE(s.Finished());
  EXPECT_EQ(s.services->captures_opened, 1);
  std::string cap = testkit::ReadFile(captures.File("session.cap"));
  EXPECT_NE(cap.find("\x1b[5;10H\x1b[32mHello"), std::string::npos) << cap;
  EXPECT_FALSE(testkit::FileExists(captures.File("other.cap")));
  EXPECT_NE(s.services->Shown().find("Hello"), std::string::npos);
}

// Over-long arguments through the whole request path: each call is refused
// ("0") without a file under a cut name, and the requests after them are
// still answered.
TEST(ReginaHost, OverLongArgumentsAreRefusedAndTheNextRequestAnswers) {
  if (!HaveRegina()) GTEST_SKIP() << "regina not installed";
  Session s;
  testkit::TempDir captures;
  std::snprintf(setup.capture_directory, sizeof setup.capture_directory, "%s/", captures.path().c_str());
  s.Start(R"(
call put_s 'READY'||'0d'x, port
v1 = capture_on(copies('a', 511), dde_output, dde_input)
r1 = get_cursor_position('row', dde_output, dde_input)
v2 = capture_on(copies('b', 300), dde_output, dde_input)
v3 = capture_on(copies('c', 5000), dde_output, dde_input)
v4 = xmodem_receive(copies('d', 300), dde_output, dde_input)
v5 = capture_on('e'||'00'x||'x', dde_output, dde_input)
r2 = get_cursor_position('row', dde_output, dde_input)
call put_s 'R='v1'/'v2'/'v3'/'v4'/'v5'/'r1'/'r2'.'||'0d'x, port
)");
  ASSERT_TRUE(s.Expect("READY\r"));
  // The script reports v1 to v5 first, although r1 was requested right after v1 and r2 after v5.
  // Bytes left over from a refused call would upset those two answers.
  ASSERT_TRUE(s.Expect("R=0/0/0/0/0/")) << s.seen;
  // Both cursor requests answered the row: the same number.
  if (s.seen.find(".\r") == std::string::npos) s.seen += s.pty.ReadMasterUntil(".\r", 10s);
  // Expect has already cut off the five zeros, so only r1 and r2 remain, for example "4/4".
  const std::string rows = s.seen.substr(0, s.seen.find(".\r"));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(rows, m, std::regex("([0-9]+)/([0-9]+)"))) << rows;
  EXPECT_EQ(m[1].str(), m[2].str());
  ASSERT_TRUE(s.Finished());
  EXPECT_EQ(s.run.get(), kRexxRan);
  // Refused names must leave nothing behind in either place a file could land: the capture
  // directory and the download directory.
  EXPECT_TRUE(std::filesystem::is_empty(captures.path()));
  EXPECT_TRUE(std::filesystem::is_empty(s.services->download_dir()));
  EXPECT_FALSE(capturing);
}

TEST(ReginaHost, ZmodemReceiveFromSz) {
  if (!HaveRegina() || !testkit::HaveProgram("sz")) GTEST_SKIP() << "regina or sz missing";
  RegisterProtocolEngines();
  Session s;
  testkit::TempDir remote;
  std::string data = testkit::RandomBytes(40000, 7);
  ASSERT_TRUE(testkit::WriteFile(remote.File("payload.bin"), data));
  s.Start(R"(
call put_s 'READY'||'0d'x, port
n = zmodem_receive(dde_output, dde_input)
call wait_for '$ ', port
call put_s 'N='n||'0d'x, port
)");
  ASSERT_TRUE(s.Expect("READY\r"));
  // sz on a socket relayed to the master: on the master itself its terminal
  // calls as it leaves (flushing both queues) would act on the script's
  // side of the line.
  testkit::PeerOnSocket sz(s.pty.master());
  ASSERT_TRUE(sz.Start({"sz", "-q", "payload.bin"}, remote.path()));
  // Waiting for sz to end keeps the prompt written below from mixing with its protocol bytes.
  EXPECT_NE(sz.Wait(60s), -1) << "sz did not end";
  // The host's prompt comes right after sz has gone, once.
  ASSERT_TRUE(s.pty.WriteMaster("\r\n$ "));
  EXPECT_TRUE(s.Expect("N=1\r", 30s)) << testing::PrintToString(s.seen);
  ASSERT_TRUE(s.Finished(10s));
  EXPECT_EQ(s.run.get(), kRexxRan);
  std::string got = s.services->download_dir() + "/payload.bin";
  // The script passes no file name, so payload.bin is the name announced by the sender; the hashes
  // compare the contents.
  EXPECT_EQ(testkit::FileHash(got), testkit::FileHash(remote.File("payload.bin")));
}

TEST(ReginaHost, StopEndsAWaitingScriptAndPutsTheLineBack) {
  if (!HaveRegina()) GTEST_SKIP() << "regina not installed";
  Session s;
  // Taken before Start, because the script changes the speed and the stop bits.
  termios before{};
  ASSERT_EQ(tcgetattr(s.port_fd, &before), 0);
  int flags_before = fcntl(s.port_fd, F_GETFL);
  // The 60 second read timeout is far beyond the limits below, so wait_for cannot end by itself in
  // time to pass the test.
  s.Start(R"(
call read_timeout 60000, port
call setcom 1200, 'N', 8, 2, port
call put_s 'WAITING'||'0d'x, port
call wait_for 'never', port
call put_s 'AFTER'||'0d'x, port
)");
  ASSERT_TRUE(s.Expect("WAITING\r"));
  ASSERT_TRUE(RexxScriptRunning());
  auto stop = std::chrono::steady_clock::now();
  StopRexxScript();
  ASSERT_TRUE(s.Finished(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 1500ms);
  EXPECT_EQ(s.run.get(), kRexxRan);
  EXPECT_FALSE(RexxScriptRunning());
  // The statement behind the interrupted wait must not run.
  EXPECT_EQ(s.pty.ReadMaster(5, 200ms).find("AFTER"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(s.port_fd, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cflag & CSTOPB, before.c_cflag & CSTOPB);
  EXPECT_EQ(fcntl(s.port_fd, F_GETFL), flags_before);
  // The line still carries data both ways.
  ASSERT_TRUE(s.pty.WriteMaster("x"));
  char c = 0;
  // The port is open non-blocking, so read fails until the byte has crossed the pty; hence the
  // repeated tries.
  ASSERT_TRUE(testkit::WaitUntil([&] { return read(s.port_fd, &c, 1) == 1; }, 2s));
  EXPECT_EQ(c, 'x');
}

TEST(ReginaHost, AScriptThatDiesMidRequestLeavesTheHostWorking) {
  if (!HaveRegina()) GTEST_SKIP() << "regina not installed";
  Session s;
  // Writes half a request (a code and no zero byte) straight into the pipe
  // and exits.
  s.Start(R"(
call put_s 'x'||'02'x||'half', dde_output
)");
  // The host must not keep waiting for the zero byte that would have ended the request.
  ASSERT_TRUE(s.Finished());
  EXPECT_EQ(s.run.get(), kRexxRan);
  Session again;
  again.Start("call put_s 'OK'||'0d'x, port");
  EXPECT_TRUE(again.Expect("OK\r"));
  ASSERT_TRUE(again.Finished());
}

TEST(ReginaHost, LaunchThreadReportsStartAndEndAndPausesTheReceiveThread) {
  if (!HaveRegina()) GTEST_SKIP() << "regina not installed";
  testkit::PtyPair pty;
  int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  rexxtest::SessionServices services(fd);
  testkit::TempDir dir;
  std::snprintf(setup.script_directory, sizeof setup.script_directory, "%s/", dir.path().c_str());
  testkit::WriteFile(dir.File("hello.CMD"), "/* */\nexit 0\n");
  std::vector<int> depths;
  // The hook notes the pause depth at each call. It fills a local vector, which is read only after
  // the launch thread has been joined.
  SetRexxRunHook([&](bool running) { depths.push_back(receive_pause().suspend_depth()); });
  EXPECT_FALSE(LaunchRexxScript("hello.CMD")) << "no services installed";
  SetRexxHostServices(&services);
  ASSERT_TRUE(LaunchRexxScript("hello.CMD"));
  ASSERT_TRUE(services.sink().WaitFor(Target::MainWindow, WM_SCRIPT_ENDED, 1, 10s));
  JoinRexxLaunchThread();
  EXPECT_EQ(services.sink().Count(Target::MainWindow, WM_SCRIPT_STARTED), 1);
  // Depth 1 at the start and 0 at the end: the receive thread is paused for the run and released
  // before the end is reported.
  EXPECT_EQ(depths, (std::vector<int>{1, 0}));
  EXPECT_EQ(receive_pause().suspend_depth(), 0);
  // Both globals refer to locals of this test, so they are cleared before those go out of scope.
  SetRexxHostServices(nullptr);
  SetRexxRunHook(nullptr);
  close(fd);
}

}  // namespace
