// The line monitor window offscreen, over a tap of its own fed from a
// thread as the receive thread would.
#include "tests/ui_monitor/monitor_rows.h"
#include "ui/line_monitor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/byte_text.h"
#include "core/profile.h"
#include "core/session_outputs.h"
#include "ui/capture_log_dialog.h"
#include "ui/dialog_kit.h"
#include "tests/ui_app/ui_test_support.h"

namespace {

// Each test gets its own tap and a shown window over it. The tests feed the tap, then run the
// event loop until the view has taken the records over, because rows appear some time after the
// call that caused them.
class LineMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    window = std::make_unique<LineMonitorWindow>(tap);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  template <class T>
  T* Find(const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  // Declared before the window, so it is destroyed after the window that was built on it.
  LineTap tap;
  std::unique_ptr<LineMonitorWindow> window;
};

TEST_F(LineMonitorTest, EveryByteInOrderBothDirectionsWithEventsMarked) {
  EXPECT_TRUE(tap.listening());
  std::string received, sent;
  // The thread fills received and sent; the main thread reads them after join(), so they need no
  // lock.
  std::thread line([&] {
    for (int i = 0; i < 300; ++i) {
      std::string in = "line " + std::to_string(i) + "\r\n";
      // The length is given because the NUL would end a C string early: ESC [ 0 m, NUL and 0xff
      // make six bytes.
      if (i % 7 == 0) in += std::string("\x1b[0m\0\xff", 6);
      tap.Received(in.data(), static_cast<int>(in.size()));
      received += in;
      if (i % 10 == 0) {
        std::string out = "ack " + std::to_string(i);
        tap.Sent(out.data(), static_cast<int>(out.size()));
        sent += out;
      }
      if (i == 150) tap.Event("carrier down");
    }
  });
  line.join();
  MonitorView* view = window->view();
  ASSERT_TRUE(uitest::ProcessUntil([&] { return BytesShown(*view, "RX").size() == received.size(); }, 5000));
  EXPECT_EQ(BytesShown(*view, "RX"), received);
  EXPECT_EQ(BytesShown(*view, "TX"), sent);
  int events = 0;
  for (int64_t row = 0; row < view->RowCount(); ++row) {
    const std::string text = view->RowText(row).toStdString();
    if (text.find("**  carrier down") != std::string::npos) ++events;
  }
  EXPECT_EQ(events, 1);
  // Following: the last row is in sight.
  EXPECT_TRUE(view->following());
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
  // A read longer than a row goes on in rows without a time.
  const std::string long_read(40, 'z');
  tap.Received(long_read.data(), 40);
  ASSERT_TRUE(uitest::ProcessUntil([&] { return BytesShown(*view, "RX").size() == received.size() + 40; }, 5000));
  // At 16 bytes a row the 40 bytes fill three rows, 16, 16 and 8: the one at last - 2 has the
  // time, and the last has 12 blanks in its place.
  const int64_t last = view->RowCount() - 1;
  EXPECT_NE(view->RowText(last - 2).toStdString().substr(0, 12).find('+'), std::string::npos);  // its time
  EXPECT_EQ(view->RowText(last).toStdString().substr(0, 12), std::string(12, ' '));
}

TEST_F(LineMonitorTest, PauseHoldsTheRowsAndTheUserScrolledBackStays) {
  MonitorView* view = window->view();
  // Sixteen bytes fill exactly one row, so 200 reads make 200 rows.
  for (int i = 0; i < 200; ++i) tap.Received("0123456789abcdef", 16);
  ASSERT_TRUE(uitest::ProcessUntil([&] { return view->RowCount() == 200; }, 5000));
  Find<QCheckBox>(LineMonitorWindow::kPauseName)->setChecked(true);
  // Separate calls do not share a row: 50 one-byte sends add 50 rows once the pause ends, which
  // shows that the tap kept them meanwhile.
  for (int i = 0; i < 50; ++i) tap.Sent("x", 1);
  QTest::qWait(150);  // several takeovers would have happened
  EXPECT_EQ(view->RowCount(), 200);
  Find<QCheckBox>(LineMonitorWindow::kPauseName)->setChecked(false);
  ASSERT_TRUE(uitest::ProcessUntil([&] { return view->RowCount() == 250; }, 5000));

  // Scrolled back: new traffic does not move the view.
  view->verticalScrollBar()->setValue(10);
  EXPECT_FALSE(view->following());
  tap.Received("more", 4);
  // The row has to be there first; checked earlier, the scroll bar would still read 10 whether or
  // not new rows move the view.
  ASSERT_TRUE(uitest::ProcessUntil([&] { return view->RowCount() == 251; }, 5000));
  EXPECT_EQ(view->verticalScrollBar()->value(), 10);
  // Back at the end: it follows again.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  tap.Received("again", 5);
  ASSERT_TRUE(uitest::ProcessUntil([&] { return view->RowCount() == 252; }, 5000));
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST_F(LineMonitorTest, SearchFindsTextAndHexInTurnAndSavesAsText) {
  MonitorView* view = window->view();
  // The five calls become rows 0 to 4, each shorter than a full row: OK is in rows 2 and 4, ESC [
  // 6 n in row 3, AT in row 1.
  tap.Received("hello", 5);
  tap.Sent("AT\r", 3);
  tap.Received("xx OK\r\n", 7);
  tap.Received("\x1b[6n", 4);
  tap.Received("OK", 2);
  ASSERT_TRUE(uitest::ProcessUntil([&] { return view->RowCount() == 5; }, 5000));
  auto* search = Find<QLineEdit>(LineMonitorWindow::kSearchName);
  auto* mode = Find<QComboBox>(LineMonitorWindow::kSearchModeName);
  auto* note = Find<QLabel>(LineMonitorWindow::kNoteName);
  search->setText("OK");
  ASSERT_TRUE(window->FindNext());
  EXPECT_EQ(view->MatchRow(), 2);
  ASSERT_TRUE(window->FindNext());
  EXPECT_EQ(view->MatchRow(), 4);
  ASSERT_TRUE(window->FindNext());  // from the top again
  EXPECT_EQ(view->MatchRow(), 2);
  mode->setCurrentIndex(1);  // hex
  search->setText("1b 5b 36");
  ASSERT_TRUE(window->FindNext());
  EXPECT_EQ(view->MatchRow(), 3);
  search->setText("41 54 0d");
  ASSERT_TRUE(window->FindNext());
  EXPECT_EQ(view->MatchRow(), 1);
  // Valid hex that occurs nowhere gives Not found; the three digits of "1b 5" cannot form whole
  // bytes, and the note tells that reason instead.
  search->setText("ff fe");
  EXPECT_FALSE(window->FindNext());
  EXPECT_EQ(note->text().toStdString(), "Not found");
  search->setText("1b 5");
  EXPECT_FALSE(window->FindNext());
  EXPECT_NE(note->text().toStdString().find("odd number of hex digits"), std::string::npos);

  // Save as text: every row, times on the first.
  uitest::Workspace ws;
  window->save_path = QString::fromStdString(ws.File("monitor.txt"));
  Find<QPushButton>(LineMonitorWindow::kSaveName)->click();
  std::ifstream in(ws.File("monitor.txt"));
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  // An ASSERT because the rows are indexed below. Five also shows that the CR LF inside the third
  // record did not break its line; the AT. check shows a carriage return printed as a dot.
  ASSERT_EQ(rows.size(), 5u) << text;
  EXPECT_NE(rows[0].find("RX  68 65 6c 6c 6f"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("hello"), std::string::npos);
  EXPECT_NE(rows[1].find("TX  41 54 0d"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("AT."), std::string::npos);
  EXPECT_EQ(rows[0][0], ' ');
  EXPECT_EQ(rows[0].substr(0, 12).find('+'), rows[0].substr(0, 12).find_first_not_of(' '));

  // Wall clock: hh:mm:ss.mmm
  Find<QCheckBox>(LineMonitorWindow::kWallClockName)->setChecked(true);
  const std::string wall = view->RowText(0).toStdString();
  EXPECT_EQ(wall[2], ':') << wall;
  EXPECT_EQ(wall[5], ':') << wall;
  EXPECT_EQ(wall[8], '.') << wall;
}

TEST_F(LineMonitorTest, ClosingLetsTheHistoryGoAndTheBoundDropsTheOldestRows) {
  MonitorView* view = window->view();
  tap.SetLimit(1);  // the least bound, 64 KiB
  const std::string block(1024, 'b');
  // 200 blocks of 1 KiB overrun the 64 KiB bound about three times, so first_seq() must move past
  // 1.
  for (int i = 0; i < 200; ++i) tap.Received(block.data(), 1024);
  ASSERT_TRUE(uitest::ProcessUntil([&] { return view->RowCount() > 0 && tap.first_seq() > 1; }, 5000));
  // Lets the view catch up with the tap, since the row count is compared exactly with the records
  // still held.
  QTest::qWait(100);
  // Rows of dropped records went too.
  EXPECT_LE(view->RowCount(), static_cast<int64_t>((64 << 10) / 16));
  // A 1024-byte record is 64 rows of 16 bytes, and the held records number last - first + 1; at
  // most 64 of them fit, or 4096 rows.
  EXPECT_EQ(view->RowCount(), static_cast<int64_t>(tap.last_seq() - tap.first_seq() + 1) * 64);
  window->close();
  EXPECT_FALSE(tap.listening());
  // By the same count, last - first + 1, a first above the last leaves no records.
  EXPECT_GT(tap.first_seq(), tap.last_seq());  // nothing held
}

}  // namespace

namespace {

// Options > Capture/Log: the stamps and the monitor's history bound, stored
// in the profile on OK and put in force at start-up from it.
TEST(CaptureLogDialogTest, StoresInTheProfileAndLoadsFromIt) {
  uitest::App();
  capture_timestamps = false;
  // The program's tap outlives this test, so its limit is kept here and put back at the end.
  const size_t limit_before = ProgramLineTap().limit();
  MemoryProfile profile;
  {
    CaptureLogDialog dialog(profile);
    auto* stamps = dialog.findChild<QCheckBox*>(ControlName(CaptureLogDialog::kTimestampsId));
    auto* history = dialog.findChild<QSpinBox*>(ControlName(CaptureLogDialog::kHistoryId));
    ASSERT_NE(stamps, nullptr);
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(stamps->isChecked());
    // The box counts MiB and the tap bytes: the shift by 20 divides by 1048576. The 3 set below
    // becomes 3145728, which is also the form stored in the profile.
    EXPECT_EQ(history->value(), static_cast<int>(limit_before >> 20));
    auto* at_start = dialog.findChild<QCheckBox*>(ControlName(CaptureLogDialog::kMonitorAtStartId));
    ASSERT_NE(at_start, nullptr);
    EXPECT_FALSE(at_start->isChecked());
    stamps->setChecked(true);
    history->setValue(3);
    at_start->setChecked(true);
    dialog.accept();
  }
  EXPECT_TRUE(capture_timestamps);
  EXPECT_EQ(ProgramLineTap().limit(), size_t{3} << 20);
  EXPECT_EQ(profile.Query("talvex32", kCaptureTimestampsKey).value_or(""), "1");
  EXPECT_EQ(profile.Query("talvex32", kMonitorHistoryKey).value_or(""), std::to_string(size_t{3} << 20));
  EXPECT_EQ(profile.Query("talvex32", kMonitorAtStartKey).value_or(""), "1");
  {
    // Cancel changes nothing.
    CaptureLogDialog dialog(profile);
    dialog.findChild<QCheckBox*>(ControlName(CaptureLogDialog::kTimestampsId))->setChecked(false);
    dialog.reject();
  }
  EXPECT_TRUE(capture_timestamps);

  // At start-up: the profile's values.
  capture_timestamps = false;
  // Undoes what OK put in force, so the values checked next have to come from the profile.
  ProgramLineTap().SetLimit(limit_before);
  LoadCaptureLogSettings(profile);
  EXPECT_TRUE(capture_timestamps);
  EXPECT_EQ(ProgramLineTap().limit(), size_t{3} << 20);
  MemoryProfile empty;
  capture_timestamps = false;
  LoadCaptureLogSettings(empty);  // nothing stored: the defaults stay
  EXPECT_FALSE(capture_timestamps);
  ProgramLineTap().SetLimit(limit_before);
}

}  // namespace
