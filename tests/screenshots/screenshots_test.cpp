// Pictures for a reviewer: the whole program started in this process on a
// pty (main window with text from the host), then every dialog a menu
// command opens, the help window and the Device Open Error dialog, each
// saved as a PNG under <build>/screenshots. Nothing is compared pixel by
// pixel; the test checks that each picture was taken and is not blank, and
// that each command opened its window and let it close again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/port.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "terminal/grid.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/program_on_pty.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/device_open_dialog.h"
#include "ui/dialog_kit.h"
#include "ui/help/help_browser.h"
#include "ui/main_window.h"
#include "ui/program.h"

using namespace std::chrono_literals;

namespace {

QString ShotDir() {
  const char* bin = std::getenv("TVX_BINARY_DIR");
  QString dir = QString::fromLocal8Bit(bin ? bin : ".") + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir;
}

// More than one colour: the window was painted.
bool Painted(const QImage& image) {
  if (image.isNull()) return false;
  QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) return true;
  return false;
}

bool Save(QWidget* w, const QString& name) {
  QImage image = w->grab().toImage();
  return Painted(image) && image.save(ShotDir() + "/" + name + ".png");
}

// The texts of `window` that do not fit where they are shown: its title in
// a title bar as wide as the window, and the text of each label, button,
// check box, radio button, group box, drop-down list and entry field in its
// widget. Each as "kind 'text' needs N, has M".
std::vector<std::string> CutTexts(QWidget* window) {
  std::vector<std::string> cut;
  auto note = [&cut](const char* kind, const QString& text, int needs, int has) {
    if (needs > has)
      cut.push_back(std::string(kind) + " '" + text.toStdString() + "' needs " + std::to_string(needs) + ", has " +
                    std::to_string(has));
  };
  note("title", window->windowTitle(), TitleBarWidth(window->windowTitle()), window->width());
  // Qt's own file dialog is left to Qt (its views scroll).
  if (qobject_cast<QFileDialog*>(window)) return cut;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || w->window() != window) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
      if (label->wordWrap())
        note("wrapped label", label->text(), label->heightForWidth(label->width()), label->height());
      else
        note("label", label->text(), label->sizeHint().width(), label->width());
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      // Its text and a little room at each end (its size hint adds the
      // style's minimum button width, which a short text does not need).
      QString text = push->text();
      text.remove(QLatin1Char('&'));
      if (!text.isEmpty()) note("button", push->text(), push->fontMetrics().horizontalAdvance(text) + 8, push->width());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (!button->text().isEmpty()) note("button", button->text(), button->sizeHint().width(), button->width());
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      note("group", group->title(), group->minimumSizeHint().width(), group->width());
    } else if (auto* list = qobject_cast<QComboBox*>(w)) {
      note("list", list->currentText(), list->minimumSizeHint().width(), list->width());
    } else if (auto* entry = qobject_cast<QLineEdit*>(w)) {
      // The text and the frame's few pixels on each side.
      note("entry", entry->text(), entry->fontMetrics().horizontalAdvance(entry->text()) + 10, entry->width());
    }
  }
  return cut;
}

// Runs `command` and photographs the modal window it opens, then closes it.
// Returns the object name of the window seen ("" when none opened); what
// does not fit in it goes to `cut`.
std::string ShootModal(MainWindow& window, int command, std::vector<std::string>* cut = nullptr) {
  std::string seen;
  QTimer poll;
  int waited = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    waited += 20;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      if (waited > 5000) poll.stop();
      return;
    }
    poll.stop();
    const bool exposed = QTest::qWaitForWindowExposed(modal);
    seen = modal->objectName().isEmpty() ? std::string("unnamed") : modal->objectName().toStdString();
    if (cut)
      for (const std::string& text : CutTexts(modal)) cut->push_back(seen + ": " + text);
    if (!exposed || !Save(modal, QStringLiteral("command-%1-%2").arg(command).arg(QString::fromStdString(seen))))
      seen += " (blank)";
    if (auto* d = qobject_cast<QDialog*>(modal)) d->done(QDialog::Rejected);
    else modal->close();
  });
  poll.start(20);
  window.Command(command);
  poll.stop();
  return seen;
}

TEST(Screenshots, MainWindowEveryDialogAndTheHelpWindow) {
  uitest::Workspace ws;
  testkit::PtyPair pty;
  Program program;
  ASSERT_NO_FATAL_FAILURE(uitest::StartProgramOnPty(program, pty, 900, 600));
  MainWindow& window = *program.main_window();
  ASSERT_TRUE(pty.WriteMaster("\x1b[2J\x1b[H\x1b[1;33mWelcome to the example host\x1b[0m\r\n\r\nlogin: "));
  // The text is on the screen once the view has interpreted it.
  ASSERT_TRUE(uitest::ProcessUntil(
      [] {
        for (int r = 0; r < 242; ++r) {
          char row[7] = {};
          if (ProgramGrid().ReadCells(r, 0, 7, row) == 7 && std::string(row, 7) == "Welcome") return true;
        }
        return false;
      },
      5000));
  EXPECT_TRUE(Save(&window, QStringLiteral("main-window")));

  // Every command that opens a window of its own, as far as its owner has
  // built it; a disabled item is left alone.
  const int commands[] = {12, 18, 20, 21, 23, 25, 26, 27, 28, 35, 45, 56, 57, 59, 61, 993, 2019};
  for (int id : commands) {
    SCOPED_TRACE(id);
    if (!window.ItemEnabled(id)) {
      std::printf("command %d: item disabled, no picture\n", id);
      continue;
    }
    std::vector<std::string> cut;
    std::string seen = ShootModal(window, id, &cut);
    std::printf("command %d: %s\n", id, seen.c_str());
    EXPECT_FALSE(seen.empty()) << "no window opened";
    EXPECT_EQ(seen.find("(blank)"), std::string::npos) << seen;
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
  }

  window.Command(32787);
  HelpBrowser* help = OpenHelpBrowser();
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
  EXPECT_TRUE(Save(help, QStringLiteral("help-window")));
  delete help;

  ProgramPort().SetLastOpenError(PortOpenError{ENOENT, "/dev/ttyUSB0", ""});
  {
    DeviceOpenDialog open_error(nullptr, [] { return false; });
    open_error.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&open_error));
    EXPECT_TRUE(Save(&open_error, QStringLiteral("device-open-error")));
    EXPECT_TRUE(CutTexts(&open_error).empty()) << ::testing::PrintToString(CutTexts(&open_error));
    open_error.done(QDialog::Rejected);
  }
  ProgramPort().SetLastOpenError(PortOpenError{});

  program.Shutdown();
}

}  // namespace
