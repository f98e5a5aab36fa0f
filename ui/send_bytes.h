// The send-bytes line: the user types hex ("1b 5b 36 6e") or text with C
// escapes ("AT\r", "\e[6n"), picks an optional CR, LF or CR LF for the end,
// and the bytes go to the line as one write. What was sent is kept in the
// field's list (newest first) for this run.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QLabel;

class SendBytesDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kInputName = "send_bytes_input";
  static constexpr const char* kModeName = "send_bytes_mode";
  static constexpr const char* kEndingName = "send_bytes_ending";
  static constexpr const char* kSendName = "send_bytes_send";
  static constexpr const char* kErrorName = "send_bytes_error";
  static constexpr int kHistoryLength = 50;

  explicit SendBytesDialog(QWidget* parent = nullptr);

  // Writes the bytes; returns the count written or -1. The program's port
  // unless replaced (tests).
  std::function<int(const std::string&)> write;
  // Parses the field, adds the line end, writes once. False (and the reason
  // shown under the field) for bad input or a failed write.
  bool Send();
  QString error_text() const;

 private:
  QComboBox* input_;
  QComboBox* mode_;
  QComboBox* ending_;
  QLabel* error_;
};
