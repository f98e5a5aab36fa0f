/*
 * Opens help from an event filter on the whole application. Show events let it connect a dialog's
 * Help buttons, key presses let it catch F1, and both routes end in HelpFor. That method tries the
 * window's page property, then the dialog id, then the main window's page, and falls back to the
 * index for other dialogs. When it returns false, the key goes on to the widget as usual.
 */
#include "ui/help/help_hook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include "ui/help/help_browser.h"
#include "ui/help/help_pages.h"

namespace {

constexpr const char* kWiredProperty = "tvxHelpWired";

QPointer<HelpHook>& Installed() {
  static QPointer<HelpHook> hook;
  return hook;
}

// Mnemonic marks, outer blanks and case are ignored, so "&Help" and "~HELP" match, while "Help
// Topics" does not.
bool IsHelpText(const QString& text) {
  QString plain = text;
  plain.remove(QLatin1Char('&')).remove(QLatin1Char('~'));
  return plain.trimmed().compare(QLatin1String("Help"), Qt::CaseInsensitive) == 0;
}

// The dialog id of `w`'s window or of the nearest named dialog around it.
int OwningDialogId(QWidget* w) {
  // Climbs from window to parent window, passing over those without a dialog id. An unnamed
  // message box opened over the dialog "id225" therefore yields 225.
  for (QWidget* p = w ? w->window() : nullptr; p; p = p->parentWidget() ? p->parentWidget()->window() : nullptr) {
    if (qobject_cast<QDialog*>(p)) {
      if (int id = DialogIdFromName(p->objectName())) return id;
    }
  }
  return 0;
}

}  // namespace

HelpHook::HelpHook(QWidget* main_window, std::function<bool()> main_window_help)
    : QObject(main_window), main_window_(main_window), main_window_help_(std::move(main_window_help)) {
  // Deleting the earlier hook removes its event filter and clears the pointer. Two live hooks
  // would both act on the same F1 or Help click.
  if (Installed()) delete Installed().data();
  Installed() = this;
  qApp->installEventFilter(this);
}

HelpHook::~HelpHook() {
  // The application object may already be gone when the hook is destroyed.
  if (qApp) qApp->removeEventFilter(this);
}

bool HelpHook::HelpFor(QWidget* w) {
  QWidget* top = w ? w->window() : nullptr;
  if (!top) return false;
  // ShowHelp makes the asking window the owner of the help window, which cannot own itself.
  if (qobject_cast<HelpBrowser*>(top)) return false;
  const QString named_page = top->property(kHelpPageProperty).toString();
  if (!named_page.isEmpty()) {
    ShowHelp(named_page, top);
    return true;
  }
  if (int id = OwningDialogId(w)) {
    // A page not installed (yet) gives the contents rather than an error.
    const QString page = HelpPageForDialog(id);
    ShowHelp(HelpPageExists(page) ? page : QString::fromLatin1(kHelpIndexPage), top);
    return true;
  }
  if (top == main_window_) {
    // With no callback set, help counts as on.
    if (main_window_help_ && !main_window_help_()) return false;
    ShowHelp(QString::fromLatin1(kHelpMainPage), top);
    return true;
  }
  // Any other dialog of the program: the contents.
  if (qobject_cast<QDialog*>(top)) {
    ShowHelp(QString::fromLatin1(kHelpIndexPage), top);
    return true;
  }
  return false;
}

void HelpHook::WireHelpButtons(QWidget* dialog) {
  // A dialog gets a Show event each time it is opened; without this mark a second opening would
  // connect its buttons twice. Only buttons present at the first showing are wired.
  if (dialog->property(kWiredProperty).toBool()) return;
  dialog->setProperty(kWiredProperty, true);
  QPointer<QWidget> target = dialog;
  auto open = [this, target] {
    if (target) HelpFor(target);
  };
  for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
    connect(box, &QDialogButtonBox::helpRequested, this, open);
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
    auto* box = qobject_cast<QDialogButtonBox*>(b->parentWidget());
    if (box && box->buttonRole(b) == QDialogButtonBox::HelpRole) continue;  // helpRequested covers it
    if (IsHelpText(b->text())) connect(b, &QAbstractButton::clicked, this, open);
  }
}

bool HelpHook::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      if (auto* dialog = qobject_cast<QDialog*>(watched)) WireHelpButtons(dialog);
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      auto* w = qobject_cast<QWidget*>(watched);
      // Once per key: at the widget the key goes to first (the focus
      // widget, else the active window), not again on its way up.
      QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
      if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && w && w == first) {
        // Returning true consumes the key. When help is off in the main window, F1 goes through to
        // the focus widget.
        if (HelpFor(w)) return true;
      }
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
