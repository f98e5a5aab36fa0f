// The real talvex32 binary on a pty: text and ANSI from the host reach the
// screen (read back through "Print visible screen" into the printer file),
// and SIGTERM ends the program in order, sending the hangup string.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/program_workdir.h"

using namespace std::chrono_literals;
using testkit::PrepareWorkDir;
using testkit::ProgramGuard;
using testkit::WaitProgramExit;
using testkit::PtyPair;
using testkit::StartTalvex;
using testkit::TempDir;

namespace {

// The program on a pty with its command fifo, started and past its init
// string; SIGTERM must end it cleanly.
struct ProgramOnPty {
  void Start() {
    ASSERT_TRUE(pty.ok());
    PrepareWorkDir(dir, pty.slave_path());
    ASSERT_EQ(mkfifo(dir.File("commands").c_str(), 0600), 0);
    guard.pid = StartTalvex(dir);
    ASSERT_GT(guard.pid, 0);
    std::string init = pty.ReadMasterUntil("AT&D2&C1V1X4Q0E1S7=60M1\r", 20s);
    ASSERT_NE(init.find("AT&D2&C1V1X4Q0E1S7=60M1\r"), std::string::npos) << init;
  }
  void EndBySigterm() {
    ASSERT_EQ(kill(guard.pid, SIGTERM), 0);
    int status = WaitProgramExit(guard.pid, 20s);
    guard.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  }

  PtyPair pty;
  TempDir dir;
  ProgramGuard guard{-1};
};

}  // namespace

TEST(ProgramEndToEnd, ScreenPrintedAndHangupSentOnSigterm) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  PrepareWorkDir(dir, pty.slave_path());
  ASSERT_EQ(mkfifo(dir.File("commands").c_str(), 0600), 0);

  pid_t pid = StartTalvex(dir);
  ASSERT_GT(pid, 0);
  ProgramGuard guard{pid};

  // The port is open and configured once the initialization string arrives.
  std::string init = pty.ReadMasterUntil("AT&D2&C1V1X4Q0E1S7=60M1\r", 20s);
  ASSERT_NE(init.find("AT&D2&C1V1X4Q0E1S7=60M1\r"), std::string::npos) << init;

  ASSERT_TRUE(pty.WriteMaster("\x1b[2J\x1b[HHello \x1b[1;31mRed\x1b[0m World\r\nSecond line\r\n"));

  // Print the visible screen until the printed copy shows the text (the
  // chunk may still be on its way when the first print is asked for). The
  // job is whole lines of 80 characters, each ended by CR LF; the escape
  // sequences are interpreted, not printed.
  const std::string want =
      "Hello Red World" + std::string(65, ' ') + "\r\n" + "Second line" + std::string(69, ' ') + "\r\n";
  std::string printed = testkit::PrintedScreenHolding(dir, want, 20s);
  ASSERT_NE(printed, "") << testkit::ReadFile(dir.File("printer.txt"));
  EXPECT_EQ(printed.find('\x1b'), std::string::npos);

  // SIGTERM: the orderly shutdown sends a space, then the hangup string
  // "+++~~~~ATH^M" (pauses are not sent), and the program ends with the
  // status a shell gives a run ended by SIGTERM.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  std::string tail = pty.ReadMasterUntil("+++ATH\r", 20s);
  EXPECT_NE(tail.find(" +++ATH\r"), std::string::npos) << tail;
  int status = WaitProgramExit(pid, 20s);
  guard.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

// A Linux host's UTF-8 text, its sequences split across writes, is shown
// as its characters and printed as UTF-8, with the character set chosen by
// --charset, by the profile, or by default for a VT100 setup; the keys
// typed there (é, the editing keys) reach the host in UTF-8 and as VT
// sequences (checked in the in-process view tests).
TEST(ProgramEndToEnd, Utf8HostTextIsShownAndPrintedAsUtf8) {
  const std::string text = "caf\xC3\xA9 na\xC3\xAFve \xC3\xBC" "ber \xE2\x80\x94 \xE2\x82\xAC";
  const struct {
    const char* name;
    const char* argument;
    const char* profile_line;
    uint16_t terminal;
  } ways[] = {
      {"--charset on an ANSI setup", "--charset=UTF8", "", 174},
      {"the profile's CHARSET on an ANSI setup", nullptr, "CHARSET=UTF8\n", 174},
      {"the default of a VT100 setup", nullptr, "", 161},
  };
  for (const auto& way : ways) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TempDir dir;
    PrepareWorkDir(dir, pty.slave_path());
    setup.terminal = way.terminal;
    ASSERT_EQ(SaveSetup(), 1);
    ASSERT_TRUE(testkit::WriteFile(dir.File("config") + "/talvex32/talvex32.conf",
                                   "[talvex32]\nDIR=" + dir.path() + "/\n" + way.profile_line));
    ASSERT_EQ(mkfifo(dir.File("commands").c_str(), 0600), 0);
    pid_t pid = StartTalvex(dir, way.argument);
    ASSERT_GT(pid, 0);
    ProgramGuard guard{pid};
    std::string init = pty.ReadMasterUntil("AT&D2&C1V1X4Q0E1S7=60M1\r", 20s);
    ASSERT_NE(init.find("AT&D2&C1V1X4Q0E1S7=60M1\r"), std::string::npos) << way.name;
    // "é" is cut between the two writes.
    ASSERT_TRUE(pty.WriteMaster("\x1b[2J\x1b[Hcaf\xC3"));
    // A bar at column 21 lands right after the 19 characters' cells (one
    // cell each) only when the text was decoded.
    ASSERT_TRUE(pty.WriteMaster(text.substr(4) + "\x1b[1;21H|\r\n"));
    std::string printed = testkit::PrintedScreenHolding(dir, text + " |", 20s);
    EXPECT_NE(printed, "") << way.name << ": " << testkit::ReadFile(dir.File("printer.txt"));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    guard.pid = -1;
  }
}

// Started in VT220 mode on an 8-bit line, the program answers the host's
// first device-attributes request with the 8-bit CSI: the emulation was
// reset when the view was created.
TEST(ProgramEndToEnd, Vt220OnAnEightBitLineAnswersDaWithEightBitCsiAtOnce) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  PrepareWorkDir(dir, pty.slave_path());
  setup.terminal = 145;
  setup.data_bits = 8;
  ASSERT_EQ(SaveSetup(), 1);
  pid_t pid = StartTalvex(dir);
  ASSERT_GT(pid, 0);
  ProgramGuard guard{pid};
  std::string init = pty.ReadMasterUntil("AT&D2&C1V1X4Q0E1S7=60M1\r", 20s);
  ASSERT_NE(init.find("AT&D2&C1V1X4Q0E1S7=60M1\r"), std::string::npos) << init;
  ASSERT_TRUE(pty.WriteMaster("\x1b[c"));
  std::string reply = pty.ReadMasterUntil("?62;1;2;6c", 20s);
  EXPECT_NE(reply.find("\x9b?62;1;2;6c"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("\x1b[?62"), std::string::npos) << reply;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  guard.pid = -1;
}

TEST(ProgramEndToEnd, HostStartedZmodemDownloadLandsInTheDownloadDirectory) {
  if (!testkit::HaveProgram("sz")) GTEST_SKIP() << "lrzsz is not installed";
  ProgramOnPty program;
  TempDir host;
  std::string payload = testkit::RandomBytes(50000, 7);
  ASSERT_TRUE(testkit::WriteFile(host.File("sent.bin"), payload));

  ASSERT_NO_FATAL_FAILURE(program.Start());

  // sz opens with "rz" CR: the receive thread sees it, the main window runs
  // the download.
  testkit::PeerProcess sz;
  ASSERT_TRUE(sz.Start({"sz", "sent.bin"}, program.pty.master(), host.path(), false, false));
  std::string got_path = program.dir.File("sent.bin");
  ASSERT_TRUE(testkit::WaitUntil(
      [&] { return testkit::FileExists(got_path) && testkit::ReadFile(got_path).size() == payload.size(); }, 60s));
  EXPECT_EQ(testkit::FileHash(got_path), testkit::FileHash(host.File("sent.bin")));
  sz.Wait(20s);

  ASSERT_NO_FATAL_FAILURE(program.EndBySigterm());
}

// The host sends file after file, each by a new sz started the moment the
// one before exits: every session starts the download by itself and every
// file arrives, none lost to the closing of the session before it.
TEST(ProgramEndToEnd, BackToBackHostZmodemSessionsAllArrive) {
  if (!testkit::HaveProgram("sz") || !testkit::HaveProgram("setsid")) GTEST_SKIP() << "lrzsz or setsid is not installed";
  ProgramOnPty program;
  TempDir host;
  constexpr int kFiles = 8;
  std::vector<std::string> names;
  std::string loop;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("part" + std::to_string(i) + ".bin");
    ASSERT_TRUE(testkit::WriteFile(host.File(names.back()), testkit::RandomBytes(20000 + 100 * i, 40 + i)));
    loop += " " + names.back();
  }

  ASSERT_NO_FATAL_FAILURE(program.Start());

  // One host shell, in its own process group so that it and its sz go
  // together if the check fails.
  testkit::PeerProcess shell;
  ASSERT_TRUE(shell.Start({"setsid", "sh", "-c", "for f in" + loop + "; do sz -q \"$f\"; done"}, program.pty.master(),
                          host.path(), false, false));
  int status = shell.Wait(120s);
  if (status == -1) kill(-shell.pid(), SIGKILL);
  EXPECT_NE(status, -1) << "the host's sz runs did not end";
  for (const std::string& name : names) {
    std::string got = program.dir.File(name);
    ASSERT_TRUE(testkit::FileExists(got)) << name << " lost";
    EXPECT_EQ(testkit::FileHash(got), testkit::FileHash(host.File(name))) << name;
  }

  ASSERT_NO_FATAL_FAILURE(program.EndBySigterm());
}

// The host clears the screen, runs sz and writes a line after it: the
// screen shows that line where the host put it, with no byte of "rz" CR or
// of the sender's first frame before it, whichever reads they came in.
TEST(ProgramEndToEnd, AutomaticDownloadShowsNoneOfItsStart) {
  if (!testkit::HaveProgram("sz") || !testkit::HaveProgram("setsid")) GTEST_SKIP() << "lrzsz or setsid is not installed";
  ProgramOnPty program;
  TempDir host;
  ASSERT_TRUE(testkit::WriteFile(host.File("notes.bin"), testkit::RandomBytes(30000, 11)));
  ASSERT_NO_FATAL_FAILURE(program.Start());
  testkit::PeerProcess shell;
  ASSERT_TRUE(shell.Start({"setsid", "sh", "-c", "printf '\\033[2J\\033[H'; sz -q notes.bin; printf 'AFTER-DL-DONE\\r\\n'"},
                          program.pty.master(), host.path(), false, false));
  int status = shell.Wait(60s);
  if (status == -1) kill(-shell.pid(), SIGKILL);
  ASSERT_NE(status, -1) << "the host's sz did not end";
  ASSERT_TRUE(testkit::FileExists(program.dir.File("notes.bin")));
  const std::string printed = testkit::PrintedScreenHolding(program.dir, "AFTER-DL-D", 20s);
  ASSERT_NE(printed, "") << testkit::ReadFile(program.dir.File("printer.txt"));
  // Each print is whole lines of 80 characters: the host's line is the
  // screen's first, as it wrote it.
  const size_t at = printed.rfind("AFTER-DL-D");
  const size_t line = printed.rfind('\n', at);
  EXPECT_EQ(line == std::string::npos ? at : at - line - 1, 0u) << printed.substr(line == std::string::npos ? 0 : line + 1, 90);
  EXPECT_EQ(printed.find("B0000"), std::string::npos) << printed;

  ASSERT_NO_FATAL_FAILURE(program.EndBySigterm());
}

TEST(ProgramEndToEnd, HangupAndInterruptSignalsAlsoHangUp) {
  for (int sig : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TempDir dir;
    PrepareWorkDir(dir, pty.slave_path());
    pid_t pid = StartTalvex(dir);
    ASSERT_GT(pid, 0);
    ProgramGuard guard{pid};
    std::string init = pty.ReadMasterUntil("AT&D2&C1V1X4Q0E1S7=60M1\r", 20s);
    ASSERT_NE(init.find("AT&D2&C1V1X4Q0E1S7=60M1\r"), std::string::npos) << init;
    ASSERT_EQ(kill(pid, sig), 0);
    std::string tail = pty.ReadMasterUntil("+++ATH\r", 20s);
    EXPECT_NE(tail.find(" +++ATH\r"), std::string::npos) << tail;
    int status = WaitProgramExit(pid, 20s);
    guard.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
  }
}

TEST(ProgramEndToEnd, MissingDeviceRetriesThenEnds) {
  // The Device Open Error dialog tries twice more, a second apart, and
  // gives up: the program ends by itself with 0.
  TempDir dir;
  PrepareWorkDir(dir, dir.File("no-such-device"), 2);
  pid_t pid = StartTalvex(dir);
  ASSERT_GT(pid, 0);
  ProgramGuard guard{pid};
  auto started = std::chrono::steady_clock::now();
  int status = WaitProgramExit(pid, 30s);
  guard.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);  // the retries were waited for
}
