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

#include <map>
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

// The sink installed by the program (nullptr before one is made).
QtMessageSink* ProgramSink();

// A message box built from the headless description: exact text, title,
// buttons, icon, and object name "id<window_id>" when the id is not 0.
QMessageBox* MakeMessageBox(const MessageBoxSpec& message, QWidget* parent);

// Runs a message box modally and returns the button pressed.
QMessageBox::StandardButton RunMessageBox(const MessageBoxSpec& message, QWidget* parent);
