// The main window's own commands and messages beyond the menu table: the
// title, the Help menu and the help window, F1 and Help buttons in any
// dialog, files dropped on the status line, and the connect-time warnings
// on an injected clock.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QClipboard>
#include <QMenu>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <fstream>

#include "core/port.h"
#include "core/session_options.h"
#include "core/setup_record.h"
#include "tests/ui_app/main_window_fixture.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/controllers/app_controller.h"
#include "ui/device_open_dialog.h"
#include "ui/dialog_kit.h"
#include "ui/help/help_browser.h"
#include "ui/help/help_pages.h"
#include "ui/message_sink.h"
#include "ui/transfer_ui.h"
#include "ui/status_drop.h"

using uitest::BoxAnswerer;
using uitest::ProcessUntil;

namespace {

class WindowCommandsTest : public MainWindowFixture {
 protected:
  void TearDown() override {
    if (HelpBrowser* b = OpenHelpBrowser()) delete b;
    MainWindowFixture::TearDown();
  }
  // The page the help window shows, or "" when it is not open.
  static std::string HelpShown() {
    HelpBrowser* b = OpenHelpBrowser();
    return b && b->isVisible() ? b->CurrentPage().toStdString() : std::string();
  }
  static void CloseHelp() {
    if (HelpBrowser* b = OpenHelpBrowser()) delete b;
  }
};

TEST_F(WindowCommandsTest, TitleIsTheWholeProgramTitle) {
  EXPECT_EQ(window_->windowTitle().toStdString(), "Talvex32 Communications");
}

TEST_F(WindowCommandsTest, HelpMenuItemsOpenTheirPages) {
  struct Case {
    int id;
    const char* page;
  };
  const Case cases[] = {
      {259, "using-help.html"}, {32788, "main-window.html"}, {32786, "keys.html"}, {32787, "index.html"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CloseHelp();
    ASSERT_TRUE(window_->ItemEnabled(c.id));
    window_->Command(c.id);
    EXPECT_EQ(HelpShown(), c.page);
    HelpBrowser* b = OpenHelpBrowser();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->windowTitle().startsWith(QStringLiteral("Talvex Help Window")));
    EXPECT_FALSE(b->text()->toPlainText().isEmpty());
  }
  // Following a link and going back.
  window_->Command(32787);
  HelpBrowser* b = OpenHelpBrowser();
  b->text()->setSource(b->text()->source().resolved(QUrl(QStringLiteral("keys.html"))));
  EXPECT_EQ(HelpShown(), "keys.html");
  b->findChild<QPushButton*>(QStringLiteral("helpback"))->click();
  EXPECT_EQ(HelpShown(), "index.html");
}

TEST_F(WindowCommandsTest, AboutShowsTitleAndVersionWithOneOkButton) {
  BoxAnswerer answers({QMessageBox::Ok});
  window_->Command(12);
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].object_name, "id2");
  EXPECT_NE(answers.seen()[0].text.find("Talvex32 Communications"), std::string::npos);
  EXPECT_NE(answers.seen()[0].text.find("Version "), std::string::npos);
  EXPECT_EQ(HelpShown(), "");  // About is not help
  // The box wraps the text itself: after the title and version, no line is
  // broken inside a paragraph.
  const std::string& text = answers.seen()[0].text;
  for (size_t at = text.find("\n\n"); at != std::string::npos;) {
    const size_t next = text.find("\n\n", at + 2);
    const std::string paragraph = text.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    EXPECT_EQ(paragraph.find('\n'), std::string::npos) << paragraph;
    at = next;
  }
}

TEST_F(WindowCommandsTest, DialogsAndMessageBoxesAreWideEnoughForTheirTitles) {
  // A short question under a longer title.
  QMessageBox* box = MakeMessageBox(
      {"Save current setup ?", "Talvex32: Close", MbButtons::YesNoCancel, MbIcon::Question, 0}, window_.get());
  box->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  EXPECT_GE(box->width(), TitleBarWidth(box->windowTitle()));
  delete box;
  // A dialog of one entry field; and a title that grows while it is up.
  EnterFileNameDialog name(window_.get());
  name.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&name));
  EXPECT_GE(name.width(), TitleBarWidth(name.windowTitle()));
  name.setWindowTitle(QStringLiteral("Enter File Name for the capture of this session"));
  ASSERT_TRUE(ProcessUntil([&] { return name.width() >= TitleBarWidth(name.windowTitle()); }, 2000));
  name.reject();
}

TEST_F(WindowCommandsTest, MissingPageSaysNoHelpWasFound) {
  BoxAnswerer answers({QMessageBox::Ok});
  EXPECT_EQ(ShowHelp(QStringLiteral("no-such-page.html"), window_.get()), nullptr);
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].text, "No help found for this topic");
  EXPECT_EQ(answers.seen()[0].title, "Help Error Occurred");
  // A path that leaves the help folder is no page either.
  BoxAnswerer again({QMessageBox::Ok});
  EXPECT_EQ(ShowHelp(QStringLiteral("../README.md"), window_.get()), nullptr);
  EXPECT_EQ(again.seen().size(), 1u);
}

// A dialog as the other features build them: named after its id, with a
// line edit and OK, Cancel and Help.
struct NamedDialog {
  explicit NamedDialog(int id, QWidget* parent, bool box_help) : dialog(parent) {
    QVBoxLayout* layout = StartDialog(dialog, id, QStringLiteral("Some Setup"));
    edit = MakeControl<QLineEdit>(201, &dialog);
    layout->addWidget(edit);
    QDialogButtonBox* box = AddOkCancel(dialog, *layout);
    if (box_help) {
      help = box->addButton(QDialogButtonBox::Help);
    } else {
      help = new QPushButton(QStringLiteral("~Help"), &dialog);
      layout->addWidget(help);
    }
  }
  QDialog dialog;
  QLineEdit* edit;
  QPushButton* help;
};

TEST_F(WindowCommandsTest, F1AndHelpButtonsOpenTheDialogsPage) {
  struct Case {
    int id;
    bool box_help;
    const char* page;
  };
  const Case cases[] = {
      {202, true, "port-setup.html"},
      {2022, false, "status-line-setup.html"},
      {195, true, "modem-setup.html"},
      {225, true, "transfers.html"},   // Transfer Protocols, download
      {266, false, "transfers.html"},  // and upload
      {989, false, "transfers.html"},  // IND$FILE
      {256, true, kHelpDialingPage},  // the dialing directory
      {4711, false, "index.html"},  // a dialog without a page of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    NamedDialog d(c.id, window_.get(), c.box_help);
    d.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog));
    CloseHelp();
    d.help->click();
    EXPECT_EQ(HelpShown(), c.page);
    // The help window belongs to the dialog, so a modal dialog does not
    // block it.
    EXPECT_EQ(OpenHelpBrowser()->parentWidget(), &d.dialog);
    CloseHelp();
    d.dialog.activateWindow();
    d.edit->setFocus();
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == d.edit; }, 2000));
    QTest::keyClick(d.edit, Qt::Key_F1);
    EXPECT_EQ(HelpShown(), c.page);
  }
}

TEST_F(WindowCommandsTest, ADialogNamingItsPageShowsThatPage) {
  // Enter File Name asks for a capture file as well as a download's name:
  // the capture sets its page.
  NamedDialog d(223, window_.get(), true);
  d.dialog.setProperty(kHelpPageProperty, QStringLiteral("capture.html"));
  d.dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog));
  CloseHelp();
  d.help->click();
  EXPECT_EQ(HelpShown(), "capture.html");
  CloseHelp();
  NamedDialog plain(223, window_.get(), true);
  plain.dialog.show();
  plain.help->click();
  EXPECT_EQ(HelpShown(), "transfers.html");
}

TEST_F(WindowCommandsTest, HelpWindowLiesOnTheScreenAndEscClosesIt) {
  QScreen* screen = window_->screen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  // Owners near each corner and in the middle of the screen.
  const QPoint places[] = {area.topLeft(), area.bottomRight() - QPoint(120, 80), area.center(),
                           QPoint(area.left(), area.bottom() - 60), QPoint(area.right() - 60, area.top())};
  for (const QPoint& at : places) {
    SCOPED_TRACE(testing::PrintToString(std::make_pair(at.x(), at.y())));
    CloseHelp();
    window_->resize(400, 300);
    window_->move(at);
    HelpBrowser* b = ShowHelp(QString::fromLatin1(kHelpIndexPage), window_.get());
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(area.contains(b->geometry())) << b->geometry().x() << "," << b->geometry().y() << " "
                                              << b->width() << "x" << b->height();
    // Over the window that asked, as far as the screen allows.
    EXPECT_TRUE(b->geometry().intersects(window_->geometry()));
  }
  HelpBrowser* b = OpenHelpBrowser();
  ASSERT_NE(b, nullptr);
  b->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(b));
  QTest::keyClick(b->text(), Qt::Key_Escape);
  EXPECT_TRUE(ProcessUntil([] { return HelpShown().empty(); }, 2000));
}

TEST_F(WindowCommandsTest, F1InTheMainWindowIsHelpExceptInVtModes) {
  auto* focus = new QLineEdit(window_->client());
  focus->show();
  window_->activateWindow();
  focus->setFocus();
  ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == focus; }, 2000));
  struct Case {
    uint16_t terminal;
    const char* page;
  };
  const Case cases[] = {{162, "main-window.html"}, {174, "main-window.html"}, {161, ""}, {145, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    CloseHelp();
    setup.terminal = c.terminal;
    QTest::keyClick(focus, Qt::Key_F1);
    EXPECT_EQ(HelpShown(), c.page);
  }
}

// A page name as HelpPageForDialog gives it ("file.html#anchor") names an
// existing file holding that anchor.
::testing::AssertionResult PageExists(const QString& dir, const QString& page) {
  const QString file = page.section(QLatin1Char('#'), 0, 0);
  const QString anchor = page.section(QLatin1Char('#'), 1);
  QFile f(dir + "/" + file);
  if (!f.open(QIODevice::ReadOnly)) {
    return ::testing::AssertionFailure() << file.toStdString() << " is missing";
  }
  const QString html = QString::fromUtf8(f.readAll());
  if (!anchor.isEmpty() && !html.contains(QStringLiteral("name=\"%1\"").arg(anchor)))
    return ::testing::AssertionFailure() << file.toStdString() << " has no anchor " << anchor.toStdString();
  return ::testing::AssertionSuccess();
}

TEST(HelpPages, DialogPagesExistAndEveryLinkResolves) {
  uitest::App();
  QString dir = HelpDirectory();
  ASSERT_FALSE(dir.isEmpty());
  // Every dialog of the program has a page of its own: settings, transfers,
  // IND$FILE, the script dialogs, the dialing directory's dialogs, About.
  for (int id : {2, 158, 179, 189, 190, 195, 200, 202, 217, 223, 225, 240, 241, 256, 266, 917, 926, 948, 949, 967,
                 989, 2000, 2022, 2805}) {
    SCOPED_TRACE(id);
    QString page = HelpPageForDialog(id);
    EXPECT_NE(page, QString::fromLatin1(kHelpIndexPage));
    EXPECT_TRUE(PageExists(dir, page));
  }
  for (const char* page : {kHelpIndexPage, kHelpUsingPage, kHelpMainPage, kHelpKeysPage, "vmodem.html",
                           "capture.html", "logging.html"})
    EXPECT_TRUE(QFileInfo(dir + "/" + page).isFile()) << page;
  // The contents lead to the pages of the features without a dialog of
  // their own.
  QFile index(dir + "/" + kHelpIndexPage);
  ASSERT_TRUE(index.open(QIODevice::ReadOnly));
  const QString contents = QString::fromUtf8(index.readAll());
  for (const char* page : {kHelpDialingPage, "vmodem.html", "capture.html", "logging.html", "modem-lines.html"})
    EXPECT_TRUE(contents.contains(QStringLiteral("href=\"%1\"").arg(QLatin1String(page)))) << page;
  QRegularExpression href(QStringLiteral("href=\"([^\":]+)"));
  int pages = 0;
  for (QDirIterator it(dir, {QStringLiteral("*.html")}); it.hasNext();) {
    QString path = it.next();
    ++pages;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("<title>"))) << path.toStdString();
    for (auto m = href.globalMatch(html); m.hasNext();) {
      QString target = m.next().captured(1);
      if (target.startsWith(QLatin1Char('#'))) target = QFileInfo(path).fileName() + target;
      EXPECT_TRUE(PageExists(dir, target)) << path.toStdString() << " -> " << target.toStdString();
    }
  }
  EXPECT_GT(pages, 4);
  // Object names to dialog ids.
  EXPECT_EQ(DialogIdFromName(QStringLiteral("id202")), 202);
  for (const char* name : {"id", "idx", "id-3", "id02", "mainframe", ""})
    EXPECT_EQ(DialogIdFromName(QString::fromLatin1(name)), 0) << name;
}

// ---------------------------------------------------------------------------
// Drops on the status line

class StatusDropTest : public WindowCommandsTest {
 protected:
  // Drags `urls` over status field k and drops them; returns whether the
  // drag was accepted.
  bool DropOn(int k, const QList<QUrl>& urls) {
    StatusLine* s = window_->status_line();
    QPoint at(k * s->slot_width() + s->slot_width() / 2, s->height() / 2);
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &enter);
    bool accepted = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &drop);
    return accepted;
  }
  std::string MakeFile(const std::string& name) {
    std::string path = ws_->File(name);
    std::ofstream(path) << "x";
    return path;
  }
};

TEST_F(StatusDropTest, OneFileOnAFieldWithAHandlerOnly) {
  std::vector<std::pair<int, std::string>> taken;
  window_->SetStatusDropHandler(StatusField::Line,
                                [&](const QString& p) { taken.push_back({0, p.toStdString()}); });
  window_->SetStatusDropHandler(StatusField::Script,
                                [&](const QString& p) { taken.push_back({5, p.toStdString()}); });
  QUrl phone = QUrl::fromLocalFile(QString::fromStdString(MakeFile("my.fon")));
  QUrl script = QUrl::fromLocalFile(QString::fromStdString(MakeFile("go.scr")));
  QUrl folder = QUrl::fromLocalFile(QString::fromStdString(ws_->dir().path()));
  QUrl missing = QUrl::fromLocalFile(QString::fromStdString(ws_->File("gone.scr")));
  struct Case {
    const char* what;
    int field;
    QList<QUrl> urls;
    bool accepted;
  };
  const Case cases[] = {
      {"phone file on the line", 0, {phone}, true},
      {"script on the script field", 5, {script}, true},
      {"two files", 5, {phone, script}, false},
      {"a folder", 0, {folder}, false},
      {"a file that is gone", 5, {missing}, false},
      {"a field without a handler", 1, {script}, false},
      {"a remote url", 5, {QUrl(QStringLiteral("https://example.com/x.scr"))}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    taken.clear();
    EXPECT_EQ(DropOn(c.field, c.urls), c.accepted);
    if (c.accepted) {
      ASSERT_EQ(taken.size(), 1u);
      EXPECT_EQ(taken[0].first, c.field);
      EXPECT_EQ(taken[0].second, c.urls.front().toLocalFile().toStdString());
    } else {
      EXPECT_TRUE(taken.empty());
    }
  }
  // With the status line off nothing is dropped on it.
  setup.status_line = 0;
  taken.clear();
  EXPECT_FALSE(DropOn(5, {script}));
  EXPECT_TRUE(taken.empty());
  setup.status_line = 1;
}

// ---------------------------------------------------------------------------
// Connect time on an injected clock

TEST_F(WindowCommandsTest, ConnectTimeWarningsTurnYellowThenRedAndSoundOnce) {
  int64_t now = 1'000'000;
  int sounds = 0;
  window_->clock_now = [&] { return now; };
  window_->warning_sound = [&] { ++sounds; };
  setup.status_line = 1;
  setup.first_warning = 2;
  setup.second_warning = 3;
  setup.sound = 1;
  window_->userMessage(WM_CARRIER_UP, 0, 0);
  ASSERT_TRUE(window_->show_connect_time());
  struct Step {
    int64_t seconds;  // since the connection
    TimeColour colour;
    int sounds;
    const char* text;
  };
  const Step steps[] = {
      {60, TimeColour::Cyan, 0, "Connect time 00:01 "},   {119, TimeColour::Cyan, 0, "Connect time 00:01 "},
      {120, TimeColour::Yellow, 1, "Connect time 00:02 "}, {150, TimeColour::Yellow, 1, "Connect time 00:02 "},
      {180, TimeColour::Red, 2, "Connect time 00:03 "},    {3900, TimeColour::Red, 2, "Connect time 01:05 "},
  };
  const int64_t start = now;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.seconds);
    now = start + s.seconds;
    window_->MinuteTick();
    StatusState st = window_->CurrentStatus();
    EXPECT_EQ(TimeTextColour(st), s.colour);
    EXPECT_EQ(TimeText(st, 0).toStdString(), s.text);
    EXPECT_EQ(sounds, s.sounds);
  }
  // A new connection warns again; with sound off it is only colour.
  setup.sound = 0;
  window_->userMessage(WM_CARRIER_UP, 0, 0);
  now += 200;
  window_->MinuteTick();
  EXPECT_EQ(TimeTextColour(window_->CurrentStatus()), TimeColour::Red);
  EXPECT_EQ(sounds, 2);
  // After the carrier is lost the clock is shown and nothing sounds.
  window_->userMessage(WM_CARRIER_DOWN, 0, 0);
  setup.sound = 1;
  now += 4000;
  window_->MinuteTick();
  EXPECT_EQ(TimeTextColour(window_->CurrentStatus()), TimeColour::Cyan);
  EXPECT_EQ(sounds, 2);
}

// ---------------------------------------------------------------------------
// The device of the command line and the reasons a device does not open

TEST_F(WindowCommandsTest, SaveSetupSaysALongDeviceIsForThisSessionOnly) {
  const std::string by_id = "/dev/serial/by-id/usb-Example-if00-port0";
  SetFieldText(setup.device, "COM1");
  ASSERT_EQ(SaveSetup(), 1);
  CommandOptions o;
  o.device = by_id;
  ApplyCommandOptions(o);
  EXPECT_EQ(window_->CurrentStatus().device.toStdString(), by_id);
  {
    BoxAnswerer answers({QMessageBox::Ok});
    window_->Command(29);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_NE(answers.seen()[0].text.find(by_id + " is longer than the 11 characters"), std::string::npos);
    EXPECT_NE(answers.seen()[0].text.find("the setup file keeps COM1."), std::string::npos);
  }
  ASSERT_EQ(LoadSetup(), 1);
  EXPECT_EQ(FieldText(setup.device), "COM1");
  // A short device says nothing.
  ClearCommandOptions();
  {
    BoxAnswerer answers({QMessageBox::Ok});
    window_->Command(29);
    EXPECT_TRUE(answers.seen().empty());
  }
}

TEST_F(WindowCommandsTest, DeviceOpenErrorKeepsItsTextAndSaysWhy) {
  ProgramPort().SetLastOpenError(PortOpenError{EACCES, "/dev/ttyUSB0", ""});
  int attempts = 0;
  DeviceOpenDialog dialog(window_.get(), [&] {
    ++attempts;
    ProgramPort().SetLastOpenError(PortOpenError{EBUSY, "/dev/ttyUSB1", ""});
    return false;
  });
  bool text_kept = false;
  for (QLabel* l : dialog.findChildren<QLabel*>())
    if (l->text() == QStringLiteral("The device could not be opened!")) text_kept = true;
  EXPECT_TRUE(text_kept);
  auto* reason = dialog.findChild<QLabel*>(QStringLiteral("openreason"));
  ASSERT_NE(reason, nullptr);
  EXPECT_TRUE(reason->text().contains(QStringLiteral("Permission denied: /dev/ttyUSB0")));
  EXPECT_TRUE(reason->text().contains(QStringLiteral("dialout")));
  setup.open_retries = 0;
  setup.sound = 0;
  dialog.accept();  // one attempt, which fails: the dialog stays with the new reason
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(reason->text().contains(QStringLiteral("/dev/ttyUSB1 is in use by another program")));
  ProgramPort().SetLastOpenError(PortOpenError{});
}

TEST_F(WindowCommandsTest, ShiftInsertPastesTheClipboardWhateverTheEditMenuLastShowed) {
  int pastes = 0, copies = 0;
  window_->paste_clipboard = [&] { ++pastes; };
  window_->copy_selection = [&] { ++copies; };
  window_->selection_exists = [] { return true; };
  // The Edit menu opened with an empty clipboard left Paste disabled.
  QApplication::clipboard()->clear();
  emit window_->findChild<QMenu*>(QStringLiteral("menu62"))->aboutToShow();
  ASSERT_FALSE(window_->ItemEnabled(49));
  QApplication::clipboard()->setText(QStringLiteral("later"));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(pastes, 1);
  // Ctrl+Insert copies while Copy is enabled.
  window_->EnableItem(47, true);
  QTest::keyClick(window_.get(), Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(copies, 1);
}

}  // namespace
