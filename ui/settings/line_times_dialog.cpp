/*
 * Shows the break and pulse lengths now in force and, on OK, sets both for the running program and
 * stores them in the profile if one was given.
 */
#include "ui/settings/line_times_dialog.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "core/commands.h"
#include "core/modem_lines.h"
#include "core/profile.h"

namespace {
constexpr int kDialogId = 2805;
constexpr int kBreakControl = 2806;
constexpr int kPulseControl = 2807;
}  // namespace

LineTimesDialog::LineTimesDialog(QWidget* parent, Profile* profile)
    : SettingsDialog(parent, kDialogId, QStringLiteral("Break and Pulse Lengths")), profile_(profile) {
  break_ms_ = AddEntry(layout(), kBreakControl, 4, "Break length (milliseconds)", QString::number(BreakLengthMs()));
  pulse_ms_ = AddEntry(layout(), kPulseControl, 4, "DTR pulse (milliseconds)", QString::number(DtrPulseMs()));
  AddButtons();
}

void LineTimesDialog::accept() {
  uint32_t values[2];
  QLineEdit* entries[2] = {break_ms_, pulse_ms_};
  // Both entries are checked before either length is set, so a bad pulse length does not leave a
  // new break length behind. Each return keeps the dialog open.
  for (int k = 0; k < 2; ++k) {
    std::optional<uint32_t> ms = ReadDecimal(entries[k], kMaxLineTimeMs);
    if (!ms) return;
    if (*ms < kMinLineTimeMs) {
      Refuse(entries[k], QStringLiteral("Invalid number!"),
             QStringLiteral("Enter a whole number from %1 to %2.").arg(kMinLineTimeMs).arg(kMaxLineTimeMs));
      return;
    }
    values[k] = *ms;
  }
  SetBreakLengthMs(values[0]);
  SetDtrPulseMs(values[1]);
  // Without a profile the new lengths still apply, but are not stored here.
  if (profile_) StoreLineTimes(*profile_);
  // The times are the profile's: the setup record is not changed.
  done(DID_OK);
}
