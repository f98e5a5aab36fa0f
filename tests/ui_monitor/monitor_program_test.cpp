// The line monitor, the send-bytes line, the byte counters and timestamped
// captures through the whole program on a pty.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/byte_text.h"
#include "core/commands.h"
#include "core/line_tap.h"
#include "core/session_outputs.h"
#include "tests/testkit/pty_pair.h"
#include "script/apply_option.h"
#include "tests/ui_app/program_on_pty.h"
#include "tests/ui_monitor/monitor_rows.h"
#include "ui/line_monitor.h"
#include "ui/send_bytes.h"
#include "ui/status_line.h"
#include "ui/terminal_view.h"

using namespace std::chrono_literals;

namespace {

class MonitorProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(uitest::StartProgramOnPty(program, pty, 800, 500)); }
  void TearDown() override { capture_timestamps = false; }
  MainWindow& window() { return *program.main_window(); }
  template <class T>
  T* Find(const char* name) {
    return window().findChild<T*>(QString::fromLatin1(name));
  }
  // The program read everything the far end wrote so far.
  bool ReadUpTo(uint64_t received) {
    return uitest::ProcessUntil([&] { return ProgramLineTap().received() >= received; }, 5000);
  }

  // The parts below, each on the one program a test process can run.
  void MonitorAndSendBytes();
  void Counters();
  void TimestampedCapture();

  uitest::Workspace ws;
  testkit::PtyPair pty;
  Program program;
};

void MonitorProgram::MonitorAndSendBytes() {
  // The key opens it from the terminal (the view takes every other key).
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  program.view()->setFocus();
  QTest::keyClick(program.view(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  auto* monitor = window().findChild<LineMonitorWindow*>(QStringLiteral("line_monitor"));
  ASSERT_NE(monitor, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor));
  ASSERT_TRUE(ProgramLineTap().listening());
  MonitorView* view = monitor->view();

  // The far end: known bytes with gaps, each waited for.
  const uint64_t base = ProgramLineTap().received();
  std::string far;
  for (std::string piece : {std::string("login: "), std::string("\x1b[1mbold\x1b[0m\r\n"), std::string("\x00\x7f\xfe", 3)}) {
    ASSERT_TRUE(pty.WriteMaster(piece));
    far += piece;
    ASSERT_TRUE(ReadUpTo(base + far.size()));
  }

  // The send-bytes line: hex with CR LF, then text with escapes.
  window().Command(IDM_SEND_BYTES);
  auto* send = window().findChild<SendBytesDialog*>(QStringLiteral("send_bytes"));
  ASSERT_NE(send, nullptr);
  auto* input = send->findChild<QComboBox*>(QLatin1String(SendBytesDialog::kInputName));
  auto* mode = send->findChild<QComboBox*>(QLatin1String(SendBytesDialog::kModeName));
  auto* ending = send->findChild<QComboBox*>(QLatin1String(SendBytesDialog::kEndingName));
  auto* button = send->findChild<QPushButton*>(QLatin1String(SendBytesDialog::kSendName));
  mode->setCurrentIndex(0);
  ending->setCurrentIndex(3);
  input->setEditText(QStringLiteral("1b 5b 36 6e"));
  button->click();
  EXPECT_EQ(pty.ReadMaster(6, 5s), "\x1b[6n\r\n");
  mode->setCurrentIndex(1);
  ending->setCurrentIndex(0);
  input->setEditText(QStringLiteral("AT\\x00\\e\\\\Z\\r"));
  button->click();
  EXPECT_EQ(pty.ReadMaster(7, 5s), std::string("AT\0\x1b\\Z\r", 7));
  // Bad input: the reason, and nothing on the line.
  input->setEditText(QStringLiteral("AT\\q"));
  EXPECT_FALSE(send->Send());
  EXPECT_NE(send->error_text().toStdString().find("unknown escape \\q at column 3"), std::string::npos);
  mode->setCurrentIndex(0);
  input->setEditText(QStringLiteral("1b 5"));
  EXPECT_FALSE(send->Send());
  EXPECT_NE(send->error_text().toStdString().find("odd number"), std::string::npos);
  EXPECT_EQ(pty.ReadMaster(1, 300ms), "");
  // The history: newest first, each once.
  ASSERT_EQ(input->count(), 2);
  EXPECT_EQ(input->itemText(0).toStdString(), "AT\\x00\\e\\\\Z\\r");
  EXPECT_EQ(input->itemText(1).toStdString(), "1b 5b 36 6e");

  // The monitor: every byte, in order, each direction.
  const std::string sent = std::string("\x1b[6n\r\n") + std::string("AT\0\x1b\\Z\r", 7);
  ASSERT_TRUE(uitest::ProcessUntil([&] { return BytesShown(*view, "TX") == sent; }, 5000)) << BytesShown(*view, "TX");
  EXPECT_EQ(BytesShown(*view, "RX"), far);
  // The two sends were one write each.
  int tx_groups = 0;
  for (int64_t row = 0; row < view->RowCount(); ++row)
    if (view->RowText(row).toStdString().compare(13, 2, "TX") == 0 && view->RowText(row)[11] != QLatin1Char(' '))
      ++tx_groups;
  EXPECT_EQ(tx_groups, 2);

  // Closing the monitor stops the history.
  window().Command(IDM_LINE_MONITOR);
  EXPECT_FALSE(monitor->isVisible());
  EXPECT_FALSE(ProgramLineTap().listening());
}

void MonitorProgram::Counters() {
  window().Command(IDM_RESET_COUNTERS);
  EXPECT_EQ(ProgramLineTap().received(), 0u);
  EXPECT_EQ(ProgramLineTap().sent(), 0u);
  ASSERT_TRUE(pty.WriteMaster(std::string(1000, 'q')));
  ASSERT_TRUE(ReadUpTo(1000));
  EXPECT_EQ(ProgramLineTap().received(), 1000u);
  window().Command(IDM_SEND_BYTES);
  auto* send = window().findChild<SendBytesDialog*>(QStringLiteral("send_bytes"));
  ASSERT_NE(send, nullptr);
  send->findChild<QComboBox*>(QLatin1String(SendBytesDialog::kInputName))->setEditText("41 42 43");
  ASSERT_TRUE(send->Send());
  EXPECT_EQ(pty.ReadMaster(3, 5s), "ABC");
  EXPECT_EQ(ProgramLineTap().sent(), 3u);

  StatusLine* s = window().status_line();
  auto tip = [s] {
    QToolTip::hideText();
    const QPoint at(FieldIndex(StatusField::Text) * s->slot_width() + 40, s->height() / 2);
    QHelpEvent hover(QEvent::ToolTip, at, s->mapToGlobal(at));
    QApplication::sendEvent(s, &hover);
    return QToolTip::text().toStdString();
  };
  EXPECT_NE(tip().find("Received 1000 bytes, sent 3 bytes"), std::string::npos) << tip();
  window().Command(IDM_RESET_COUNTERS);
  EXPECT_NE(tip().find("Received 0 bytes, sent 0 bytes"), std::string::npos) << tip();
  QToolTip::hideText();
}

// "capture timestamps" through the option keyword; a line split over
// several reads gets one stamp, at its start; raw and stripped captures.
void MonitorProgram::TimestampedCapture() {
  const char* const stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";
  for (int strip : {0, 1}) {
    SCOPED_TRACE(strip);
    setup.strip_ansi = static_cast<uint16_t>(strip);
    ASSERT_EQ(ApplyOption("capture timestamps=ON"), OptionResult::kApplied);
    ASSERT_TRUE(capture_timestamps);
    const std::string name = "cap" + std::to_string(strip) + ".txt";
    window().ask_capture_name = [&] { return QString::fromStdString(ws.File(name)); };
    window().Command(IDM_START_CAPTURE);
    ASSERT_TRUE(capturing);
    const uint64_t base = ProgramLineTap().received();
    uint64_t sent = 0;
    const std::string third = "third" + std::to_string(strip);
    for (const std::string& piece : {std::string("first li"), std::string("ne\r\nsec"), std::string("ond line\r"),
                                     "\n" + third + "\r\n"}) {
      ASSERT_TRUE(pty.WriteMaster(piece));
      sent += piece.size();
      ASSERT_TRUE(ReadUpTo(base + sent));
    }
    // The view has taken everything before the capture ends.
    ASSERT_TRUE(uitest::ProcessUntil(
        [&] {
          for (int r = 0; r < 20; ++r)
            if (program.view()->grid().ReadText(r, 0, 10).find(third) != std::string::npos) return true;
          return false;
        },
        5000));
    window().Command(IDM_CANCEL_CAPTURE);
    ASSERT_FALSE(capturing);
    const std::string text = testkit::ReadFile(ws.File(name));
    const std::string s(stamp);
    EXPECT_TRUE(std::regex_match(text, std::regex(s + "first line\r\n" + s + "second line\r\n" + s +
                                                  third + "\r\n\r\n")))
        << text;
  }
}

// The monitor shows both directions in order; the send-bytes line writes
// exactly the bytes typed, once; the counters; timestamped captures.
TEST_F(MonitorProgram, MonitorSendBytesCountersAndTimestampedCapture) {
  {
    SCOPED_TRACE("monitor and send bytes");
    ASSERT_NO_FATAL_FAILURE(MonitorAndSendBytes());
  }
  {
    SCOPED_TRACE("counters");
    ASSERT_NO_FATAL_FAILURE(Counters());
  }
  {
    SCOPED_TRACE("timestamped capture");
    ASSERT_NO_FATAL_FAILURE(TimestampedCapture());
  }
}

}  // namespace
