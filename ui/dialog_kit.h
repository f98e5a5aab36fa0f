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
class QFileDialog;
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

// Keeps every dialog's and message box's title whole: from now on each one
// is made at least as wide as its title bar needs (title, icon and buttons)
// when it is shown and when its title changes. Installed once on the
// application; later calls do nothing.
void KeepTitlesWhole();
// The width a window needs for `title` in its title bar.
int TitleBarWidth(const QString& title);

// A file dialog (Qt's own, when no native one is used) big enough for long
// names: the name column takes the room, the others are as wide as their
// contents, the whole within the screen.
void FitFileDialog(QFileDialog& dialog);
// Asks for one existing file to open, in a dialog fitted as above; empty
// when cancelled.
QString AskOpenFileName(QWidget* owner, const QString& title, const QString& start_dir);

// An entry field of at most `max_length` characters named after `id`, added
// to `layout`; with a label, the label goes above it as its buddy.
QLineEdit* AddEntryField(QWidget& parent, QBoxLayout& layout, int id, int max_length,
                         const QString& label = QString());
