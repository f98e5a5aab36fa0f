// The interpreter against a scripted host on a pty, with the real receive
// thread matching what the script waits for; and the commands that need no
// line, run on the test's thread with a clock that records the pauses.
#include <gtest/gtest.h>
#include <termios.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/receive_loop.h"
#include "core/script_wait.h"
#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "script/interpreter.h"
#include "script/script_hooks.h"
#include "script/script_state.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

namespace {

// Records each pause; `on_sleep` runs before the n-th (from 1) returns.
class StepClock : public Clock {
 public:
  std::vector<uint32_t> sleeps;
  std::function<void(size_t n)> on_sleep;
  uint64_t NowMs() override { return total(); }
  void SleepMs(uint32_t ms) override {
    sleeps.push_back(ms);
    if (on_sleep) on_sleep(sleeps.size());
  }
  int64_t WallSeconds() override { return 0; }
  uint64_t total() const {
    uint64_t t = 0;
    for (uint32_t s : sleeps) t += s;
    return t;
  }
};

// The script state, the setup and a sink that keeps every line the
// Script dialog was told to show.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup = SetupRecord{};
    SetFieldText(setup.script_directory, dir.path() + "/");
    SetFieldText(setup.capture_directory, dir.path() + "/");
    setup.baud = 38400;
    setup.parity = 'N';
    setup.data_bits = 8;
    setup.stop_bits = 1;
    script_abort = false;
    script_depth = 0;
    wait_armed = 0;
    sink.on_post = [this](const RecordingSink::Message& m) { OnPost(m); };
    InstallMessageSink(&sink);
  }
  void TearDown() override {
    StopScriptThread();
    SetScriptDialer(nullptr);
    SetRexxLauncher(nullptr);
    InstallMessageSink(nullptr);
    CaptureClose();
  }

  virtual void OnPost(const RecordingSink::Message& m) {
    if (m.target == Target::ScriptDialog && m.msg == WM_SCRIPT_COMMAND) {
      std::lock_guard<std::mutex> lock(mutex);
      shown_commands.push_back(CurrentCommand());
    }
  }

  void WriteScript(const std::string& name, const std::string& text) {
    ASSERT_TRUE(testkit::WriteFile(dir.File(name), text));
  }
  // Runs `name` on the test's thread.
  void RunHere(const std::string& name) {
    SetScriptName(name);
    RunScript(clock);
  }
  std::vector<std::string> Shown() {
    std::lock_guard<std::mutex> lock(mutex);
    return shown_commands;
  }
  bool WasShown(const std::string& text) {
    for (const std::string& s : Shown())
      if (s == text) return true;
    return false;
  }

  testkit::TempDir dir;
  RecordingSink sink;
  StepClock clock;
  std::mutex mutex;
  std::vector<std::string> shown_commands;
};

// ScriptTest with a host on the far end of a pty and the receive thread
// reading the near end (it also writes the capture file).
class ScriptHostTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    SetFieldText(setup.device, pty.slave_path().substr(5));
    options.pause = &pause;
    receive_gate().Reset();
    ASSERT_TRUE(ReceiveThreadStart(options));
    receive_gate().Post();
    ASSERT_TRUE(testkit::WaitUntil([] { return receive_stats().port_ready.load(); }, 5s));
  }
  void TearDown() override {
    // A script still waiting is stopped before the line goes away.
    ScriptTest::TearDown();
    ReceiveThreadStop();
    ProgramPort().Close();
  }
  void OnPost(const RecordingSink::Message& m) override {
    ScriptTest::OnPost(m);
    if (m.msg == WM_RX_DATA) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        received.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
      }
      receive_gate().Post();
    }
    if (m.msg == WM_COMMAND && m.mp1 == IDM_CANCEL_CAPTURE) CaptureClose();
  }
  // Starts the interpreter thread on `name`.
  void Start(const std::string& name) {
    SetScriptName(name);
    ASSERT_TRUE(StartScriptThread());
  }
  bool Ended() { return sink.WaitFor(Target::MainWindow, WM_SCRIPT_ENDED, 1, 10s); }
  bool Armed() {
    return testkit::WaitUntil([] { return wait_armed.load() == 1; }, 10s);
  }
  bool Received(const std::string& text) {
    return testkit::WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return received.find(text) != std::string::npos;
        },
        10s);
  }

  testkit::PtyPair pty;
  ReaderPause pause;
  ReceiveOptions options;
  std::string received;
};

// True when `text` ends with a part (possibly empty) of `whole`'s end.
bool IsSuffixOf(const std::string& text, const std::string& whole) {
  return text.size() <= whole.size() && whole.compare(whole.size() - text.size(), text.size(), text) == 0;
}

TEST_F(ScriptHostTest, LogsInAndCapturesTheSession) {
  WriteScript("login.scr",
              "/* log in to the host */\n"
              "wait_for \"login: \"\n"
              "puts \"guest\\n\"\n"
              "wait_for \"Password:\"\n"
              "puts \"secret\\n\"\n"
              "capture_on \"session.cap\"\n"
              "puts \"ready\\n\"\n"
              "wait_for \"$ \"\n"
              "puts \"logout\\n\"\n"
              "wait_for \"bye\"\n"
              "puts \"done\\n\"\n"
              "wait_for \"closing\"\n"
              "capture_off\n");
  Start("login.scr");
  ASSERT_TRUE(pty.WriteMaster("Welcome\r\nlogin: "));
  ASSERT_NE(pty.ReadMasterUntil("guest\r", 10s).find("guest\r"), std::string::npos);
  ASSERT_TRUE(pty.WriteMaster("Password:"));
  ASSERT_NE(pty.ReadMasterUntil("ready\r", 10s).find("secret\rready\r"), std::string::npos);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_SCRIPT_CAPTURE), 1);
  ASSERT_TRUE(pty.WriteMaster("Last login: today\r\n$ "));
  ASSERT_NE(pty.ReadMasterUntil("logout\r", 10s).find("logout\r"), std::string::npos);
  ASSERT_TRUE(pty.WriteMaster("bye\r\n"));
  ASSERT_NE(pty.ReadMasterUntil("done\r", 10s).find("done\r"), std::string::npos);
  ASSERT_TRUE(pty.WriteMaster("closing"));
  ASSERT_TRUE(Ended());
  EXPECT_TRUE(testkit::WaitUntil([] { return JoinScriptThread(); }, 5s));
  EXPECT_FALSE(capturing);
  // The receive thread matches a chunk before it captures it, so the end of
  // the chunk holding the password prompt may follow the opening, and the
  // chunk that ends the last wait may be cut by the closing; everything
  // between is captured whole, and the close adds a line end.
  std::string captured = testkit::ReadFile(dir.File("session.cap"));
  const std::string session = "Last login: today\r\n$ bye\r\n";
  size_t at = captured.find(session);
  ASSERT_NE(at, std::string::npos) << captured;
  EXPECT_TRUE(IsSuffixOf(captured.substr(0, at), "Password:")) << captured;
  std::string tail = captured.substr(at + session.size());
  ASSERT_GE(tail.size(), 2u);
  EXPECT_EQ(tail.substr(tail.size() - 2), "\r\n");
  EXPECT_EQ(std::string("closing").rfind(tail.substr(0, tail.size() - 2), 0), 0u) << captured;
  EXPECT_EQ(script_depth, 0);
  EXPECT_EQ(sink.Count(Target::ScriptDialog, WM_COMMAND), 1);
}

// The prompt came before the script armed its wait (a fast host): the wait
// ends at once instead of hanging until the host sends more.
TEST_F(ScriptHostTest, APromptReceivedBeforeTheWaitEndsItAtOnce) {
  ASSERT_TRUE(pty.WriteMaster("login: "));
  ASSERT_TRUE(Received("login: "));
  WriteScript("late.scr", "wait_for \"login:\"\nputs \"matched\\n\"\nwait_for \"login:\"\nputs \"again\\n\"\n");
  Start("late.scr");
  EXPECT_NE(pty.ReadMasterUntil("matched\r", 10s).find("matched\r"), std::string::npos);
  // A match uses up the received text: the same prompt is waited for anew.
  ASSERT_TRUE(Armed());
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_SCRIPT_ENDED), 0);
  ASSERT_TRUE(pty.WriteMaster("login: "));
  EXPECT_NE(pty.ReadMasterUntil("again\r", 10s).find("again\r"), std::string::npos);
  EXPECT_TRUE(Ended());
}

TEST_F(ScriptHostTest, EscapesBlanksAndControlNotationReachTheLine) {
  WriteScript("send.scr",
              "puts \"ATZ\\n\"\n"
              "  puts \"indented lines do nothing\"\n"
              "puts \"a\\rb\"\n"
              "puts \"\\t^Mend\"\n");
  Start("send.scr");
  ASSERT_TRUE(Ended());
  std::string line = pty.ReadMasterUntil("end", 10s);
  EXPECT_EQ(line, "ATZ\ra\nb\t\rend");
}

TEST_F(ScriptHostTest, SkipEndsAWaitAndAbortStopsTheScript) {
  WriteScript("stuck.scr",
              "wait_for \"never\"\n"
              "puts \"skipped\\n\"\n"
              "wait_for \"never again\"\n"
              "puts \"not sent\\n\"\n");
  Start("stuck.scr");
  ASSERT_TRUE(Armed());
  SkipScriptStep();
  EXPECT_NE(pty.ReadMasterUntil("skipped\r", 10s).find("skipped\r"), std::string::npos);
  ASSERT_TRUE(Armed());
  AbortScript();
  ASSERT_TRUE(Ended());
  ASSERT_TRUE(testkit::WaitUntil([] { return JoinScriptThread(); }, 5s));
  EXPECT_FALSE(WasShown("puts \"not sent\\n\""));
  EXPECT_TRUE(WasShown("wait_for \"never again\""));
}

TEST_F(ScriptHostTest, ChangeOptionReprogramsTheLine) {
  WriteScript("line.scr",
              "change_option \"baud=9600\"\n"
              "change_option \"parity=even\"\n"
              "change_option \"data bits=7\"\n"
              "change_option \"stop bits=2\"\n"
              "change_option \"terminal=VT100\"\n");
  Start("line.scr");
  ASSERT_TRUE(Ended());
  struct termios t;
  ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  // A pty keeps CS8 without parity whatever it is given, so the framing is
  // checked in the line settings the port was configured with.
  EXPECT_EQ(setup.baud, 9600u);
  EXPECT_EQ(current_line, (LineSettings{9600, 'E', 7, 2}));
  bool terminal_posted = false;
  for (const auto& m : sink.messages())
    if (m.msg == WM_TERMINAL_CHANGED && m.target == Target::MainWindow && m.mp1 == 161) terminal_posted = true;
  EXPECT_TRUE(terminal_posted);
}

// ---------------------------------------------------------------------------
// Commands that need no line.

TEST_F(ScriptTest, SleepRoundsUpToWholeStepsOfTwoHundredMilliseconds) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"sleep(0)", 200}, {"sleep(450)", 600}, {"sleep(600)", 600}, {"sleep( 1000 )", 1000},
      {"sleep(-5)", 200}, {"sleep(abc)", 200}, {"sleep(201)", 400},
  };
  for (auto [line, want] : cases) {
    SCOPED_TRACE(line);
    clock.sleeps.clear();
    WriteScript("nap.scr", std::string(line) + "\n");
    RunHere("nap.scr");
    EXPECT_EQ(clock.total(), want);
    for (uint32_t step : clock.sleeps) EXPECT_EQ(step, 200u);
  }
}

TEST_F(ScriptTest, SkipEndsASleepAfterItsStepAndAbortDoesNot) {
  WriteScript("nap.scr", "sleep(5000)\nsleep(400)\n");
  clock.on_sleep = [](size_t n) {
    if (n == 3) SkipScriptStep();
  };
  RunHere("nap.scr");
  EXPECT_EQ(clock.total(), 600u + 400u);

  clock.sleeps.clear();
  clock.on_sleep = [](size_t n) {
    if (n == 2) AbortScript();
  };
  RunHere("nap.scr");
  // The first sleep runs out; the second line never runs.
  EXPECT_EQ(clock.total(), 5000u);
}

TEST_F(ScriptTest, CallNestsAndKeepsTheCalledName) {
  WriteScript("main.scr", "sleep(200)\ncall \"sub.scr\"\nsleep(600)\n");
  WriteScript("sub.scr", "sleep(400)\n");
  RunHere("main.scr");
  EXPECT_EQ(clock.total(), 1200u);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_SCRIPT_STARTED), 2);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_SCRIPT_ENDED), 1);
  EXPECT_EQ(sink.Count(Target::ScriptDialog, WM_COMMAND), 1);
  EXPECT_EQ(ScriptName(), "sub.scr");
  EXPECT_EQ(script_depth, 0);
}

TEST_F(ScriptTest, AScriptThatCallsItselfStopsAtTheNestingLimit) {
  WriteScript("self.scr", "sleep(0)\ncall \"self.scr\"\nsleep(5000)\n");
  RunHere("self.scr");
  EXPECT_TRUE(WasShown(kNestingTooDeepText));
  ASSERT_EQ(sink.boxes().size(), 1u);
  EXPECT_EQ(sink.boxes()[0].text, kNestingTooDeepText);
  // Each level slept once before calling; none went on after the stop.
  EXPECT_EQ(clock.total(), 200u * kMaxScriptNesting);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_SCRIPT_STARTED), kMaxScriptNesting);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_SCRIPT_ENDED), 1);
  EXPECT_EQ(script_depth, 0);
}

TEST_F(ScriptTest, AMissingScriptShowsItCannotBeOpenedAndEnds) {
  RunHere("absent.scr");
  EXPECT_TRUE(WasShown(kCannotOpenScriptText));
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{1000, 1000}));
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_SCRIPT_ENDED), 1);
  EXPECT_EQ(sink.Count(Target::ScriptDialog, WM_SCRIPT_TITLE), 0);
}

TEST_F(ScriptTest, AnAbsoluteNameStandsAsItIs) {
  testkit::TempDir other;
  ASSERT_TRUE(testkit::WriteFile(other.File("abs.scr"), "sleep(400)\n"));
  RunHere(other.File("abs.scr"));
  EXPECT_EQ(clock.total(), 400u);
}

TEST_F(ScriptTest, CaptureOnWhileCapturingLeavesTheOpenFile) {
  ASSERT_TRUE(CaptureOpen(dir.File("first.cap"), false));
  WriteScript("cap.scr", "capture_on \"second.cap\"\ncapture_off\n");
  RunHere("cap.scr");
  EXPECT_FALSE(testkit::FileExists(dir.File("second.cap")));
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_SCRIPT_CAPTURE), 0);
  int cancels = 0;
  for (const auto& m : sink.messages())
    if (m.msg == WM_COMMAND && m.target == Target::MainWindow && m.mp1 == IDM_CANCEL_CAPTURE) ++cancels;
  EXPECT_EQ(cancels, 1);
}

TEST_F(ScriptTest, DialRunsTheDialerHookAndWaitsForIt) {
  std::vector<std::string> dialed;
  std::vector<uint16_t> active_during;
  SetScriptDialer([&](const std::string& name) {
    dialed.push_back(name);
    active_during.push_back(script_dial_active.load());
    return ScriptDialResult::kConnected;
  });
  WriteScript("dial.scr", "dial \"My BBS\"\ndial \"Tab\\tName\"\n");
  RunHere("dial.scr");
  EXPECT_EQ(dialed, (std::vector<std::string>{"My BBS", "Tab\tName"}));
  EXPECT_EQ(active_during, (std::vector<uint16_t>{1, 1}));
  EXPECT_EQ(script_dial_active, 0);
}

TEST_F(ScriptTest, WithoutHooksDialAndShellSayTheyAreNotAvailable) {
  WriteScript("hooks.scr", "dial \"bbs\"\nshell \"/x/y.cmd\"\n");
  RunHere("hooks.scr");
  EXPECT_TRUE(WasShown(std::string("dial \"bbs\"  (") + kDialUnavailableText + ")"));
  EXPECT_TRUE(WasShown(std::string("shell \"/x/y.cmd\"  (") + kRexxUnavailableText + ")"));
}

TEST_F(ScriptTest, ShellRunsTheRexxHostWithTheLineItsOwn) {
  std::string path;
  RexxRun mode = RexxRun::kLaunch;
  uint16_t owner = 0;
  int paused = 0;
  SetRexxLauncher([&](const std::string& p, RexxRun m) {
    path = p;
    mode = m;
    owner = port_owner;
    paused = receive_pause().suspend_depth();
    return true;
  });
  WriteScript("sh.scr", "shell \"tools\\new.cmd\"\n");
  RunHere("sh.scr");
  EXPECT_EQ(path, "tools\\new.cmd");
  EXPECT_EQ(mode, RexxRun::kRunAndWait);
  EXPECT_EQ(owner, kPortOwnerRexx);
  EXPECT_EQ(paused, 1);
  EXPECT_EQ(port_owner, kPortOwnerProgram);
  EXPECT_EQ(receive_pause().suspend_depth(), 0);
}

TEST_F(ScriptTest, UnsupportedCommandsSaySoAndExitPostsQuit) {
  WriteScript("misc.scr", "if \"x\"\nsend_zmodem \"f\"\nexit\n");
  RunHere("misc.scr");
  EXPECT_TRUE(WasShown(std::string("if \"x\"") + kNotSupportedSuffix));
  EXPECT_TRUE(WasShown(std::string("send_zmodem \"f\"") + kNotSupportedSuffix));
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_QUIT), 1);
}

TEST_F(ScriptTest, LongLinesAreReadInPiecesAndShownWithoutTheirEnd) {
  // 320 characters: the first 299 are one line, the rest another.
  std::string line = "puts \"" + std::string(310, 'x') + "\"";
  line += std::string(320 - line.size(), 'y');
  WriteScript("long.scr", line + "\r\nsleep(200)\n");
  RunHere("long.scr");
  std::vector<std::string> shown = Shown();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], line.substr(0, kCurrentCommandMax));
  EXPECT_EQ(shown[1], line.substr(299));
  EXPECT_EQ(shown[2], "sleep(200)");
  EXPECT_EQ(clock.total(), 200u);
}

}  // namespace
