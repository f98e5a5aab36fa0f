/*
 * Edits the status line switch and the two connect time warnings. Times are held as minutes in the
 * record and shown as hours and minutes, with the conversions done in both directions by the
 * setting text functions. accept() stores nothing until both times have parsed.
 */
#include "ui/settings/status_line_setup_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/setup_record.h"
#include "ui/settings/setting_text.h"

StatusLineSetupDialog::StatusLineSetupDialog(QWidget* parent)
    : SettingsDialog(parent, 2022, QStringLiteral("Status Line Setup")) {
  show_ = AddCheck(layout(), 2018, "Show status line", setup.status_line != 0);
  first_ = AddEntry(layout(), 2020, 5, "Connect time for first warning (hh:mm)",
                    FormatHoursMinutes(setup.first_warning));
  second_ = AddEntry(layout(), 2021, 5, "Connect time for second warning (hh:mm)",
                     FormatHoursMinutes(setup.second_warning));
  AddButtons();
}

void StatusLineSetupDialog::accept() {
  std::optional<uint16_t> first = ParseHoursMinutes(EntryText(first_));
  // The second time is parsed only when the first is valid. An empty `first` below therefore means
  // the first entry is at fault, and otherwise it is the second.
  std::optional<uint16_t> second = first ? ParseHoursMinutes(EntryText(second_)) : std::nullopt;
  if (!first || !second) {
    Refuse(first ? second_ : first_, QStringLiteral("Invalid connect time!"),
           QStringLiteral("Enter the connect time as hours:minutes, for example 01:30."));
    return;
  }
  setup.status_line = show_->isChecked() ? 1 : 0;
  setup.first_warning = *first;
  setup.second_warning = *second;
  Stored();
}
