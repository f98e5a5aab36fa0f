// The Dialing Directory dialogs: the directory itself (256) with its list,
// entry fields, marks and commands; Add Name (241) and Change Name (967);
// and Dial Info (949).
#pragma once

#include <QDialog>

#include <functional>
#include <map>

#include "dialing/phone_book.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QLabel;

// Add Name / Change Name: a name that is not yet in the table, or empty.
class NameDialog : public QDialog {
  Q_OBJECT
 public:
  NameDialog(int dialog_id, const QString& title, const PhoneBook& book, QWidget* parent);
  QString name() const { return name_; }
  QLineEdit* field() const { return field_; }

 public slots:
  void accept() override;
  void reject() override;

 private:
  const PhoneBook& book_;
  QLineEdit* field_;
  QString name_;
};

// Dial Info for one entry.
class DialInfoDialog : public QDialog {
  Q_OBJECT
 public:
  DialInfoDialog(const PhoneEntry& entry, QWidget* parent);
  QString Value(int id) const;

 private:
  std::map<int, QLabel*> values_;
};

// The questions the directory asks, replaceable by tests.
struct DirectoryPrompts {
  // The name typed in Add Name (241) or Change Name (967); empty for none.
  std::function<QString(int dialog_id, QWidget* owner)> ask_name;
  // The delete question: true on OK.
  std::function<bool(QWidget* owner)> confirm_delete;
  std::function<void(QWidget* owner, const PhoneEntry&)> show_info;
  std::function<void(QWidget* owner, const QString& text, const QString& title)> error;
};
DirectoryPrompts DefaultDirectoryPrompts();

class DirectoryDialog : public QDialog {
  Q_OBJECT
 public:
  DirectoryDialog(PhoneBook& book, int sort_key, uint32_t current_baud, uint16_t terminal, QWidget* parent,
                  DirectoryPrompts prompts = DefaultDirectoryPrompts());
  QListWidget* list() const { return list_; }
  // The text of an entry field; for Baud (260), Parity (261) and Terminal
  // (964) the editable text of the box that offers their valid values.
  QLineEdit* Field(int id) const { return fields_.at(id); }
  QComboBox* Choices(int id) const { return choices_.at(id); }
  // Why the directory is empty or a command did nothing; empty otherwise.
  QString Notice() const;

  void Dial();
  void Save();
  void Info();
  void Change();
  void Delete();
  void Add();

 public slots:
  void reject() override;

 private:
  int FirstSelected() const;
  void Rebuild();
  void ShowEntry(int index);
  void SelectByName(const QString& name);
  void ScrollToItem(int index);
  void StoreField(int id);
  void ClearPickedMarks();
  void BusyPointer(bool busy);
  void SetNotice(const QString& text);
  // The entry selected when the dialog opens without marked entries.
  int LastUsedEntry() const;

  PhoneBook& book_;
  int sort_key_;
  uint32_t current_baud_;
  uint16_t terminal_;
  DirectoryPrompts prompts_;
  QListWidget* list_;
  std::map<int, QLineEdit*> fields_;
  std::map<int, QComboBox*> choices_;
  QLabel* notice_;
  int last_selected_ = -1;
  bool unreadable_ = false;  // the phone file exists but cannot be read
  std::map<int, QRadioButton*> radios_;
  QCheckBox* auto_selected_;
};
