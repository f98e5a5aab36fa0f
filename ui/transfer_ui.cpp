/*
 * Runs file transfers from the user's side: asks for protocol and files, starts the transfer and
 * shows its progress until it ends. StartDownload and StartUpload fill one shared request step by
 * step, and a refused step returns false before anything starts. StartChosen then copies the
 * request and hands it to RunWithStatistics, which RunAutoTransfer calls directly with a request
 * of its own. The questions go through the replaceable functions in transfer_dialogs(). The
 * statistics dialog gets its updates as messages through the program's sink and stops a transfer
 * by raising the shared transfer_cancel() flag.
 */
#include "ui/transfer_ui.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/commands.h"
#include "core/messages.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "transfer/file_list.h"
#include "transfer/link.h"
#include "transfer/names.h"
#include "transfer/protocols.h"
#include "ui/dialog_kit.h"
#include "ui/indfile_dialog.h"
#include "ui/message_sink.h"

// The one request that the choosers below fill in. Values stay from one start to the next, so each
// start resets the fields it depends on.
PendingTransfer transfer_request;

namespace {

void SetFileName(const std::string& name) {
  // A name too long for the buffer is cut to fit, and the result is always zero-terminated.
  std::snprintf(transfer_request.file_name, sizeof transfer_request.file_name, "%s", name.c_str());
}

// Steps shared by every start once the request is built: guard the
// Transfer item, hide the frame, start the thread under the statistics
// dialog.
bool RunWithStatistics(TransferHost& host, const TransferRequest& request, bool alarm_after) {
  // RunAutoTransfer takes a disabled item to mean that a transfer runs, so this comes before the
  // dialog starts handling events.
  host.enable_transfer_item(false);
  // Cleared before the transfer starts; a flag left at 1 by the last Cancel would otherwise still
  // stand when the new transfer checks it.
  transfer_cancel() = 0;
  // Read once, so the frame comes back even if the setting changes while the dialog is open.
  bool hidden = setup.hide_transfer != 0;
  if (hidden && host.hide_frame) host.hide_frame(true);
  transfer_dialogs().run_statistics(host.owner, request, transfer_environment());
  if (hidden && host.hide_frame) host.hide_frame(false);
  if (alarm_after && setup.sound && host.alarm) host.alarm();
  return true;
}

}  // namespace

ConnectedEntryProtocol& connected_entry_protocol() {
  // Until other functions are put in, no protocol is remembered (0) and saving does nothing.
  static ConnectedEntryProtocol entry{[] { return uint16_t{0}; }, [](uint16_t) {}};
  return entry;
}

// ---------------------------------------------------------------------------

TransferProtocolsDialog::TransferProtocolsDialog(TransferDirection direction, QWidget* parent)
    : QDialog(parent) {
  QVBoxLayout* layout =
      StartDialog(*this, direction == Download ? kDownloadProtocolsDialog : kUploadProtocolsDialog, "Transfer Protocols");
  auto* group = new QGroupBox("Protocols", this);
  auto* grid = new QGridLayout(group);
  int n = 0;
  for (const ProtocolInfo& p : Protocols()) {
    if (!OfferedIn(p, direction)) continue;
    auto* radio = MakeControl<QRadioButton>(p.button_id, p.button_text, group);
    // Fills columns of five from top to bottom. n counts only the protocols offered, so skipped
    // ones leave no gap: the eighth button (n = 7) goes to row 2, column 1, both counted from 0.
    grid->addWidget(radio, n % 5, n / 5);
    buttons_[p.button_id] = radio;
    ++n;
  }
  layout->addWidget(group);
  save_ = MakeControl<QCheckBox>(235, "Save to Dial Directory", this);
  save_->setChecked(true);
  layout->addWidget(save_);
  AddOkCancel(*this, *layout);
  // The entry's remembered protocol (an id this template lacks checks
  // nothing); ZMODEM when none is remembered.
  const int remembered_id = connected_entry_protocol().query();
  // The protocol table must keep its Zmodem row, since the row found is used without a check.
  if (QRadioButton* remembered = Button(remembered_id != 0 ? remembered_id : FindProtocol(Zmodem)->button_id))
    remembered->setChecked(true);
}

QRadioButton* TransferProtocolsDialog::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void TransferProtocolsDialog::accept() {
  int chosen = 0;
  for (const auto& [id, radio] : buttons_)
    if (radio->isChecked()) chosen = id;
  protocol_ = ProtocolFromButton(chosen);
  QDialog::accept();
  // What is remembered is the button id, not the protocol number, because the constructor looks
  // the button up by that id. A cancelled dialog saves nothing.
  if (protocol_ != 0 && save_->isChecked()) connected_entry_protocol().save(static_cast<uint16_t>(chosen));
}

void TransferProtocolsDialog::reject() {
  // Callers read protocol() without looking at the dialog's result, so 0 has to stand for a
  // cancel.
  protocol_ = 0;
  QDialog::reject();
}

EnterFileNameDialog::EnterFileNameDialog(QWidget* parent) : QDialog(parent) {
  QVBoxLayout* layout = StartDialog(*this, 223, "Enter File Name");
  field_ = AddEntryField(*this, *layout, 224, 255);
  AddOkCancel(*this, *layout);
}

// Empty both after a cancel and for an empty entry; StartDownload gives up in either case.
QString EnterFileNameDialog::name() const { return result() == Accepted ? field_->text() : QString(); }

// ---------------------------------------------------------------------------

namespace {
struct StatControl {
  StatField field;
  int id;
  const char* label;
};
// The constructor builds one label per row and userMessage finds the field of a message here. A
// field without a row is neither shown nor updated, and Text() must not be asked for it.
constexpr StatControl kStatControls[] = {
    {StatField::Protocol, 225, "Protocol"},  {StatField::FileName, 223, "File Name"},
    {StatField::FileSize, 219, "File Size"}, {StatField::Bytes, 220, "Bytes"},
    {StatField::TimeLeft, 221, "Time Remaining"}, {StatField::Cps, 222, "Char/Second"},
    {StatField::Status, 218, "Msg"},
};
}  // namespace

TransferStatisticsDialog::TransferStatisticsDialog(QWidget* parent) : QDialog(parent) {
  QVBoxLayout* layout = StartDialog(*this, 217, "Transfer Statistics");
  auto* form = new QFormLayout;
  // The template's own texts; the shared buffers keep the last transfer's.
  TransferStats initial;
  for (const auto& c : kStatControls) {
    auto* value = MakeControl<QLabel>(c.id, QString::fromStdString(initial.Get(c.field)), this);
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 20);
    form->addRow(c.label, value);
    fields_[c.field] = value;
  }
  layout->addLayout(form);
  auto* cancel = MakeControl<QPushButton>(DID_CANCEL, "Cancel", this);
  connect(cancel, &QPushButton::clicked, this, &TransferStatisticsDialog::reject);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);

  Swp placed;
  // Only the position and the minimised state are restored; the saved width and height are not
  // applied.
  if (setup.save_transfer && LoadPosition(kSlotTransfer, placed)) {
    move(placed.x, placed.y);
    if (placed.fl & SWP_MINIMIZE) setWindowState(Qt::WindowMinimized);
  }
  // Registered last, once fields_ holds every label, because userMessage writes to them without a
  // check.
  if (QtMessageSink* sink = ProgramSink()) sink->Register(Target::TransferStatistics, this);
}

TransferStatisticsDialog::~TransferStatisticsDialog() {
  if (QtMessageSink* sink = ProgramSink()) sink->Unregister(Target::TransferStatistics, this);
}

QString TransferStatisticsDialog::Text(StatField field) const { return fields_.at(field)->text(); }

// A statistics message only says which field changed; the text itself is read from transfer_stats
// here. WM_COMMAND ends the dialog: DID_OK closes it as finished, while DID_CANCEL also raises the
// cancel flag.
void TransferStatisticsDialog::userMessage(quint32 msg, quintptr mp1, quintptr) {
  if (msg == WM_COMMAND) {
    // A protocol that failed closes the dialog as Cancel does, so whatever
    // still runs of the transfer stops at its next check.
    if (mp1 == DID_CANCEL) {
      Cancel();
      return;
    }
    if (ended_) return;
    // Set before done(), so a second end message neither saves the placement nor closes the dialog
    // again.
    ended_ = true;
    SavePlacement();
    done(mp1 == DID_OK ? DID_OK : DID_CANCEL);
    return;
  }
  for (const auto& c : kStatControls)
    if (StatMessage(c.field) == msg)
      fields_[c.field]->setText(QString::fromStdString(transfer_stats.Get(c.field)));
}

void TransferStatisticsDialog::SavePlacement() {
  if (!setup.save_transfer) return;
  Swp swp;
  swp.x = x();
  swp.y = y();
  swp.cx = width();
  swp.cy = height();
  swp.fl = isMinimized() ? SWP_MINIMIZE : SWP_RESTORE;
  SavePosition(kSlotTransfer, swp);
}

void TransferStatisticsDialog::Cancel() {
  // Raised even when the dialog has already ended, so a late cancel still reaches whatever is
  // running.
  transfer_cancel() = 1;
  if (ended_) return;
  ended_ = true;
  SavePlacement();
  done(DID_CANCEL);
}

// Escape and the Cancel button both arrive here, so neither can close the dialog without stopping
// the transfer.
void TransferStatisticsDialog::reject() { Cancel(); }

void TransferStatisticsDialog::closeEvent(QCloseEvent* event) {
  Cancel();
  event->accept();
}

// ---------------------------------------------------------------------------

TransferDialogs& transfer_dialogs() {
  // The functions are matched to the members of TransferDialogs by position, so their order must
  // follow the declaration there. The returned reference lets a caller replace any of them.
  static TransferDialogs dialogs{
      [](TransferDirection direction, QWidget* owner) -> uint16_t {
        TransferProtocolsDialog dialog(direction, owner);
        dialog.exec();
        return dialog.protocol();
      },
      [](QWidget* owner) -> QString {
        EnterFileNameDialog dialog(owner);
        dialog.exec();
        return dialog.name();
      },
      [](QWidget* owner, bool multiple, const QString& start_dir) -> QStringList {
        QFileDialog dialog(owner, "Talvex32 File Open Dialog", start_dir);
        dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        FitFileDialog(dialog);
        if (dialog.exec() != QDialog::Accepted) return {};
        return dialog.selectedFiles();
      },
      [](QWidget* owner, const TransferRequest& request, const TransferEnvironment& env) -> int {
        // The dialog exists, and is registered with the sink, before the transfer starts, so that
        // early messages find their receiver.
        TransferStatisticsDialog dialog(owner);
        StartTransfer(request, env);
        return dialog.exec();
      },
      AskIndFileNames,
      [](QWidget* owner, const QString& path) {
        return QMessageBox::question(owner, "Talvex32",
                                     QString("%1 already exists.\nDo you want to replace it?").arg(path),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
      },
      [](QWidget* owner, const QString& host_name) -> QString {
        QFileDialog dialog(owner, "Talvex32 File Open Dialog", QString::fromStdString(working_dir));
        dialog.setFileMode(QFileDialog::ExistingFile);
        // The suggested name is passed through SafeRemoteName first and is only preselected; the
        // user's own choice is what is returned.
        dialog.selectFile(QString::fromLocal8Bit(SafeRemoteName(host_name.toLocal8Bit().toStdString()).c_str()));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().front();
      },
  };
  return dialogs;
}

TransferEnvironment& transfer_environment() {
  static TransferEnvironment env;
  return env;
}

namespace {
// Steps 1 and 2 of both start routines: reset the request for `direction`
// and, unless a protocol was preset, ask for one. False when none was chosen.
bool ChooseProtocol(TransferHost& host, TransferDirection direction) {
  // With a preset protocol this stays 0 until StartChosen moves the preset in, so code between the
  // two must look at presetProtocol first.
  transfer_request.protocol = 0;
  transfer_request.direction = direction;
  if (transfer_request.presetProtocol != 0) return true;
  transfer_request.protocol = transfer_dialogs().choose_protocol(direction, host.owner);
  return transfer_request.protocol != 0;
}


// Steps 5 to 10 of both start routines: take the preset protocol, hand a
// copy of the prepared request to the transfer, repaint. After an upload
// the prepared file list goes unless the protocol keeps it.
bool StartChosen(TransferHost& host) {
  if (transfer_request.presetProtocol) {
    transfer_request.protocol = transfer_request.presetProtocol;
    // A preset counts for one start only; the next one asks again.
    transfer_request.presetProtocol = 0;
  }
  if (transfer_request.protocol == 0) return false;
  // The dialog handles events while the transfer runs, so the transfer gets a copy that later
  // changes to the shared request cannot reach.
  const TransferRequest request = transfer_request;
  RunWithStatistics(host, request, true);
  const ProtocolInfo* protocol = FindProtocol(request.protocol);
  // A protocol without a table row also loses its list.
  if (request.direction == Upload && !(protocol && protocol->upload_keeps_list)) transfer_request.ClearFileList();
  if (host.repaint_view) host.repaint_view();
  return true;
}
}  // namespace

// A download under a name the user gave replaces an existing file only
// when the user says so; false when they did not.
static bool MayWriteLocalName(TransferHost& host) {
  TransferSettings settings = SettingsFromSetup();
  const std::string path = JoinDownloadPath(settings.download_directory, settings.working_dir, transfer_request.file_name);
  // Nothing to replace: no name yet, nothing of that name, or a directory
  // (which no download opens).
  if (transfer_request.file_name[0] == 0 || !DiskFiles().Exists(path) ||
      QFileInfo(QString::fromLocal8Bit(path.c_str())).isDir())
    return true;
  auto& confirm = transfer_dialogs().confirm_replace;
  // With no function to ask the user, the answer counts as no.
  if (!confirm || !confirm(host.owner, QString::fromLocal8Bit(path.c_str()))) return false;
  transfer_request.replace_existing = true;
  return true;
}

bool StartDownload(TransferHost& host) {
  // A yes given for an earlier download must not allow this one to replace a file.
  transfer_request.replace_existing = false;
  if (!ChooseProtocol(host, Download)) return false;
  uint16_t p = transfer_request.presetProtocol ? transfer_request.presetProtocol : transfer_request.protocol;
  const ProtocolInfo* protocol = FindProtocol(p);
  // A protocol without a table row is treated as one where the sender names the files, so no name
  // is asked for and no replace check is made.
  DownloadNames names = protocol ? protocol->download_names : DownloadNames::kSenderNames;
  if (names == DownloadNames::kLocalName) {
    transfer_request.file_name[0] = 0;
    QString name = transfer_dialogs().enter_file_name(host.owner);
    if (name.isEmpty()) return false;
    SetFileName(name.left(255).toStdString());
  }
  if (names == DownloadNames::kLocalAndHostName && !transfer_dialogs().ind_file_names(host.owner)) return false;
  if (names != DownloadNames::kSenderNames && !MayWriteLocalName(host)) return false;
  return StartChosen(host);
}

// Fills either the file list or the single file name. One file picked with `multiple` set still
// makes a list of one; without it the name goes to file_name. A cancel clears the name and returns
// false.
bool ChooseUploadFiles(TransferHost& host, bool multiple, const QString& start_dir) {
  QStringList names = transfer_dialogs().choose_upload_files(host.owner, multiple, start_dir);
  if (names.isEmpty()) {
    transfer_request.file_name[0] = 0;
    return false;
  }
  if (multiple || names.size() > 1) {
    transfer_request.ClearFileList();
    for (const QString& n : names) {
      if (n.isEmpty()) break;
      // Files beyond the limit are dropped after one message, and those already listed are kept.
      if (static_cast<int>(transfer_request.file_list.size()) >= MAX_TRANSFER_FILES) {
        ShowMaximumFilesMessage();
        break;
      }
      transfer_request.file_list.push_back(n.toStdString());
    }
    transfer_request.file_count = static_cast<uint16_t>(transfer_request.file_list.size());
  } else {
    SetFileName(names.front().toStdString());
  }
  return true;
}

bool StartUpload(TransferHost& host) {
  if (!ChooseProtocol(host, Upload)) return false;
  // A preset upload skips the file question and uses what the request already holds.
  if (transfer_request.presetProtocol == 0) {
    const ProtocolInfo* protocol = FindProtocol(transfer_request.protocol);
    const int most = protocol ? MaxUploadFiles(*protocol) : 1;
    // Zero means the protocol needs no file choice; one opens the dialog for a single file, more
    // for several. An unknown protocol gets one.
    if (most != 0) {
      transfer_request.file_name[0] = 0;
      if (!ChooseUploadFiles(host, most > 1, QString::fromStdString(working_dir))) return false;
    }
  }
  return StartChosen(host);
}

bool RunAutoTransfer(TransferHost& host, uint16_t protocol) {
  if (!host.transfer_item_enabled()) return false;  // a transfer runs
  const ProtocolInfo* row = FindProtocol(protocol);
  // Goes past StartChosen, so no questions are asked, transfer_request is not the request passed
  // on, and the alarm depends on the protocol's row.
  RunWithStatistics(host, AutoDownloadRequest(protocol), row && row->auto_start_alarm);
  return true;
}
