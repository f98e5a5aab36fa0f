// The set-up every dialog of the program shares. A dialog and each of its
// controls carry their resource id as the object name "id<N>" (tests, the
// help pages and the position slots find them by it); OK and Cancel are the
// buttons 1 and 2 (DID_OK, DID_CANCEL) and end the dialog through accept()
// and reject(), so a dialog overrides those to check or store its values.
#pragma once

#include <QString>

#include <utility>

class QBoxLayout;
class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QVBoxLayout;
class QWidget;

// "id<N>".
QString ControlName(int id);

// Creates a control with `args` (for a widget: its text, then its parent)
// and names it after `id`.
template <class Control, class... Args>
Control* MakeControl(int id, Args&&... args) {
  auto* control = new Control(std::forward<Args>(args)...);
  control->setObjectName(ControlName(id));
  return control;
}

// Names the dialog after its id, sets its title and gives it a vertical
// layout, which is returned.
QVBoxLayout* StartDialog(QDialog& dialog, int dialog_id, const QString& title);

// The button texts; null keeps the platform's standard text ("OK").
struct OkCancelTexts {
  const char* ok = nullptr;
  const char* cancel = nullptr;
};
// Adds the OK (1) and Cancel (2) buttons at the end of `layout`, wired to
// the dialog's accept() and reject().
QDialogButtonBox* AddOkCancel(QDialog& dialog, QBoxLayout& layout, OkCancelTexts texts = {});

// An entry field of at most `max_length` characters named after `id`, added
// to `layout`; with a label, the label goes above it as its buddy.
QLineEdit* AddEntryField(QWidget& parent, QBoxLayout& layout, int id, int max_length,
                         const QString& label = QString());
