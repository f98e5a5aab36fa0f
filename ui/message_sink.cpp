#include "ui/message_sink.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <atomic>

#include "ui/dialog_kit.h"

namespace {
std::atomic<QtMessageSink*> program_sink{nullptr};

QMessageBox::StandardButtons ButtonsFor(MbButtons buttons) {
  switch (buttons) {
    case MbButtons::Ok: return QMessageBox::Ok;
    case MbButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MbButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MbButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MbButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon IconFor(MbIcon icon) {
  switch (icon) {
    case MbIcon::None: return QMessageBox::NoIcon;
    case MbIcon::Information: return QMessageBox::Information;
    case MbIcon::Question: return QMessageBox::Question;
    case MbIcon::Warning: return QMessageBox::Warning;
    case MbIcon::Error: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

QtMessageSink* ProgramSink() { return program_sink.load(); }

QtMessageSink::QtMessageSink(QObject* parent) : QObject(parent) {
  // Queued calls carry their arguments by meta type name.
  qRegisterMetaType<quint32>("quint32");
  qRegisterMetaType<quintptr>("quintptr");
  program_sink.store(this);
  InstallMessageSink(this);
}

QtMessageSink::~QtMessageSink() {
  if (InstalledMessageSink() == this) InstallMessageSink(nullptr);
  QtMessageSink* self = this;
  program_sink.compare_exchange_strong(self, nullptr);
}

void QtMessageSink::Register(Target target, QObject* window) {
  const QMetaObject* meta = window->metaObject();
  const int slot = meta->indexOfMethod("userMessage(quint32,quintptr,quintptr)");
  std::lock_guard<std::mutex> lock(mutex_);
  windows_[target] = Window{window, slot >= 0 ? meta->method(slot) : QMetaMethod()};
}

void QtMessageSink::Unregister(Target target, QObject* window) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(target);
  if (it != windows_.end() && it->second.object == window) windows_.erase(it);
}

QObject* QtMessageSink::Registered(Target target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(target);
  return it == windows_.end() ? nullptr : it->second.object;
}

void QtMessageSink::SetBoxOwner(QWidget* owner) { owner_ = owner; }

void QtMessageSink::Post(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2) {
  // The lock is held while the call is queued, so a window that unregisters
  // in its destructor cannot go away between the lookup and the queueing;
  // Qt drops queued calls of a destroyed object.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(target);
  if (it == windows_.end()) return;
  // Queue a functor and call the slot directly from it: a queued call by
  // name would need the typedef'd argument types registered by name. The
  // slot was found at registration; the receive thread posts every chunk
  // this way.
  QObject* window = it->second.object;
  const QMetaMethod slot = it->second.user_message;
  if (!slot.isValid()) return;
  QMetaObject::invokeMethod(
      window,
      [window, slot, msg, mp1, mp2] {
        slot.invoke(window, Qt::DirectConnection, Q_ARG(quint32, msg), Q_ARG(quintptr, mp1), Q_ARG(quintptr, mp2));
      },
      Qt::QueuedConnection);
}

bool QtMessageSink::Send(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2,
                         const std::function<bool()>& give_up) {
  std::future<bool> handled;
  {
    // Queued under the lock as Post does; waited for without it, so the
    // window may unregister meanwhile (Qt drops the call then and the wait
    // ends with false).
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = windows_.find(target);
    if (it == windows_.end() || !it->second.user_message.isValid()) return false;
    QObject* window = it->second.object;
    const QMetaMethod slot = it->second.user_message;
    auto deliver = [window, slot, msg, mp1, mp2] {
      slot.invoke(window, Qt::DirectConnection, Q_ARG(quint32, msg), Q_ARG(quintptr, mp1), Q_ARG(quintptr, mp2));
      return true;
    };
    if (QThread::currentThread() == window->thread()) {
      lock.unlock();
      return deliver();
    }
    handled = QueueUiCall<bool>(window, deliver);
  }
  return AwaitUiCall(handled, give_up);
}

void QtMessageSink::ShowMessageBox(const MessageBoxSpec& message) {
  QMetaObject::invokeMethod(this, [this, message] { ShowOnUiThread(message); }, Qt::QueuedConnection);
}

void QtMessageSink::ShowOnUiThread(const MessageBoxSpec& message) {
  QMessageBox* box = MakeMessageBox(message, owner_.data());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
  emit messageBoxShown(box);
}

QMessageBox* MakeMessageBox(const MessageBoxSpec& message, QWidget* parent) {
  auto* box = new QMessageBox(IconFor(message.icon), QString::fromStdString(message.title),
                              QString::fromStdString(message.text), ButtonsFor(message.buttons), parent);
  if (message.window_id != 0) box->setObjectName(ControlName(message.window_id));
  return box;
}

QMessageBox::StandardButton RunMessageBox(const MessageBoxSpec& message, QWidget* parent) {
  QMessageBox* box = MakeMessageBox(message, parent);
  int r = box->exec();
  delete box;
  return static_cast<QMessageBox::StandardButton>(r);
}
