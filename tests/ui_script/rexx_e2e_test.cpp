// The real talvex32 started with a REXX script on the command line, against
// a host on a pty: Regina runs the script with libRxTvx32.so, which logs
// in, reads the screen the host drew, captures it and receives a file the
// host sends with sz. Everything is checked from outside: what the host
// received, the files, the screen printed afterwards and the exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/program_workdir.h"

using namespace std::chrono_literals;

namespace {

// The host's end of the line: what arrived is kept until a check takes it.
class HostLine {
 public:
  explicit HostLine(testkit::PtyPair& pty) : pty_(pty) {}
  // True once `text` arrived; what came before it and the text are taken.
  bool Expect(const std::string& text, std::chrono::milliseconds timeout = 30s) {
    if (seen_.find(text) == std::string::npos) seen_ += pty_.ReadMasterUntil(text, timeout);
    size_t at = seen_.find(text);
    if (at == std::string::npos) return false;
    seen_.erase(0, at + text.size());
    return true;
  }
  // The rest of a report line that begins with `prefix` and ends with CR;
  // "(nothing)" when none came.
  std::string Report(const std::string& prefix, std::chrono::milliseconds timeout = 30s) {
    if (!Expect(prefix, timeout)) return "(nothing)";
    if (seen_.find('\r') == std::string::npos) seen_ += pty_.ReadMasterUntil("\r", timeout);
    size_t end = seen_.find('\r');
    if (end == std::string::npos) return "(nothing)";
    std::string report = seen_.substr(0, end);
    seen_.erase(0, end + 1);
    return report;
  }
  bool Send(const std::string& text) { return pty_.WriteMaster(text); }
  const std::string& seen() const { return seen_; }

 private:
  testkit::PtyPair& pty_;
  std::string seen_;
};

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
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  testkit::TempDir dir;
  testkit::PrepareWorkDir(dir, pty.slave_path());
  ASSERT_EQ(mkfifo(dir.File("commands").c_str(), 0600), 0);
  ASSERT_TRUE(testkit::WriteFile(dir.File("session.cmd"), kSessionScript));
  testkit::TempDir remote;
  ASSERT_TRUE(testkit::WriteFile(remote.File("payload.bin"), testkit::RandomBytes(30000, 11)));

  testkit::ProgramGuard program{testkit::StartTalvex(dir, "session.cmd")};
  ASSERT_GT(program.pid, 0);
  HostLine host(pty);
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
  testkit::PeerProcess sz;
  ASSERT_TRUE(sz.Start({"sz", "-q", "payload.bin"}, pty.master(), remote.path(), true, false));
  EXPECT_NE(sz.Wait(60s), -1) << "sz did not end";
  // The script reports once the host's prompt is back (sz may still be
  // reading the line, and flush it as it leaves, when the transfer ends).
  // Under heavy load the first prompt is now and then not seen by the
  // script, so the host shows it again until the report comes.
  std::string files = "(nothing)";
  for (int prompt = 0; prompt < 5 && files == "(nothing)"; ++prompt) {
    ASSERT_TRUE(host.Send("\r\n$ "));
    files = host.Report("FILES=", 5s);
  }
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

  // SIGTERM still ends the program in order.
  ASSERT_EQ(kill(program.pid, SIGTERM), 0);
  int status = testkit::WaitProgramExit(program.pid, 30s);
  program.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
