// The device field of Port Setup: an editable list of the serial devices
// that are there (core/device_list), each shown with its description, that
// still takes any name typed. The list follows devices coming and going
// while it is open: /dev and /dev/serial/by-id are watched, and where they
// cannot be watched the list is read again every few seconds.
#pragma once

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QTimer>

#include <vector>

#include "core/device_list.h"

class QStandardItemModel;

class DeviceCombo : public QComboBox {
  Q_OBJECT
 public:
  DeviceCombo(const DeviceRoots& roots, QWidget* parent = nullptr);

  // Reads the list again; the text in the field stays as it is.
  void Refresh();
  const std::vector<DeviceInfo>& devices() const { return devices_; }

 private:
  void Watch();

  DeviceRoots roots_;
  std::vector<DeviceInfo> devices_;
  QStandardItemModel* model_;
  QFileSystemWatcher watcher_;
  QTimer poll_;
};
