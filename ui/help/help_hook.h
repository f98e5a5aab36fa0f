// Help for every dialog without code of its own: F1 in a dialog named
// "id<N>" (ui/dialog_kit names them so) opens that dialog's page, and so
// does its Help button (a button box's Help button or a push button reading
// "Help"). F1 in the main window opens the main window's page while
// `main_window_help` answers true (the terminal keeps F1 in the VT modes).
#pragma once

#include <QObject>

#include <functional>

class QWidget;

class HelpHook : public QObject {
  Q_OBJECT
 public:
  // Installs itself on the application (one hook per application; a second
  // install replaces the first).
  explicit HelpHook(QWidget* main_window, std::function<bool()> main_window_help);
  ~HelpHook() override;

  // Opens the page for the window `w` belongs to; false when F1 is left to
  // the window (the main window while its help is off).
  bool HelpFor(QWidget* w);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void WireHelpButtons(QWidget* dialog);

  QWidget* main_window_;
  std::function<bool()> main_window_help_;
};
