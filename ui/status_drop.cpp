/*
 * Lets a widget take a single dropped file at positions its owner approves. The filter installs
 * itself on the target and answers the drag events in its place. Each event goes through
 * SingleDroppedFile() and then `accepts_`, and an approved drop ends in `take_`.
 */
#include "ui/status_drop.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

QString SingleDroppedFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return QString();
  const QList<QUrl> urls = mime->urls();
  // The count is tested first, so front() has an item to return. Web links fail the local file
  // test.
  if (urls.size() != 1 || !urls.front().isLocalFile()) return QString();
  QString path = urls.front().toLocalFile();
  QFileInfo info(path);
  if (!info.exists() || info.isDir()) return QString();
  return info.absoluteFilePath();
}

StatusDropFilter::StatusDropFilter(QWidget* target, std::function<bool(int x)> accepts,
                                   std::function<void(int x, const QString& path)> take)
    : QObject(target), accepts_(std::move(accepts)), take_(std::move(take)) {
  // Qt sends a widget no drag events unless it accepts drops. The target is also the filter's
  // parent, so the two are destroyed together.
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

bool StatusDropFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      int x = drag->position().toPoint().x();
      if (!SingleDroppedFile(drag->mimeData()).isEmpty() && accepts_(x))
        drag->acceptProposedAction();
      else
        drag->ignore();
      // Returning true keeps the event from the widget's own handlers, for refused drags too.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      int x = drop->position().toPoint().x();
      QString path = SingleDroppedFile(drop->mimeData());
      // Both tests are repeated at the drop, since the answer to the last move may no longer hold.
      if (path.isEmpty() || !accepts_(x)) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      take_(x, path);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}
