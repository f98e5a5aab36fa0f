// The main window as a dispatcher: a feature controller added to it gets the
// commands, user messages, menu openings and status-line fields it
// registered, and its start and end steps; and the command table numbers
// every command once.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/messages.h"
#include "tests/ui_app/main_window_fixture.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/menu_table.h"
#include "ui/message_sink.h"

using uitest::ProcessUntil;

namespace {

// Records everything the window hands it.
class RecordingController : public FeatureController {
 public:
  // Registers one handler for each kind of hook the window offers. Each handler appends a line to
  // the test's log, so the tests can check both what arrived and in which order.
  RecordingController(MainWindow& window, std::vector<std::string>& log) : log_(log) {
    window.OnCommand(IDM_DIAL, [this](int id) { log_.push_back("command " + std::to_string(id)); });
    window.OnDialogCommand(IDM_DIAL_SETUP, [this, &window](int id) {
      log_.push_back("before dialog");
      // The handler itself decides when the dialog runs, so a controller can do work before and
      // after it. The dialog's result comes back as the return value.
      log_.push_back("dialog " + std::to_string(window.RunCommandDialog(id)));
    });
    window.OnMessage(WM_DIAL_STARTUP_QUEUE, [this](quintptr mp1, quintptr mp2) {
      log_.push_back("message " + std::to_string(mp1) + " " + std::to_string(mp2));
    });
    window.OnMenuOpen(IDM_CONNECT, [this, &window] {
      log_.push_back("connect menu");
      // Dial is on once it has a handler, so turning it off here leaves a visible trace of the
      // menu opening.
      window.EnableItem(IDM_DIAL, false);
    });
    // The first function supplies the picture number and the second takes the click. The picture
    // is read from the member at each call, so a test can change it without registering again.
    window.SetStatusField(StatusField::Generator, {[this] { return picture; }, [this] {
                                                     log_.push_back("generator field");
                                                     return take_click;
                                                   }});
  }
  void InitMenuStates() override { log_.push_back("init"); }
  void Destroy() override { log_.push_back("destroy"); }

  int picture = 1;
  bool take_click = true;

 private:
  std::vector<std::string>& log_;
};

// A bare window: the recorder is the only controller, so nothing else
// handles the commands it registers.
class ControllerDispatchTest : public MainWindowFixture {
 protected:
  MainWindow::Features Features() const override { return nullptr; }
  // The window takes ownership, and the reference returned here is valid only as long as the
  // window keeps the controller. The cast is sound because the object was created as a
  // RecordingController one line earlier.
  RecordingController& AddRecorder() {
    auto controller = std::make_unique<RecordingController>(*window_, log_);
    return static_cast<RecordingController&>(window_->AddController(std::move(controller)));
  }
  // For tests that care only whether an entry is there, not where it stands or what else was
  // logged.
  bool Logged(const std::string& entry) const {
    for (const auto& e : log_)
      if (e == entry) return true;
    return false;
  }

  std::vector<std::string> log_;
};

}  // namespace

TEST_F(ControllerDispatchTest, PostedCommandAndUserMessageReachTheController) {
  // Nobody handles Dial: its item is off and the command does nothing.
  EXPECT_FALSE(window_->ItemEnabled(IDM_DIAL));
  window_->Command(IDM_DIAL);
  AddRecorder();
  // Adding the controller already calls InitMenuStates, so "init" is the first entry of every log.
  EXPECT_EQ(log_, std::vector<std::string>{"init"});
  EXPECT_TRUE(window_->ItemEnabled(IDM_DIAL));

  Post(Target::MainWindow, WM_COMMAND, IDM_DIAL);
  Post(Target::MainWindow, WM_DIAL_STARTUP_QUEUE, 7, 9);
  // Posted messages arrive only while events are processed. Three entries are "init" plus the two
  // posts.
  ASSERT_TRUE(ProcessUntil([&] { return log_.size() == 3; }, 5000));
  // The two parameters differ, so swapping them would show as "message 9 7".
  EXPECT_EQ(log_, (std::vector<std::string>{"init", "command 18", "message 7 9"}));
  // The triggered menu item takes the same road.
  window_->Item(IDM_DIAL)->trigger();
  // The last entry was "message 7 9" until now, so finding the command there shows that the
  // trigger added it.
  EXPECT_EQ(log_.back(), "command 18");
}

// A dialog command needs two parts, the controller's handler and the dialog itself. With the
// handler alone the item stays off and the command does nothing, unlike a plain command, which its
// handler is enough to enable.
TEST_F(ControllerDispatchTest, DialogCommandWaitsForItsDialogThenWrapsIt) {
  AddRecorder();
  // Drops "init", so that the log holds only what the command causes.
  log_.clear();
  EXPECT_FALSE(window_->ItemEnabled(IDM_DIAL_SETUP));
  window_->Command(IDM_DIAL_SETUP);
  EXPECT_TRUE(log_.empty());
  window_->SetCommandDialog(IDM_DIAL_SETUP, [&](QWidget* owner) {
    EXPECT_EQ(owner, window_.get());
    log_.push_back("dialog runs");
    return DID_OK;
  });
  EXPECT_TRUE(window_->ItemEnabled(IDM_DIAL_SETUP));
  window_->Command(IDM_DIAL_SETUP);
  // The order shows the nesting: the handler starts, the dialog runs inside it, and DID_OK comes
  // back to the handler as 1.
  EXPECT_EQ(log_, (std::vector<std::string>{"before dialog", "dialog runs", "dialog 1"}));
}

TEST_F(ControllerDispatchTest, MenuOpeningSetsTheControllersStates) {
  AddRecorder();
  ASSERT_TRUE(window_->ItemEnabled(IDM_DIAL));
  QMenu* connect_menu = window_->findChild<QMenu*>("menu63");
  ASSERT_NE(connect_menu, nullptr);
  // Qt emits this signal just before a menu is shown. Emitting it by hand runs the handlers
  // without opening a popup that would wait for input.
  emit connect_menu->aboutToShow();
  EXPECT_TRUE(Logged("connect menu"));
  EXPECT_FALSE(window_->ItemEnabled(IDM_DIAL));
}

TEST_F(ControllerDispatchTest, StatusFieldShowsThePictureAndTakesTheClick) {
  RecordingController& recorder = AddRecorder();
  EXPECT_EQ(window_->CurrentStatus().picture(StatusField::Generator), 1);
  // Nothing is registered or refreshed here: the next CurrentStatus must ask the controller again
  // and find 0.
  recorder.picture = 0;
  EXPECT_EQ(window_->CurrentStatus().picture(StatusField::Generator), 0);
  // The built-in fields keep theirs: capture off, line at its start-up state.
  EXPECT_EQ(window_->CurrentStatus().picture(StatusField::Capture), 0);
  EXPECT_EQ(window_->CurrentStatus().picture(StatusField::Line), window_->line_state());
  ClickField(FieldIndex(StatusField::Generator));
  EXPECT_TRUE(Logged("generator field"));
}

// Closing can reach Destroy more than once, and a controller's end step must not be repeated. The
// comparison adds 1 for each matching entry.
TEST_F(ControllerDispatchTest, DestroyRunsTheControllersEndOnce) {
  AddRecorder();
  window_->Destroy();
  window_->Destroy();
  int ends = 0;
  for (const auto& e : log_) ends += e == "destroy";
  EXPECT_EQ(ends, 1);
}

// No recorder is added, so these two handlers are the only ones for the message. userMessage calls
// them directly, and the order can be checked without processing events.
TEST_F(ControllerDispatchTest, SeveralHandlersOfOneMessageRunInOrder) {
  std::vector<int> order;
  window_->OnMessage(WM_DIAL_STARTUP_QUEUE, [&](quintptr, quintptr) { order.push_back(1); });
  window_->OnMessage(WM_DIAL_STARTUP_QUEUE, [&](quintptr, quintptr) { order.push_back(2); });
  window_->userMessage(WM_DIAL_STARTUP_QUEUE, 0, 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// ---------------------------------------------------------------------------
// The command table

namespace {
// Taking the array by reference keeps its length as N. The set drops repeats, so its size falls
// below the array's when a number occurs twice: {18, 985, 18} has 3 entries but 2 distinct ones.
template <size_t N>
std::set<int> AsSet(const int (&numbers)[N]) {
  return std::set<int>(std::begin(numbers), std::end(numbers));
}
}  // namespace

// Each list is checked by itself, so the same number may appear in two different lists.
TEST(CommandTable, NumbersThatMustBeUniqueAre) {
  const struct {
    const char* list;
    size_t count;
    size_t distinct;
  } lists[] = {
      {"main-window commands", std::size(kMainCommandNumbers), AsSet(kMainCommandNumbers).size()},
      {"Dialing dialog", std::size(kDialingDialogCommandNumbers), AsSet(kDialingDialogCommandNumbers).size()},
      {"Script dialog", std::size(kScriptDialogCommandNumbers), AsSet(kScriptDialogCommandNumbers).size()},
      {"REXX requests", std::size(kRexxRequestNumbers), AsSet(kRexxRequestNumbers).size()},
  };
  for (const auto& l : lists) EXPECT_EQ(l.count, l.distinct) << l.list;
  // The check behind the header's static_asserts sees a repeat.
  static constexpr int kRepeat[] = {18, 985, 18};
  // The repeat is first and last, so a check that compared only neighbours would miss it. A
  // failure here stops the build, not the test run.
  static_assert(!AllDistinct(kRepeat));
}

TEST(CommandTable, EveryMenuItemIsANumberedCommandThatFitsWmCommand) {
  std::set<int> commands = AsSet(kMainCommandNumbers);
  int count = 0;
  const MenuEntry* items = MainMenuItems(&count);
  std::set<int> in_menu;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(commands.count(items[i].id)) << items[i].id;
    in_menu.insert(items[i].id);
  }
  // The set has as many members as the table has entries only if no two items share a number.
  EXPECT_EQ(in_menu.size(), static_cast<size_t>(count));
  // The one command without an item.
  EXPECT_FALSE(in_menu.count(IDM_DIAL_MARKED));
  // Every item was found among the commands above, so a difference of one leaves exactly one
  // command without an item. A new command that is given no menu entry fails here.
  EXPECT_EQ(commands.size(), in_menu.size() + 1);
  // A command number must fit in 16 bits and must not be 0; the REXX codes below must fit in one
  // byte.
  for (int id : commands) EXPECT_TRUE(id > 0 && id <= 0xFFFF) << id;
  for (int code : kRexxRequestNumbers) EXPECT_TRUE(code > 0 && code <= 0xFF) << code;
}
