// Helpers for the main-window tests: one QApplication for the test program,
// a fresh setup in a temporary working directory, and answering modal
// message boxes as they come up.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

namespace uitest {

QApplication& App();

// Defaults in a temporary working directory (setup file and log go there);
// TALVEX_PRINTER points at printer.txt there.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  const testkit::TempDir& dir() const { return dir_; }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  testkit::TempDir dir_;
};

// What a modal message box showed.
struct SeenBox {
  std::string object_name;
  std::string title;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Answers the next `answers.size()` modal message boxes in order with the
// given buttons, recording each; call before the action that shows them.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers);
  ~BoxAnswerer();
  const std::vector<SeenBox>& seen() const { return seen_; }

 private:
  void Poll();
  std::vector<QMessageBox::StandardButton> answers_;
  std::vector<SeenBox> seen_;
  QTimer timer_;
};

// Runs the event loop until cond holds or the deadline passes.
bool ProcessUntil(const std::function<bool()>& cond, int timeout_ms);

}  // namespace uitest
