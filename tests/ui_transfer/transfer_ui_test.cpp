// The transfer dialogs and start commands, offscreen, with real lrzsz peers
// for the end-to-end downloads.
#include "ui/transfer_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "core/commands.h"
#include "core/tty_port.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/ui_test_support.h"
#include "transfer/engines.h"
#include "transfer/protocols.h"
#include "transfer/zmodem_auto.h"
#include "ui/message_sink.h"

using namespace std::chrono_literals;

namespace {

// Covers the way from choosing a protocol to a finished transfer: the protocol dialogs, the start
// commands StartDownload, StartUpload and RunAutoTransfer, and the statistics dialog with its
// transfer thread. Tests put lambdas into transfer_dialogs() so that no dialog waits for a user,
// and the later ones run the real statistics dialog against a peer program on a pty. Setup,
// request, environment and dialog table are globals shared by all tests, so SetUp presets them and
// TearDown puts the dialogs and environment back. Tests with a real transfer must join its thread
// before their local port goes away.
class TransferUi : public ::testing::Test {
 protected:
  // Qt needs an application object before the first widget is constructed.
  static void SetUpTestSuite() { uitest::App(); }
  void SetUp() override {
    RegisterProtocolEngines();
    sink_ = std::make_unique<QtMessageSink>();
    setup = SetupRecord{};
    setup.save_transfer = 0;
    setup.hide_transfer = 0;
    setup.sound = 0;
    transfer_request.protocol = 0;
    transfer_request.presetProtocol = 0;
    transfer_request.ClearFileList();
    saved_ = 0;
    remembered_ = 0;
    // Both callbacks deal in dialog button ids, not protocol values: Zmodem is remembered as 231.
    connected_entry_protocol() = {[this] { return remembered_; }, [this](uint16_t id) { saved_ = id; }};
    // Copied before a test replaces any entry, so that TearDown can put the originals back.
    saved_dialogs_ = transfer_dialogs();
    host_.owner = nullptr;
    // The host's menu item is simulated by one flag. It doubles as the busy mark: RunAutoTransfer
    // refuses to start while it is off.
    host_.transfer_item_enabled = [this] { return item_enabled_; };
    host_.enable_transfer_item = [this](bool on) { item_enabled_ = on; };
  }
  void TearDown() override {
    // The replaced entries may capture locals of a test body that has already ended, so they must
    // not survive into the next test.
    transfer_dialogs() = saved_dialogs_;
    // Drops the pointer to the test's port, which was a local of the test body.
    transfer_environment() = {};
    // A transfer thread still running gets up to 30000 ms to end while the sink it may post to
    // still exists.
    JoinTransferThread(30000);
    sink_.reset();
  }
  // Handles Qt events until the condition holds or the time is up. Posted messages reach a dialog
  // only while events are processed, so a plain sleep would not do.
  static bool Pump(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    return uitest::ProcessUntil(cond, static_cast<int>(timeout.count()));
  }

  std::unique_ptr<QtMessageSink> sink_;
  TransferHost host_;
  TransferDialogs saved_dialogs_;
  // SetUp need not reset this: GoogleTest constructs a new fixture object for each test.
  bool item_enabled_ = true;
  uint16_t saved_ = 0;
  uint16_t remembered_ = 0;
};

TEST_F(TransferUi, ProtocolDialogsOfferTheTemplatesButtons) {
  TransferProtocolsDialog down(Download, nullptr);
  EXPECT_EQ(down.objectName(), "id225");
  // These ids are also what the remembered-protocol callbacks exchange, so changing one changes
  // the meaning of a stored choice.
  const std::pair<int, const char*> expected[] = {{711, "Ascii"},      {150, "CIS B"},      {222, "Kermit"},
                                                  {234, "Xmodem Chk"}, {233, "Xmodem Crc"}, {228, "1K-Xmodem"},
                                                  {232, "Ymodem Batch"}, {230, "Ymodem G"}, {231, "Zmodem"},
                                                  {221, "Ind$file"}};
  for (const auto& [id, text] : expected) {
    ASSERT_NE(down.Button(id), nullptr) << id;
    EXPECT_EQ(down.Button(id)->text(), text);
  }
  auto* save = down.findChild<QCheckBox*>("id235");
  ASSERT_NE(save, nullptr);
  // The box starts checked, so accepting the dialog saves the choice unless the user clears it.
  EXPECT_TRUE(save->isChecked());
  EXPECT_EQ(save->text(), "Save to Dial Directory");

  TransferProtocolsDialog up(Upload, nullptr);
  EXPECT_EQ(up.objectName(), "id266");
  // Ind$file is offered for downloads only; Button() gives null for an id the dialog lacks.
  EXPECT_EQ(up.Button(221), nullptr);
  EXPECT_NE(up.Button(231), nullptr);
}

TEST_F(TransferUi, OkMapsTheCheckedButtonToItsProtocolAndRemembersIt) {
  // Pairs two separate sets of numbers. With button 234 checked, accept() makes protocol() return
  // XmodemChecksum, while the save callback receives 234 itself.
  struct Case { int button; uint16_t protocol; } cases[] = {
      {234, XmodemChecksum}, {233, XmodemCrc}, {228, Xmodem1K}, {232, YmodemBatch},
      {230, YmodemG},        {231, Zmodem},    {711, Ascii},    {222, Kermit}, {150, CisB}};
  for (const auto& c : cases) {
    TransferProtocolsDialog dialog(Download, nullptr);
    dialog.Button(c.button)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.protocol(), c.protocol) << c.button;
    EXPECT_EQ(saved_, c.button);
  }
  // Not saved when the box is cleared; Cancel chooses nothing.
  saved_ = 0;
  TransferProtocolsDialog dialog(Download, nullptr);
  dialog.Button(231)->setChecked(true);
  dialog.findChild<QCheckBox*>("id235")->setChecked(false);
  dialog.accept();
  EXPECT_EQ(dialog.protocol(), Zmodem);
  // Still the 0 set above, so accepting chose Zmodem without storing it.
  EXPECT_EQ(saved_, 0);
  TransferProtocolsDialog cancelled(Download, nullptr);
  cancelled.Button(231)->setChecked(true);
  cancelled.reject();
  // Protocol 0 means no choice; the start commands take it as a cancel.
  EXPECT_EQ(cancelled.protocol(), 0);
}

TEST_F(TransferUi, RememberedIndFileChecksNothingInTheUploadDialog) {
  // 221 has no button in the upload dialog. Unlike a remembered 0, it does not fall back to
  // Zmodem: no button is checked, and accepting yields protocol 0.
  remembered_ = 221;
  TransferProtocolsDialog up(Upload, nullptr);
  up.accept();
  EXPECT_EQ(up.protocol(), 0);
  remembered_ = 232;
  TransferProtocolsDialog down(Download, nullptr);
  EXPECT_TRUE(down.Button(232)->isChecked());
}

TEST_F(TransferUi, WithoutARememberedProtocolZmodemIsChecked) {
  for (TransferDirection direction : {Download, Upload}) {
    remembered_ = 0;
    TransferProtocolsDialog dialog(direction, nullptr);
    ASSERT_NE(dialog.Button(231), nullptr);
    EXPECT_TRUE(dialog.Button(231)->isChecked());
    // Accepted without touching a button, so the preselected one must count as the user's choice.
    dialog.accept();
    EXPECT_EQ(dialog.protocol(), Zmodem);
  }
}

TEST_F(TransferUi, CancelledFileNameStartsNothing) {
  int statistics_runs = 0;
  transfer_dialogs().choose_protocol = [](TransferDirection, QWidget*) -> uint16_t { return XmodemCrc; };
  // An empty name is how the file name dialog reports a cancel.
  transfer_dialogs().enter_file_name = [](QWidget*) { return QString(); };
  transfer_dialogs().run_statistics = [&](QWidget*, const TransferRequest&, const TransferEnvironment&) {
    return ++statistics_runs;
  };
  EXPECT_FALSE(StartDownload(host_));
  EXPECT_EQ(statistics_runs, 0);
  // A start that is given up must leave the item enabled, as no transfer follows whose end would
  // enable it again.
  EXPECT_TRUE(item_enabled_);
  // Cancelling the protocol dialog or the upload file dialog likewise.
  transfer_dialogs().choose_protocol = [](TransferDirection, QWidget*) -> uint16_t { return 0; };
  EXPECT_FALSE(StartDownload(host_));
  transfer_dialogs().choose_protocol = [](TransferDirection, QWidget*) -> uint16_t { return Zmodem; };
  // For an upload the empty list plays the part of the empty name.
  transfer_dialogs().choose_upload_files = [](QWidget*, bool, const QString&) { return QStringList(); };
  EXPECT_FALSE(StartUpload(host_));
  EXPECT_EQ(statistics_runs, 0);
  EXPECT_TRUE(item_enabled_);
}

TEST_F(TransferUi, AutomaticStartIsIgnoredWhileATransferRuns) {
  int statistics_runs = 0;
  TransferRequest handed;
  transfer_dialogs().run_statistics = [&](QWidget*, const TransferRequest& request, const TransferEnvironment&) {
    handed = request;
    return ++statistics_runs;
  };
  // Stands for a transfer in progress.
  item_enabled_ = false;
  EXPECT_FALSE(RunAutoTransfer(host_, Zmodem));
  EXPECT_EQ(statistics_runs, 0);
  item_enabled_ = true;
  // A cancel flag left from an earlier transfer. The start has to clear it, or the new transfer
  // would be told to stop at once.
  transfer_cancel() = 1;
  EXPECT_TRUE(RunAutoTransfer(host_, Zmodem));
  EXPECT_EQ(statistics_runs, 1);
  EXPECT_EQ(handed.protocol, Zmodem);
  EXPECT_EQ(handed.direction, Download);
  EXPECT_EQ(transfer_cancel(), 0);
  EXPECT_FALSE(item_enabled_);  // re-enabled by WM_XFER_DONE, not here
}

// An upload gets a copy of the prepared files; the prepared list goes
// afterwards unless the protocol keeps it (B+, whose host asks again).
TEST_F(TransferUi, AnUploadEmptiesThePreparedListUnlessTheProtocolKeepsIt) {
  // Copied inside the callback, because the global request may be emptied by the time StartUpload
  // returns.
  TransferRequest handed;
  transfer_dialogs().run_statistics = [&](QWidget*, const TransferRequest& request, const TransferEnvironment&) {
    handed = request;
    return 1;
  };
  const struct {
    TransferProtocol protocol;
    bool kept;
  } cases[] = {{Zmodem, false}, {YmodemBatch, false}, {CisB, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(FindProtocol(c.protocol)->name);
    // A preset protocol and a filled list replace both dialogs, which is why neither is stubbed
    // here. They are set again in each round because the start consumes them.
    transfer_request.presetProtocol = c.protocol;
    transfer_request.file_list = {"a", "b"};
    transfer_request.file_count = 2;
    ASSERT_TRUE(StartUpload(host_));
    EXPECT_EQ(handed.protocol, c.protocol);
    EXPECT_EQ(handed.direction, Upload);
    EXPECT_EQ(handed.ListedFiles(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(transfer_request.file_count, c.kept ? 2 : 0);
    EXPECT_EQ(transfer_request.file_list.size(), c.kept ? 2u : 0u);
    // The preset is used up even for CisB, which keeps its files.
    EXPECT_EQ(transfer_request.presetProtocol, 0);
  }
}

TEST_F(TransferUi, StatisticsDialogShowsPostedTextsAndCancelSetsTheFlag) {
  TransferStatisticsDialog dialog(nullptr);  // starts no thread
  EXPECT_EQ(dialog.Text(StatField::Status), "Starting Transfer");
  EXPECT_EQ(dialog.Text(StatField::FileName), "Unknown");
  EXPECT_EQ(dialog.Text(StatField::Bytes), "None");
  dialog.show();
  // The text travels through transfer_stats and the message only announces it, so it is set before
  // posting. The posted numbers are the text lengths: 8 for "demo.bin", 4 for "1234".
  transfer_stats.Set(StatField::FileName, "demo.bin");
  transfer_stats.Set(StatField::Cps, "1234");
  Post(Target::TransferStatistics, WM_XFER_FILENAME, 8);
  Post(Target::TransferStatistics, WM_XFER_CPS, 4);
  // Waits for the text posted last; the file name, posted before it, is then expected to be in
  // place.
  ASSERT_TRUE(Pump([&] { return dialog.Text(StatField::Cps) == "1234"; }, 5s));
  EXPECT_EQ(dialog.Text(StatField::FileName), "demo.bin");
  // Cleared first, so that the 1 below can only come from the click.
  transfer_cancel() = 0;
  dialog.findChild<QPushButton*>("id2")->click();
  EXPECT_EQ(transfer_cancel(), 1);
  EXPECT_EQ(dialog.result(), 2);
}

// A protocol closes the dialog by posting WM_COMMAND: 1 when it finished,
// 2 when it failed; 2 also tells the rest of the transfer to stop.
TEST_F(TransferUi, PostedCommandClosesTheStatisticsDialog) {
  const struct {
    int command;
    int result;
    uint16_t cancel;
  } cases[] = {{DID_OK, DID_OK, 0}, {DID_CANCEL, DID_CANCEL, 1}};
  for (const auto& c : cases) {
    transfer_cancel() = 0;
    TransferStatisticsDialog dialog(nullptr);  // starts no thread
    // Shown first because the wait below ends when the dialog is not visible; one never shown
    // would satisfy it at once.
    dialog.show();
    Post(Target::TransferStatistics, WM_COMMAND, static_cast<uintptr_t>(c.command));
    ASSERT_TRUE(Pump([&] { return !dialog.isVisible(); }, 5s)) << c.command;
    EXPECT_EQ(dialog.result(), c.result) << c.command;
    EXPECT_EQ(transfer_cancel(), c.cancel) << c.command;
  }
}

// A download chosen through the dialogs runs the real statistics dialog
// against lrzsz's sx on a pty and closes it when the file is in.
TEST_F(TransferUi, XmodemDownloadThroughTheStatisticsDialog) {
  if (!testkit::HaveProgram("sx")) GTEST_SKIP() << "lrzsz missing";
  testkit::TempDir dir;
  // 3000 is no multiple of the XMODEM block size: 24 blocks of 128 bytes make 3072, so the
  // received file is expected to be longer than the payload.
  std::string payload = testkit::RandomBytes(3000, 7);
  testkit::WriteFile(dir.File("send.bin"), payload);
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TtyPort port(pty.slave());
  // Only a pointer is stored, so the port must outlive the transfer; the join below sees to that.
  transfer_environment().port = &port;
  testkit::PeerProcess sx;
  // The peer has to be started first, since StartDownload blocks until the dialog closes. An
  // XMODEM sender waits for the receiver's start character, so nothing is lost meanwhile.
  ASSERT_TRUE(sx.Start({"sx", dir.File("send.bin")}, pty.master(), dir.path(), false, false));
  std::string target = dir.File("got.bin");
  transfer_dialogs().choose_protocol = [](TransferDirection, QWidget*) -> uint16_t { return XmodemCrc; };
  transfer_dialogs().enter_file_name = [&](QWidget*) { return QString::fromStdString(target); };
  ASSERT_TRUE(StartDownload(host_));  // returns after the dialog closed
  ASSERT_TRUE(JoinTransferThread(30000));
  // The result is 1 for this single file and 2 for the two-file Kermit batch further down.
  EXPECT_EQ(LastTransferResult(), 1);
  std::string got = testkit::ReadFile(target);
  // XMODEM pads the last block with ^Z.
  ASSERT_GE(got.size(), payload.size());
  EXPECT_EQ(got.substr(0, payload.size()), payload);
  EXPECT_FALSE(item_enabled_);
}

// A name the user types that exists already: asked first; "No" starts
// nothing and keeps the file, "Yes" lets the download replace it.
TEST_F(TransferUi, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  if (!testkit::HaveProgram("sx")) GTEST_SKIP() << "lrzsz missing";
  testkit::TempDir dir;
  std::string payload = testkit::RandomBytes(3000, 8);
  testkit::WriteFile(dir.File("send.bin"), payload);
  const std::string target = dir.File("mine.bin");
  testkit::WriteFile(target, "the user's own file");
  std::vector<QString> asked;
  // Captured by reference, so the same callback says "No" to the first start and "Yes" to the
  // second.
  bool answer = false;
  int statistics_runs = 0;
  transfer_dialogs().choose_protocol = [](TransferDirection, QWidget*) -> uint16_t { return XmodemCrc; };
  transfer_dialogs().enter_file_name = [&](QWidget*) { return QString::fromStdString(target); };
  transfer_dialogs().confirm_replace = [&](QWidget*, const QString& path) {
    asked.push_back(path);
    return answer;
  };
  // Taken before the entry is replaced. The wrapper must call this copy, as calling through
  // transfer_dialogs() would make it call itself without end.
  auto real_statistics = transfer_dialogs().run_statistics;
  transfer_dialogs().run_statistics = [&](QWidget* owner, const TransferRequest& request,
                                          const TransferEnvironment& env) {
    ++statistics_runs;
    return real_statistics(owner, request, env);
  };
  // No port or peer exists yet: the refusal has to come before the line is used.
  EXPECT_FALSE(StartDownload(host_));
  EXPECT_EQ(asked, std::vector<QString>{QString::fromStdString(target)});
  EXPECT_EQ(statistics_runs, 0);
  EXPECT_EQ(testkit::ReadFile(target), "the user's own file");

  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TtyPort port(pty.slave());
  transfer_environment().port = &port;
  testkit::PeerProcess sx;
  ASSERT_TRUE(sx.Start({"sx", dir.File("send.bin")}, pty.master(), dir.path(), false, false));
  answer = true;
  ASSERT_TRUE(StartDownload(host_));
  ASSERT_TRUE(JoinTransferThread(30000));
  EXPECT_EQ(LastTransferResult(), 1);
  // Counts both starts, so the refused one added nothing.
  EXPECT_EQ(statistics_runs, 1);
  EXPECT_EQ(testkit::ReadFile(target).substr(0, payload.size()), payload);
  // The download went into the named file itself, not into a numbered one beside it.
  EXPECT_FALSE(testkit::FileExists(target + ".1"));
}

// Kermit chosen in the Transfer Protocols dialog receives gkermit's batch
// into the download directory.
TEST_F(TransferUi, KermitDownloadThroughTheDialogs) {
  if (!testkit::HaveProgram("gkermit")) GTEST_SKIP() << "gkermit missing";
  testkit::TempDir host_dir, down;
  testkit::WriteFile(host_dir.File("one.bin"), testkit::RandomBytes(20000, 5));
  testkit::WriteFile(host_dir.File("two.txt"), "two\r\n");
  SetFieldText(setup.download_directory, down.path() + "/");
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TtyPort port(pty.slave());
  transfer_environment().port = &port;
  testkit::PeerProcess gk;
  // Image mode (-i) sends the bytes unconverted, so the CR LF in two.txt survives and the hashes
  // can match.
  ASSERT_TRUE(gk.Start({"gkermit", "-i", "-P", "-q", "-s", "one.bin", "two.txt"}, pty.master(), host_dir.path(), false,
                       false));
  // enter_file_name is not replaced, as the sender supplies the names in a Kermit batch.
  transfer_dialogs().choose_protocol = [](TransferDirection, QWidget*) -> uint16_t { return Kermit; };
  ASSERT_TRUE(StartDownload(host_));
  ASSERT_TRUE(JoinTransferThread(60000));
  EXPECT_EQ(LastTransferResult(), 2);
  for (const char* name : {"one.bin", "two.txt"})
    EXPECT_EQ(testkit::FileHash(down.File(name)), testkit::FileHash(host_dir.File(name))) << name;
}

// The host starts a ZMODEM send; the automatic start runs the download
// with the statistics dialog only.
TEST_F(TransferUi, AutomaticZmodemDownloadFromSz) {
  if (!testkit::HaveProgram("sz")) GTEST_SKIP() << "lrzsz missing";
  RegisterZmodemEngines();
  testkit::TempDir host_dir, down;
  std::string payload = testkit::RandomBytes(200000, 11);
  testkit::WriteFile(host_dir.File("auto.bin"), payload);
  SetFieldText(setup.download_directory, down.path() + "/");
  setup.zmodem_crc = 1;
  testkit::PtyPair pty;
  TtyPort port(pty.slave());
  transfer_environment().port = &port;
  testkit::PeerProcess sz;
  ASSERT_TRUE(sz.Start({"sz", "auto.bin"}, pty.master(), host_dir.path(), false, false));
  // Called directly with the protocol, so recognising the host's start sequence is not part of
  // this test. The file name comes from sz.
  ASSERT_TRUE(RunAutoTransfer(host_, Zmodem));
  ASSERT_TRUE(JoinTransferThread(60000));
  EXPECT_EQ(LastTransferResult(), 1);
  // ZMODEM does not pad the file as XMODEM does, so the whole files can be compared.
  EXPECT_EQ(testkit::FileHash(down.File("auto.bin")), testkit::FileHash(host_dir.File("auto.bin")));
}

}  // namespace
