// The frame every settings dialog shares: a modal dialog named "id<N>" over
// the program's setup record, with helpers that build its controls from the
// record and read them back. OK (accept) stores and marks the setup changed;
// Cancel and closing store nothing. An entry that does not parse is refused
// with a message box owned by the dialog and keeps the focus.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QVBoxLayout;

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SettingsDialog(QWidget* parent, int dialog_id, const QString& title);
  // Cancel and closing end the dialog with 2.
  void reject() override;

 protected:
  QVBoxLayout& layout() { return *layout_; }
  // A framed group of controls with a heading, added to `to` (the
  // dialog's own layout when null).
  QVBoxLayout& AddGroup(const QString& heading, QBoxLayout* to = nullptr);

  // Two columns side by side, added to the dialog.
  struct Columns {
    QVBoxLayout* left;
    QVBoxLayout* right;
  };
  Columns AddColumns();

  QCheckBox* AddCheck(QBoxLayout& to, int id, const char* text, bool checked);
  // An entry of at most `max_length` characters with its label above it.
  QLineEdit* AddEntry(QBoxLayout& to, int id, int max_length, const char* label, const QString& value);
  QLineEdit* AddEntry(QBoxLayout& to, int id, int max_length, const char* label, std::string_view value);
  // A drop-down list of `items` with a label; `current` selected (-1 none).
  QComboBox* AddList(QBoxLayout& to, int id, const char* label, const QStringList& items, int current);
  // OK and Cancel, ending the dialog with 1 and 2.
  void AddButtons();

  // The entry as a decimal number from 0 to `max`; otherwise the entry is
  // refused (message, focus) and nothing is returned.
  std::optional<uint32_t> ReadDecimal(QLineEdit* entry, uint32_t max);
  // Shows the error box owned by this dialog and gives `control` the focus.
  void Refuse(QWidget* control, const QString& title, const QString& text);
  // Marks the setup changed and closes with 1.
  void Stored();

 private:
  QVBoxLayout* layout_;
};

// Latin-1 texts of the record's fixed fields.
QString FieldQString(std::string_view text);
std::string EntryText(const QLineEdit* entry);
