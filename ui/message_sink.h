// QtMessageSink: the user interface's end of the message interface. Posts
// from any thread become queued calls of the target window's
//   void userMessage(quint32 msg, quintptr mp1, quintptr mp2)
// slot on the UI thread; message boxes asked for by headless code become
// QMessageBox windows owned by the main window.
#pragma once

#include <QMessageBox>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "core/messages.h"

class QWidget;

class QtMessageSink : public QObject, public MessageSink {
  Q_OBJECT
 public:
  // Construct on the UI thread. Installs itself as the program's sink and
  // uninstalls itself when destroyed.
  explicit QtMessageSink(QObject* parent = nullptr);
  ~QtMessageSink() override;

  // A window registers itself when created and unregisters before it is
  // destroyed; posts to an unregistered target are dropped.
  void Register(Target target, QObject* window);
  void Unregister(Target target, QObject* window);
  QObject* Registered(Target target) const;

  // The parent of message boxes shown for headless code (the main window).
  void SetBoxOwner(QWidget* owner);

  void Post(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2) override;
  bool Send(Target target, uint32_t msg, uintptr_t mp1, uintptr_t mp2, const std::function<bool()>& give_up) override;
  void ShowMessageBox(const MessageBoxSpec& message) override;

 signals:
  // Emitted on the UI thread after a box for headless code is shown.
  void messageBoxShown(QMessageBox* box);

 private:
  void ShowOnUiThread(const MessageBoxSpec& message);

  // A registered window and its userMessage slot, looked up once.
  struct Window {
    QObject* object;
    QMetaMethod user_message;
  };
  mutable std::mutex mutex_;
  std::map<Target, Window> windows_;
  QPointer<QWidget> owner_;
};

// The one way a worker thread has something done on the user-interface
// thread and waits for it: CallOnUiThread runs `f` in `context`'s thread
// and returns its value; on that thread itself `f` runs at once. While
// waiting, `give_up` is asked every 20 ms: when it answers true (the
// user-interface thread may be waiting for this worker), or when `context`
// is destroyed before the call ran, a default value comes back and `f` may
// still run later. QueueUiCall and AwaitUiCall are its two halves, for a
// caller that must queue under a lock of its own and wait without it.
template <typename T, typename F>
std::future<T> QueueUiCall(QObject* context, F f) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  // The call owns the promise: a call dropped unrun breaks it, which ends
  // the wait.
  QMetaObject::invokeMethod(
      context, [promise = std::move(promise), f]() mutable { promise->set_value(f()); }, Qt::QueuedConnection);
  return result;
}

template <typename T>
T AwaitUiCall(std::future<T>& result, const std::function<bool()>& give_up) {
  while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    if (give_up && give_up()) return T{};
  try {
    return result.get();
  } catch (const std::future_error&) {
    return T{};
  }
}

template <typename T, typename F>
T CallOnUiThread(QObject* context, F f, const std::function<bool()>& give_up) {
  if (QThread::currentThread() == context->thread()) return f();
  std::future<T> result = QueueUiCall<T>(context, std::move(f));
  return AwaitUiCall(result, give_up);
}

// The sink installed by the program (nullptr before one is made).
QtMessageSink* ProgramSink();

// A message box built from the headless description: exact text, title,
// buttons, icon, and object name "id<window_id>" when the id is not 0.
QMessageBox* MakeMessageBox(const MessageBoxSpec& message, QWidget* parent);

// Runs a message box modally and returns the button pressed.
QMessageBox::StandardButton RunMessageBox(const MessageBoxSpec& message, QWidget* parent);
