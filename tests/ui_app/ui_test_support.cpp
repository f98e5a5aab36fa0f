/*
 * Sets up what the window tests share: one application object, the global setup reset to defaults
 * in a temporary directory, and a timer that answers modal boxes. The timer fires only while
 * events are processed, which a box's own nested loop does even as the test's call is blocked.
 */
#include "tests/ui_app/ui_test_support.h"

#include <QAbstractButton>
#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>

namespace uitest {

QApplication& App() {
  // QApplication keeps references to argc and argv, so they must outlive this call.
  static int argc = 1;
  static char name[] = "ui_app_test";
  static char* argv[] = {name, nullptr};
  // The widgets are real but never need a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

Workspace::Workspace() {
  App();
  // The trailing slash matters: file names are appended directly.
  working_dir = dir_.path() + "/";
  setup_path = working_dir + "setup.dat";
  std::memset(&setup, 0, sizeof setup);
  StoreSetupDefaults(setup);
  SetFieldText(setup.version, kSetupVersion);
  // Received files and captures stay in the workspace.
  SetFieldText(setup.download_directory, working_dir);
  SetFieldText(setup.capture_directory, working_dir);
  setup_changed = false;
  setup_fresh = false;
  setenv("TALVEX_PRINTER", File("printer.txt").c_str(), 1);
}

Workspace::~Workspace() { unsetenv("TALVEX_PRINTER"); }

BoxAnswerer::BoxAnswerer(std::vector<QMessageBox::StandardButton> answers) : answers_(std::move(answers)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(10);
}

BoxAnswerer::~BoxAnswerer() { timer_.stop(); }

void BoxAnswerer::Poll() {
  // The count of boxes seen indexes the next answer; with two answers, a third box is left open.
  if (seen_.size() >= answers_.size()) return;
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box || !box->isVisible()) return;
  SeenBox s;
  s.object_name = box->objectName().toStdString();
  s.title = box->windowTitle().toStdString();
  s.text = box->text().toStdString();
  s.icon = box->icon();
  s.buttons = box->standardButtons();
  QMessageBox::StandardButton answer = answers_[seen_.size()];
  seen_.push_back(s);
  // A box lacking the wanted button is rejected, so its caller still returns.
  if (QAbstractButton* b = box->button(answer))
    b->click();
  else
    box->reject();
}

bool ProcessUntil(const std::function<bool()>& cond, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // zero timeout.
  while (!cond()) {
    if (t.elapsed() > timeout_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace uitest
