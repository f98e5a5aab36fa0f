// Acting on a modal dialog that a command runs with exec().
#pragma once

#include <QDialog>

#include <functional>

class QAbstractButton;

namespace settingstest {

// Once the modal dialog named `name` is up, runs `act` on it (which ends
// it, e.g. by pressing OK). A dialog still up after 10 s is rejected so a
// failing test ends. Returns whether `act` ran, once the command is back.
class WhenModal {
 public:
  WhenModal(const char* name, std::function<void(QDialog&)> act);
  ~WhenModal();
  bool ran() const { return ran_; }

 private:
  struct Poller;
  Poller* poller_;
  bool ran_ = false;
};

// The control named "id<N>" of `dialog`.
template <class T>
T* Control(QWidget& dialog, int id) {
  return dialog.findChild<T*>(QStringLiteral("id%1").arg(id));
}

// Presses the button "id<N>" (1 OK, 2 Cancel).
void Press(QWidget& dialog, int id);

}  // namespace settingstest
