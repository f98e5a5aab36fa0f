// Files dropped on the terminal view: DropUpload, the function the view's
// drop runs, fills the upload request from the dropped names.
#include "ui/view_drop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <filesystem>

#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/ui_test_support.h"
#include "transfer/protocols.h"
#include "transfer/request.h"
#include "ui/message_sink.h"
#include "ui/transfer_ui.h"

using namespace std::chrono_literals;

namespace {

// The transfer request and the connected-entry hook are globals that outlive a test, so SetUp puts
// both into a known state before each case and the tests read the results of a drop straight from
// transfer_request.
class DropUploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uitest::App(); }
  void SetUp() override {
    sink_ = std::make_unique<QtMessageSink>();
    transfer_request.protocol = 0;
    transfer_request.presetProtocol = 0;
    transfer_request.ClearFileList();
    remembered_ = 0;
    // The getter reads remembered_ at call time, so a test can change the protocol between two
    // drops; the setter discards what it is given.
    connected_entry_protocol() = {[this] { return remembered_; }, [](uint16_t) {}};
  }
  void TearDown() override {
    // Message boxes are shown without a modal loop and can outlive the test body; one left open
    // would turn up in the next test's ShownBoxes.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
    // The getter captures this, and gtest destroys the fixture after each test, so the hook must
    // be emptied here.
    connected_entry_protocol() = {};
    sink_.reset();
  }
  static bool Pump(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    return uitest::ProcessUntil(cond, static_cast<int>(timeout.count()));
  }
  // Title and text are joined with "|" so that one string comparison checks both; hidden boxes are
  // left out.
  std::vector<QString> ShownBoxes() {
    std::vector<QString> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
        out.push_back(box->windowTitle() + "|" + box->text());
    return out;
  }
  bool Drop(const std::vector<std::string>& paths) {
    return DropUpload(paths, [this] { ++upload_posts_; });
  }

  std::unique_ptr<QtMessageSink> sink_;
  int upload_posts_ = 0;
  uint16_t remembered_ = 0;
};

TEST_F(DropUploadTest, DroppedFolderExpandsDepthFirstForListProtocols) {
  testkit::TempDir dir;
  std::filesystem::create_directories(dir.File("sub"));
  for (const char* f : {"a.txt", "b.txt", "sub/c.txt"}) testkit::WriteFile(dir.File(f), f);
  remembered_ = 231;  // Zmodem
  ASSERT_TRUE(Drop({dir.path()}));
  ASSERT_EQ(transfer_request.file_list.size(), 3u);
  // Depth first puts the subfolder's file ahead of a.txt and b.txt, whose own order is not
  // checked.
  EXPECT_EQ(transfer_request.file_list[0], dir.File("sub/c.txt"));
  EXPECT_EQ(transfer_request.presetProtocol, Zmodem);
  EXPECT_EQ(upload_posts_, 1);
  EXPECT_EQ(std::string(transfer_request.file_name), transfer_request.file_list[0]);

  // Xmodem Crc, a single-file protocol: every dropped name is taken all the
  // same, the first one is the file name.
  remembered_ = 233;
  ASSERT_TRUE(Drop({dir.File("a.txt"), dir.File("b.txt"), dir.File("sub/c.txt")}));
  // Still 3 and not 6: the second drop replaces the list of the first.
  ASSERT_EQ(transfer_request.file_list.size(), 3u);
  EXPECT_EQ(transfer_request.file_list[0], dir.File("a.txt"));
  EXPECT_EQ(std::string(transfer_request.file_name), dir.File("a.txt"));
  EXPECT_EQ(transfer_request.presetProtocol, XmodemCrc);
}

TEST_F(DropUploadTest, DroppingNothingUsableSaysSo) {
  remembered_ = 231;
  EXPECT_FALSE(Drop({"/nonexistent/path/file.bin"}));
  // The box is posted, not run: it shows (without a modal loop) once the
  // event loop runs.
  bool shown = Pump([&] {
    for (const QString& b : ShownBoxes())
      if (b == "File Open Error!|No Valid File Names were passed.") return true;
    return false;
  }, 5s);
  EXPECT_TRUE(shown);
  // remembered_ is 231, yet the preset keeps the 0 from SetUp: a drop without a usable name does
  // not set it.
  EXPECT_EQ(transfer_request.presetProtocol, 0);
  EXPECT_EQ(upload_posts_, 0);
}

TEST_F(DropUploadTest, DroppingNineHundredFilesTakesEightHundred) {
  testkit::TempDir dir;
  for (int i = 0; i < 900; ++i) testkit::WriteFile(dir.File("f" + std::to_string(i)), "x");
  remembered_ = 231;
  // Going over the limit is no failure: the drop returns true, keeps 800 of the 900 names and
  // still posts one upload.
  ASSERT_TRUE(Drop({dir.path()}));
  EXPECT_EQ(transfer_request.file_list.size(), 800u);
  EXPECT_EQ(transfer_request.file_count, 800);
  bool shown = Pump([&] {
    for (const QString& b : ShownBoxes())
      if (b == "Maximum Files!|The maximum number of files that can be sent at one time is 800.") return true;
    return false;
  }, 5s);
  EXPECT_TRUE(shown);
  EXPECT_EQ(upload_posts_, 1);
}

}  // namespace
