// The user-interface side of file transfers: the Transfer Protocols, Enter
// File Name and Transfer Statistics dialogs, choosing upload files, files
// dropped on the windows, and the Download, Upload and automatic-start
// commands that lead to one transfer thread.
#pragma once

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>

#include "transfer/protocols.h"  // the codes RunAutoTransfer takes
#include "transfer/request.h"
#include "transfer/stats.h"
#include "transfer/threads.h"
#include "ui/pending_transfer.h"

class QLabel;
class QCheckBox;
class QRadioButton;
class QLineEdit;

// What the transfer commands need of the main window.
struct TransferHost {
  QWidget* owner = nullptr;
  // The Transfer menu item (19): its disabled state guards against a
  // second transfer.
  std::function<bool()> transfer_item_enabled;
  std::function<void(bool)> enable_transfer_item;
  // Hides (true) or shows the main frame around a transfer (hide_transfer).
  std::function<void(bool)> hide_frame;
  // Makes the terminal view repaint after a download.
  std::function<void()> repaint_view;
  // Sounds the note alarm.
  std::function<void()> alarm;
};

// The protocol remembered for the connected dialing-directory entry, as a
// Transfer Protocols button id (0: none). Until the dialing directory is in
// place there is no connected entry: the query answers 0 and saving does
// nothing.
struct ConnectedEntryProtocol {
  std::function<uint16_t()> query;
  std::function<void(uint16_t button_id)> save;
};
ConnectedEntryProtocol& connected_entry_protocol();

// Dialog 225 (download) or 266 (upload): a radio button for each protocol
// the table offers in that direction, in the table's order.
class TransferProtocolsDialog : public QDialog {
  Q_OBJECT
 public:
  TransferProtocolsDialog(TransferDirection direction, QWidget* parent);
  // The chosen protocol code after Ok; 0 after Cancel or without a choice.
  uint16_t protocol() const { return protocol_; }
  QRadioButton* Button(int id) const;

 public slots:
  void accept() override;
  void reject() override;

 private:
  std::map<int, QRadioButton*> buttons_;
  QCheckBox* save_ = nullptr;
  uint16_t protocol_ = 0;
};

// Dialog 223: one entry field (224) of at most 255 characters.
class EnterFileNameDialog : public QDialog {
  Q_OBJECT
 public:
  explicit EnterFileNameDialog(QWidget* parent);
  QString name() const;
  QLineEdit* field() const { return field_; }

 private:
  QLineEdit* field_;
};

// Dialog 217: shows the seven statistics texts while the transfer thread
// runs; its Cancel (2) or closing sets transfer_cancel(). It only shows
// progress: the thread is started by whoever runs it (run_statistics).
class TransferStatisticsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TransferStatisticsDialog(QWidget* parent);
  ~TransferStatisticsDialog() override;
  QString Text(StatField field) const;

 public slots:
  void userMessage(quint32 msg, quintptr mp1, quintptr mp2);
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void SavePlacement();
  void Cancel();
  std::map<StatField, QLabel*> fields_;
  bool ended_ = false;
};

// The seams of the start routines: each runs its dialog modally. Tests
// replace them; the defaults run the real dialogs.
struct TransferDialogs {
  std::function<uint16_t(TransferDirection, QWidget*)> choose_protocol;
  std::function<QString(QWidget*)> enter_file_name;
  // Files to upload; empty when the user cancelled.
  std::function<QStringList(QWidget*, bool multiple, const QString& start_dir)> choose_upload_files;
  // Starts the transfer thread with `request` and runs the statistics
  // dialog until the transfer ends; returns the dialog's result (1
  // finished, 2 cancelled). The dialog is up before the thread starts, so it
  // sees every figure the thread posts.
  std::function<int(QWidget*, const TransferRequest&, const TransferEnvironment&)> run_statistics;
  // IND$FILE: the warning and the File Names dialog; true when both names
  // were given.
  std::function<bool(QWidget*)> ind_file_names;
  // A download name the user gave exists: true when they let it be replaced.
  std::function<bool(QWidget*, const QString& path)> confirm_replace;
  // A B+ host asks for a file the user chose none for: the file dialog,
  // preset to the host's name; the path, empty when the user cancelled.
  std::function<QString(QWidget*, const QString& host_name)> choose_host_upload;
};
TransferDialogs& transfer_dialogs();
// What run_statistics starts the thread with (tests set a port).
TransferEnvironment& transfer_environment();

// The Download (20) and Upload (21) commands. Return true when a transfer
// was started.
bool StartDownload(TransferHost& host);
bool StartUpload(TransferHost& host);
// WM_AUTO_ZMODEM (Zmodem) and WM_AUTO_CISB (CisBAuto): runs
// AutoDownloadRequest(protocol); ignored while a transfer runs (the
// Transfer item is disabled). The alarm sounds afterwards when the
// protocol's row asks for it.
bool RunAutoTransfer(TransferHost& host, uint16_t protocol);

// The standard file dialog titled "Talvex32 File Open Dialog". With
// multiple selection, at most MAX_TRANSFER_FILES names are taken into the
// request's file list ("Maximum Files!" beyond); otherwise the one name
// goes to the file name. Returns false when the user cancelled.
bool ChooseUploadFiles(TransferHost& host, bool multiple, const QString& start_dir);

