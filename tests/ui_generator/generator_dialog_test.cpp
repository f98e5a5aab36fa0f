// The Script Generator dialog and commands in the real main window.
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/commands.h"
#include "core/setup_record.h"
#include "script/generator.h"
#include "tests/ui_app/main_window_fixture.h"
#include "ui/dialog_kit.h"

using uitest::BoxAnswerer;

namespace {

// Drives the dialog from inside its own modal loop. RunDialog queues the callback first, Command
// then blocks until the dialog closes, and the checks after RunDialog see what the closed dialog
// left behind.
class GeneratorWindowTest : public MainWindowFixture {
 protected:
  // Runs Start Script Generator... and lets `fill` act on the dialog.
  void RunDialog(const std::function<void(QDialog&)>& fill) {
    bool ran = false;
    // Queued before the command because Command does not return while the dialog is up; the zero
    // timer fires in the dialog's nested event loop, when activeModalWidget() can find it.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // A failed ASSERT leaves just this lambda, so ran stays false and the EXPECT after the
      // command fails too.
      ASSERT_NE(dialog, nullptr);
      ran = true;
      fill(*dialog);
    });
    window_->Command(IDM_START_GENERATOR);
    EXPECT_TRUE(ran);
  }
  static QLineEdit* Field(QDialog& d, int id) { return d.findChild<QLineEdit*>(ControlName(id)); }
};

TEST_F(GeneratorWindowTest, RecordsAnInternalScriptBetweenStartAndCancel) {
  // The directory ends in a slash because the bare name session.scr entered below has to land in
  // the workspace, where the last check reads it.
  std::snprintf(setup.script_directory, sizeof setup.script_directory, "%s/", ws_->dir().path().c_str());
  EXPECT_TRUE(window_->ItemEnabled(IDM_START_GENERATOR));
  EXPECT_FALSE(window_->ItemEnabled(IDM_CANCEL_GENERATOR));
  RunDialog([](QDialog& d) {
    EXPECT_EQ(d.objectName(), "id2000");
    EXPECT_EQ(d.windowTitle(), "Script Generator");
    EXPECT_EQ(Field(d, 996)->text(), "Sample Script");
    EXPECT_EQ(Field(d, 999)->maxLength(), 3);
    EXPECT_TRUE(d.findChild<QRadioButton*>("id997")->isChecked());
    Field(d, 995)->setText("session.scr");
    Field(d, 996)->setText("my session");
    Field(d, 999)->setText("5");
    // Chooses the puts() form of script; with id997 left checked, as in the closing test, the file
    // ends in an Exit line instead.
    d.findChild<QRadioButton*>("id998")->setChecked(true);
    d.accept();
  });
  EXPECT_TRUE(script_generator().active());
  EXPECT_EQ(setup.waitfor_length, 5);
  EXPECT_FALSE(window_->ItemEnabled(IDM_START_GENERATOR));
  EXPECT_FALSE(window_->ItemEnabled(IDM_START_SCRIPT));
  EXPECT_TRUE(window_->ItemEnabled(IDM_CANCEL_GENERATOR));
  // The recorded carriage return comes out as the escape \n inside puts("ls\n"), while the
  // script's own lines end in CR LF.
  script_generator().Record("ls\r");
  window_->Command(IDM_CANCEL_GENERATOR);
  EXPECT_FALSE(script_generator().active());
  EXPECT_TRUE(window_->ItemEnabled(IDM_START_GENERATOR));
  EXPECT_FALSE(window_->ItemEnabled(IDM_CANCEL_GENERATOR));
  EXPECT_EQ(testkit::ReadFile(ws_->File("session.scr")), "/* my session */\r\nputs(\"ls\\n\");\r\n");
}

TEST_F(GeneratorWindowTest, AnExistingScriptIsKeptUnlessOverwriteIsConfirmed) {
  std::string path = ws_->File("old.cmd");
  ASSERT_TRUE(testkit::WriteFile(path, "keep me"));
  BoxAnswerer answers({QMessageBox::No});
  RunDialog([&](QDialog& d) {
    Field(d, 995)->setText(QString::fromStdString(path));
    d.accept();
    EXPECT_TRUE(d.isVisible());  // stays open for another name
    // accept() has left the dialog open, so without this the modal loop would go on and Command
    // would not return.
    d.reject();
  });
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].title, "Warning file exists!");
  EXPECT_EQ(answers.seen()[0].text, "Overwrite current script?");
  EXPECT_EQ(testkit::ReadFile(path), "keep me");
  EXPECT_FALSE(script_generator().active());
  EXPECT_TRUE(window_->ItemEnabled(IDM_START_GENERATOR));
}

TEST_F(GeneratorWindowTest, AFileThatCannotBeCreatedIsReported) {
  BoxAnswerer answers({QMessageBox::Ok});
  RunDialog([&](QDialog& d) {
    Field(d, 995)->setText("/nonexistent-dir/x.cmd");
    // No reject() follows: the failed open has to close the dialog itself for RunDialog to return.
    d.accept();
  });
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].title, "File open error!");
  EXPECT_EQ(answers.seen()[0].text, "Could not open script file. Check script path.");
  EXPECT_FALSE(script_generator().active());
  EXPECT_FALSE(window_->ItemEnabled(IDM_CANCEL_GENERATOR));
}

TEST_F(GeneratorWindowTest, ClosingTheWindowFinishesTheScript) {
  std::string path = ws_->File("closing.cmd");
  RunDialog([&](QDialog& d) {
    Field(d, 995)->setText(QString::fromStdString(path));
    d.accept();
  });
  // Checked first, since the inactive state after Destroy() would prove nothing had recording not
  // begun.
  ASSERT_TRUE(script_generator().active());
  window_->Destroy();
  EXPECT_FALSE(script_generator().active());
  EXPECT_TRUE(testkit::ReadFile(path).ends_with("Exit\r\n"));
}

}  // namespace
