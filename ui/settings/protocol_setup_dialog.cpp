/*
 * Edits the transfer protocol settings in the setup record. The constructor fills the controls
 * from the record, and accept() writes them back once the five numeric entries have parsed. A
 * refused entry therefore leaves the record untouched and the dialog open. Stored() comes last,
 * because it ends the dialog.
 */
#include "ui/settings/protocol_setup_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/receive_loop.h"
#include "core/setup_record.h"
#include "ui/dialog_kit.h"

ProtocolSetupDialog::ProtocolSetupDialog(QWidget* parent)
    : SettingsDialog(parent, 190, QStringLiteral("Protocol Setup")) {
  auto [left, right] = AddColumns();

  QVBoxLayout& zmodem = AddGroup(QStringLiteral("Zmodem Setup"), left);
  auto_zmodem_ = AddCheck(zmodem, 191, "Auto Zmodem Download", setup.auto_zmodem != 0);
  zmodem_recovery_ = AddCheck(zmodem, 192, "Zmodem File Recovery", setup.zmodem_recovery != 0);
  // Both buttons end up in the same group box, where Qt keeps one of them checked. crc32_ alone
  // therefore tells the choice, and crc16 needs no member.
  crc32_ = MakeControl<QRadioButton>(193, QStringLiteral("Zmodem CRC-32"), this);
  auto* crc16 = MakeControl<QRadioButton>(194, QStringLiteral("Zmodem CRC-16"), this);
  (setup.zmodem_crc ? crc32_ : crc16)->setChecked(true);
  zmodem.addWidget(crc32_);
  zmodem.addWidget(crc16);

  QVBoxLayout& kermit = AddGroup(QStringLiteral("Kermit Setup"), right);
  // The Kermit characters are entered as decimal codes, so a carriage return is typed as 13. Three
  // places are enough for the limit of 255 set in accept().
  kermit_eol_ = AddEntry(kermit, 979, 3, "End of Line Character", QString::number(setup.kermit_eol));
  kermit_quote_ = AddEntry(kermit, 980, 3, "Control Quote character", QString::number(setup.kermit_quote));
  kermit_pad_count_ = AddEntry(kermit, 981, 5, "Number of Pad characters", QString::number(setup.kermit_pad_count));
  kermit_pad_char_ = AddEntry(kermit, 982, 3, "Pad character", QString::number(setup.kermit_pad_char));
  kermit_8bit_ = AddCheck(kermit, 983, "Force 8 bit transfer", setup.kermit_8bit != 0);

  QVBoxLayout& cisb = AddGroup(QStringLiteral("CIS B+ & Quick B Setup"), left);
  auto_cisb_ = AddCheck(cisb, 974, "Auto CIS B Transfer", setup.auto_cisb != 0);
  cisb_recovery_ = AddCheck(cisb, 977, "CIS B File Recovery", setup.cisb_recovery != 0);

  QVBoxLayout& misc = AddGroup(QStringLiteral("Misc. Protocol Setup"), left);
  // The stretch goes in after the last group on the left, so spare height collects below the
  // groups instead of between them.
  left->addStretch();
  import_delay_ = AddEntry(misc, 167, 9, "Import File delay (msec)", QString::number(setup.import_delay));
  AddButtons();
}

void ProtocolSetupDialog::accept() {
  // ReadDecimal() has already shown the message and moved the focus when it returns nothing, so a
  // plain return is enough to keep the dialog open.
  std::optional<uint32_t> import_delay = ReadDecimal(import_delay_, 999999999);
  if (!import_delay) return;
  std::optional<uint32_t> eol = ReadDecimal(kermit_eol_, 255);
  if (!eol) return;
  std::optional<uint32_t> quote = ReadDecimal(kermit_quote_, 255);
  if (!quote) return;
  std::optional<uint32_t> pad_count = ReadDecimal(kermit_pad_count_, 65535);
  if (!pad_count) return;
  std::optional<uint32_t> pad_char = ReadDecimal(kermit_pad_char_, 255);
  if (!pad_char) return;

  // An automatic start switched on must not fire on bytes that arrived
  // while it was off.
  bool stale_window = (auto_zmodem_->isChecked() && !setup.auto_zmodem) ||
                      (auto_cisb_->isChecked() && !setup.auto_cisb);
  // The comparison needs the old record values, so it must come before the assignments below.
  // Going from off to on clears the window; leaving a switch on does not.
  if (stale_window) ClearRxWindow();
  setup.auto_zmodem = auto_zmodem_->isChecked() ? 1 : 0;
  setup.zmodem_recovery = zmodem_recovery_->isChecked() ? 1 : 0;
  setup.zmodem_crc = crc32_->isChecked() ? 1 : 0;
  setup.auto_cisb = auto_cisb_->isChecked() ? 1 : 0;
  setup.cisb_recovery = cisb_recovery_->isChecked() ? 1 : 0;
  setup.import_delay = *import_delay;
  // The limits passed to ReadDecimal() match these field widths, 255 for 8 bits and 65535 for 16,
  // so the casts lose nothing.
  setup.kermit_eol = static_cast<uint8_t>(*eol);
  setup.kermit_quote = static_cast<uint8_t>(*quote);
  setup.kermit_pad_count = static_cast<uint16_t>(*pad_count);
  setup.kermit_pad_char = static_cast<uint8_t>(*pad_char);
  setup.kermit_8bit = kermit_8bit_->isChecked() ? 1 : 0;
  Stored();
}
