#include "ui/help/help_browser.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "core/messages.h"
#include "ui/help/help_pages.h"
#include "ui/message_sink.h"

namespace {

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
  back_->setEnabled(false);
  forward_->setEnabled(false);

  connect(contents, &QPushButton::clicked, this, [this] { ShowPage(QString::fromLatin1(kHelpIndexPage)); });
  connect(back_, &QPushButton::clicked, text_, &QTextBrowser::backward);
  connect(forward_, &QPushButton::clicked, text_, &QTextBrowser::forward);
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);
  connect(text_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
  connect(text_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
  connect(text_, &QTextBrowser::sourceChanged, this, [this] {
    QString title = text_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Talvex Help Window")
                                   : QStringLiteral("Talvex Help Window - %1").arg(title));
  });
  resize(640, 520);
}

bool HelpBrowser::ShowPage(const QString& page) {
  QString file = page.section(QLatin1Char('#'), 0, 0);
  QString anchor = page.section(QLatin1Char('#'), 1);
  QFileInfo info(QDir(dir_), file);
  if (file.isEmpty() || file.contains(QLatin1Char('/')) || !info.isFile()) return false;
  QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  if (!anchor.isEmpty()) url.setFragment(anchor);
  text_->setSource(url);
  return true;
}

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
  if (browser && browser->parentWidget() != owner) delete browser.data();
  if (!browser) browser = new HelpBrowser(dir, owner);
  if (!browser->ShowPage(page)) {
    NoHelpFound(near);
    return nullptr;
  }
  browser->show();
  browser->raise();
  browser->activateWindow();
  return browser;
}

HelpBrowser* OpenHelpBrowser() { return Instance(); }
