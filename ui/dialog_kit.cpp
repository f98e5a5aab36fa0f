/*
 * Supplies the shared building blocks of the dialogs: control names made from numeric ids, a
 * layout with the dialog's title, OK and Cancel buttons, captioned entry fields and a sized file
 * dialog. It also keeps window titles from being cut off. For that, KeepTitlesWhole installs one
 * event filter on the application, which widens a dialog when it is shown or its title changes.
 */
#include "ui/dialog_kit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTreeView>

#include <algorithm>

#include "core/commands.h"

namespace {

// What a window manager's title bar holds beside the title: the window's
// icon, up to three buttons and the padding between them.
constexpr int kTitleBarExtras = 140;
// Holds the width already provided for in a message box, so that FitTitle can tell whether another
// spacer is needed.
constexpr const char* kTitleWidthProperty = "tvxTitleWidth";
// A file dialog's size when the screen has room for it.
constexpr int kFileDialogWidth = 820;
constexpr int kFileDialogHeight = 520;

// A message box sizes itself from its layout when it is shown: a spacer row
// as wide as the title bar needs keeps the title whole. Other dialogs get a
// minimum width.
void FitTitle(QDialog& dialog) {
  const int wanted = TitleBarWidth(dialog.windowTitle());
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    // Show and title events can come repeatedly for one box. Without this test each would add a
    // further row; only a wider title gets through.
    if (!grid || box->property(kTitleWidthProperty).toInt() >= wanted) return;
    box->setProperty(kTitleWidthProperty, wanted);
    const QMargins margins = grid->contentsMargins();
    // The layout adds its margins to the row, so they are taken off: 400 wanted with margins of 10
    // on both sides makes a spacer of 380.
    grid->addItem(new QSpacerItem(wanted - margins.left() - margins.right(), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    return;
  }
  // The minimum is only raised, so a dialog that asked for more keeps its own width.
  if (dialog.minimumWidth() < wanted) dialog.setMinimumWidth(wanted);
}

// Installed on the application, the filter sees the events of its objects before they do, so the
// width is set before a dialog handles its Show. Dialogs embedded in another widget have no title
// bar and are passed over.
class TitleKeeper : public QObject {
 public:
  explicit TitleKeeper(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) {
      auto* dialog = qobject_cast<QDialog*>(watched);
      if (dialog && dialog->isWindow()) FitTitle(*dialog);
    }
    // The event is passed on and not consumed; returning true here would keep it from its
    // receiver.
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

QString ControlName(int id) { return QStringLiteral("id%1").arg(id); }

// Needs an existing QApplication and does nothing without one. Further calls add no second filter.
// The keeper is a child of the application, so the QPointer turns null with it and a later
// application gets a new filter.
void KeepTitlesWhole() {
  static QPointer<QObject> keeper;
  if (!qApp || keeper) return;
  keeper = new TitleKeeper(qApp);
  qApp->installEventFilter(keeper);
}

int TitleBarWidth(const QString& title) {
  // Window managers draw titles in a bold face, often a little larger than
  // the application's.
  QFont font = QApplication::font();
  font.setBold(true);
  // The factor comes before the division to keep the integer arithmetic exact enough: a title 200
  // pixels wide gives 230, plus 140 makes 370.
  return QFontMetrics(font).horizontalAdvance(title) * 115 / 100 + kTitleBarExtras;
}

// The returned layout is already installed and owned by the dialog, so call this once per dialog
// and add the controls to the result.
QVBoxLayout* StartDialog(QDialog& dialog, int dialog_id, const QString& title) {
  dialog.setObjectName(ControlName(dialog_id));
  dialog.setWindowTitle(title);
  return new QVBoxLayout(&dialog);
}

QDialogButtonBox* AddOkCancel(QDialog& dialog, QBoxLayout& layout, OkCancelTexts texts) {
  auto* box = new QDialogButtonBox(&dialog);
  QPushButton* ok = texts.ok ? box->addButton(QString::fromLatin1(texts.ok), QDialogButtonBox::AcceptRole)
                             : box->addButton(QDialogButtonBox::Ok);
  QPushButton* cancel = texts.cancel
                            ? box->addButton(QString::fromLatin1(texts.cancel), QDialogButtonBox::RejectRole)
                            : box->addButton(QDialogButtonBox::Cancel);
  // Standard and custom buttons get the same names, so they can be found by id whatever their text
  // is.
  ok->setObjectName(ControlName(DID_OK));
  cancel->setObjectName(ControlName(DID_CANCEL));
  // accept and reject are virtual, so a dialog's own override runs, such as the duplicate check in
  // NameDialog.
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout.addWidget(box);
  return box;
}

void FitFileDialog(QFileDialog& dialog) {
  QSize size(kFileDialogWidth, kFileDialogHeight);
  // Uses at most nine tenths of the screen: with 800 x 600 available the limit is 720 x 540, and
  // the size becomes 720 x 520. The dialog's minimum is applied afterwards and wins over this
  // limit.
  if (QScreen* screen = dialog.screen()) size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
  // The name is that of the detail view inside Qt's own file dialog; if it is not found, the
  // columns are left alone. The file name column takes the space the others do not need.
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
}

// An empty string means that nothing was chosen, so callers need no separate result.
QString AskOpenFileName(QWidget* owner, const QString& title, const QString& start_dir) {
  QFileDialog dialog(owner, title, start_dir);
  dialog.setFileMode(QFileDialog::ExistingFile);
  FitFileDialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

QLineEdit* AddEntryField(QWidget& parent, QBoxLayout& layout, int id, int max_length, const QString& label) {
  QLabel* caption = nullptr;
  if (!label.isEmpty()) {
    caption = new QLabel(label, &parent);
    layout.addWidget(caption);
  }
  auto* field = MakeControl<QLineEdit>(id, &parent);
  field->setMaxLength(max_length);
  // As its buddy, the field gets the focus when a shortcut in the caption is used.
  if (caption) caption->setBuddy(field);
  layout.addWidget(field);
  return field;
}
