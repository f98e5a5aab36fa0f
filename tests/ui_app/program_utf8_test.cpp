// The whole program's window on a pty with a Linux host speaking UTF-8 (one
// program per test process).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>

#include <string>

#include "core/charset.h"
#include "core/messages.h"
#include "tests/ui_app/program_on_pty.h"
#include "ui/terminal_view.h"

using namespace std::chrono_literals;

namespace {

// A Linux host under UTF-8 on a VT100 setup: its text shows as its
// characters; é typed, the editing keys and the arrows reach the host as
// UTF-8 and VT sequences; a paste goes out in UTF-8; a drag over the text
// copies it as the characters shown.
TEST(ProgramView, Utf8TextKeysPasteAndCopyOnAVt100Setup) {
  uitest::Workspace ws;
  testkit::PtyPair pty;
  setup.terminal = 161;
  SetProgramCharset(Charset::kUtf8);
  Program program;
  ASSERT_NO_FATAL_FAILURE(uitest::StartProgramOnPty(program, pty, 800, 500));
  TerminalView* view = program.view();
  const std::string text = "caf\xC3\xA9 na\xC3\xAFve \xC3\xBC" "ber \xE2\x80\x94 \xE2\x82\xAC";
  ASSERT_TRUE(pty.WriteMaster("\x1b[2J\x1b[3;1H" + text + "\r\n"));
  ASSERT_TRUE(uitest::ProcessUntil([&] { return view->grid().ReadText(2, 0, 19) == text; }, 5000))
      << [&] {
           std::string rows;
           for (int r = 0; r < 30; ++r) rows += std::to_string(r) + ":" + view->grid().ReadText(r, 0, 30) + "\n";
           return rows + "terminal " + std::to_string(setup.terminal) + " charset " +
                  CharsetName(view->grid().charset());
         }();

  view->setFocus();
  QKeyEvent e_acute(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u00e9"));
  QApplication::sendEvent(view, &e_acute);
  for (Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Insert, Qt::Key_Delete, Qt::Key_PageUp, Qt::Key_PageDown,
                      Qt::Key_Up, Qt::Key_Left})
    QTest::keyClick(view, key);
  const std::string keys = "\xC3\xA9\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[A\x1b[D";
  EXPECT_EQ(pty.ReadMaster(keys.size(), 5s), keys);

  QGuiApplication::clipboard()->setText(QStringLiteral("\u20ac\u00fc\n"));
  view->Paste();
  view->WaitForPaste();
  EXPECT_EQ(pty.ReadMaster(7, 5s), "\xE2\x82\xAC\xC3\xBC\r\n");

  const QRect first = view->CellRectPixels(2, 0);
  const QRect last = view->CellRectPixels(2, 18);
  QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
  QTest::mouseMove(view->viewport(), last.center());
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, last.center());
  view->Copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
  SetProgramCharset(Charset::kPc8);
}

}  // namespace
