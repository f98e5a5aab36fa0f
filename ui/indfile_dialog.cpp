/*
 * Asks for the file names and options of an IND$FILE transfer. The answer travels through the
 * shared transfer_request: AskIndFileNames empties its names, runs the dialog and then looks at
 * the names, not at the result of exec(). accept() fills them in and stores changed options in
 * setup, while reject() empties the PC name, so a cancelled dialog counts as a refusal.
 */
#include "ui/indfile_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "ui/pending_transfer.h"
#include "ui/dialog_kit.h"
#include "ui/message_sink.h"

namespace {
// The field counts bytes and left() counts characters, so snprintf sets the final limit: 255 bytes
// plus the terminator.
void CopyName(char (&field)[256], const QString& text) {
  const std::string s = text.left(255).toStdString();
  snprintf(field, sizeof field, "%s", s.c_str());
}
}  // namespace

IndFileNamesDialog::IndFileNamesDialog(QWidget* parent) : QDialog(parent) {
  QVBoxLayout* layout = StartDialog(*this, kId, "IND$FILE File Names");
  pc_name_ = AddEntryField(*this, *layout, kPcName, 255, "PC File Name");
  host_name_ = AddEntryField(*this, *layout, kHostName, 255, "Host File Name");
  auto* options = new QGroupBox(this);
  auto* row = new QHBoxLayout(options);
  binary_ = MakeControl<QRadioButton>(kBinary, "Binary", options);
  ascii_ = MakeControl<QRadioButton>(kAscii, "Ascii", options);
  crlf_ = MakeControl<QCheckBox>(kCrlf, "CRLF", options);
  row->addWidget(binary_);
  row->addWidget(ascii_);
  row->addWidget(crlf_);
  layout->addWidget(options);
  // Both radio buttons follow indfile_ascii alone, so exactly one of them starts checked.
  ascii_->setChecked(setup.indfile_ascii != 0);
  binary_->setChecked(setup.indfile_ascii == 0);
  crlf_->setChecked(setup.indfile_crlf != 0);
  AddOkCancel(*this, *layout);
  pc_name_->setText(QString::fromLocal8Bit(transfer_request.file_name));
  host_name_->setText(QString::fromLocal8Bit(transfer_request.host_file_name));
}

void IndFileNamesDialog::accept() {
  // Must come before the copying below, which reads the field again. If both names are empty the
  // dialog still closes, and AskIndFileNames returns false.
  if (host_name_->text().isEmpty()) host_name_->setText(pc_name_->text());
  CopyName(transfer_request.file_name, pc_name_->text());
  CopyName(transfer_request.host_file_name, host_name_->text());
  const uint16_t binary = binary_->isChecked() ? 1 : 0, ascii = ascii_->isChecked() ? 1 : 0;
  const uint32_t crlf = crlf_->isChecked() ? 1 : 0;
  // setup_changed is raised only for a real difference and is not cleared here, so an earlier
  // change stays marked.
  if (binary != setup.indfile_binary || ascii != setup.indfile_ascii || crlf != setup.indfile_crlf) {
    setup.indfile_binary = binary;
    setup.indfile_ascii = ascii;
    setup.indfile_crlf = crlf;
    setup_changed = true;
  }
  QDialog::accept();
}

void IndFileNamesDialog::reject() {
  transfer_request.file_name[0] = 0;
  QDialog::reject();
}

bool AskIndFileNames(QWidget* owner) {
  MessageBoxSpec warning{"No error detection is currently available for IND$FILE! Do you wish to continue?",
                         "Warning!", MbButtons::YesNo, MbIcon::Warning, 387};
  // Any answer but Yes leaves the names in the request untouched.
  if (RunMessageBox(warning, owner) != QMessageBox::Yes) return false;
  // The dialog's constructor shows these names, and the test at the end reads them, so leftovers
  // from an earlier transfer must go first.
  transfer_request.file_name[0] = 0;
  transfer_request.host_file_name[0] = 0;
  IndFileNamesDialog dialog(owner);
  dialog.exec();
  return transfer_request.file_name[0] != 0 && transfer_request.host_file_name[0] != 0;
}
