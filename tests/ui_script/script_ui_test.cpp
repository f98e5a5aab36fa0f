// Scripts in the real main window (offscreen): the Script dialog with its
// buttons, the menu states each launcher sets, the REXX names without a
// host, keyboard macros and the start-up script.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/commands.h"
#include "core/messages.h"
#include "core/receive_loop.h"
#include "core/script_wait.h"
#include "dialing/dial_hooks.h"
#include "script/interpreter.h"
#include "script/rexx_host.h"
#include "script/script_hooks.h"
#include "script/script_state.h"
#include "tests/ui_app/main_window_fixture.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/controllers/script_controller.h"
#include "ui/script_dialog.h"
#include "ui/script_launch.h"

using uitest::ProcessUntil;

namespace {

// Launches scripts through the real main window and checks menu items, status picture, dialog and
// process or thread state from outside. A test writes its script into the workspace directory,
// launches it by menu command, macro, posted message or direct call, then pumps the event loop
// until the expected state appears, since scripts run beside the window. Setup, the wait flag and
// the launcher hooks are shared by the process, so SetUp resets what a test relies on and TearDown
// removes the hooks. When the dialog is enabled the launch blocks, so the dialog steps must be
// scheduled before it.
class ScriptUiTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    SetFieldText(setup.script_directory, ws_->dir().path() + "/");
    // Process-wide flags: a wait_armed of 1 left by an earlier test would let Armed() succeed
    // before the new script had reached its wait.
    script_abort = false;
    wait_armed = 0;
    ask_default_ = ScriptController::ask_script_name();
  }
  void TearDown() override {
    // The script thread stops while the window still exists. The launcher and the file prompt go
    // next, because tests install lambdas that capture their own locals or `this`.
    StopScriptThread();
    SetRexxLauncher(nullptr);
    ScriptController::ask_script_name() = ask_default_;
    MainWindowFixture::TearDown();
  }
  // A failed write is reported, but ASSERT_TRUE leaves just this helper; the calling test goes on.
  void WriteScript(const std::string& name, const std::string& text) {
    ASSERT_TRUE(testkit::WriteFile(ws_->File(name), text));
  }
  std::function<QString(QWidget*, const QString&)> ask_default_;
  // Null when no modal widget is up or when it is some other dialog, so a poll can tell "not yet"
  // from "open".
  ScriptDialog* OpenDialog() {
    return qobject_cast<ScriptDialog*>(QApplication::activeModalWidget());
  }
  QString Shown(ScriptDialog* dialog) { return dialog->findChild<QLabel*>("id154")->text(); }
  bool Enabled(int id) { return window_->ItemEnabled(id); }
  int ScriptPicture() { return window_->CurrentStatus().pictures[FieldIndex(StatusField::Script)]; }
  // Tells that some wait is armed, not which one; a test with several waits must first check the
  // line shown.
  bool Armed() {
    return ProcessUntil([] { return wait_armed.load() == 1; }, 10000);
  }
  // Runs `steps` once the Script dialog is up (the launch blocks in it).
  void WhenDialogOpens(std::function<void(ScriptDialog*)> steps) {
    // The timer fires inside the dialog's own event loop, which is how the steps run while the
    // launch is blocked. The window owns it, so it goes with the window if no dialog opens.
    auto* timer = new QTimer(window_.get());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [this, timer, steps] {
      ScriptDialog* dialog = OpenDialog();
      if (!dialog) return;
      // Stopped before the steps run: they pump events themselves, and a live timer would start
      // them again from within. Deletion is deferred because this code runs in the timer's own
      // signal.
      timer->stop();
      timer->deleteLater();
      steps(dialog);
    });
    timer->start();
  }
};

// Nothing sent here matches either wait, so the buttons alone move the script: id155 skips to the
// second line, id156 aborts and lets the blocked Command() return.
TEST_F(ScriptUiTest, StartScriptRunsUnderTheDialogWithSkipAndAbort) {
  WriteScript("stuck.scr", "wait_for \"never\"\nwait_for \"forever\"\n");
  ScriptController::ask_script_name() = [this](QWidget*, const QString& dir) {
    EXPECT_EQ(dir.toStdString(), ws_->dir().path() + "/");
    return QString::fromStdString(ws_->File("stuck.scr"));
  };
  // An ASSERT in the steps leaves just the lambda, so this is set after the last one to prove that
  // the steps got that far.
  bool checked = false;
  WhenDialogOpens([&](ScriptDialog* dialog) {
    EXPECT_EQ(dialog->objectName(), "id158");
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Talvex32 - " + ws_->File("stuck.scr"));
    ASSERT_TRUE(Armed());
    ASSERT_TRUE(ProcessUntil([&] { return Shown(dialog) == "wait_for \"never\""; }, 5000));
    EXPECT_FALSE(Enabled(IDM_START_SCRIPT));
    EXPECT_TRUE(Enabled(IDM_CANCEL_SCRIPT));
    EXPECT_FALSE(Enabled(IDM_SCRIPT_DIALOG));
    EXPECT_EQ(ScriptPicture(), 1);
    QTest::mouseClick(dialog->findChild<QPushButton*>("id155"), Qt::LeftButton);
    // The new text is awaited before Armed(), so that the flag is not taken from the first wait.
    EXPECT_TRUE(ProcessUntil([&] { return Shown(dialog) == "wait_for \"forever\""; }, 5000));
    ASSERT_TRUE(Armed());
    checked = true;
    QTest::mouseClick(dialog->findChild<QPushButton*>("id156"), Qt::LeftButton);
  });
  window_->Command(IDM_START_SCRIPT);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(ProcessUntil([] { return !ScriptThreadRunning(); }, 5000));
  EXPECT_TRUE(ProcessUntil([this] { return Enabled(IDM_START_SCRIPT); }, 5000));
  EXPECT_FALSE(Enabled(IDM_CANCEL_SCRIPT));
  EXPECT_EQ(ScriptPicture(), 0);
}

TEST_F(ScriptUiTest, CloseKeepsTheScriptAndScriptDialogBringsItBack) {
  WriteScript("wait.scr", "wait_for \"x\"\n");
  WhenDialogOpens([&](ScriptDialog* dialog) {
    ASSERT_TRUE(Armed());
    QTest::mouseClick(dialog->findChild<QPushButton*>("id153"), Qt::LeftButton);
  });
  // Returns once id153 closes the dialog, with the script still at its wait.
  LaunchScript(*window_, "wait.scr", ScriptLauncher::kDrop);
  EXPECT_TRUE(ScriptThreadRunning());
  EXPECT_TRUE(Enabled(IDM_SCRIPT_DIALOG));

  // Reopened, it shows the waiting line; the script's end closes it.

  WhenDialogOpens([&](ScriptDialog* dialog) {
    EXPECT_EQ(Shown(dialog), "wait_for \"x\"");
    // Skipping the script's only wait brings it to its end; without that nothing here would close
    // the dialog, and Command() would stay blocked.
    SkipScriptStep();
  });
  window_->Command(IDM_SCRIPT_DIALOG);
  EXPECT_TRUE(ProcessUntil([] { return !ScriptThreadRunning(); }, 5000));
  EXPECT_TRUE(ProcessUntil([this] { return Enabled(IDM_START_SCRIPT); }, 5000));
  EXPECT_FALSE(Enabled(IDM_SCRIPT_DIALOG));
}

TEST_F(ScriptUiTest, WithoutTheDialogCancelScriptStopsIt) {
  setup.show_script_dialog = 0;
  WriteScript("quiet.scr", "wait_for \"x\"\n");
  // With the dialog off the launch returns at once, so the checks follow it directly.
  LaunchScript(*window_, "quiet.scr", ScriptLauncher::kStartup);
  EXPECT_EQ(OpenDialog(), nullptr);
  ASSERT_TRUE(Armed());
  EXPECT_FALSE(Enabled(IDM_SCRIPT_DIALOG));
  window_->Command(IDM_CANCEL_SCRIPT);
  // The menus must be right as soon as the command returns, before any event is pumped; the thread
  // may take longer, hence the poll below.
  EXPECT_TRUE(Enabled(IDM_START_SCRIPT));
  EXPECT_FALSE(Enabled(IDM_CANCEL_SCRIPT));
  EXPECT_TRUE(ProcessUntil([] { return !ScriptThreadRunning() && script_depth == 0; }, 5000));
}

TEST_F(ScriptUiTest, RexxNamesNeedTheRexxHost) {
  // Without the host's launcher (the program installs it) nothing starts.
  SetRexxLauncher(nullptr);
  {
    uitest::BoxAnswerer answer({QMessageBox::Ok});
    // The upper-case extension must count as REXX too. No such file is written: the missing
    // launcher is what gets reported.
    LaunchScript(*window_, "logon.CMD", ScriptLauncher::kStartCommand);
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, kRexxUnavailableText);
  }
  EXPECT_TRUE(ProcessUntil([this] { return Enabled(IDM_START_SCRIPT); }, 5000));
  EXPECT_FALSE(ScriptThreadRunning());

  std::string path;
  // Starts as the mode that is not expected, so the kLaunch check proves the launcher was called
  // with it.
  RexxRun mode = RexxRun::kRunAndWait;
  SetRexxLauncher([&](const std::string& p, RexxRun m) {
    path = p;
    mode = m;
    return true;
  });
  // The name as written: the REXX host takes it in script_directory.
  LaunchScript(*window_, "tools/run.exe", ScriptLauncher::kMacro);
  EXPECT_EQ(path, "tools/run.exe");
  EXPECT_EQ(mode, RexxRun::kLaunch);
  EXPECT_TRUE(Enabled(IDM_CANCEL_SCRIPT));
}

TEST_F(ScriptUiTest, ShellMacrosLaunchTheQuotedScript) {
  // The name is the text between the quotes after `shell`; parentheses and trailing text are
  // dropped. A missing quote at either end gives an empty name, and a backslash followed by n
  // stays two characters.
  const std::pair<const char*, const char*> names[] = {
      {"shell \"m.scr\"", "m.scr"}, {"shell(\"/abs/x.cmd\") more", "/abs/x.cmd"},
      {"shell m.scr", ""}, {"shell \"open", ""}, {"shell \"a\\nb\"", "a\\nb"},
  };
  for (auto [text, name] : names) EXPECT_EQ(MacroScriptName(text), name) << text;

  setup.show_script_dialog = 0;
  WriteScript("m.scr", "/* macro */\n");
  EXPECT_TRUE(RunMacroScript(*window_, "shell \"m.scr\""));
  EXPECT_EQ(ScriptName(), "m.scr");
  EXPECT_TRUE(ProcessUntil([] { return !ScriptThreadRunning(); }, 5000));
  EXPECT_TRUE(ProcessUntil([this] { return Enabled(IDM_START_SCRIPT); }, 5000));
  EXPECT_FALSE(RunMacroScript(*window_, "ATDT123^M"));
}

// The process's working directory for one test.
class InDirectory {
 public:
  // The old directory is saved before the change. As a local of the test body, the object restores
  // it before TearDown runs.
  explicit InDirectory(const std::string& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// A script directory relative to the working directory: each launcher's
// name is taken in it once, REXX and internal alike, and the start-up
// script (named by the receive thread with the directory in front) runs.
TEST_F(ScriptUiTest, ARelativeScriptDirectoryIsJoinedOnce) {
  InDirectory here(ws_->dir().path());
  SetFieldText(setup.script_directory, "scripts/");
  setup.show_script_dialog = 0;
  ASSERT_TRUE(std::filesystem::create_directory(ws_->File("scripts")));
  // "exe" names run the file itself: this one notes each run.
  const std::string runs = ws_->File("runs.txt");
  // The path of runs.txt is absolute, so the note lands there whatever directory the script runs
  // in. A name joined twice would be scripts/scripts/note.exe, which does not exist, and the count
  // would stay behind.
  WriteScript("scripts/note.exe", "#!/bin/sh\necho run >> '" + runs + "'\n");
  std::filesystem::permissions(ws_->File("scripts/note.exe"), std::filesystem::perms::owner_all);
  WriteScript("scripts/wait.scr", "wait_for \"x\"\n");
  auto run_count = [&] { return std::ranges::count(testkit::ReadFile(runs), '\n'); };
  // The note can appear before the script's process has ended, and a launch in that gap would be
  // refused, so each round waits for both.
  auto script_ended = [this] { return !RexxScriptRunning() && !ScriptThreadRunning() && Enabled(IDM_START_SCRIPT); };

  EXPECT_TRUE(RunMacroScript(*window_, "shell \"note.exe\""));
  EXPECT_TRUE(ProcessUntil([&] { return run_count() == 1 && script_ended(); }, 10000)) << run_count();

  // A dialed entry's script, after connecting.
  EXPECT_TRUE(RunEntryScript("note.exe"));
  EXPECT_TRUE(ProcessUntil([&] { return run_count() == 2 && script_ended(); }, 10000)) << run_count();

  // The start-up script, named as the receive thread names it.
  SetFieldText(setup.startup_script, "note.exe");
  // The name already reads scripts/note.exe here, so the message's handler must not put the
  // directory in front again.
  SetScriptName(StartupScriptPath());
  Post(Target::MainWindow, WM_RUN_STARTUP_SCRIPT);
  EXPECT_TRUE(ProcessUntil([&] { return run_count() == 3 && script_ended(); }, 10000)) << run_count();

  SetFieldText(setup.startup_script, "wait.scr");
  SetScriptName(StartupScriptPath());
  Post(Target::MainWindow, WM_RUN_STARTUP_SCRIPT);
  ASSERT_TRUE(Armed());
  SkipScriptStep();
  EXPECT_TRUE(ProcessUntil(script_ended, 5000));
}

// One REXX script at a time: a second launch is refused with a message
// that says why, and the running script keeps its name and menus, so
// Cancel Script still stops it.
TEST_F(ScriptUiTest, ASecondRexxLaunchIsRefusedAndTheFirstStaysCancellable) {
  setup.show_script_dialog = 0;
  const std::string gate = ws_->File("gate");
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  const std::string runs = ws_->File("runs.txt");
  const std::string up = ws_->File("up");
  // Opening a FIFO for reading blocks until a writer comes, and none does, so the script lives
  // until it is cancelled. It writes `up` first, which shows that the shell is really running.
  WriteScript("first.exe", "#!/bin/sh\necho up > '" + up + "'\nread x < '" + gate + "'\n");
  WriteScript("second.exe", "#!/bin/sh\necho run >> '" + runs + "'\n");
  for (const char* name : {"first.exe", "second.exe"})
    std::filesystem::permissions(ws_->File(name), std::filesystem::perms::owner_all);

  LaunchScript(*window_, "first.exe", ScriptLauncher::kStartCommand);
  ASSERT_TRUE(ProcessUntil([&] { return RexxScriptRunning() && testkit::FileExists(up); }, 10000));
  {
    uitest::BoxAnswerer answer({QMessageBox::Ok});
    // True means the text was a shell macro, not that its script started.
    EXPECT_TRUE(RunMacroScript(*window_, "shell \"second.exe\""));
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, RexxAlreadyRunningText("second.exe"));
  }
  // Whatever the refusal posted has been handled.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  // These states held before the refusal too, so a poll would pass at once; they mean something
  // only after the posted events have been handled.
  EXPECT_EQ(ScriptName(), "first.exe");
  EXPECT_TRUE(Enabled(IDM_CANCEL_SCRIPT));
  EXPECT_FALSE(Enabled(IDM_START_SCRIPT));
  EXPECT_TRUE(RexxScriptRunning());

  window_->Command(IDM_CANCEL_SCRIPT);
  EXPECT_TRUE(ProcessUntil([] { return !RexxScriptRunning(); }, 10000));
  EXPECT_TRUE(ProcessUntil([this] { return Enabled(IDM_START_SCRIPT); }, 5000));
  // Checked last, so that a late start of the second script would show as well.
  EXPECT_FALSE(testkit::FileExists(runs));
}

// What a REXX script says, and Regina's error messages, open the Script
// Output window.
TEST_F(ScriptUiTest, RexxOutputAndErrorsOpenTheScriptOutputWindow) {
  if (access("/usr/bin/regina", X_OK) != 0) GTEST_SKIP() << "regina missing";
  setup.show_script_dialog = 0;
  WriteScript("talk.cmd", "say 'hello from the script'\nsay nosuchfunction(1)\n");
  LaunchScript(*window_, "talk.cmd", ScriptLauncher::kStartCommand);
  QPlainTextEdit* text = nullptr;
  // Looks the window up anew on each poll, since it appears only with the first output. `text`
  // lives outside so that a failure can print what was shown.
  auto shown = [&](const char* part) {
    auto* output = window_->findChild<QDialog*>("scriptOutput");
    text = output ? output->findChild<QPlainTextEdit*>("scriptOutputText") : nullptr;
    return output && output->isVisible() && text && text->toPlainText().contains(QString::fromLatin1(part));
  };
  EXPECT_TRUE(ProcessUntil([&] { return shown("hello from the script"); }, 10000));
  // REXX upper-cases unquoted names, while an echoed source line keeps their case, so either
  // spelling counts.
  EXPECT_TRUE(ProcessUntil([&] { return shown("nosuchfunction") || shown("NOSUCHFUNCTION"); }, 10000))
      << (text ? text->toPlainText().toStdString() : std::string("no window"));
  EXPECT_TRUE(ProcessUntil([] { return !RexxScriptRunning(); }, 10000));
}

TEST_F(ScriptUiTest, TheStartupScriptRunsFromItsMessage) {
  setup.show_script_dialog = 0;
  WriteScript("startup.scr", "wait_for \"x\"\n");
  // The message carries no name, so the script must be named before it is posted; Armed() then
  // pumps the loop that delivers it.
  SetScriptName(ws_->File("startup.scr"));
  Post(Target::MainWindow, WM_RUN_STARTUP_SCRIPT);
  ASSERT_TRUE(Armed());
  EXPECT_FALSE(Enabled(IDM_START_SCRIPT));
  EXPECT_TRUE(Enabled(IDM_CANCEL_SCRIPT));
  EXPECT_EQ(ScriptPicture(), 1);
  SkipScriptStep();
  EXPECT_TRUE(ProcessUntil([this] { return Enabled(IDM_START_SCRIPT) && ScriptPicture() == 0; }, 5000));
}

}  // namespace
