// Dialog 948, "Dialing Directory Setup": the dial prefixes and suffixes, the
// sort order, dialing the auto-selected entries at start-up, and choosing or
// creating the phone file.
#pragma once

#include <QDialog>

#include <functional>
#include <map>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

class DialSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `ask_file_name` returns the name typed for a new phone file (empty: none).
  DialSetupDialog(QWidget* parent, std::function<QString(QWidget*)> ask_file_name = nullptr);
  QListWidget* files() const { return files_; }
  QListWidget* sort_items() const { return sort_; }
  QLineEdit* Field(int id) const { return fields_.at(id); }
  void AddFile();

 public slots:
  void accept() override;

 private:
  void FillFiles();

  std::function<QString(QWidget*)> ask_file_name_;
  std::map<int, QLineEdit*> fields_;
  QListWidget* sort_;
  QListWidget* files_;
  QRadioButton* ascending_;
  QRadioButton* descending_;
  QCheckBox* startup_;
};
