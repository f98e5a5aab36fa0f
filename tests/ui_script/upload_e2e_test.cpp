// The real talvex32 uploads by ZMODEM (a REXX script on the command line
// asks for it) to a host whose shell runs rz and then prints its own text:
// the file arrives, and once the script has ended the host's text is on
// the screen, read back through Print Screen.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/program_workdir.h"
#include "tools/linesim.h"

using namespace std::chrono_literals;

namespace {

TEST(ProgramUpload, HostTextAfterAZmodemUploadReachesTheScreen) {
  if (access("/usr/bin/regina", X_OK) != 0 || !testkit::HaveProgram("rz")) GTEST_SKIP() << "regina or rz missing";
  LineSimOptions plain;
  PtyLine line(plain);  // the host's tty on one side, the program's device on the other
  ASSERT_TRUE(line.ok());
  testkit::TempDir dir, host;
  testkit::PrepareWorkDir(dir, line.b_path());
  ASSERT_EQ(mkfifo(dir.File("commands").c_str(), 0600), 0);
  ASSERT_TRUE(testkit::WriteFile(dir.File("up.bin"), testkit::RandomBytes(30000, 17)));
  const std::string script = "/* upload */\n"
                             "parse arg port portname screen_handle dde_output dde_input semaphore\n"
                             "call RxFuncAdd 'init_32dll', 'RxTvx32', 'init_32dll'\n"
                             "if init_32dll() <> 1 then exit 4\n"
                             "n = zmodem_send('" + dir.File("up.bin") + "', dde_output, dde_input)\n"
                             "call lineout 'script.log', 'SENT=' || n\n"
                             "exit 0\n";
  ASSERT_TRUE(testkit::WriteFile(dir.File("upload.cmd"), script));

  // The host's shell, on a socket relayed to its tty (rz flushes its tty as
  // it leaves), waits in rz before the program starts.
  testkit::PeerOnSocket shell(line.a_slave_fd());
  ASSERT_TRUE(shell.Start({"sh", "-c", "rz -q; printf 'Done.\\r\\n$ '"}, host.path()));
  testkit::ProgramGuard program{testkit::StartTalvex(dir, "upload.cmd")};
  ASSERT_GT(program.pid, 0);

  EXPECT_NE(shell.Wait(90s), -1) << "the host's rz did not end";
  EXPECT_EQ(testkit::FileHash(host.File("up.bin")), testkit::FileHash(dir.File("up.bin")));
  EXPECT_TRUE(testkit::WaitUntil([&] { return testkit::ReadFile(dir.File("script.log")).find("SENT=1") != std::string::npos; },
                                 30s))
      << testkit::ReadFile(dir.File("script.log"));
  EXPECT_NE(testkit::PrintedScreenHolding(dir, "Done.", 30s), "") << "the host's text after the upload is lost";

  ASSERT_EQ(kill(program.pid, SIGTERM), 0);
  int status = testkit::WaitProgramExit(program.pid, 30s);
  program.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);  // ended by a signal
}

}  // namespace
