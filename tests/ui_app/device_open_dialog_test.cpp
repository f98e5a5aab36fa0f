// The Device Open Error dialog: its retry timer with the texts it shows on
// the way, the single attempt of OK without retries, and Cancel.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "tests/ui_app/ui_test_support.h"
#include "ui/device_open_dialog.h"

using uitest::ProcessUntil;
using uitest::Workspace;

TEST(DeviceOpenDialog, RetriesWithTheirTextsUntilTheyRunOut) {
  Workspace ws;
  SetFieldText(setup.device, "COM9");
  setup.open_retries = 2;
  setup.retry_seconds = 1;
  const struct {
    int succeed_at;  // 0: never
    int result;
    int attempts;
  } cases[] = {{0, 2, 3}, {2, 1, 2}};
  for (const auto& c : cases) {
    std::vector<std::string> titles;
    DeviceOpenDialog* dialog = nullptr;
    DeviceOpenDialog d(nullptr, [&] {
      titles.push_back(dialog->windowTitle().toStdString());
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
  setup.retry_seconds = 60;
  int attempts = 0;
  DeviceOpenDialog d(nullptr, [&] { return ++attempts > 0; });
  d.show();
  d.findChild<QPushButton*>("id2")->click();
  EXPECT_EQ(d.result(), 2);
  EXPECT_EQ(attempts, 0);
}
