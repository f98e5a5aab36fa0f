// The Device Open Error dialog: its retry timer with the texts it shows on
// the way, the single attempt of OK without retries, Cancel, the device
// that failed in its field, and a reason that keeps its path whole.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <string>
#include <vector>

#include "core/port.h"
#include "core/session_options.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/device_open_dialog.h"

using uitest::ProcessUntil;
using uitest::Workspace;

// Builds the dialog on its own and works it through child widgets found by object name, with a
// lambda in place of the real opening attempt. Each test creates a Workspace and fills the global
// setup before it constructs the dialog, because the countdown and the texts are already there
// once the constructor returns. The lambda's answer decides the outcome: true closes the dialog
// with result 1, while running out of retries or pressing Cancel gives 2. Command options and the
// port's last error live outside the Workspace, so the tests that set them clear them again.
TEST(DeviceOpenDialog, RetriesWithTheirTextsUntilTheyRunOut) {
  Workspace ws;
  SetFieldText(setup.device, "COM9");
  setup.open_retries = 2;
  setup.retry_seconds = 1;
  // With two retries the first row fails 1 + 2 = 3 times and ends with 2; the second succeeds on
  // attempt 2, so its third never happens.
  const struct {
    int succeed_at;  // 0: never
    int result;
    int attempts;
  } cases[] = {{0, 2, 3}, {2, 1, 2}};
  for (const auto& c : cases) {
    std::vector<std::string> titles;
    // The lambda is handed over before the dialog exists, so it reads the title through this
    // pointer, which must be set before the first attempt.
    DeviceOpenDialog* dialog = nullptr;
    DeviceOpenDialog d(nullptr, [&] {
      titles.push_back(dialog->windowTitle().toStdString());
      // The size after the push is the attempt's number counted from 1, so a succeed_at of 0 never
      // matches.
      return static_cast<int>(titles.size()) == c.succeed_at;
    });
    dialog = &d;
    EXPECT_EQ(d.windowTitle().toStdString(), "Waiting for 1 seconds");
    EXPECT_EQ(d.findChild<QLabel*>("id260")->text().toStdString(), "Attempting to open COM9");
    EXPECT_EQ(d.findChild<QLineEdit*>("id201")->text().toStdString(), "COM9");
    d.show();
    ASSERT_TRUE(ProcessUntil([&] { return !d.isVisible(); }, 10000));
    EXPECT_EQ(d.result(), c.result);
    EXPECT_EQ(d.attempts(), c.attempts);
    // This has to stop the test on a mismatch, since the loop below indexes titles up to
    // c.attempts.
    ASSERT_EQ(static_cast<int>(titles.size()), c.attempts);
    for (int i = 0; i < c.attempts; ++i) EXPECT_EQ(titles[i], "Attempt # " + std::to_string(i + 1) + " to open Device");
    if (c.result == 2) {
      EXPECT_EQ(d.windowTitle().toStdString(), "Attempt # 3 to open Device");
    }
  }
}

TEST(DeviceOpenDialog, OkWithoutRetriesTriesTheNamedDeviceOnce) {
  Workspace ws;
  SetFieldText(setup.device, "COM1");
  setup.open_retries = 0;
  std::vector<std::string> tried;
  bool succeed = false;
  DeviceOpenDialog d(nullptr, [&] {
    // Reading setup here shows that OK stores the edited name before it tries to open it.
    tried.emplace_back(FieldText(setup.device));
    return succeed;
  });
  d.show();
  EXPECT_TRUE(d.findChild<QLabel*>("id260")->text().isEmpty());
  d.findChild<QLineEdit*>("id201")->setText("ttyUSB7");
  d.findChild<QPushButton*>("id1")->click();
  EXPECT_TRUE(d.isVisible());  // the failed attempt leaves the dialog up
  EXPECT_EQ(tried, std::vector<std::string>{"ttyUSB7"});
  EXPECT_FALSE(setup_changed);
  succeed = true;
  d.findChild<QPushButton*>("id1")->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), 1);
  EXPECT_TRUE(setup_changed);
  EXPECT_EQ(tried.size(), 2u);
}

TEST(DeviceOpenDialog, CancelGivesUpWithTwo) {
  Workspace ws;
  setup.open_retries = 3;
  // A minute's wait keeps the timer from firing before the click on Cancel.
  setup.retry_seconds = 60;
  int attempts = 0;
  DeviceOpenDialog d(nullptr, [&] { return ++attempts > 0; });
  d.show();
  d.findChild<QPushButton*>("id2")->click();
  EXPECT_EQ(d.result(), 2);
  EXPECT_EQ(attempts, 0);
}

TEST(DeviceOpenDialog, ShowsTheDeviceThatFailedAndOkRetriesWhatTheFieldHolds) {
  Workspace ws;
  ClearCommandOptions();
  setup.open_retries = 0;
  setup.sound = 0;
  SetFieldText(setup.device, "COM1");
  const std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const char* argv[] = {"talvex32", "--device", by_id.c_str()};
  // The option leaves COM1 in setup, yet the dialog has to show the device the session really
  // tried.
  ApplyCommandOptions(ParseCommandOptions(3, argv));
  std::vector<std::string> tried;
  DeviceOpenDialog d(nullptr, [&] {
    tried.push_back(SessionDeviceName());
    return false;
  });
  d.show();
  auto* field = d.findChild<QLineEdit*>("id201");
  EXPECT_EQ(field->text().toStdString(), by_id);
  // The whole path shows in the field.
  EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->text()));
  d.findChild<QPushButton*>("id1")->click();
  field->setText("/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0");
  d.findChild<QPushButton*>("id1")->click();
  field->setText("ttyUSB3");
  d.findChild<QPushButton*>("id1")->click();
  const std::vector<std::string> want = {
      by_id, "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0", "ttyUSB3"};
  EXPECT_EQ(tried, want);
  EXPECT_EQ(FieldText(setup.device), "ttyUSB3");
  // Without this a later test would still see the --device option.
  ClearCommandOptions();
}

TEST(DeviceOpenDialog, AShortReasonKeepsItsPathOnOneLine) {
  Workspace ws;
  setup.open_retries = 0;
  // The reason comes from the program's port, so it must be stored before the dialog is built.
  ProgramPort().SetLastOpenError(PortOpenError{ENOENT, "/dev/nonexistent", ""});
  DeviceOpenDialog d(nullptr, [] { return false; });
  d.show();
  // The label's width means something only after the shown window has been laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  auto* reason = d.findChild<QLabel*>(QStringLiteral("openreason"));
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->text(), QStringLiteral("No such device: /dev/nonexistent."));
  EXPECT_GE(reason->width(), reason->fontMetrics().horizontalAdvance(reason->text()));
  ProgramPort().SetLastOpenError(PortOpenError{});
}
