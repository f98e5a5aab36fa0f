/*
 * Edits the modem strings and dialer waits held in the setup record. On OK both numbers are read
 * first, so a refused one leaves the record untouched; then a changed initialization string is
 * stored and offered for sending before the rest is stored.
 */
#include "ui/settings/modem_setup_dialog.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>

#include "core/port.h"
#include "core/setup_record.h"

namespace {
// The dialer keeps its waits in 16-bit milliseconds.
constexpr uint32_t kMaxWaitSeconds = 64;
}  // namespace

ModemSetupDialog::ModemSetupDialog(QWidget* parent, std::function<void()> send_init)
    : SettingsDialog(parent, 195, QStringLiteral("Modem Setup")), send_init_(std::move(send_init)) {
  if (!send_init_) send_init_ = [] { ProgramPort().SendInit(); };
  init_ = AddEntry(layout(), 196, 127, "Initialization string", FieldText(setup.init_string));
  hangup_ = AddEntry(layout(), 197, 39, "Hangup string", FieldText(setup.hangup_string));
  // Whole seconds only: a stored 45500 shows as 45, and OK then stores 45000.
  carrier_wait_ = AddEntry(layout(), 199, 2, "Seconds to wait for carrier", QString::number(setup.dial_timeout / 1000));
  redial_pause_ = AddEntry(layout(), 198, 2, "Pause before redial", QString::number(setup.redial_delay / 1000));
  AddButtons();
}

void ModemSetupDialog::accept() {
  std::optional<uint32_t> carrier_wait = ReadDecimal(carrier_wait_, 99);
  if (!carrier_wait) return;
  std::optional<uint32_t> redial_pause = ReadDecimal(redial_pause_, 99);
  if (!redial_pause) return;

  std::string init = EntryText(init_);
  if (init != FieldText(setup.init_string)) {
    // Stored before the question, because sending takes the string from the record. An emptied
    // string is stored too, but Yes then sends nothing.
    SetFieldText(setup.init_string, init);
    QMessageBox question(QMessageBox::Question, QStringLiteral("Modem initialization string modified!"),
                         QStringLiteral("Do you wish to re-initialize the modem?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    if (question.exec() == QMessageBox::Yes && !init.empty()) send_init_();
  }
  SetFieldText(setup.hangup_string, EntryText(hangup_));
  // Entries up to 99 are taken but held to 64: 64000 fits in 16 bits, 99000 would not.
  setup.dial_timeout = static_cast<uint16_t>(std::min(*carrier_wait, kMaxWaitSeconds) * 1000);
  setup.redial_delay = static_cast<uint16_t>(std::min(*redial_pause, kMaxWaitSeconds) * 1000);
  Stored();
}
