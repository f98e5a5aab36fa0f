// The whole program's window and terminal view on a pty: where the view
// stands after the program's own events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <string>

#include "core/messages.h"
#include "tests/ui_app/program_on_pty.h"
#include "ui/terminal_view.h"

using namespace std::chrono_literals;

namespace {

// A user who scrolled back to read earlier text while a transfer ran finds
// the view where it was when the transfer ends.
TEST(ProgramView, TransferEndLeavesTheViewWhereTheUserScrolledIt) {
  uitest::Workspace ws;
  testkit::PtyPair pty;
  Program program;
  ASSERT_NO_FATAL_FAILURE(uitest::StartProgramOnPty(program, pty, 800, 500));
  MainWindow& window = *program.main_window();
  std::string lines;
  for (int i = 0; i < 80; ++i) lines += "line " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(pty.WriteMaster(lines + "end"));
  QScrollBar* bar = program.view()->verticalScrollBar();
  // The view follows the text down.
  ASSERT_TRUE(uitest::ProcessUntil([&] { return bar->value() >= 40; }, 5000)) << bar->value();
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  QApplication::processEvents();
  const int scrolled = bar->value();
  ASSERT_LT(scrolled, 40);

  window.userMessage(WM_XFER_DONE, 0, 0);
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), scrolled);
}

}  // namespace
