// The help window: the program's HTML help pages in a text browser with
// Contents, Back, Forward and Close. One window serves the whole program;
// asking for a page brings it up showing that page.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QTextBrowser;
class QPushButton;

class HelpBrowser : public QWidget {
  Q_OBJECT
 public:
  explicit HelpBrowser(const QString& help_dir, QWidget* parent = nullptr);

  // Shows `page` (a file name in the help folder, optionally with an
  // "#anchor"); false when the page does not exist.
  bool ShowPage(const QString& page);
  // The page shown, as a file name.
  QString CurrentPage() const;
  QTextBrowser* text() const { return text_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString dir_;
  QTextBrowser* text_;
  QPushButton* back_;
  QPushButton* forward_;
};

// Sizes and moves the help window so that it lies wholly on the available
// part of `near`'s screen (the primary screen without one), centred over
// `near`'s window as far as the screen allows.
void PlaceHelpWindow(QWidget& window, QWidget* near);

// Opens the help window (created on first use, over `near`'s window and
// placed by PlaceHelpWindow) on
// `page`. When the pages or this page cannot be found, says so in a
// "Help Error Occurred" box and returns null.
HelpBrowser* ShowHelp(const QString& page, QWidget* near = nullptr);
// The help window when one is open, else null.
HelpBrowser* OpenHelpBrowser();
