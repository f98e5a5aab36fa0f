/*
 * Turns one typed line into bytes and hands them to the line in a single call. Send parses the
 * field in the chosen notation, appends the chosen line end and passes the result to write, which
 * the constructor points at the program's port. Each outcome, good or bad, is shown in the label
 * under the field, and only text that was written in full enters the history.
 */
#include "ui/send_bytes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "core/byte_text.h"
#include "core/port.h"

SendBytesDialog::SendBytesDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("send_bytes"));
  setWindowTitle(QStringLiteral("Send Bytes"));
  setModal(false);
  auto* layout = new QGridLayout(this);
  input_ = new QComboBox(this);
  input_->setObjectName(QLatin1String(kInputName));
  input_->setEditable(true);
  // Qt adds nothing to the list by itself, so refused or half-sent input stays out of it; Send
  // inserts the entries.
  input_->setInsertPolicy(QComboBox::NoInsert);
  input_->setMaxCount(kHistoryLength);
  input_->setMinimumContentsLength(40);
  input_->lineEdit()->setPlaceholderText(QStringLiteral("1b 5b 36 6e   or   AT\\r  \\e[6n  \\x00"));
  mode_ = new QComboBox(this);
  mode_->setObjectName(QLatin1String(kModeName));
  mode_->addItem(QStringLiteral("Hex"));
  mode_->addItem(QStringLiteral("Text with \\ escapes"));
  ending_ = new QComboBox(this);
  ending_->setObjectName(QLatin1String(kEndingName));
  ending_->addItem(QStringLiteral("No line end"));
  ending_->addItem(QStringLiteral("+ CR"));
  ending_->addItem(QStringLiteral("+ LF"));
  ending_->addItem(QStringLiteral("+ CR LF"));
  auto* send = new QPushButton(QStringLiteral("&Send"), this);
  send->setObjectName(QLatin1String(kSendName));
  send->setDefault(true);
  error_ = new QLabel(this);
  error_->setObjectName(QLatin1String(kErrorName));
  error_->setStyleSheet(QStringLiteral("color: #b00000"));
  auto* label = new QLabel(QStringLiteral("&Bytes:"), this);
  label->setBuddy(input_);
  layout->addWidget(label, 0, 0);
  layout->addWidget(input_, 0, 1, 1, 3);
  layout->addWidget(mode_, 1, 1);
  layout->addWidget(ending_, 1, 2);
  layout->addWidget(send, 1, 3);
  layout->addWidget(error_, 2, 0, 1, 4);
  layout->setColumnStretch(1, 1);
  // The length goes along with the data, so zero bytes are sent like others. Send looks at this
  // member on each call, so a replacement works from the next send.
  write = [](const std::string& bytes) {
    return ProgramPort().Write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  };
  connect(send, &QPushButton::clicked, this, [this] { Send(); });
  connect(input_->lineEdit(), &QLineEdit::returnPressed, this, [this] { Send(); });
}

QString SendBytesDialog::error_text() const { return error_->text(); }

bool SendBytesDialog::Send() {
  const QString typed = input_->currentText();
  const ByteTextMode mode = mode_->currentIndex() == 0 ? ByteTextMode::kHex : ByteTextMode::kText;
  ByteTextResult parsed = ParseByteText(typed.toStdString(), mode);
  if (!parsed.ok) {
    error_->setText(QString::fromStdString(parsed.error));
    // The parser counts columns from 1 and the cursor from 0: an error in column 4 puts the cursor
    // before the fourth character.
    input_->lineEdit()->setCursorPosition(static_cast<int>(parsed.column) - 1);
    input_->setFocus();
    return false;
  }
  // In the order of the entries added to ending_; index 3 gives CR LF. With nothing selected the
  // index is -1, which the clamp turns into no line end.
  static const LineEnding kEndings[] = {LineEnding::kNone, LineEnding::kCr, LineEnding::kLf, LineEnding::kCrLf};
  parsed.bytes += LineEndingBytes(kEndings[std::clamp(ending_->currentIndex(), 0, 3)]);
  // Tested after the line end is added, so a chosen CR can go out without other bytes.
  if (parsed.bytes.empty()) {
    error_->setText(QStringLiteral("nothing to send"));
    return false;
  }
  const int written = write ? write(parsed.bytes) : -1;
  // A partial write counts as a failure: 3 of 5 bytes reports both numbers and leaves the history
  // alone. A result of -1 is shown as 0.
  if (written != static_cast<int>(parsed.bytes.size())) {
    error_->setText(QStringLiteral("the line took %1 of %2 bytes").arg(std::max(written, 0)).arg(parsed.bytes.size()));
    return false;
  }
  error_->setText(QStringLiteral("sent %1 bytes").arg(parsed.bytes.size()));
  // Newest first, once.
  const int old = input_->findText(typed);
  // Removing an entry can change the field's text, so the copy taken at the start is inserted. The
  // match is exact, case included.
  if (old >= 0) input_->removeItem(old);
  input_->insertItem(0, typed);
  input_->setCurrentIndex(0);
  input_->lineEdit()->selectAll();
  return true;
}
