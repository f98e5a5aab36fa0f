#include "ui/settings/port_setup_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "core/port.h"
#include "core/profile.h"
#include "core/session_options.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "ui/dialog_kit.h"
#include "ui/settings/device_combo.h"
#include "ui/settings/setting_text.h"

namespace {
// The retry wait is kept in a 16-bit count of milliseconds.
constexpr uint32_t kMaxRetrySeconds = 65;
constexpr uint16_t kStopBitsOneAndHalf = 3;
constexpr int kModemAttachedControl = 2039;
constexpr int kDeviceControl = 201;
// A device path as long as a file name may be (/dev/serial/by-id/... links);
// a name longer than the setup record holds is kept for this run.
constexpr int kMaxDevicePath = 255;

const char* const kParityNames[] = {"None", "Even", "Odd", "Mark", "Space"};
// The highest rate taken (as --speed takes it).
constexpr uint32_t kMaxBitRate = 4000000;
}  // namespace

QStringList BitRateNames() {
  return {"110", "150", "300", "600", "1200", "1800", "2000", "2400",
          "3600", "4800", "7200", "9600", "19200", "38400", "57600", "115200"};
}

PortSetupDialog::PortSetupDialog(QWidget* parent, PortSetupHooks hooks)
    : SettingsDialog(parent, 202, QStringLiteral("Port Setup")), hooks_(std::move(hooks)) {
  if (!hooks_.carrier) hooks_.carrier = [] { return ProgramPort().Carrier(); };
  auto [left, right] = AddColumns();

  // The devices that are there, with their descriptions; any name may be
  // typed. The field and its list both answer to the control's name.
  auto* device_caption = new QLabel(QStringLiteral("Device Name"), this);
  device_list_ = MakeControl<DeviceCombo>(kDeviceControl, hooks_.device_roots, this);
  device_ = device_list_->lineEdit();
  device_->setObjectName(ControlName(kDeviceControl));
  device_->setMaxLength(kMaxDevicePath);
  device_->setText(QString::fromStdString(SessionDeviceName()));
  device_caption->setBuddy(device_list_);
  left->addWidget(device_caption);
  left->addWidget(device_list_);
  modem_attached_shown_ = ModemAttached();
  modem_attached_ = AddCheck(*left, kModemAttachedControl, "Modem attached", modem_attached_shown_);
  modem_attached_->setToolTip(QStringLiteral("Send the modem's init and hang-up strings on this line "
                                             "(the virtual modem VMODEM always gets them)"));
  retries_ = AddEntry(*left, 2002, 3, "Device open error retries", QString::number(setup.open_retries));
  retry_seconds_ = AddEntry(*left, 2003, 3, "Seconds between retries", QString::number(setup.retry_seconds));
  hardware_flow_ = AddCheck(*left, 203, "Hardware Flow Control", (setup.flow_control & 2) != 0);
  xon_xoff_ = AddCheck(*left, 171, "XON / XOFF Flow Control", (setup.flow_control & 1) != 0);
  dtr_hangup_ = AddCheck(*left, 204, "Use DTR (for hangup)", setup.dtr_hangup != 0);
  monitor_dcd_ = AddCheck(*left, 703, "Monitor DCD (carrier)", setup.monitor_dcd != 0);
  exit_on_hangup_ = AddCheck(*left, 2037, "Exit on Hangup", setup.exit_on_hangup != 0);

  // A rate that is not offered (set elsewhere) is listed last, so OK keeps it.
  QStringList rates = BitRateNames();
  QString current_rate = QString::number(setup.baud);
  if (!rates.contains(current_rate)) rates << current_rate;
  baud_ = AddList(*right, 2026, "Default Baud", rates, static_cast<int>(rates.indexOf(current_rate)));
  // Rates beyond the list (250000, 1000000, 3000000, ...) are typed; the
  // driver sets them as near as it can, and the status line shows its rate.
  baud_->setEditable(true);
  baud_->setInsertPolicy(QComboBox::NoInsert);
  baud_->setToolTip(QStringLiteral("Pick a rate or type any other the adapter can do, e.g. 250000 or 1000000"));
  data_bits_ = AddList(*right, 2032, "Data Bits", {"8", "7", "6", "5"},
                       setup.data_bits >= 5 && setup.data_bits <= 8 ? 8 - setup.data_bits : 0);
  QStringList parities;
  int parity_index = 0;
  for (const char* name : kParityNames) {
    if (name[0] == setup.parity) parity_index = static_cast<int>(parities.size());
    parities << QString::fromLatin1(name);
  }
  parity_ = AddList(*right, 2033, "Parity", parities, parity_index);
  stop_bits_ = AddList(*right, 2034, "Stop Bits", {"1", "1.5", "2"},
                       setup.stop_bits == kStopBitsOneAndHalf ? 1 : setup.stop_bits == 2 ? 2 : 0);
  right->addStretch();
  AddButtons();
}

void PortSetupDialog::accept() {
  // Every check runs before anything is stored, so a refused OK followed by
  // Cancel leaves the record as it was.
  std::string device(TrimBlanks(EntryText(device_)));
  if (device.empty()) {
    Refuse(device_, QStringLiteral("Invalid device!"), QStringLiteral("Enter the name of the serial device."));
    return;
  }
  std::optional<uint32_t> retries = ReadDecimal(retries_, 999);
  if (!retries) return;
  std::optional<uint32_t> retry_seconds = ReadDecimal(retry_seconds_, 999);
  if (!retry_seconds) return;
  const bool monitor_dcd = monitor_dcd_->isChecked();
  const bool exit_on_hangup = exit_on_hangup_->isChecked();
  if (exit_on_hangup && !monitor_dcd) {
    Refuse(exit_on_hangup_, QStringLiteral("Exit on hangup error!"),
           QStringLiteral("Exit on hangup can only be selected if Monitor DCD is selected."));
    return;
  }
  bool rate_ok = false;
  const uint32_t baud = baud_->currentText().trimmed().toUInt(&rate_ok);
  if (!rate_ok || baud == 0 || baud > kMaxBitRate) {
    Refuse(baud_, QStringLiteral("Invalid baud rate!"),
           QStringLiteral("Enter a bit rate from 1 to %1.").arg(kMaxBitRate));
    return;
  }
  const uint16_t data_bits = static_cast<uint16_t>(data_bits_->currentText().toUShort());
  const bool one_and_half = stop_bits_->currentText() == QLatin1String("1.5");
  const uint16_t stop_bits =
      one_and_half ? kStopBitsOneAndHalf : static_cast<uint16_t>(stop_bits_->currentText().toUShort());
  if (one_and_half && data_bits != 5) {
    Refuse(stop_bits_, QStringLiteral("Data Bit Error!"),
           QStringLiteral("1.5 Stop Bits can only be used with 5 Data Bits."));
    return;
  }
  if (stop_bits == 2 && data_bits == 5) {
    Refuse(stop_bits_, QStringLiteral("Data Bit Error!"), QStringLiteral("2 Stop Bits can not be used with 5 Data Bits."));
    return;
  }

  // A name the record holds goes into it; a longer one (a by-id path) is
  // opened for this run, and Save Setup says the file keeps its own.
  if (device != SessionDeviceName()) SetSessionDevice(device);
  // Only a change is stored, so OK in a run on a --device line keeps the
  // profile's choice.
  if (modem_attached_->isChecked() != modem_attached_shown_) {
    const bool attached = modem_attached_->isChecked();
    SetModemAttachedChoice(attached);
    const char* value = attached ? "1" : "0";
    if (hooks_.profile) {
      hooks_.profile->Write(kProfileApp, kModemAttachedKey, value);
    } else {
      IniProfile user_profile;
      user_profile.Write(kProfileApp, kModemAttachedKey, value);
    }
  }
  setup.open_retries = static_cast<uint16_t>(*retries);
  setup.retry_seconds = static_cast<uint16_t>(std::min(*retry_seconds, kMaxRetrySeconds));
  setup.flow_control = static_cast<uint8_t>((hardware_flow_->isChecked() ? 2 : 0) + (xon_xoff_->isChecked() ? 1 : 0));
  setup.dtr_hangup = dtr_hangup_->isChecked() ? 1 : 0;
  setup.monitor_dcd = monitor_dcd ? 1 : 0;
  if (hooks_.monitor_dcd_stored) hooks_.monitor_dcd_stored(monitor_dcd);
  if (exit_on_hangup && !hooks_.carrier() && hooks_.forget_connected_entry) hooks_.forget_connected_entry();
  setup.exit_on_hangup = exit_on_hangup ? 1 : 0;
  setup.baud = baud;
  setup.data_bits = data_bits;
  setup.parity = parity_->currentText().at(0).toLatin1();
  setup.stop_bits = stop_bits;
  Stored();
}
