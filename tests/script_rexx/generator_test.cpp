// The script generator: the REXX and internal forms of texts, the pairing
// of received and typed text, and a recorded session replayed by Regina
// (REXX) and by the interpreter (internal) against the same host.
#include "script/generator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/port.h"
#include "core/receive_loop.h"
#include "core/setup_record.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "tests/script_rexx/regina_session.h"
#include "tests/testkit/pty_pair.h"

namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// One chunk as the receive thread takes it: slid into rx_window and counted.
void Receive(std::string_view chunk) {
  std::lock_guard lock(rx_window_mutex());
  constexpr int kKept = kRxWindowSize - 1;
  int take = std::min<int>(static_cast<int>(chunk.size()), kKept);
  std::memmove(rx_window, rx_window + take, static_cast<size_t>(kKept - take));
  std::memcpy(rx_window + kKept - take, chunk.data() + chunk.size() - take, static_cast<size_t>(take));
  ++rx_chunks;
}

void Type(ScriptGenerator& g, std::string_view text) {
  for (char c : text) g.Record(std::string_view(&c, 1));
}

// The lines a recording wrote between the opening and the closing lines.
std::vector<std::string> Commands(const std::string& file, GeneratorKind kind) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t end = file.find("\r\n", pos);
    if (end == std::string::npos) end = file.size();
    lines.push_back(file.substr(pos, end - pos));
    pos = end + 2;
  }
  std::vector<std::string> commands;
  bool body = kind == GeneratorKind::Internal;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] == "Exit 0") break;
    if (body && !lines[i].empty()) commands.push_back(lines[i]);
    if (lines[i].starts_with("Call read_timeout")) body = true;
  }
  return commands;
}

class Recording {
 public:
  explicit Recording(GeneratorKind kind, uint16_t waitfor = 10) : kind_(kind) {
    ClearRxWindow();
    setup.echo = 0;
    path_ = dir_.File(kind == GeneratorKind::Rexx ? "rec.cmd" : "rec.scr");
    EXPECT_TRUE(generator.Open(path_, kind, "Sample Script", waitfor));
  }
  std::string Finish() {
    generator.Finish();
    return testkit::ReadFile(path_);
  }
  std::vector<std::string> FinishCommands() { return Commands(Finish(), kind_); }
  const std::string& path() const { return path_; }
  ScriptGenerator generator;

 private:
  GeneratorKind kind_;
  testkit::TempDir dir_;
  std::string path_;
};

TEST(Generator, RexxAndInternalForms) {
  struct Case {
    std::string text;
    bool received;
    std::string rexx;
    std::string internal;
  };
  const Case cases[] = {
      {"login: ", true, R"("login: ")", "login: "},
      {"ok\r\n", true, R"("ok"||'0d0a'x)", "ok\\n\\r"},
      {"\r\nok", true, R"('0d0a'x||"ok")", "\\n\\rok"},
      {"a\n\rb", true, R"("a"||crlf||"b")", "a\\r\\nb"},
      {"\n\r\n", true, R"(crlf||""||'0a'x)", "\\r\\n\\r"},
      {"x\ry", true, "\"x\ry\"", "x\\ny"},  // a lone CR stays in the quoted run
      {"joe\r", false, R"("joe"||cr)", "joe\\n"},
      {"a\rb", false, R"("a"||cr||"b")", "a\\nb"},
      {"\r\n", false, R"(cr||""||'0a'x)", "\\n\\r"},
      {"say \"hi\"", false, R"("say ""hi""")", "say \"hi\""},  // doubled inside REXX quotes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RexxForm(c.text, c.received), c.rexx) << c.text;
    EXPECT_EQ(InternalForm(c.text), c.internal) << c.text;
  }
}

TEST(Generator, RexxOpeningAndClosingLines) {
  Recording r(GeneratorKind::Rexx);
  std::string file = r.Finish();
  EXPECT_TRUE(file.starts_with("/* Sample Script */\r\n\r\nSignal ON SYNTAX NAME SYNTAX_ERROR\r\n\r\n"
                               "Parse arg port portname screen_handle dde_output dde_input semaphore\r\n"
                               "Parse source . . fn .\r\n\r\n"))
      << file;
  EXPECT_NE(file.find("cr   = '0d'x\r\ncrlf = '0a0d'x\r\nCall read_timeout \"600000\",port\r\n\r\nExit 0\r\n\r\n"),
            std::string::npos);
  EXPECT_TRUE(file.ends_with("rc = lineout(errorfile,date() time() fn '-' sourceline(sigl))\r\nExit\r\n"));
  Recording internal(GeneratorKind::Internal);
  EXPECT_EQ(internal.Finish(), "/* Sample Script */\r\n");
}

TEST(Generator, PairsAndDials) {
  struct Step {
    char what;  // 'r' received chunk, 't' typed text (one piece per byte), 'p' one piece, 'd' dial, 'e' echo on
    std::string text;
  };
  struct Case {
    const char* name;
    GeneratorKind kind;
    uint16_t waitfor;
    std::vector<Step> steps;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"nothing recorded", GeneratorKind::Rexx, 10, {}, {}},
      {"only a dial", GeneratorKind::Rexx, 10, {{'d', "My BBS"}}, {R"(Call dial "My BBS",dde_output,dde_input)"}},
      {"first key takes as many bytes as chunks",
       GeneratorKind::Rexx,
       10,
       {{'r', "login: "}, {'t', "joe\r"}},
       {R"(Call wait_fore " ","raw",port,screen_handle)", R"(Call put_s "joe"||cr,port)"}},
      {"nothing received: no wait", GeneratorKind::Internal, 10, {{'t', "ls\r"}}, {R"(puts("ls\n");)"}},
      {"echoed keys stay one pair until the remote says more",
       GeneratorKind::Internal,
       10,
       {{'r', "x"}, {'p', "a"}, {'r', "a"}, {'p', "b"}, {'r', "b"}, {'p', "\r"}, {'r', "\r\n"}, {'r', "Password: "}, {'t', "pw\r"}},
       {R"(wait_for("x");)", R"(puts("ab\n");)", R"(wait_for("Password: ");)", R"(puts("pw\n");)"}},
      {"a dial goes after the next pair",
       GeneratorKind::Rexx,
       10,
       {{'d', "Home"}, {'r', "A"}, {'t', "go\r"}},
       {R"(Call wait_fore "A","raw",port,screen_handle)", R"(Call put_s "go"||cr,port)",
        R"(Call dial "Home",dde_output,dde_input)"}},
      {"waitfor_length 0 writes no waits",
       GeneratorKind::Internal,
       0,
       {{'r', "a"}, {'p', "1"}, {'r', "b"}, {'r', "c"}, {'p', "2"}},
       {R"(puts("1");)", R"(puts("2");)"}},
      {"waitfor_length above 74 empties later waits",
       GeneratorKind::Internal,
       80,
       {{'r', "a"}, {'p', "1"}, {'r', "b"}, {'r', "c"}, {'p', "2"}},
       {R"(wait_for("a");)", R"(puts("1");)", R"(puts("2");)"}},
      {"a received text ending in CR LF",
       GeneratorKind::Rexx,
       4,
       {{'r', "x"}, {'p', "1"}, {'r', "1"}, {'r', "\r\nok\r\n"}, {'p', "2"}},
       {R"(Call wait_fore "x","raw",port,screen_handle)", R"(Call put_s "1",port)",
        R"(Call wait_fore "ok"||'0d0a'x,"raw",port,screen_handle)", R"(Call put_s "2",port)"}},
      {"local echo: any chunk ends the pair",
       GeneratorKind::Internal,
       10,
       {{'e', ""}, {'p', "a"}, {'r', "!"}, {'p', "b"}},
       {R"(puts("a");)", R"(wait_for("!");)", R"(puts("b");)"}},
      {"chat mode Enter", GeneratorKind::Rexx, 10, {{'p', "\r\n"}}, {R"(Call put_s cr||""||'0a'x,port)"}},
  };
  for (const Case& c : cases) {
    Recording r(c.kind, c.waitfor);
    for (const Step& s : c.steps) {
      switch (s.what) {
        case 'r': Receive(s.text); break;
        case 't': Type(r.generator, s.text); break;
        case 'p': r.generator.Record(s.text); break;
        case 'd': r.generator.DialConnected(s.text); break;
        case 'e': setup.echo = 1; break;
      }
    }
    EXPECT_EQ(r.FinishCommands(), c.commands) << c.name;
  }
  setup.echo = 0;
}

// Quotes from the host (and in typed text or a dial name) stay text: REXX
// strings double them; an internal wait keeps what follows the last one,
// since the line's text ends at the next quote, and a wait with nothing
// left is dropped.
TEST(Generator, QuotesStayInsideTheirStrings) {
  auto receive_bytes = [](std::string_view text) {
    for (char c : text) Receive(std::string_view(&c, 1));
  };
  {
    Recording r(GeneratorKind::Rexx, 20);
    receive_bytes("\";'id';call x \"");
    r.generator.Record("y");
    EXPECT_EQ(r.FinishCommands(), (std::vector<std::string>{R"(Call wait_fore """;'id';call x ""","raw",port,screen_handle)",
                                                             R"(Call put_s "y",port)"}));
  }
  {
    Recording r(GeneratorKind::Rexx, 10);
    r.generator.DialConnected("My \"BBS\"");
    receive_bytes("A");
    Type(r.generator, "say \"hi\"\r");
    EXPECT_EQ(r.FinishCommands(), (std::vector<std::string>{R"(Call wait_fore "A","raw",port,screen_handle)",
                                                             R"(Call put_s "say ""hi"""||cr,port)",
                                                             R"(Call dial "My ""BBS""",dde_output,dde_input)"}));
  }
  {
    Recording r(GeneratorKind::Internal, 20);
    receive_bytes("say \"hi\" now>");
    r.generator.Record("1");
    receive_bytes("x\"");
    r.generator.Record("2");
    EXPECT_EQ(r.FinishCommands(), (std::vector<std::string>{R"(wait_for(" now>");)", R"(puts("1");)", R"(puts("2");)"}));
  }
}

TEST(Generator, TypedTextKeepsItsLast254Characters) {
  Recording r(GeneratorKind::Internal);
  std::string typed(300, 'a');
  typed += "END";
  Type(r.generator, typed);
  std::vector<std::string> commands = r.FinishCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], "puts(\"" + std::string(251, 'a') + "END\");");
}

TEST(Generator, RecordingNeedsAWritableFile) {
  ScriptGenerator g;
  EXPECT_FALSE(g.Open("/nonexistent-dir/x.cmd", GeneratorKind::Rexx, "d", 10));
  EXPECT_FALSE(g.active());
  g.Record("x");  // ignored
  g.Finish();
}

// The recorded and the replayed session: a login dialogue with a host that
// echoes the user's keys. RecordLogin records it as the receive thread and
// the view would show it to the generator: the host's prompts arrive as
// chunks, each typed key is recorded and its echo arrives as a chunk of its
// own. PlayLoginHost is the host of the replay, on a pty's master end; it
// returns what it received in answer to each prompt.
std::string RecordLogin(GeneratorKind kind) {
  Recording r(kind, 10);
  auto type_echoed = [&](std::string_view text) {
    for (char c : text) {
      r.generator.Record(std::string_view(&c, 1));
      Receive(std::string_view(&c, 1));
    }
  };
  Receive("login: ");
  type_echoed("joe\r");
  Receive("\r\nPassword: ");
  type_echoed("pw\r");
  Receive("\r\nWelcome\r\n$ ");
  return r.Finish();
}

std::vector<std::string> PlayLoginHost(testkit::PtyPair& pty) {
  std::vector<std::string> answers;
  pty.WriteMaster("login: ");
  answers.push_back(pty.ReadMasterUntil("\r", 10s));
  pty.WriteMaster("\r\nPassword: ");
  answers.push_back(pty.ReadMasterUntil("\r", 10s));
  pty.WriteMaster("\r\nWelcome\r\n$ ");
  return answers;
}

const std::vector<std::string> kLoginAnswers = {"joe\r", "pw\r"};

TEST(Generator, ARecordedRexxSessionReplaysWithRegina) {
  if (access("/usr/bin/regina", X_OK) != 0) GTEST_SKIP() << "regina not installed";
  std::string script = RecordLogin(GeneratorKind::Rexx);

  rexxtest::Session s;
  s.path = s.dir.File("replay.cmd");
  testkit::WriteFile(s.path, script);
  RexxRunOptions options;
  options.library_dir = rexxtest::BinaryDir() + "/rexxlib";
  options.port_fd = s.port_fd;
  options.device = "pts";
  options.pause = &s.pause;
  s.run = std::async(std::launch::async, [&] { return RunRexxScript(s.path, *s.services, options); });
  std::vector<std::string> answers = PlayLoginHost(s.pty);
  ASSERT_TRUE(s.Finished(10s));
  EXPECT_EQ(answers, kLoginAnswers);
  EXPECT_FALSE(testkit::FileExists(s.dir.File("SCRIPT.ERR")));
  EXPECT_NE(s.services->Shown().find("Password: "), std::string::npos);
}

// A prompt built to close the REXX string and add code of its own is
// waited for as it is when the recording is replayed: no code of it runs,
// and Regina takes the whole script.
TEST(Generator, AHostilePromptReplaysAsText) {
  if (access("/usr/bin/regina", X_OK) != 0) GTEST_SKIP() << "regina not installed";
  const std::string prompt = "Name \";call put_s 'INJECTED',port;call x \"> ";
  std::string script;
  {
    Recording r(GeneratorKind::Rexx, 60);
    // A byte a chunk, so the whole prompt is waited for.
    for (char c : prompt) Receive(std::string_view(&c, 1));
    Type(r.generator, "joe\r");
    script = r.Finish();
  }
  rexxtest::Session s;
  s.path = s.dir.File("replay.cmd");
  testkit::WriteFile(s.path, script);
  RexxRunOptions options;
  options.library_dir = rexxtest::BinaryDir() + "/rexxlib";
  options.port_fd = s.port_fd;
  options.device = "pts";
  options.pause = &s.pause;
  s.run = std::async(std::launch::async, [&] { return RunRexxScript(s.path, *s.services, options); });
  s.pty.WriteMaster(prompt);
  EXPECT_EQ(s.pty.ReadMasterUntil("\r", 10s), "joe\r");
  ASSERT_TRUE(s.Finished(10s));
  EXPECT_FALSE(testkit::FileExists(s.dir.File("SCRIPT.ERR")));
  EXPECT_NE(script.find(R"(Call wait_fore "Name "";call put_s 'INJECTED',port;call x ""> ")"), std::string::npos) << script;
}

// The internal interpreter's side of a replay: the receive thread reads the
// pty's slave end (matching what the script waits for) and a sink plays the
// terminal view, keeping what it was shown and every line the Script dialog
// was told to show.
class InterpreterSession {
 public:
  InterpreterSession() {
    setup = SetupRecord{};
    SetFieldText(setup.script_directory, dir.path() + "/");
    SetFieldText(setup.device, pty.slave_path().substr(5));
    setup.baud = 38400;
    setup.parity = 'N';
    setup.data_bits = 8;
    setup.stop_bits = 1;
    script_abort = false;
    sink_.on_post = [this](const RecordingSink::Message& m) {
      std::lock_guard lock(mutex_);
      if (m.target == Target::ScriptDialog && m.msg == WM_SCRIPT_COMMAND) commands_.push_back(CurrentCommand());
      if (m.msg == WM_RX_DATA) {
        shown_.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
        receive_gate().Post();
      }
    };
    InstallMessageSink(&sink_);
    ReceiveOptions options;
    options.pause = &pause_;
    receive_gate().Reset();
    started_ = ReceiveThreadStart(options);
    receive_gate().Post();
  }
  ~InterpreterSession() {
    StopScriptThread();
    ReceiveThreadStop();
    ProgramPort().Close();
    InstallMessageSink(nullptr);
  }
  bool Ready() const {
    return started_ && testkit::WaitUntil([] { return receive_stats().port_ready.load(); }, 5s);
  }
  bool Start(const std::string& name) {
    SetScriptName(name);
    return StartScriptThread();
  }
  bool Ended() { return sink_.WaitFor(Target::MainWindow, WM_SCRIPT_ENDED, 1, 10s); }
  std::string Shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::vector<std::string> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

  testkit::PtyPair pty;
  testkit::TempDir dir;

 private:
  ReaderPause pause_;
  RecordingSink sink_;
  std::mutex mutex_;
  std::string shown_;
  std::vector<std::string> commands_;
  bool started_ = false;
};

TEST(Generator, ARecordedInternalSessionReplaysWithTheInterpreter) {
  std::string script = RecordLogin(GeneratorKind::Internal);

  InterpreterSession s;
  ASSERT_TRUE(s.Ready());
  ASSERT_TRUE(testkit::WriteFile(s.dir.File("replay.scr"), script));
  ASSERT_TRUE(s.Start("replay.scr"));
  std::vector<std::string> answers = PlayLoginHost(s.pty);
  ASSERT_TRUE(s.Ended()) << script;
  EXPECT_TRUE(testkit::WaitUntil([] { return JoinScriptThread(); }, 5s));
  EXPECT_EQ(answers, kLoginAnswers) << script;
  // Every recorded line ran, in order, as a command the interpreter knows
  // (an unknown one would be shown marked "(not supported)").
  std::vector<std::string> ran = {"/* Sample Script */"};
  for (const std::string& c : Commands(script, GeneratorKind::Internal)) ran.push_back(c);
  EXPECT_EQ(s.Commands(), ran) << script;
  EXPECT_TRUE(testkit::WaitUntil([&] { return s.Shown().find("Welcome") != std::string::npos; }, 5s)) << s.Shown();
}

}  // namespace
