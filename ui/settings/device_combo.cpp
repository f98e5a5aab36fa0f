/*
 * Keeps a two-column popup of device names and descriptions in step with the system without
 * disturbing what the user types. Folder changes and the fallback timer both end in Refresh, which
 * first renews the watches, then reads the devices and rebuilds the rows only if something visible
 * changed.
 */
#include "ui/settings/device_combo.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

namespace {
// How often the list is read again when the folders cannot be watched.
constexpr int kPollMs = 2000;
// The widest the list opens, in pixels.
constexpr int kWidestPopup = 900;

// Compares what the popup shows, in order: a changed description or a new order counts as a
// difference, other fields of DeviceInfo do not.
bool SameList(const std::vector<DeviceInfo>& a, const std::vector<DeviceInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || DeviceDescription(a[i]) != DeviceDescription(b[i])) return false;
  return true;
}
}  // namespace

DeviceCombo::DeviceCombo(const DeviceRoots& roots, QWidget* parent)
    : QComboBox(parent), roots_(roots), model_(new QStandardItemModel(0, 2, this)) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Typed names are not completed from the list: "ttyS1" stays "ttyS1".
  setCompleter(nullptr);
  auto* view = new QTreeView(this);
  view->setHeaderHidden(true);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setAllColumnsShowFocus(true);
  setModel(model_);
  setView(view);
  // The field takes its text from the name column; the description is only seen in the popup.
  setModelColumn(0);
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &DeviceCombo::Refresh);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Refresh(); });
  Refresh();
}

void DeviceCombo::Watch() {
  // /dev/serial and its by-id folder come and go with the first and last
  // USB serial device: watched whenever they are there.
  bool all_watched = true;
  for (const std::string& dir : {roots_.dev, roots_.dev + "/serial", roots_.dev + "/serial/by-id"}) {
    const QString path = QString::fromStdString(dir);
    // A missing folder is no failure: its creation changes the parent, whose signal leads back
    // here to add it. The watcher drops a folder that is removed, so one that returns is added
    // again.
    if (!QFileInfo(path).isDir() || watcher_.directories().contains(path)) continue;
    if (!watcher_.addPath(path)) all_watched = false;
  }
  // Once started, the timer keeps running, and each tick also tries the failed watches again.
  if (!all_watched && !poll_.isActive()) poll_.start();
}

void DeviceCombo::Refresh() {
  Watch();
  std::vector<DeviceInfo> devices = ListDevices(roots_);
  // An unchanged list keeps its rows. While the stored list is empty this exit is not taken, so
  // the constructor's call always goes on to set up the popup.
  if (!devices_.empty() && SameList(devices, devices_)) return;
  devices_ = std::move(devices);
  const QString text = currentText();
  const int cursor = lineEdit() ? lineEdit()->cursorPosition() : 0;
  {
    // Listeners must not see the passing index and text changes of the rebuild as choices by the
    // user.
    const QSignalBlocker block(this);
    model_->removeRows(0, model_->rowCount());
    for (const DeviceInfo& d : devices_) {
      auto* name = new QStandardItem(QString::fromStdString(d.name));
      const QString description = QString::fromStdString(DeviceDescription(d));
      auto* about = new QStandardItem(description);
      name->setToolTip(description);
      about->setToolTip(description);
      model_->appendRow({name, about});
    }
    // Leaves no row selected, which also clears the field; the saved text and cursor are put back
    // below.
    setCurrentIndex(-1);
  }
  setEditText(text);
  if (lineEdit()) lineEdit()->setCursorPosition(cursor);
  if (auto* tree = qobject_cast<QTreeView*>(view())) {
    tree->resizeColumnToContents(0);
    tree->resizeColumnToContents(1);
    // Columns of 120 and 500 pixels ask for 644; 300 and 700 would ask for 1024 and are held to
    // 900.
    const int width = tree->columnWidth(0) + tree->columnWidth(1) + 24;
    tree->setMinimumWidth(std::min(width, kWidestPopup));
  }
}
