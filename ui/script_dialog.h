// The Script dialog (158): shows the line the interpreter executes and
// offers Abort, Close and Skip. Building it starts the interpreter thread
// when no script runs yet; the interpreter refreshes it with
// WM_SCRIPT_TITLE and WM_SCRIPT_COMMAND and ends it with WM_COMMAND DID_OK.
// Keys typed while it has the focus go to the remote system.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

class ScriptDialog : public QDialog {
  Q_OBJECT
 public:
  // `enable_dialog_item` switches menu item 56 "Script Dialog".
  ScriptDialog(QWidget* parent, std::function<void(bool)> enable_dialog_item);
  ~ScriptDialog() override;

  QString CommandText() const;

 public slots:
  void userMessage(quint32 msg, quintptr mp1, quintptr mp2);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Abort();
  void CloseKeepingScript();
  void SavePlacement();
  void ShowTitle();
  void ShowCommand();

  std::function<void(bool)> enable_dialog_item_;
  QLabel* command_;
  bool ended_ = false;
};

// Runs the Script dialog modally, or, with `show_script_dialog` off, only
// starts the interpreter (result 2). Returns the dialog's result: 1 the
// script ended, 2 closed, 156 aborted.
int RunScriptDialog(QWidget* owner, std::function<void(bool)> enable_dialog_item);

// The Script dialog's button ids.
constexpr int kScriptDialogId = 158;
