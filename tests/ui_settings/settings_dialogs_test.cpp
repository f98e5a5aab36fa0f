// The settings dialogs on their own: each opens with the stored values,
// stores on OK in the record's units, refuses entries that do not parse
// (message, focus kept, dialog open) and stores nothing on Cancel.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>

#include <cstring>
#include <memory>

#include "core/charset.h"
#include "core/commands.h"
#include "core/messages.h"
#include "core/profile.h"
#include "core/receive_loop.h"
#include "core/session_options.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "terminal/grid.h"
#include "tests/core_devices/device_fixture.h"
#include "tests/ui_app/ui_test_support.h"
#include "tests/ui_settings/modal.h"
#include "ui/settings/keyboard_macros_dialog.h"
#include "ui/settings/modem_setup_dialog.h"
#include "ui/settings/paths_setup_dialog.h"
#include "ui/settings/port_setup_dialog.h"
#include "ui/settings/protocol_setup_dialog.h"
#include "ui/settings/screen_setup_dialog.h"
#include "ui/settings/status_line_setup_dialog.h"
#include "ui/settings/terminal_setup_dialog.h"

using settingstest::Control;
using uitest::BoxAnswerer;
using uitest::Workspace;

namespace {

class SettingsDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = std::make_unique<Workspace>();
    InstallMessageSink(&posts_);
  }
  void TearDown() override {
    InstallMessageSink(nullptr);
    ws_.reset();
  }

  // Every dialog, built over the program's record with hooks that touch
  // nothing outside it.
  std::unique_ptr<SettingsDialog> Make(int dialog_id) {
    switch (dialog_id) {
      case 2022: return std::make_unique<StatusLineSetupDialog>();
      case 202: {
        PortSetupHooks hooks;
        hooks.carrier = [] { return true; };
        hooks.profile = &profile_;
        return std::make_unique<PortSetupDialog>(nullptr, hooks);
      }
      case 195: return std::make_unique<ModemSetupDialog>(nullptr, [this] { ++inits_sent_; });
      case 190: return std::make_unique<ProtocolSetupDialog>();
      case 189:
        return std::make_unique<PathsSetupDialog>(nullptr, [this](int id) { commands_.push_back(id); }, &profile_);
      case 179: {
        ScreenSetupHooks hooks;
        hooks.grid = &grid_;
        return std::make_unique<ScreenSetupDialog>(nullptr, hooks);
      }
      case 917: return std::make_unique<TerminalSetupDialog>(nullptr, &profile_);
      case 926: return std::make_unique<KeyboardMacrosDialog>();
    }
    return nullptr;
  }

  std::unique_ptr<Workspace> ws_;
  RecordingSink posts_;
  MemoryProfile profile_;
  CellGrid grid_;
  int inits_sent_ = 0;
  std::vector<int> commands_;
};

const int kDialogs[] = {2022, 202, 195, 190, 189, 179, 917, 926};

TEST_F(SettingsDialogsTest, OkUntouchedKeepsEveryValueAndMarksTheSetupChanged) {
  for (int id : kDialogs) {
    SetFieldText(setup.download_directory, ws_->dir().path() + "/");
    SetFieldText(setup.macro1, "ATZ^M");
    SetFieldText(setup.macro10, "bye~");
    SetFieldText(setup.init_string, "ATZ");
    setup.first_warning = 90;
    const SetupRecord before = setup;
    setup_changed = false;
    std::unique_ptr<SettingsDialog> dialog = Make(id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("id%1").arg(id));
    dialog->accept();
    EXPECT_EQ(dialog->result(), DID_OK) << id;
    EXPECT_EQ(std::memcmp(&before, &setup, sizeof setup), 0) << "dialog " << id << " changed the record";
    EXPECT_TRUE(setup_changed) << id;
  }
  EXPECT_EQ(inits_sent_, 0);  // the initialization string did not change
  EXPECT_TRUE(commands_.empty());
}

TEST_F(SettingsDialogsTest, CancelAfterEditingStoresNothing) {
  for (int id : kDialogs) {
    const SetupRecord before = setup;
    const std::string dir_before = working_dir;
    setup_changed = false;
    std::unique_ptr<SettingsDialog> dialog = Make(id);
    for (QLineEdit* entry : dialog->findChildren<QLineEdit*>()) entry->setText(QStringLiteral("7"));
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) box->toggle();
    for (QComboBox* list : dialog->findChildren<QComboBox*>()) list->setCurrentIndex(list->count() - 1);
    for (QRadioButton* radio : dialog->findChildren<QRadioButton*>()) radio->setChecked(true);
    settingstest::Press(*dialog, DID_CANCEL);
    EXPECT_EQ(dialog->result(), DID_CANCEL) << id;
    EXPECT_EQ(std::memcmp(&before, &setup, sizeof setup), 0) << "dialog " << id << " stored on Cancel";
    EXPECT_EQ(working_dir, dir_before);
    EXPECT_FALSE(setup_changed) << id;
  }
  EXPECT_EQ(posts_.Count(Target::MainWindow, WM_TERMINAL_CHANGED), 0);
  EXPECT_TRUE(profile_.values.empty());
}

// One entry typed, OK pressed: the value stored in the record's units, or
// the entry refused.
struct EntryCase {
  int dialog;
  int entry;
  const char* text;
  std::function<uint32_t()> stored;
  std::optional<uint32_t> want;  // nothing: refused
};

TEST_F(SettingsDialogsTest, EntriesAreStoredInTheRecordsUnitsOrRefused) {
  auto retry_seconds = [] { return uint32_t{setup.retry_seconds}; };
  auto open_retries = [] { return uint32_t{setup.open_retries}; };
  auto dial_timeout = [] { return uint32_t{setup.dial_timeout}; };
  auto redial_delay = [] { return uint32_t{setup.redial_delay}; };
  auto first_warning = [] { return uint32_t{setup.first_warning}; };
  auto second_warning = [] { return uint32_t{setup.second_warning}; };
  auto import_delay = [] { return setup.import_delay; };
  auto kermit_eol = [] { return uint32_t{setup.kermit_eol}; };
  auto pad_count = [] { return uint32_t{setup.kermit_pad_count}; };
  auto page_length = [] { return uint32_t{setup.page_length}; };
  const EntryCase cases[] = {
      {202, 2003, "99", retry_seconds, 65},     {202, 2003, "65", retry_seconds, 65},
      {202, 2003, "7", retry_seconds, 7},       {202, 2003, "ten", retry_seconds, {}},
      {202, 2002, "12", open_retries, 12},      {202, 2002, "", open_retries, {}},
      {195, 199, "90", dial_timeout, 64000},    {195, 199, "64", dial_timeout, 64000},
      {195, 199, "45", dial_timeout, 45000},    {195, 199, "4.5", dial_timeout, {}},
      {195, 198, "0", redial_delay, 0},         {195, 198, "99", redial_delay, 64000},
      {2022, 2020, "01:30", first_warning, 90}, {2022, 2021, "2:05", second_warning, 125},
      {2022, 2020, "90", first_warning, {}},    {2022, 2021, "1:xx", second_warning, {}},
      {190, 167, "250", import_delay, 250},     {190, 979, "13", kermit_eol, 13},
      {190, 979, "256", kermit_eol, {}},        {190, 981, "7", pad_count, 7},
      {190, 981, "-7", pad_count, {}},          {917, 173, "24", page_length, 24},
      {917, 173, "-1", page_length, 65535},     {917, 173, "lines", page_length, {}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "dialog " << c.dialog << " entry " << c.entry << " \"" << c.text << '"');
    const SetupRecord before = setup;
    setup_changed = false;
    std::unique_ptr<SettingsDialog> dialog = Make(c.dialog);
    dialog->show();
    QLineEdit* entry = Control<QLineEdit>(*dialog, c.entry);
    ASSERT_NE(entry, nullptr);
    entry->setText(QString::fromLatin1(c.text));
    BoxAnswerer answers({QMessageBox::Ok});
    dialog->accept();
    if (c.want) {
      EXPECT_EQ(dialog->result(), DID_OK);
      EXPECT_TRUE(answers.seen().empty());
      EXPECT_EQ(c.stored(), *c.want);
    } else {
      EXPECT_TRUE(dialog->isVisible());
      ASSERT_EQ(answers.seen().size(), 1u);
      EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Critical);
      EXPECT_EQ(dialog->focusWidget(), entry);
      EXPECT_FALSE(setup_changed);
      EXPECT_EQ(std::memcmp(&before, &setup, sizeof setup), 0);
    }
    setup = before;
  }
}

TEST_F(SettingsDialogsTest, PortDialogShowsTheStoredLine) {
  SetFieldText(setup.device, "ttyUSB0");
  setup.open_retries = 3;
  setup.retry_seconds = 20;
  setup.flow_control = 2;
  setup.dtr_hangup = 1;
  setup.monitor_dcd = 1;
  setup.exit_on_hangup = 0;
  setup.baud = 19200;
  setup.data_bits = 7;
  setup.parity = 'E';
  setup.stop_bits = 2;
  std::unique_ptr<SettingsDialog> d = Make(202);
  EXPECT_EQ(Control<QLineEdit>(*d, 201)->text(), "ttyUSB0");
  // Long enough for a /dev/serial/by-id path from the device list.
  EXPECT_EQ(Control<QLineEdit>(*d, 201)->maxLength(), 255);
  EXPECT_EQ(Control<QLineEdit>(*d, 2002)->text(), "3");
  EXPECT_EQ(Control<QLineEdit>(*d, 2003)->text(), "20");
  EXPECT_TRUE(Control<QCheckBox>(*d, 203)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(*d, 171)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(*d, 204)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(*d, 703)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(*d, 2037)->isChecked());
  QComboBox* baud = Control<QComboBox>(*d, 2026);
  EXPECT_EQ(baud->count(), 16);
  EXPECT_EQ(baud->itemText(0), "110");
  EXPECT_EQ(baud->itemText(15), "115200");
  EXPECT_EQ(baud->currentText(), "19200");
  EXPECT_EQ(Control<QComboBox>(*d, 2032)->currentText(), "7");
  EXPECT_EQ(Control<QComboBox>(*d, 2033)->currentText(), "Even");
  EXPECT_EQ(Control<QComboBox>(*d, 2034)->currentText(), "2");

  // Both flow controls and another line.
  Control<QCheckBox>(*d, 171)->setChecked(true);
  Control<QLineEdit>(*d, 201)->setText("ttyACM1");
  baud->setCurrentText("57600");
  Control<QComboBox>(*d, 2032)->setCurrentText("8");
  Control<QComboBox>(*d, 2033)->setCurrentText("Mark");
  Control<QComboBox>(*d, 2034)->setCurrentText("1");
  d->accept();
  EXPECT_EQ(d->result(), DID_OK);
  EXPECT_EQ(FieldText(setup.device), "ttyACM1");
  EXPECT_EQ(setup.flow_control, 3);
  EXPECT_EQ(setup.baud, 57600u);
  EXPECT_EQ(setup.data_bits, 8);
  EXPECT_EQ(setup.parity, 'M');
  EXPECT_EQ(setup.stop_bits, 1);
}

TEST_F(SettingsDialogsTest, PortRateOutsideTheListIsOfferedAndKept) {
  setup.baud = 230400;
  std::unique_ptr<SettingsDialog> d = Make(202);
  EXPECT_EQ(Control<QComboBox>(*d, 2026)->currentText(), "230400");
  d->accept();
  EXPECT_EQ(setup.baud, 230400u);
}

// Any rate is typed into the rate field; a field that holds no rate is
// refused before anything is stored.
TEST_F(SettingsDialogsTest, PortTakesATypedRate) {
  const struct {
    const char* typed;
    uint32_t stored;  // 0: refused
  } cases[] = {{"250000", 250000}, {" 1000000 ", 1000000}, {"3000000", 3000000},
               {"abc", 0},         {"0", 0},                {"5000000", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    setup.baud = 9600;
    const SetupRecord before = setup;
    std::unique_ptr<SettingsDialog> d = Make(202);
    d->show();
    QComboBox* baud = Control<QComboBox>(*d, 2026);
    ASSERT_TRUE(baud->isEditable());
    baud->setEditText(QString::fromLatin1(c.typed));
    BoxAnswerer answers({QMessageBox::Ok});
    d->accept();
    if (c.stored) {
      EXPECT_TRUE(answers.seen().empty());
      EXPECT_EQ(setup.baud, c.stored);
    } else {
      ASSERT_EQ(answers.seen().size(), 1u);
      EXPECT_EQ(answers.seen()[0].title, "Invalid baud rate!");
      EXPECT_EQ(std::memcmp(&before, &setup, sizeof setup), 0);
    }
  }
}

TEST_F(SettingsDialogsTest, PortStopBitsFollowTheDataBits) {
  const struct {
    const char* data_bits;
    const char* stop_bits;
    const char* refusal;  // null: accepted
    uint16_t stored_stop_bits;
  } cases[] = {
      {"5", "2", "2 Stop Bits can not be used with 5 Data Bits.", 0},
      {"8", "1.5", "1.5 Stop Bits can only be used with 5 Data Bits.", 0},
      {"7", "1.5", "1.5 Stop Bits can only be used with 5 Data Bits.", 0},
      {"5", "1.5", nullptr, 3},
      {"5", "1", nullptr, 1},
      {"8", "2", nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.data_bits << " data bits, " << c.stop_bits << " stop bits");
    setup.data_bits = 8;
    setup.stop_bits = 1;
    const SetupRecord before = setup;
    std::unique_ptr<SettingsDialog> d = Make(202);
    d->show();
    Control<QComboBox>(*d, 2032)->setCurrentText(c.data_bits);
    Control<QComboBox>(*d, 2034)->setCurrentText(c.stop_bits);
    BoxAnswerer answers({QMessageBox::Ok});
    d->accept();
    if (c.refusal) {
      ASSERT_EQ(answers.seen().size(), 1u);
      EXPECT_EQ(answers.seen()[0].title, "Data Bit Error!");
      EXPECT_EQ(answers.seen()[0].text, c.refusal);
      EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Critical);
      EXPECT_TRUE(d->isVisible());
      EXPECT_EQ(d->focusWidget(), Control<QComboBox>(*d, 2034));
      EXPECT_EQ(std::memcmp(&before, &setup, sizeof setup), 0);
    } else {
      EXPECT_TRUE(answers.seen().empty());
      EXPECT_EQ(d->result(), DID_OK);
      EXPECT_EQ(setup.stop_bits, c.stored_stop_bits);
    }
  }
}

TEST_F(SettingsDialogsTest, ExitOnHangupNeedsCarrierMonitoring) {
  std::vector<bool> monitor_stored;
  int forgotten = 0;
  bool carrier = false;
  PortSetupHooks hooks;
  hooks.carrier = [&] { return carrier; };
  hooks.monitor_dcd_stored = [&](bool on) { monitor_stored.push_back(on); };
  hooks.forget_connected_entry = [&] { ++forgotten; };

  setup.monitor_dcd = 0;
  setup.exit_on_hangup = 0;
  {
    PortSetupDialog d(nullptr, hooks);
    d.show();
    Control<QCheckBox>(d, 2037)->setChecked(true);
    BoxAnswerer answers({QMessageBox::Ok});
    d.accept();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Exit on hangup error!");
    EXPECT_EQ(answers.seen()[0].text, "Exit on hangup can only be selected if Monitor DCD is selected.");
    EXPECT_EQ(d.focusWidget(), Control<QCheckBox>(d, 2037));
    EXPECT_EQ(setup.exit_on_hangup, 0);
    EXPECT_TRUE(d.isVisible());
    // With monitoring on as well it is taken; without carrier the call in
    // progress is not a directory call.
    Control<QCheckBox>(d, 703)->setChecked(true);
    d.accept();
    EXPECT_EQ(d.result(), DID_OK);
  }
  EXPECT_EQ(setup.exit_on_hangup, 1);
  EXPECT_EQ(setup.monitor_dcd, 1);
  EXPECT_EQ(monitor_stored, std::vector<bool>{true});
  EXPECT_EQ(forgotten, 1);
}

TEST_F(SettingsDialogsTest, ModemReinitialisesOnlyWhenAskedAndChanged) {
  const struct {
    const char* typed;
    QMessageBox::StandardButton answer;
    int questions;
    int sent;
  } cases[] = {
      {"ATZ", QMessageBox::Yes, 0, 0},         // unchanged: no question
      {"AT&F^M", QMessageBox::Yes, 1, 1},
      {"ATE1", QMessageBox::No, 1, 0},
      {"", QMessageBox::Yes, 1, 0},            // emptied: nothing to send
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    SetFieldText(setup.init_string, "ATZ");
    inits_sent_ = 0;
    std::unique_ptr<SettingsDialog> d = Make(195);
    EXPECT_EQ(Control<QLineEdit>(*d, 196)->maxLength(), 127);
    EXPECT_EQ(Control<QLineEdit>(*d, 197)->maxLength(), 39);
    Control<QLineEdit>(*d, 196)->setText(c.typed);
    BoxAnswerer answers({c.answer});
    d->accept();
    ASSERT_EQ(static_cast<int>(answers.seen().size()), c.questions);
    if (c.questions) {
      EXPECT_EQ(answers.seen()[0].title, "Modem initialization string modified!");
      EXPECT_EQ(answers.seen()[0].text, "Do you wish to re-initialize the modem?");
      EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Question);
    }
    EXPECT_EQ(inits_sent_, c.sent);
    EXPECT_EQ(FieldText(setup.init_string), c.typed);
  }
}

TEST_F(SettingsDialogsTest, SwitchingAnAutomaticStartOnForgetsTheReceivedWindow) {
  const struct {
    bool zmodem_before, zmodem_after, cisb_before, cisb_after, cleared;
  } cases[] = {
      {false, true, false, false, true},
      {false, false, false, true, true},
      {true, true, true, true, false},
      {true, false, false, false, false},
  };
  for (const auto& c : cases) {
    std::memset(rx_window, 'z', kRxWindowSize - 1);
    setup.auto_zmodem = c.zmodem_before;
    setup.auto_cisb = c.cisb_before;
    std::unique_ptr<SettingsDialog> d = Make(190);
    Control<QCheckBox>(*d, 191)->setChecked(c.zmodem_after);
    Control<QCheckBox>(*d, 974)->setChecked(c.cisb_after);
    d->accept();
    EXPECT_EQ(setup.auto_zmodem, c.zmodem_after);
    EXPECT_EQ(setup.auto_cisb, c.cisb_after);
    EXPECT_EQ(rx_window[0], c.cleared ? 0 : 'z');
  }
}

TEST_F(SettingsDialogsTest, ProtocolGroupsShowTheirHeadingsAsWritten) {
  std::unique_ptr<SettingsDialog> d = Make(190);
  QStringList titles;
  for (QGroupBox* group : d->findChildren<QGroupBox*>()) titles << group->title();
  titles.sort();
  // "&&" is how a group title shows one "&" rather than a mnemonic.
  EXPECT_EQ(titles, (QStringList{"CIS B+ && Quick B Setup", "Kermit Setup", "Misc. Protocol Setup", "Zmodem Setup"}));
}

TEST_F(SettingsDialogsTest, TerminalGroupsAreGroupBoxesWithPlainTitles) {
  std::unique_ptr<SettingsDialog> d = Make(917);
  QStringList titles;
  for (QGroupBox* group : d->findChildren<QGroupBox*>()) titles << group->title();
  EXPECT_TRUE(titles.contains(QStringLiteral("ANSI Setup"))) << titles.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(titles.contains(QStringLiteral("VT100-VT220 Setup"))) << titles.join(QLatin1Char('|')).toStdString();
  for (const QString& title : titles) EXPECT_FALSE(title.contains(QStringLiteral("--"))) << title.toStdString();
}

TEST_F(SettingsDialogsTest, ModemAttachedIsStoredInTheProfileWhenChanged) {
  ClearCommandOptions();
  MemoryProfile start;
  start.values[{"talvex32", "ModemAttached"}] = "0";
  LoadModemAttached(start, false);
  SetFieldText(setup.device, "ttyUSB0");
  {
    std::unique_ptr<SettingsDialog> d = Make(202);
    QCheckBox* box = Control<QCheckBox>(*d, 2039);
    EXPECT_EQ(box->text(), QStringLiteral("Modem attached"));
    EXPECT_FALSE(box->isChecked());
    d->accept();
    EXPECT_TRUE(profile_.values.empty());  // unchanged: nothing written
  }
  {
    std::unique_ptr<SettingsDialog> d = Make(202);
    Control<QCheckBox>(*d, 2039)->setChecked(true);
    d->accept();
    EXPECT_EQ(d->result(), DID_OK);
  }
  EXPECT_EQ((profile_.values[{"talvex32", "ModemAttached"}]), "1");
  EXPECT_TRUE(ModemAttached());
  {
    std::unique_ptr<SettingsDialog> d = Make(202);
    EXPECT_TRUE(Control<QCheckBox>(*d, 2039)->isChecked());
    Control<QCheckBox>(*d, 2039)->setChecked(false);
    d->accept();
  }
  EXPECT_EQ((profile_.values[{"talvex32", "ModemAttached"}]), "0");
  EXPECT_FALSE(ModemAttached());
  // The virtual modem is one whatever the choice.
  SetFieldText(setup.device, "VMODEM");
  EXPECT_TRUE(Control<QCheckBox>(*Make(202), 2039)->isChecked());
  ClearCommandOptions();
}

TEST_F(SettingsDialogsTest, ZmodemCheckIsOneRadioPair) {
  for (uint8_t crc : {0, 1, 5}) {
    setup.zmodem_crc = crc;
    std::unique_ptr<SettingsDialog> d = Make(190);
    EXPECT_EQ(Control<QRadioButton>(*d, 193)->isChecked(), crc != 0);
    EXPECT_EQ(Control<QRadioButton>(*d, 194)->isChecked(), crc == 0);
    Control<QRadioButton>(*d, crc ? 194 : 193)->setChecked(true);
    d->accept();
    EXPECT_EQ(setup.zmodem_crc, crc ? 0 : 1);
  }
}

TEST_F(SettingsDialogsTest, PathsKeepCaseAndGetATrailingSlash) {
  setup.call_logging = 0;
  std::unique_ptr<SettingsDialog> d = Make(189);
  EXPECT_EQ(Control<QLineEdit>(*d, 2038)->text().toStdString(), working_dir);
  EXPECT_EQ(Control<QLineEdit>(*d, 2031)->maxLength(), 79);
  Control<QLineEdit>(*d, 2038)->setText("/srv/Talvex");
  Control<QLineEdit>(*d, 188)->setText("/home/ann/downloads");
  Control<QLineEdit>(*d, 965)->setText("/home/ann/Scripts/");
  Control<QLineEdit>(*d, 966)->setText("capture");
  Control<QLineEdit>(*d, 2031)->setText("login.scr");
  Control<QCheckBox>(*d, 704)->setChecked(true);
  d->accept();
  EXPECT_EQ(d->result(), DID_OK);
  EXPECT_EQ(working_dir, "/srv/Talvex/");
  EXPECT_EQ((profile_.values[{kProfileApp, kProfileKey}]), "/srv/Talvex/");
  EXPECT_EQ(FieldText(setup.download_directory), "/home/ann/downloads/");
  EXPECT_EQ(FieldText(setup.script_directory), "/home/ann/Scripts/");
  EXPECT_EQ(FieldText(setup.capture_directory), "capture/");
  EXPECT_EQ(FieldText(setup.startup_script), "login.scr");
  EXPECT_EQ(setup.call_logging, 1);
  EXPECT_EQ(commands_, std::vector<int>{IDM_START_LOG});

  // Logging off again; an empty directory is refused.
  std::unique_ptr<SettingsDialog> again = Make(189);
  again->show();
  Control<QCheckBox>(*again, 704)->setChecked(false);
  Control<QLineEdit>(*again, 966)->setText("  ");
  BoxAnswerer answers({QMessageBox::Ok});
  again->accept();
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(again->focusWidget(), Control<QLineEdit>(*again, 966));
  EXPECT_EQ(setup.call_logging, 1);
  Control<QLineEdit>(*again, 966)->setText("/tmp");
  again->accept();
  EXPECT_EQ(setup.call_logging, 0);
  EXPECT_EQ(commands_, (std::vector<int>{IDM_START_LOG, IDM_CANCEL_LOG}));
}

TEST_F(SettingsDialogsTest, ScreenColoursBecomeTheDefaultAttribute) {
  const struct {
    const char* foreground;
    const char* background;
    uint8_t attribute;
  } cases[] = {{"Yellow", "Blue", 0x1E}, {"Black", "White", 0x70}, {"Bright White", "Red", 0x4F}};
  for (const auto& c : cases) {
    setup.foreground = 7;
    setup.background = 0;
    setup.default_attribute = grid_.current_attr = grid_.blank_attr = 0x07;
    std::unique_ptr<SettingsDialog> d = Make(179);
    QComboBox* fg = Control<QComboBox>(*d, 2027);
    QComboBox* bg = Control<QComboBox>(*d, 2028);
    EXPECT_EQ(fg->count(), 16);
    EXPECT_EQ(fg->currentText(), "White");
    EXPECT_EQ(bg->currentText(), "Black");
    fg->setCurrentText(c.foreground);
    bg->setCurrentText(c.background);
    d->accept();
    EXPECT_EQ(setup.default_attribute, c.attribute) << c.foreground << " on " << c.background;
    EXPECT_EQ(grid_.current_attr, c.attribute);
    EXPECT_EQ(grid_.blank_attr, c.attribute);
    EXPECT_EQ(setup.foreground, fg->currentIndex());
    EXPECT_EQ(setup.background, bg->currentIndex());
  }
}

TEST_F(SettingsDialogsTest, ScreenFontChoiceIsAppliedAndTheViewRecomputed) {
  std::vector<int> applied;
  ScreenSetupHooks hooks;
  hooks.grid = &grid_;
  hooks.build_font_list = [](QComboBox* list) {
    list->addItems({"8 X 16", "10 X 20", "12 X 24"});
    list->setCurrentIndex(setup.font);
  };
  hooks.apply_font = [&](int index) { applied.push_back(index); };
  setup.font = 1;
  for (int choice : {1, 2}) {
    ScreenSetupDialog d(nullptr, hooks);
    EXPECT_EQ(Control<QComboBox>(d, 2029)->currentIndex(), 1);
    Control<QComboBox>(d, 2029)->setCurrentIndex(choice);
    d.accept();
    setup.font = 1;
  }
  EXPECT_EQ(applied, std::vector<int>{2});
  EXPECT_EQ(posts_.Count(Target::MainWindow, WM_SCREEN_CHANGED), 1);
}

TEST_F(SettingsDialogsTest, ScreenSwitchesShowAndStoreTheirSettings) {
  setup.show_script_dialog = 1;
  setup.echo = 0;
  setup.show_dial_message = 1;
  setup.sound = 0;
  std::unique_ptr<SettingsDialog> d = Make(179);
  EXPECT_TRUE(Control<QCheckBox>(*d, 152)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(*d, 168)->isChecked());
  for (int id : {152, 168, 146, 187}) Control<QCheckBox>(*d, id)->toggle();
  d->accept();
  EXPECT_EQ(setup.show_script_dialog, 0);
  EXPECT_EQ(setup.echo, 1);
  EXPECT_EQ(setup.show_dial_message, 0);
  EXPECT_EQ(setup.sound, 1);
}

TEST_F(SettingsDialogsTest, TerminalSetupInvertsSendDelAndPostsTheType) {
  for (uint16_t backspace_bs : {0, 1}) {
    setup.terminal = 145;
    setup.backspace_bs = backspace_bs;
    setup.last_column = 79;
    posts_.Clear();
    std::unique_ptr<SettingsDialog> d = Make(917);
    EXPECT_EQ(d->windowTitle(), "Setup - Terminal");
    EXPECT_TRUE(Control<QRadioButton>(*d, 145)->isChecked());
    EXPECT_EQ(Control<QCheckBox>(*d, 160)->isChecked(), backspace_bs == 0);
    EXPECT_TRUE(Control<QRadioButton>(*d, 924)->isChecked());
    Control<QRadioButton>(*d, 925)->setChecked(true);
    Control<QRadioButton>(*d, 161)->setChecked(true);
    Control<QCheckBox>(*d, 160)->toggle();
    d->accept();
    EXPECT_EQ(setup.backspace_bs, backspace_bs ? 0 : 1);
    EXPECT_EQ(setup.last_column, 131);
    ASSERT_EQ(posts_.Count(Target::MainWindow, WM_TERMINAL_CHANGED), 1);
    EXPECT_EQ(posts_.messages().back().mp1, 161u);
    // The type itself is the switch's to store.
    EXPECT_EQ(setup.terminal, 145);
  }
}

TEST_F(SettingsDialogsTest, MacrosAreAltZeroToAltNine) {
  for (int i = 0; i < 10; ++i) {
    std::string text = "m" + std::to_string(i);
    std::memset(MacroField(setup, i), 0, sizeof setup.macro1);
    std::memcpy(MacroField(setup, i), text.data(), text.size());
  }
  std::unique_ptr<SettingsDialog> d = Make(926);
  for (int i = 0; i < 10; ++i) {
    QLineEdit* entry = Control<QLineEdit>(*d, 927 + i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text().toStdString(), "m" + std::to_string(i));
    EXPECT_EQ(entry->maxLength(), 49);
  }
  Control<QLineEdit>(*d, 927)->setText("first^M");
  Control<QLineEdit>(*d, 936)->setText(QString(49, QLatin1Char('x')));
  d->accept();
  EXPECT_EQ(FieldText(setup.macro1), "first^M");
  EXPECT_EQ(FieldText(setup.macro10), std::string(49, 'x'));
  EXPECT_EQ(FieldText(setup.macro5), "m4");
}

TEST_F(SettingsDialogsTest, StatusLineShowsHoursAndMinutes) {
  setup.status_line = 0;
  setup.first_warning = 90;
  setup.second_warning = 5;
  std::unique_ptr<SettingsDialog> d = Make(2022);
  EXPECT_FALSE(Control<QCheckBox>(*d, 2018)->isChecked());
  EXPECT_EQ(Control<QLineEdit>(*d, 2020)->text(), "01:30");
  EXPECT_EQ(Control<QLineEdit>(*d, 2021)->text(), "00:05");
  EXPECT_EQ(Control<QLineEdit>(*d, 2020)->maxLength(), 5);
  Control<QCheckBox>(*d, 2018)->setChecked(true);
  d->accept();
  EXPECT_EQ(setup.status_line, 1);
  EXPECT_EQ(setup.first_warning, 90);
}

}  // namespace

// The Terminal dialog's character set: it shows the program's, and OK
// takes the choice into the program at once and keeps it in the profile.
TEST_F(SettingsDialogsTest, TerminalSetupChoosesTheCharacterSetAndKeepsItInTheProfile) {
  for (Charset chosen : {Charset::kUtf8, Charset::kLatin1, Charset::kPc8}) {
    SetProgramCharset(Charset::kPc8);
    std::unique_ptr<SettingsDialog> dialog = Make(917);
    auto* list = dialog->findChild<QComboBox*>(QStringLiteral("id939"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(static_cast<Charset>(list->currentData().toInt()), Charset::kPc8);
    list->setCurrentIndex(list->findData(static_cast<int>(chosen)));
    dialog->accept();
    EXPECT_EQ(ProgramCharset(), chosen);
    EXPECT_EQ(profile_.Query(kProfileApp, kCharsetProfileKey), std::optional<std::string>(CharsetName(chosen)));
  }
  SetProgramCharset(Charset::kPc8);
}

TEST_F(SettingsDialogsTest, PortDeviceFieldOffersTheDevicesThereAndTakesAnyName) {
  devicetest::DeviceTree tree;
  SetFieldText(setup.device, "ttyS3");
  PortSetupHooks hooks;
  hooks.carrier = [] { return true; };
  hooks.profile = &profile_;
  hooks.device_roots = DeviceRoots{tree.dev(), tree.sys()};
  PortSetupDialog d(nullptr, hooks);
  auto* list = Control<QComboBox>(d, 201);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isEditable());
  // The stored device stays in the field; the list holds every device with
  // its description beside it.
  EXPECT_EQ(Control<QLineEdit>(d, 201)->text(), "ttyS3");
  ASSERT_EQ(list->count(), 7);
  const QString by_id = QString::fromStdString(tree.dev()) + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  EXPECT_EQ(list->itemText(0), by_id);
  EXPECT_EQ(list->model()->index(0, 1).data().toString(),
            "-> ttyUSB0, FTDI FT232R USB UART [0403:6001], serial A50285BI, driver ftdi_sio");
  EXPECT_EQ(list->itemText(6), "VMODEM");
  EXPECT_EQ(list->model()->index(6, 1).data().toString(), "built-in modem (telnet)");

  // Picking the by-id name puts the name alone in the field, and OK opens
  // it from now on although the setup record cannot hold it.
  list->setCurrentIndex(0);
  EXPECT_EQ(Control<QLineEdit>(d, 201)->text(), by_id);
  d.accept();
  EXPECT_EQ(d.result(), DID_OK);
  EXPECT_EQ(SessionDeviceName(), by_id.toStdString());
  EXPECT_EQ(FieldText(setup.device), "ttyS3");
  ClearCommandOptions();
}

TEST_F(SettingsDialogsTest, PortDeviceListShowsADeviceThatAppearsWhileItIsOpen) {
  devicetest::DeviceTree tree;
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  PortSetupHooks hooks;
  hooks.carrier = [] { return true; };
  hooks.profile = &profile_;
  hooks.device_roots = DeviceRoots{tree.dev(), tree.sys()};
  PortSetupDialog d(nullptr, hooks);
  d.show();
  auto* list = Control<QComboBox>(d, 201);
  auto listed = [&](const QString& name) { return list->findText(name) >= 0; };
  Control<QLineEdit>(d, 201)->setText("typed-by-hand");
  const QString usb7 = QString::fromStdString(tree.dev() + "/ttyUSB7");
  const QString link = QString::fromStdString(tree.dev() + "/serial/by-id/usb-Fake_Board_42-if00");
  EXPECT_FALSE(listed(usb7));

  // A device plugged in: its node (a pty standing in for the adapter), then
  // udev's by-id link.
  tree.Link(pty.slave_path(), "dev/ttyUSB7");
  ASSERT_TRUE(uitest::ProcessUntil([&] { return listed(usb7); }, 10000));
  tree.Link("../../ttyUSB7", "dev/serial/by-id/usb-Fake_Board_42-if00");
  ASSERT_TRUE(uitest::ProcessUntil([&] { return listed(link); }, 10000));
  EXPECT_EQ(list->findText(link), 1);  // by-id names come first
  EXPECT_EQ(list->model()->index(1, 1).data().toString(), "-> ttyUSB7");
  // What the user typed is left alone.
  EXPECT_EQ(Control<QLineEdit>(d, 201)->text(), "typed-by-hand");

  // Unplugged: both go.
  std::filesystem::remove(tree.dev() + "/ttyUSB7");
  EXPECT_TRUE(uitest::ProcessUntil([&] { return !listed(usb7) && !listed(link); }, 10000));
  EXPECT_EQ(Control<QLineEdit>(d, 201)->text(), "typed-by-hand");
  d.reject();
}
