// The IND$FILE File Names dialog (989) and the start of an IND$FILE
// download: the warning first, the names into the request, the options
// into the settings.
#include "ui/indfile_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <memory>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/ui_app/ui_test_support.h"
#include "transfer/protocols.h"
#include "transfer/request.h"
#include "ui/message_sink.h"
#include "ui/transfer_ui.h"

namespace {

class IndFileDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uitest::App(); }
  void SetUp() override {
    setup = SetupRecord{};
    setup.indfile_binary = 1;
    setup.indfile_ascii = 0;
    setup.indfile_crlf = 0;
    setup_changed = false;
    transfer_request.file_name[0] = 0;
    transfer_request.host_file_name[0] = 0;
  }
  template <class T>
  static T* Find(QWidget& w, int id) {
    return w.findChild<T*>(QString("id%1").arg(id));
  }
  // Acts on each modal window as it comes up (the message box, then the
  // dialog), from the event loop the modal window runs.
  // The returned timer stops at the end of the test.
  static std::unique_ptr<QTimer> OnModals(std::vector<std::function<void(QWidget*)>> steps) {
    auto timer = std::make_unique<QTimer>();
    auto shown = std::make_shared<QWidget*>(nullptr);
    auto index = std::make_shared<size_t>(0);
    QObject::connect(timer.get(), &QTimer::timeout, [steps, shown, index] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == *shown || *index >= steps.size()) return;
      *shown = modal;
      steps[(*index)++](modal);
    });
    timer->start(10);
    return timer;
  }
};

TEST_F(IndFileDialog, ControlsAndSettings) {
  setup.indfile_ascii = 1;
  setup.indfile_binary = 0;
  setup.indfile_crlf = 1;
  IndFileNamesDialog d;
  EXPECT_EQ(d.objectName(), "id989");
  ASSERT_NE(Find<QLineEdit>(d, 990), nullptr);
  ASSERT_NE(Find<QLineEdit>(d, 991), nullptr);
  EXPECT_EQ(Find<QLineEdit>(d, 990)->maxLength(), 255);
  EXPECT_EQ(Find<QLineEdit>(d, 991)->maxLength(), 255);
  EXPECT_EQ(Find<QRadioButton>(d, 2023)->text(), "Binary");
  EXPECT_EQ(Find<QRadioButton>(d, 2024)->text(), "Ascii");
  EXPECT_EQ(Find<QCheckBox>(d, 2025)->text(), "CRLF");
  EXPECT_TRUE(Find<QRadioButton>(d, 2024)->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(d, 2023)->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(d, 2025)->isChecked());
}

TEST_F(IndFileDialog, OkStoresTheNamesAndChangedOptions) {
  const struct {
    const char* name;
    const char* pc;
    const char* host;
    bool ascii, crlf;
    const char* want_host;
    bool changed;
  } cases[] = {
      {"host name given", "local.dat", "PROFILE EXEC A", false, false, "PROFILE EXEC A", false},
      {"empty host name takes the PC name", "local.dat", "", false, false, "local.dat", false},
      {"ascii chosen", "a", "B", true, false, "B", true},
      {"crlf chosen", "a", "B", false, true, "B", true},
  };
  for (const auto& c : cases) {
    SetUp();
    IndFileNamesDialog d;
    Find<QLineEdit>(d, 990)->setText(c.pc);
    Find<QLineEdit>(d, 991)->setText(c.host);
    (c.ascii ? Find<QRadioButton>(d, 2024) : Find<QRadioButton>(d, 2023))->setChecked(true);
    Find<QCheckBox>(d, 2025)->setChecked(c.crlf);
    d.accept();
    EXPECT_STREQ(transfer_request.file_name, c.pc) << c.name;
    EXPECT_STREQ(transfer_request.host_file_name, c.want_host) << c.name;
    EXPECT_EQ(Find<QLineEdit>(d, 991)->text().toStdString(), c.want_host) << c.name;
    EXPECT_EQ(setup.indfile_ascii, c.ascii ? 1 : 0) << c.name;
    EXPECT_EQ(setup.indfile_binary, c.ascii ? 0 : 1) << c.name;
    EXPECT_EQ(setup.indfile_crlf, c.crlf ? 1u : 0u) << c.name;
    EXPECT_EQ(setup_changed.load(), c.changed) << c.name;
  }
}

TEST_F(IndFileDialog, CancelEmptiesThePcName) {
  snprintf(transfer_request.file_name, sizeof transfer_request.file_name, "old");
  IndFileNamesDialog d;
  d.reject();
  EXPECT_EQ(transfer_request.file_name[0], 0);
}

TEST_F(IndFileDialog, WarningNoStopsBeforeTheDialog) {
  bool dialog_shown = false;
  auto answers = OnModals({[](QWidget* box) {
              auto* b = qobject_cast<QMessageBox*>(box);
              ASSERT_NE(b, nullptr);
              EXPECT_EQ(b->text(), "No error detection is currently available for IND$FILE! Do you wish to continue?");
              EXPECT_EQ(b->windowTitle(), "Warning!");
              b->button(QMessageBox::No)->click();
            },
            [&](QWidget*) { dialog_shown = true; }});
  EXPECT_FALSE(AskIndFileNames(nullptr));
  EXPECT_FALSE(dialog_shown);
}

TEST_F(IndFileDialog, WarningYesThenTheDialogFillsTheRequest) {
  auto answers = OnModals({[](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); },
            [](QWidget* dialog) {
              EXPECT_EQ(dialog->objectName(), "id989");
              dialog->findChild<QLineEdit*>("id990")->setText("got.dat");
              qobject_cast<QDialog*>(dialog)->accept();
            }});
  EXPECT_TRUE(AskIndFileNames(nullptr));
  EXPECT_STREQ(transfer_request.file_name, "got.dat");
  EXPECT_STREQ(transfer_request.host_file_name, "got.dat");
}

TEST_F(IndFileDialog, DownloadStartsOnlyWithBothNames) {
  TransferDialogs saved = transfer_dialogs();
  TransferHost host;
  bool item = true;
  host.transfer_item_enabled = [&] { return item; };
  host.enable_transfer_item = [&](bool on) { item = on; };
  int statistics = 0;
  transfer_dialogs().run_statistics = [&](QWidget*, const TransferRequest&, const TransferEnvironment&) { return ++statistics, 1; };
  for (bool given : {false, true}) {
    transfer_dialogs().ind_file_names = [given](QWidget*) { return given; };
    transfer_request.presetProtocol = IndFile;
    EXPECT_EQ(StartDownload(host), given);
  }
  EXPECT_EQ(statistics, 1);
  transfer_dialogs() = saved;
}

}  // namespace
