// The command-line options of one run: parsing, the record they change,
// what Save Setup writes, the long device name, and why a device did not
// open (with real devices: a missing path, a pty locked by another opener).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "core/port.h"
#include "core/profile.h"
#include "core/session_options.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

namespace {

// Follows the command-line options from argument list to effect: ParseCommandOptions fills a
// CommandOptions, ApplyCommandOptions lays it over the global setup record, and calls such as
// RecordToSave, SessionDeviceName and ModemAttached then tell what holds. Parse puts the program
// name first, as argv has it. The applied options, the record and ProgramPort() are shared by the
// whole process, so the fixture clears the options around each of its tests. The port tests open
// real ptys, links and plain files to see which name is used and which error is kept.
CommandOptions Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "talvex32");
  return ParseCommandOptions(static_cast<int>(args.size()), args.data());
}

TEST(CommandOptions, ParsesOptionsAndLeavesNames) {
  struct Case {
    std::vector<const char*> args;
    std::string device;
    uint32_t speed;
    bool help, version;
    bool error;
    std::vector<std::string> rest;
  };
  // A bare -- ends the options, so the --device after it is a plain name. Words with a single dash
  // pass through to rest in their order. An empty value counts as a missing one, a speed must be a
  // number above zero and below some limit under 99999999, and a flag such as --help takes no
  // value.
  const Case cases[] = {
      {{"--device", "ttyUSB0", "--speed", "115200"}, "ttyUSB0", 115200, false, false, false, {}},
      {{"--device=/dev/ttyACM0", "--speed=9600", "my.dat", "go.scr"}, "/dev/ttyACM0", 9600, false, false, false,
       {"my.dat", "go.scr"}},
      {{"setup.dat", "--help"}, "", 0, true, false, false, {"setup.dat"}},
      {{"--version"}, "", 0, false, true, false, {}},
      {{"--", "--device"}, "", 0, false, false, false, {"--device"}},
      {{"-platform", "offscreen"}, "", 0, false, false, false, {"-platform", "offscreen"}},
      {{"--device"}, "", 0, false, false, true, {}},
      {{"--device="}, "", 0, false, false, true, {}},
      {{"--speed", "fast"}, "", 0, false, false, true, {}},
      {{"--speed", "0"}, "", 0, false, false, true, {}},
      {{"--speed", "-9600"}, "", 0, false, false, true, {}},
      {{"--speed", "99999999"}, "", 0, false, false, true, {}},
      {{"--baud", "9600"}, "", 0, false, false, true, {}},
      {{"--help=yes"}, "", 0, false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    CommandOptions o = Parse(c.args);
    EXPECT_EQ(!o.error.empty(), c.error) << o.error;
    // The other fields are not compared after an error, so their values in the error rows carry no
    // meaning.
    if (c.error) continue;
    EXPECT_EQ(o.device, c.device);
    EXPECT_EQ(o.speed, c.speed);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.rest, c.rest);
  }
  EXPECT_NE(CommandUsage("talvex32").find("--device NAME"), std::string::npos);
}

// Starts each test from default settings with a device and speed that differ from those the tests
// pass as options, so a saved or loaded record shows which source its values came from.
class SessionOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearCommandOptions();
    StoreSetupDefaults(setup);
    SetFieldText(setup.device, "COM1");
    setup.baud = 1200;
    // Cleared last, so a test can see whether applying options marks the record as changed.
    setup_changed = false;
  }
  void TearDown() override { ClearCommandOptions(); }
};

TEST_F(SessionOptionsTest, ShortDeviceAndSpeedHoldForTheRunButAreNotSaved) {
  ApplyCommandOptions(Parse({"--device", "ttyUSB0", "--speed", "115200"}));
  EXPECT_EQ(FieldText(setup.device), "ttyUSB0");
  EXPECT_EQ(setup.baud, 115200u);
  EXPECT_FALSE(setup_changed);
  EXPECT_EQ(SessionDeviceName(), "ttyUSB0");
  EXPECT_FALSE(SessionDeviceTooLong());
  // The running record holds ttyUSB0 and 115200, but the copy for saving gets back the COM1 and
  // 1200 that the options covered. Once a field no longer holds the option's value, as with ttyS3
  // and 57600 below, the copy takes the field as it is.
  SetupRecord saved = RecordToSave(setup);
  EXPECT_EQ(FieldText(saved.device), "COM1");
  EXPECT_EQ(saved.baud, 1200u);
  // What the user changes afterwards is saved.
  SetFieldText(setup.device, "ttyS3");
  setup.baud = 57600;
  saved = RecordToSave(setup);
  EXPECT_EQ(FieldText(saved.device), "ttyS3");
  EXPECT_EQ(saved.baud, 57600u);
}

TEST_F(SessionOptionsTest, LongDeviceIsOpenedButNeverSavedUntilTheDeviceChanges) {
  // These 62 characters are far more than the record's device field holds, so the name has to be
  // kept beside the record.
  const std::string by_id = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  ApplyCommandOptions(Parse({"--device", by_id.c_str()}));
  EXPECT_EQ(FieldText(setup.device), "COM1");  // the record is not cut
  EXPECT_EQ(SessionDeviceName(), by_id);
  EXPECT_TRUE(SessionDeviceTooLong());
  EXPECT_EQ(FieldText(RecordToSave(setup).device), "COM1");
  // An 11-character name still fits; 12 does not.
  ClearCommandOptions();
  ApplyCommandOptions(Parse({"--device", "ttyUSB12345"}));
  EXPECT_EQ(FieldText(setup.device), "ttyUSB12345");
  EXPECT_FALSE(SessionDeviceTooLong());
  ClearCommandOptions();
  // Puts COM1 back by hand, so the 12-character case starts from a known device whatever the
  // 11-character one left in the record.
  SetFieldText(setup.device, "COM1");
  ApplyCommandOptions(Parse({"--device", "ttyUSB123456"}));
  EXPECT_TRUE(SessionDeviceTooLong());
  // The user names another device: that one is used from then on.
  SetFieldText(setup.device, "ttyS1");
  // The long name holds only while the record's device is the one it was applied over. The change
  // from COM1 to ttyS1 ends it without any call to clear the options.
  EXPECT_EQ(SessionDeviceName(), "ttyS1");
  EXPECT_FALSE(SessionDeviceTooLong());
}

TEST_F(SessionOptionsTest, ModemAttachedFollowsVmodemTheDeviceOptionAndTheProfile) {
  // The rules in order of strength: the virtual modem counts as a modem, in either case of its
  // name; any other --device means a direct line; then the stored value decides. With nothing
  // stored, a fresh setup means no modem and stores "0", while an older setup means a modem and
  // stores nothing. In the last row loading stores "0", then --device VMODEM makes the answer true
  // and leaves the "0" alone.
  struct Case {
    const char* stored;  // the profile's ModemAttached, nullptr: none
    bool fresh_setup;
    const char* device_option;  // nullptr: no --device
    const char* device;         // the record's device before the option
    bool want;
    const char* written;  // the profile's value afterwards (nullptr: none)
  } cases[] = {
      {nullptr, true, nullptr, "COM1", false, "0"},   // a first run: no modem assumed
      {nullptr, false, nullptr, "COM1", true, nullptr},  // a setup from before the setting
      {"1", true, nullptr, "ttyUSB0", true, "1"},
      {"0", false, nullptr, "ttyUSB0", false, "0"},
      {"1", false, "ttyUSB1", "COM1", false, "1"},    // --device: a direct line
      {nullptr, false, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "COM1", false, nullptr},
      {"0", false, nullptr, "VMODEM", true, "0"},     // the virtual modem always is one
      {"0", false, nullptr, "vmodem", true, "0"},
      {nullptr, true, "VMODEM", "COM1", true, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "-") + " " + c.device + " " +
                 (c.device_option ? c.device_option : "-"));
    ClearCommandOptions();
    SetFieldText(setup.device, c.device);
    MemoryProfile profile;
    if (c.stored) profile.values[{"talvex32", "ModemAttached"}] = c.stored;
    // Loading comes before the options, as the option must not reach the profile: in the row with
    // "1" and ttyUSB1 the answer is false, yet "1" stays stored.
    LoadModemAttached(profile, c.fresh_setup);
    if (c.device_option) ApplyCommandOptions(Parse({"--device", c.device_option}));
    EXPECT_EQ(ModemAttached(), c.want);
    auto written = profile.Query("talvex32", "ModemAttached");
    EXPECT_EQ(written.has_value(), c.written != nullptr);
    // Guards the dereference, since the line above reports a mismatch but does not stop the test.
    if (written && c.written) {
      EXPECT_EQ(*written, c.written);
    }
  }
  // Chosen in Port Setup during a --device run, the choice holds.
  ClearCommandOptions();
  MemoryProfile profile;
  LoadModemAttached(profile, true);
  ApplyCommandOptions(Parse({"--device", "ttyUSB0"}));
  EXPECT_FALSE(ModemAttached());
  // The choice outranks both the --device rule and the "0" that loading has just stored for the
  // fresh setup.
  SetModemAttachedChoice(true);
  EXPECT_TRUE(ModemAttached());
}

TEST_F(SessionOptionsTest, AtStartUpTheInitStringGoesOnlyToAModem) {
  for (bool attached : {false, true}) {
    SCOPED_TRACE(attached);
    testkit::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ClearCommandOptions();
    MemoryProfile profile;
    profile.values[{"talvex32", "ModemAttached"}] = attached ? "1" : "0";
    LoadModemAttached(profile, false);
    // A cut name would open some other device or none. The longest name that fits has 11
    // characters, such as /dev/pts/12.
    ASSERT_LT(pty.slave_path().size(), sizeof setup.device);
    SetFieldText(setup.device, pty.slave_path());
    SetFieldText(setup.init_string, "ATZ");
    ASSERT_TRUE(ProgramPort().StartUp());
    // A marker written after start-up shows what came before it.
    ProgramPort().Write("!", 1);
    // Reading up to the marker proves that nothing was sent without waiting for silence. With a
    // modem the init string arrives with a carriage return added, so ATZ gives "ATZ\r!".
    std::string line = pty.ReadMasterUntil("!", std::chrono::seconds(5));
    ProgramPort().Close();
    EXPECT_EQ(line, attached ? "ATZ\r!" : "!");
  }
}

TEST_F(SessionOptionsTest, SaveSetupWritesTheFilesOwnValues) {
  testkit::TempDir dir;
  // Sends the saves to the temporary folder, so the test does not write over a setup file in use.
  setup_path = dir.File("setup.dat");
  ASSERT_EQ(SaveSetup(), 1);
  ApplyCommandOptions(Parse({"--device", "ttyUSB0", "--speed", "115200"}));
  ASSERT_EQ(SaveSetup(), 1);
  // Copied before LoadSetup overwrites the global record. The copy shows that saving COM1 to the
  // file left the running session on ttyUSB0.
  SetupRecord in_memory = setup;
  ASSERT_EQ(LoadSetup(), 1);
  EXPECT_EQ(FieldText(setup.device), "COM1");
  EXPECT_EQ(setup.baud, 1200u);
  EXPECT_EQ(FieldText(in_memory.device), "ttyUSB0");
}

TEST_F(SessionOptionsTest, TheLongDeviceIsTheOneThePortOpens) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // A long name for the pty, as /dev/serial/by-id/... names are links.
  testkit::TempDir dir;
  // Longer than the record's device field even without its folder, so only the option can carry it
  // to the port. The bytes read from the pty's master side prove that the link was followed.
  std::string link = dir.File("usb-Example_Serial_Adapter-if00-port0");
  ASSERT_EQ(symlink(pty.slave_path().c_str(), link.c_str()), 0);
  ApplyCommandOptions(Parse({"--device", link.c_str()}));
  ASSERT_TRUE(ProgramPort().Open());
  ASSERT_EQ(ProgramPort().Write("hi", 2), 2);
  EXPECT_EQ(pty.ReadMaster(2, std::chrono::seconds(2)), "hi");
  ProgramPort().Close();
}

TEST(PortOpenReason, SaysWhyInWords) {
  struct Case {
    int error;
    const char* has;
  };
  // Each row looks for a fragment of the message; only the ENOENT row includes the closing full
  // stop. For EIO just the path and colon are fixed, not the words after them.
  const Case cases[] = {
      {ENOENT, "No such device: /dev/ttyUSB7."}, {ENODEV, "No such device"}, {ENXIO, "No such device"},
      {EACCES, "dialout group"},                 {EPERM, "Permission denied: /dev/ttyUSB7"},
      {EBUSY, "in use by another program"},      {ENOTTY, "not a serial device"},
      {EIO, "/dev/ttyUSB7: "},
  };
  for (const Case& c : cases) {
    PortOpenError e{c.error, "/dev/ttyUSB7", ""};
    EXPECT_NE(PortOpenReason(e).find(c.has), std::string::npos) << c.error << ": " << PortOpenReason(e);
  }
  // An error record with nothing in it gives no text, so a caller can ask for the reason even when
  // no open has failed.
  EXPECT_EQ(PortOpenReason(PortOpenError{}), "");
}

TEST(PortOpenReason, RealFailuresAreRecordedForTheDialog) {
  ClearCommandOptions();
  testkit::TempDir dir;
  std::string missing = dir.File("ttyNothing");
  ASSERT_LT(missing.size(), 200u);
  // A long path goes through the option; the record cannot hold it.
  CommandOptions o;
  // Filled in directly, as only the device matters here and parsing is tested above.
  o.device = missing;
  ApplyCommandOptions(o);
  EXPECT_FALSE(ProgramPort().Open());
  EXPECT_EQ(ProgramPort().LastOpenError().error, ENOENT);
  EXPECT_EQ(PortOpenReason(ProgramPort().LastOpenError()), "No such device: " + missing + ".");
  ClearCommandOptions();

  // A plain file is not a serial device.
  std::string plain = dir.File("notatty");
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the port tries it.
  std::ofstream(plain) << "x";
  o.device = plain;
  ApplyCommandOptions(o);
  EXPECT_FALSE(ProgramPort().Open());
  EXPECT_EQ(ProgramPort().LastOpenError().error, ENOTTY);
  ClearCommandOptions();

  // Another program holds the device's lock.
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  int holder = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file description, so the port's own open of the same device
  // conflicts with it even inside one process. LOCK_NB makes a lock held elsewhere fail the test
  // at once instead of hanging it.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  o.device = pty.slave_path();
  ApplyCommandOptions(o);
  EXPECT_FALSE(ProgramPort().Open());
  EXPECT_EQ(ProgramPort().LastOpenError().error, EBUSY);
  EXPECT_NE(PortOpenReason(ProgramPort().LastOpenError()).find("in use by another program"), std::string::npos);
  // Closing the only descriptor releases the lock. The same options then open the device, so the
  // earlier EBUSY does not stick.
  close(holder);
  EXPECT_TRUE(ProgramPort().Open());
  ProgramPort().Close();
  ClearCommandOptions();
}

}  // namespace

TEST(CommandOptions, CharsetNamesTheLinesCharacterSet) {
  const struct {
    std::vector<const char*> args;
    std::optional<Charset> charset;
    bool error;
  } cases[] = {
      {{"talvex32", "--charset", "UTF8"}, Charset::kUtf8, false},
      {{"talvex32", "--charset=utf-8"}, Charset::kUtf8, false},
      {{"talvex32", "--charset=PC8"}, Charset::kPc8, false},
      {{"talvex32", "--charset=cp437"}, Charset::kPc8, false},
      {{"talvex32", "--charset", "Latin1"}, Charset::kLatin1, false},
      {{"talvex32", "--charset=ISO-8859-1"}, Charset::kLatin1, false},
      {{"talvex32"}, std::nullopt, false},
      {{"talvex32", "--charset=EBCDIC"}, std::nullopt, true},
      {{"talvex32", "--charset"}, std::nullopt, true},
  };
  // Each set is accepted under two spellings. Without the option charset stays empty, which a
  // caller can tell from a named set, and it stays empty too when the name is unknown or the value
  // is missing.
  for (const auto& c : cases) {
    CommandOptions o = Parse(c.args);
    EXPECT_EQ(o.charset, c.charset) << c.args.back();
    EXPECT_EQ(!o.error.empty(), c.error) << c.args.back() << ": " << o.error;
  }
  EXPECT_NE(CommandUsage("talvex32").find("--charset SET"), std::string::npos);
  EXPECT_EQ(DefaultCharset(161), Charset::kUtf8);
  EXPECT_EQ(DefaultCharset(145), Charset::kUtf8);
  EXPECT_EQ(DefaultCharset(174), Charset::kPc8);
  EXPECT_EQ(DefaultCharset(162), Charset::kPc8);
}

// Reconnecting is on unless the profile or --no-reconnect turns it off.
TEST(ReconnectChoice, ProfileAndOptionTurnItOff) {
  // A missing key counts as on, and both "0" and "false" count as off. The option can only turn
  // reconnecting off: it wins over a stored "1", as the last row shows.
  struct {
    const char* stored;  // nullptr: no key
    bool option_off;
    bool enabled;
  } cases[] = {{nullptr, false, true}, {"1", false, true}, {"0", false, false},
               {"false", false, false}, {nullptr, true, false}, {"1", true, false}};
  for (const auto& c : cases) {
    MemoryProfile profile;
    if (c.stored) profile.values[{"talvex32", kReconnectKey}] = c.stored;
    LoadReconnect(profile);
    CommandOptions options = c.option_off ? Parse({"--no-reconnect"}) : Parse({});
    ASSERT_TRUE(options.error.empty()) << options.error;
    EXPECT_EQ(options.no_reconnect, c.option_off);
    ApplyCommandOptions(options);
    EXPECT_EQ(ReconnectEnabled(), c.enabled) << (c.stored ? c.stored : "-") << " " << c.option_off;
  }
  // Leaves empty options as the last ones applied, not the --no-reconnect of the final row,
  // because later tests in this process share them.
  ApplyCommandOptions(CommandOptions{});
  EXPECT_FALSE(Parse({"--no-reconnect=1"}).error.empty());
}
