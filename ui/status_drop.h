// Files dropped on the status line: only one file at a time, never a
// folder, and only over a field that takes drops.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMimeData;
class QWidget;

// The one local file a drag carries; empty when it carries none, more than
// one item, or a folder.
QString SingleDroppedFile(const QMimeData* mime);

// Watches a widget's drag and drop events: a drag is accepted while it
// carries a single file and `accepts` the x it is over; a drop hands the
// file to `take` with that x.
class StatusDropFilter : public QObject {
  Q_OBJECT
 public:
  StatusDropFilter(QWidget* target, std::function<bool(int x)> accepts,
                   std::function<void(int x, const QString& path)> take);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool(int x)> accepts_;
  std::function<void(int x, const QString& path)> take_;
};
