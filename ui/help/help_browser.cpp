/*
 * Shows the help pages in one top-level window built around a QTextBrowser. ShowHelp finds the
 * help folder, reuses or replaces the window held in a shared guarded pointer, and has ShowPage
 * check that the page's file exists before the text view loads it. The view's own signals then
 * drive the Back and Forward buttons and the window title, so following a link updates them too.
 * Closing the window deletes it, and the next request builds a new one.
 */
#include "ui/help/help_browser.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/messages.h"
#include "ui/help/help_pages.h"
#include "ui/message_sink.h"

namespace {

// The frame and title bar a window manager adds, kept clear of the screen's
// edges when the help window is placed.
constexpr int kFrameRoom = 8;
constexpr int kTitleRoom = 32;

// A guarded pointer, because the window can go away on its own: it deletes itself on close and
// dies with its parent window. Either way the pointer turns null instead of dangling.
QPointer<HelpBrowser>& Instance() {
  static QPointer<HelpBrowser> browser;
  return browser;
}

void NoHelpFound(QWidget* near) {
  MessageBoxSpec box{"No help found for this topic", "Help Error Occurred", MbButtons::Ok, MbIcon::Warning, 0};
  RunMessageBox(box, near);
}

}  // namespace

HelpBrowser::HelpBrowser(const QString& help_dir, QWidget* parent) : QWidget(parent, Qt::Window), dir_(help_dir) {
  setObjectName(QStringLiteral("helpwindow"));
  setWindowTitle(QStringLiteral("Talvex Help Window"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
  back_ = new QPushButton(QStringLiteral("&Back"), this);
  forward_ = new QPushButton(QStringLiteral("&Forward"), this);
  auto* close_button = new QPushButton(QStringLiteral("C&lose"), this);
  contents->setObjectName(QStringLiteral("helpcontents"));
  back_->setObjectName(QStringLiteral("helpback"));
  forward_->setObjectName(QStringLiteral("helpforward"));
  close_button->setObjectName(QStringLiteral("helpclose"));
  for (QPushButton* b : {contents, back_, forward_}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  text_ = new QTextBrowser(this);
  text_->setObjectName(QStringLiteral("helptext"));
  text_->setSearchPaths({dir_});
  text_->setOpenExternalLinks(true);
  layout->addWidget(text_);
  // There is no history yet; the view's availability signals below switch the buttons on and off
  // from here on.
  back_->setEnabled(false);
  forward_->setEnabled(false);

  connect(contents, &QPushButton::clicked, this, [this] { ShowPage(QString::fromLatin1(kHelpIndexPage)); });
  connect(back_, &QPushButton::clicked, text_, &QTextBrowser::backward);
  connect(forward_, &QPushButton::clicked, text_, &QTextBrowser::forward);
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);
  connect(text_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
  connect(text_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
  // Runs for links, Back and Forward as well as for ShowPage, so the title follows the page
  // however it was reached.
  connect(text_, &QTextBrowser::sourceChanged, this, [this] {
    QString title = text_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Talvex Help Window")
                                   : QStringLiteral("Talvex Help Window - %1").arg(title));
  });
  resize(640, 520);
}

void HelpBrowser::keyPressEvent(QKeyEvent* event) {
  // Esc closes the window, as it closes a dialog (the text passes it on).
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PlaceHelpWindow(QWidget& window, QWidget* near) {
  QScreen* screen = near ? near->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // Room for the frame the window manager adds around the window.
  const QRect area =
      screen->availableGeometry().adjusted(kFrameRoom, kFrameRoom + kTitleRoom, -kFrameRoom, -kFrameRoom);
  // The size is cut to the area first, because std::clamp below needs a lower bound that is not
  // above its upper one.
  const QSize size = window.size().boundedTo(area.size());
  QRect place(QPoint(0, 0), size);
  place.moveCenter(near ? near->window()->frameGeometry().center() : area.center());
  // QRect::right() is left + width - 1, hence the + 1. On an available area of 1920 x 1080 at (0,
  // 0) the usable part starts at (8, 40) and ends at x 1911, so a window 640 wide may have its
  // left edge from 8 to 1272.
  place.moveLeft(std::clamp(place.left(), area.left(), area.right() + 1 - size.width()));
  place.moveTop(std::clamp(place.top(), area.top(), area.bottom() + 1 - size.height()));
  window.resize(size);
  window.move(place.topLeft());
}

bool HelpBrowser::ShowPage(const QString& page) {
  // "transfers.html#protocols" splits into the file "transfers.html" and the anchor "protocols".
  QString file = page.section(QLatin1Char('#'), 0, 0);
  QString anchor = page.section(QLatin1Char('#'), 1);
  QFileInfo info(QDir(dir_), file);
  // Pages lie directly in the help folder, so a name with a slash is refused. On failure the view
  // is left as it was.
  if (file.isEmpty() || file.contains(QLatin1Char('/')) || !info.isFile()) return false;
  QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  if (!anchor.isEmpty()) url.setFragment(anchor);
  text_->setSource(url);
  return true;
}

// The anchor is not part of the file name, and the result is empty until a page has been loaded.
QString HelpBrowser::CurrentPage() const { return text_->source().fileName(); }

HelpBrowser* ShowHelp(const QString& page, QWidget* near) {
  QString dir = HelpDirectory();
  if (dir.isEmpty()) {
    NoHelpFound(near);
    return nullptr;
  }
  QPointer<HelpBrowser>& browser = Instance();
  // The window belongs to the window asking, so a modal dialog does not
  // block the help it asked for.
  QWidget* owner = near ? near->window() : nullptr;
  // A window with another owner is replaced, not reparented. Deleting it clears the guarded
  // pointer, which makes the next test create a new one.
  if (browser && browser->parentWidget() != owner) delete browser.data();
  if (!browser) {
    browser = new HelpBrowser(dir, owner);
    PlaceHelpWindow(*browser, owner);
  }
  if (!browser->ShowPage(page)) {
    NoHelpFound(near);
    return nullptr;
  }
  browser->show();
  // A reused window may be visible already but covered by others, where show() alone changes
  // nothing.
  browser->raise();
  browser->activateWindow();
  return browser;
}

HelpBrowser* OpenHelpBrowser() { return Instance(); }
