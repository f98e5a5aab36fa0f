/*
 * Posts messages from a second thread and from the test's own, and checks what the installed sink
 * records, then checks how message numbers become names.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(Messages, PostsReachTheInstalledSinkFromAnyThread) {
  RecordingSink sink;
  InstallMessageSink(&sink);
  std::thread t([] { Post(Target::TerminalView, WM_RX_DATA, 50); });
  // The post may land before or after this wait begins; it must succeed either way.
  EXPECT_TRUE(sink.WaitFor(Target::TerminalView, WM_RX_DATA, 1, 5s));
  t.join();
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].mp1, 50u);
  PostMessageBox({"The baud rate selected is not currently supported by the com device driver you are using.",
                  "Set Baud Rate Error!", MbButtons::Ok, MbIcon::Warning, 387});
  ASSERT_EQ(sink.boxes().size(), 1u);
  EXPECT_EQ(sink.boxes()[0].window_id, 387);
  // The sink is a local, so it is uninstalled before it goes out of scope.
  InstallMessageSink(nullptr);
  Post(Target::MainWindow, WM_XFER_DONE);  // dropped, no crash
  EXPECT_EQ(sink.messages().size(), 1u);
}

TEST(Messages, NamesFollowTheTargetForSharedNumbers) {
  // A number alone is ambiguous: WM_USER + 2 is WM_XFER_FILENAME for TransferStatistics but
  // WM_SCRIPT_TITLE for ScriptDialog.
  struct Case { Target t; uint32_t msg; const char* name; } cases[] = {
      {Target::TransferStatistics, WM_USER + 2, "WM_XFER_FILENAME"},
      {Target::ScriptDialog, WM_USER + 2, "WM_SCRIPT_TITLE"},
      {Target::TransferStatistics, WM_USER + 4, "WM_XFER_STATUS"},
      {Target::ScriptDialog, WM_USER + 4, "WM_SCRIPT_COMMAND"},
      {Target::MainWindow, WM_USER + 28, "WM_TERMINAL_CHANGED"},
      {Target::MainWindow, WM_USER + 19, "WM_CARRIER_DOWN"},
  };
  for (const auto& c : cases) EXPECT_STREQ(MessageName(c.t, c.msg), c.name);
}
