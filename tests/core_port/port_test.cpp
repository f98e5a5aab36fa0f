/*
 * Checks the serial port layer from its pure conversions up to a live port on a pty. The first
 * tests turn device names, DCB blocks, line control codes and termios flags into one another
 * without a device. The later ones drive the one program port, reading at the pty's master end
 * what was sent and at its slave end what the driver was told. That port, `setup` and
 * `current_line` are shared by the whole process, so the fixture sets the record anew for each
 * test and closes the port after it. `Configure` and the send calls take part of their input from
 * `setup`, so a test writes the fields first and calls afterwards.
 */
#include "core/port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>
#include <unistd.h>

#include <thread>

#include "core/tty_port.h"
#include "core/any_rate.h"
#include "core/device_watch.h"
#include "core/session_options.h"
#include "core/messages.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

namespace {

// The name the setup record gets for a pty: "pts/N" (the field is short).
std::string DeviceName(const testkit::PtyPair& pty) {
  const std::string& p = pty.slave_path();
  // Cuts the five characters of "/dev/", so "/dev/pts/7" becomes "pts/7", the form DevicePath
  // turns back into the full path. A path elsewhere is returned whole.
  return p.rfind("/dev/", 0) == 0 ? p.substr(5) : p;
}

// SetUp prepares the record but does not open the port, so a test can still change the device name
// or the pty's settings first. The pty and the sink are members and outlive TearDown, so the port
// is closed while its device still exists.
class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    // Clears the flow control and the init and hangup strings an earlier test may have left.
    setup = SetupRecord{};
    SetFieldText(setup.device, DeviceName(pty));
    setup.baud = 9600;
    setup.parity = 'N';
    setup.data_bits = 8;
    setup.stop_bits = 1;
    InstallMessageSink(&sink);
  }
  // Also runs after tests that never opened the port or have closed it, so Close must accept a
  // port that is not open. The sink is taken out here because it is destroyed with the fixture.
  void TearDown() override {
    ProgramPort().Close();
    InstallMessageSink(nullptr);
  }
  // Reports the reason for a failure here but returns the result, so that the caller's ASSERT_TRUE
  // is what ends the test.
  bool Open() {
    PortOpenError why;
    bool ok = ProgramPort().Open(&why);
    EXPECT_TRUE(ok) << why.text;
    return ok;
  }
  // Waits at most two seconds for `want` bytes and gives back what came, so a short send fails in
  // the caller's comparison and does not hang.
  std::string Drain(size_t want) { return pty.ReadMaster(want, 2s); }

  testkit::PtyPair pty;
  RecordingSink sink;
};

// COMn becomes ttyS(n-1) in either letter case, so COM4 is ttyS3. COM0 and COMX have no usable
// number and are treated like any other name under /dev.
TEST(PortNames, DeviceNamesMapToPaths) {
  struct {
    const char* name;
    const char* path;
  } cases[] = {{"COM1", "/dev/ttyS0"},       {"COM4", "/dev/ttyS3"},     {"com2", "/dev/ttyS1"},
               {"ttyUSB0", "/dev/ttyUSB0"},  {"pts/7", "/dev/pts/7"},    {"/dev/ttyACM0", "/dev/ttyACM0"},
               {"COM0", "/dev/COM0"},        {"COMX", "/dev/COMX"}};
  for (const auto& c : cases) EXPECT_EQ(DevicePath(c.name), c.path) << c.name;
}

// The block ProgramSerialPort::Configure writes for each flow-control choice, and what it
// means to termios.
TEST(PortDcb, FlowControlChoicesGiveBlockAndTermios) {
  // The choice works as two bits: 1 adds XON/XOFF, the low 0x03 of flow_replace, and 2 adds
  // hardware flow, which turns 0x40 into 0x80 and adds 0x08 to hand_shake. Choice 3 has both: 0x80
  // | 0x03 = 0x83.
  struct {
    uint8_t flow;
    uint8_t hand_shake;
    uint8_t flow_replace;
    bool crtscts, ixon, ixoff;
  } cases[] = {
      {0, 0x01, 0x40, false, false, false},  // none
      {1, 0x01, 0x43, false, true, true},    // XON/XOFF
      {2, 0x09, 0x80, true, false, false},   // hardware
      {3, 0x09, 0x83, true, true, true},     // both
  };
  DcbInfo reported = DcbFromTermios(termios{});
  for (const auto& c : cases) {
    DcbInfo d = ConfiguredDcb(reported, c.flow, true);
    EXPECT_EQ(d.fbCtlHndShake, c.hand_shake) << int(c.flow);
    EXPECT_EQ(d.fbFlowReplace, c.flow_replace) << int(c.flow);
    EXPECT_EQ(d.usWriteTimeout, 10);
    EXPECT_EQ(d.usReadTimeout, 100);
    EXPECT_EQ(d.fbTimeout, 0x02) << "no extended buffering is reported, whatever fifo says";
    EXPECT_EQ(d.bXONChar, 0x11);
    EXPECT_EQ(d.bXOFFChar, 0x13);
    struct termios t{};
    // Set beforehand so that the check below proves ApplyDcb clears the flag and does not merely
    // leave it alone.
    t.c_iflag = IXANY;
    ApplyDcb(t, d);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts) << int(c.flow);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.ixon) << int(c.flow);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.ixoff) << int(c.flow);
    EXPECT_EQ(t.c_iflag & IXANY, 0u);
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
  }
  // The stored 100 comes out as 1010 ms: hundredths of a second counted from zero, (100 + 1) * 10.
  EXPECT_EQ(DcbReadTimeoutMs(ConfiguredDcb(reported, 0, false)), 1010);
}

// The block a device reports at open, from the termios it had, and back.
TEST(PortDcb, BlockFromTheDevicesTermios) {
  // The last row has IXON alone and gives 0x81 where both directions would give 0x83, so the two
  // low bits stand for IXON and IXOFF separately.
  struct {
    tcflag_t cflag, iflag;
    uint8_t hand_shake, flow_replace;
  } cases[] = {{0, 0, 0x01, 0x40},
               {0, IXON | IXOFF, 0x01, 0x43},
               {CRTSCTS, 0, 0x09, 0x80},
               {CRTSCTS, IXON, 0x09, 0x81}};
  for (const auto& c : cases) {
    struct termios t{};
    t.c_cflag = c.cflag;
    t.c_iflag = c.iflag;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    DcbInfo d = DcbFromTermios(t);
    EXPECT_EQ(d.fbCtlHndShake, c.hand_shake);
    EXPECT_EQ(d.fbFlowReplace, c.flow_replace);
    EXPECT_EQ(d.fbTimeout & kDcbExtendedBuffering, 0) << "never reported";
    // Starts from zero, so any flow flag found in it must have come out of the block.
    struct termios back{};
    ApplyDcb(back, d);
    EXPECT_EQ(back.c_cflag & CRTSCTS, c.cflag & CRTSCTS);
    EXPECT_EQ(back.c_iflag & (IXON | IXOFF), c.iflag & (IXON | IXOFF));
  }
}

TEST(PortDcb, ExtendedBufferingAndBinaryModeBlocks) {
  DcbInfo reported = DcbFromTermios(termios{});
  // Starts with both XON/XOFF bits on, so the rows that expect 0x40 and 0x80 show that binary mode
  // clears them.
  reported.fbFlowReplace = 0x43;
  DcbInfo extended = reported;
  // Once a block reports extended buffering, the fifo choice counts: on gives 0xF0 | 0x02, off
  // gives 0x08 | 0x02. Binary mode has 0x03 in the low bits, hence 0x0B at the end, and plain 0x03
  // for a block without extended buffering.
  extended.fbTimeout = 0x12;
  EXPECT_EQ(ConfiguredDcb(extended, 0, true).fbTimeout, 0xF2);
  EXPECT_EQ(ConfiguredDcb(extended, 0, false).fbTimeout, 0x0A);
  struct {
    uint8_t flow;
    uint8_t hand_shake;
    uint8_t flow_replace;
  } cases[] = {{0, 0x01, 0x40}, {1, 0x01, 0x43}, {2, 0x09, 0x80}, {3, 0x09, 0x80}};
  // Choice 3 differs from Configure here: binary mode keeps the hardware handshake and drops
  // XON/XOFF, giving 0x80 and not 0x83.
  for (const auto& c : cases) {
    DcbInfo d = BinaryModeDcb(reported, c.flow);
    EXPECT_EQ(d.usReadTimeout, 500);
    EXPECT_EQ(d.usWriteTimeout, 10);
    EXPECT_EQ(d.fbCtlHndShake, c.hand_shake) << int(c.flow);
    EXPECT_EQ(d.fbFlowReplace, c.flow_replace) << int(c.flow);
    EXPECT_EQ(d.fbTimeout, 0x03);
  }
  EXPECT_EQ(BinaryModeDcb(extended, 0).fbTimeout, 0x0B);
}

TEST(PortDcb, LineControlCodesAndFraming) {
  // Parity N, O, E, M, S is coded 0 to 4. Stop value 2 keeps code 2 while 3 becomes code 1, and
  // both end as CSTOPB because termios knows only one or two stop bits. Mark and space parity both
  // need CMSPAR and differ in PARODD.
  struct {
    LineSettings line;
    LineControl lc;
    tcflag_t cflag;
  } cases[] = {
      {{9600, 'E', 7, 1}, {7, 2, 0, 0}, CS7 | PARENB},
      {{9600, 'N', 8, 1}, {8, 0, 0, 0}, CS8},
      {{9600, 'O', 8, 2}, {8, 1, 2, 0}, CS8 | PARENB | PARODD | CSTOPB},
      {{9600, 'M', 7, 3}, {7, 3, 1, 0}, CS7 | PARENB | PARODD | CMSPAR | CSTOPB},
      {{9600, 'S', 6, 1}, {6, 4, 0, 0}, CS6 | PARENB | CMSPAR},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineControlFrom(c.line), c.lc) << c.line.parity;
    struct termios t{};
    // The flags are made from the code and not from `c.line`, so the way back from code to
    // settings is tested too.
    ApplyLineSettings(t, LineSettingsFromControl(c.lc, 9600));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflag) << c.line.parity;
  }
}

// Time critical is a band and not a threshold: 14400 and 115200 are inside it, while 9600 below
// and 230400 above are not. Below the band the delta grows with the rate, up to 31 at 9600.
TEST(PortPriority, FollowsTheBitRate) {
  EXPECT_EQ(PriorityForBaud(300).delta, 5);
  EXPECT_EQ(PriorityForBaud(1200).delta, 15);
  EXPECT_EQ(PriorityForBaud(2400).delta, 25);
  EXPECT_FALSE(PriorityForBaud(9600).time_critical);
  EXPECT_EQ(PriorityForBaud(9600).delta, 31);
  EXPECT_TRUE(PriorityForBaud(14400).time_critical);
  EXPECT_TRUE(PriorityForBaud(115200).time_critical);
  EXPECT_FALSE(PriorityForBaud(230400).time_critical);
}

TEST_F(PortTest, SendStringCaretsAndTildes) {
  ASSERT_TRUE(Open());
  // A tilde is a pause of 350 ms and sends nothing, so four of them make 1400. A caret turns the
  // known letters into control codes, while an unknown one such as Q is sent as itself. A caret at
  // the end is dropped, and a second caret leaves the first in force, so "^^M" is one CR.
  struct {
    const char* text;
    std::string bytes;
    uint64_t pause_ms;
  } cases[] = {
      {"ATDT^M", "ATDT\r", 0},
      {"^Qx", "Qx", 0},
      {"~~", "", 700},
      {"AB^", "AB", 0},
      {"+++~~~~ATH^M", "+++ATH\r", 1400},
      {"^H^J^L^[^C^K^S", "\b\n\f\x1b\x03\x0b\x13", 0},
      {"^^M", "\r", 0},
  };
  for (const auto& c : cases) {
    // A new clock for each row starts at zero, so its reading is the sum of the pauses, with no
    // real waiting.
    ManualClock clock;
    ProgramPort().SendString(c.text, clock);
    EXPECT_EQ(clock.NowMs(), c.pause_ms) << c.text;
    EXPECT_EQ(Drain(c.bytes.size()), c.bytes) << c.text;
  }
  // Each Drain asks only for the bytes its row expects, so a surplus byte from the last row would
  // be found here.
  EXPECT_EQ(pty.ReadMaster(1, 50ms), "");
}

// Carets and tildes have no meaning in the init string: its six characters go out as they are, and
// the added CR makes seven. An empty string sends nothing, not even the CR.
TEST_F(PortTest, SendInitIsLiteralThenCarriageReturn) {
  ASSERT_TRUE(Open());
  SetFieldText(setup.init_string, "ATZ^M~");
  ProgramPort().SendInit();
  EXPECT_EQ(Drain(7), "ATZ^M~\r");
  SetFieldText(setup.init_string, "");
  ProgramPort().SendInit();
  EXPECT_EQ(pty.ReadMaster(1, 100ms), "");
}

TEST_F(PortTest, PrintfCutsAt95Characters) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(ProgramPort().Printf("\x1b[%d;%dR", 12, 40), 8);
  EXPECT_EQ(Drain(8), "\x1b[12;40R");
  EXPECT_EQ(ProgramPort().Printf("%s", std::string(200, 'x').c_str()), 95);
  // Asks for more than can come, so Drain waits out its full time and would also catch anything
  // sent past the cut.
  EXPECT_EQ(Drain(200), std::string(95, 'x'));
}

TEST_F(PortTest, ConfigureSetsRateStopBitsAndFlowOnThePty) {
  ASSERT_TRUE(Open());
  // Flow control is no argument of Configure, which reads it from the record, so it has to be set
  // before the call.
  setup.flow_control = 1;
  ProgramPort().Configure(2400, 'N', 8, 2);
  struct termios t = ProgramPort().Termios();
  EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_TRUE(t.c_iflag & IXOFF);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(ProgramPort().GetDcb().fbFlowReplace, 0x43);
  EXPECT_EQ(current_line, (LineSettings{2400, 'N', 8, 2}));
  EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(PortTest, RefusedRateWarnsOnceAndAppliesTheRest) {
  ASSERT_TRUE(Open());
  // Puts a known good rate into the driver, the one that must survive the refused call.
  ProgramPort().Configure(9600, 'N', 8, 1);
  setup.flow_control = 1;
  ProgramPort().Configure(0, 'N', 8, 2);  // no rate at all: refused before the driver is asked
  auto boxes = sink.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "The baud rate selected is not currently supported by the com device driver you are using.");
  EXPECT_EQ(boxes[0].title, "Set Baud Rate Error!");
  EXPECT_EQ(boxes[0].buttons, MbButtons::Ok);
  EXPECT_EQ(boxes[0].icon, MbIcon::Warning);
  EXPECT_EQ(boxes[0].window_id, 387);
  struct termios t = ProgramPort().Termios();
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600)) << "the old rate stays";
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_iflag & IXON);
}

// OpenDevice returns a descriptor that belongs to the caller, hence the close after each success.
// A refusal is a negative number, and its text names the full path although the short name was
// passed in.
TEST_F(PortTest, SecondOpenerIsRefusedWithAReason) {
  ASSERT_TRUE(Open());
  PortOpenError why;
  int fd = ProgramPort().OpenDevice(DeviceName(pty), &why);
  if (fd >= 0) close(fd);
  EXPECT_LT(fd, 0);
  EXPECT_EQ(why.error, EBUSY);
  EXPECT_NE(why.text.find("in use"), std::string::npos) << why.text;
  EXPECT_NE(why.text.find(pty.slave_path()), std::string::npos) << why.text;
  ProgramPort().Close();
  fd = ProgramPort().OpenDevice(DeviceName(pty), &why);
  EXPECT_GE(fd, 0) << "free again after close: " << why.text;
  if (fd >= 0) close(fd);
}

TEST_F(PortTest, MissingDeviceIsReported) {
  SetFieldText(setup.device, "ttyTVXnone9");
  PortOpenError why;
  EXPECT_FALSE(ProgramPort().Open(&why));
  EXPECT_EQ(ProgramPort().fd(), -1);
  EXPECT_EQ(why.error, ENOENT);
  EXPECT_EQ(why.path, "/dev/ttyTVXnone9");
  EXPECT_NE(why.text.find("No such file"), std::string::npos) << why.text;
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::WriteFile(dir.File("plain"), "x"));
  // A plain file can be opened like any other, so the refusal has to come from asking whether it
  // is a tty. The error is therefore ENOTTY and not one from the open itself.
  EXPECT_LT(ProgramPort().OpenDevice(dir.File("plain"), &why), 0) << "a plain file is no serial device";
  EXPECT_EQ(why.error, ENOTTY);
}

TEST_F(PortTest, CarrierAndCountOnAPty) {
  ASSERT_TRUE(Open());
  // A pty has no carrier line to read, and the port answers true for it.
  EXPECT_TRUE(ProgramPort().Carrier());
  ASSERT_TRUE(pty.WriteMaster("abcde"));
  // Bytes written at the master take a moment to reach the slave. Waiting for all five lets a
  // single read return them together.
  ASSERT_TRUE(testkit::WaitUntil([] { return ProgramPort().RxCount() == 5; }, 2s));
  uint8_t buf[8];
  EXPECT_EQ(ProgramPort().ReadWakeable(buf, 8, -1), 5);
  EXPECT_EQ(ProgramPort().RxCount(), 0);
}

TEST_F(PortTest, CloseRestoresTheOriginalTermios) {
  struct termios before;
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  // These settings are chosen to be unlike the raw mode the port works in, so a Close that
  // restored nothing would be noticed.
  before.c_lflag |= ICANON | ECHO;
  before.c_iflag |= ICRNL;
  cfsetospeed(&before, B4800);
  cfsetispeed(&before, B4800);
  ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &before), 0);
  // Read back because tcsetattr succeeds even if the driver took only part of the request. What
  // the driver really kept is the right thing to compare with.
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  ASSERT_TRUE(Open());
  setup.flow_control = 3;
  ProgramPort().Configure(115200, 'N', 8, 2);
  struct termios during = ProgramPort().Termios();
  EXPECT_FALSE(during.c_lflag & ICANON);
  ProgramPort().Close();
  EXPECT_EQ(ProgramPort().fd(), -1);
  struct termios after;
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), speed_t(B4800));
}

TEST_F(PortTest, BinaryModeSavesAndRestores) {
  ASSERT_TRUE(Open());
  setup.flow_control = 0;
  // Two stop bits make the saved framing differ from the 8N1 of binary mode. Without that
  // difference the restore at the end would prove nothing.
  ProgramPort().Configure(9600, 'N', 8, 2);
  DcbInfo before = ProgramPort().GetDcb();
  ProgramPort().SetBinaryMode(true);
  EXPECT_EQ(ProgramPort().GetDcb().usReadTimeout, 500);
  EXPECT_EQ(ProgramPort().GetLineControl(), (LineControl{8, 0, 0, 0}));
  ProgramPort().SetBinaryMode(false);
  EXPECT_EQ(ProgramPort().GetDcb(), before);
  EXPECT_EQ(ProgramPort().GetLineControl().stop_bits, 2);
}

TEST_F(PortTest, OpenFailureWaitsForTheDialog) {
  SetFieldText(setup.device, "ttyTVXnone9");
  ASSERT_FALSE(ProgramPort().Open());
  // The "dialog": on WM_PORT_OPEN_FAILED, fix the name, open, post the event.
  std::thread dialog;
  std::string good = DeviceName(pty);
  sink.on_post = [&](const RecordingSink::Message& m) {
    if (m.msg != WM_PORT_OPEN_FAILED) return;
    // The event must be cleared before the message goes out. Cleared afterwards, it could wipe out
    // the post of a quick dialog and leave the wait without its answer.
    EXPECT_FALSE(ProgramPort().RetryEvent().IsPosted());
    // The port is opened before the event is posted, so the waiting side finds it open when it
    // wakes. The name is captured by value because the thread runs on after the handler returns.
    dialog = std::thread([good] {
      SetFieldText(setup.device, good);
      EXPECT_TRUE(ProgramPort().Open());
      ProgramPort().RetryEvent().Post();
    });
  };
  EXPECT_TRUE(ProgramPort().OpenFailedWait());
  // A std::thread still joinable when it is destroyed ends the program.
  dialog.join();
  EXPECT_GE(ProgramPort().fd(), 0);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_PORT_OPEN_FAILED), 1);
  // Given up (the program is ending) while the dialog never answers.
  ProgramPort().Close();
  // Otherwise the handler would answer the second wait too, by opening the good device again.
  sink.on_post = nullptr;
  int asked = 0;
  // The callback says no the first time, so the wait must ask repeatedly while the event stays
  // unposted, and returns false once told to give up.
  EXPECT_FALSE(ProgramPort().OpenFailedWait([&] { return ++asked >= 2; }));
  ProgramPort().RetryEvent().Post();
}

// SwitchDevice takes the new name and line settings from the record, so both are written before
// the call. The old device gets its own settings back before the test looks at it again.
TEST_F(PortTest, SwitchDeviceMovesToTheNewDevice) {
  testkit::PtyPair other;
  ASSERT_TRUE(Open());
  struct termios original_a;
  ASSERT_EQ(tcgetattr(pty.slave(), &original_a), 0);
  original_a = ProgramPort().OriginalTermios();
  SetFieldText(setup.device, DeviceName(other));
  setup.baud = 19200;
  EXPECT_TRUE(ProgramPort().SwitchDevice([] { return false; }));
  ProgramPort().WriteByte('k');
  EXPECT_EQ(other.ReadMaster(1, 2s), "k");
  EXPECT_EQ(current_line.baud, 19200u);
  struct termios a;
  ASSERT_EQ(tcgetattr(pty.slave(), &a), 0);
  EXPECT_EQ(a.c_lflag, original_a.c_lflag) << "the old device got its settings back";
  // The failure handler runs when the new name cannot be opened.
  SetFieldText(setup.device, "ttyTVXnone9");
  int handler_calls = 0;
  // The handler's false means there will be no retry: it is called once, and the port stays closed
  // and does not fall back to the old device.
  EXPECT_FALSE(ProgramPort().SwitchDevice([&] { ++handler_calls; return false; }));
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(ProgramPort().fd(), -1);
}

TEST_F(PortTest, EndOfProgramSendsTheHangupStringOnlyWhenSet) {
  struct {
    const char* hangup;
    std::string bytes;
    // The four tildes account for 1400 ms, and the other 600 are waited by EndOfProgram itself.
    // With no hangup string neither wait happens.
    uint64_t ms;
  } cases[] = {{"+++~~~~ATH^M", "+++ATH\r", 600 + 1400}, {"", "", 0}};
  for (const auto& c : cases) {
    // EndOfProgram closes the port, so each row has to open it again.
    ASSERT_TRUE(Open());
    SetFieldText(setup.hangup_string, c.hangup);
    ManualClock clock;
    ProgramPort().EndOfProgram(clock);
    EXPECT_EQ(clock.NowMs(), c.ms) << c.hangup;
    EXPECT_EQ(ProgramPort().fd(), -1);
    EXPECT_EQ(pty.ReadMaster(c.bytes.size() + 1, 200ms), c.bytes) << c.hangup;
  }
}

TEST_F(PortTest, BreakLastsThreeHundredMilliseconds) {
  ASSERT_TRUE(Open());
  ManualClock clock;
  // The manual clock only counts the time. The zero in transmit_break afterwards shows that the
  // break was also ended.
  ProgramPort().Break(kBreakMs, clock);
  EXPECT_EQ(clock.NowMs(), 300u);
  EXPECT_EQ(ProgramPort().GetLineControl().transmit_break, 0);
}

TEST(TtyPortStall, AWriteNobodyTakesGivesUpAfterTheStallTime) {
  testkit::PtyPair pty;
  // Opened beside the program port, so the short stall time set below applies to this TtyPort
  // alone, and the test closes the descriptor itself.
  int fd = ProgramPort().OpenDevice(DeviceName(pty));
  ASSERT_GE(fd, 0);
  TtyPort port(fd);
  port.set_write_stall_ms(200);
  std::string big(4 << 20, 'x');  // far more than a pty holds
  auto t0 = std::chrono::steady_clock::now();
  // Nobody reads the master, so the pty fills up and the write stops 200 ms after it last got on.
  // The result is the count taken so far, neither an error nor the full size.
  int n = port.Write(reinterpret_cast<const uint8_t*>(big.data()), static_cast<int>(big.size()));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int>(big.size()));
  // Once the other side reads, writing goes on.
  std::string got = pty.ReadMaster(static_cast<size_t>(n), 5s);
  EXPECT_EQ(got.size(), static_cast<size_t>(n));
  EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>("ok"), 2), 2);
  close(fd);
}

TEST_F(PortTest, ProgramPortFollowsTheHandle) {
  // The reference is taken before the device is opened and serves afterwards too, so holders need
  // not fetch it again when the port opens.
  SerialPort& port = ProgramPort();
  uint8_t b;
  EXPECT_EQ(port.Read(&b, 1, 1), -1) << "no device open";
  ASSERT_TRUE(Open());
  EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>("hi"), 2), 2);
  EXPECT_EQ(Drain(2), "hi");
  ASSERT_TRUE(pty.WriteMaster("z"));
  EXPECT_EQ(port.ReadByte(100), 'z');
  EXPECT_TRUE(port.Carrier());
  // Transfers change the handshake through it.
  port.SetFlow({true, false});
  EXPECT_EQ(port.GetFlow(), (FlowControl{true, false}));
  port.SetFlow({false, true});
  EXPECT_EQ(port.GetFlow(), (FlowControl{false, true}));
  // And whether the driver ignores breaks.
  EXPECT_FALSE(port.GetIgnoreBreak()) << "raw mode passes breaks on";
  port.SetIgnoreBreak(true);
  struct termios t;
  // Read through the test's own slave descriptor, so this is what the driver holds and not what
  // the port remembers.
  ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
  EXPECT_NE(t.c_iflag & IGNBRK, 0u);
  EXPECT_TRUE(port.GetIgnoreBreak());
  port.SetIgnoreBreak(false);
  EXPECT_FALSE(port.GetIgnoreBreak());
}

}  // namespace

// Rates outside the classic list go through termios2 and are read back as
// the driver keeps them; the framing still applies.
TEST_F(PortTest, RatesBeyondTheClassicListReachTheDriver) {
  ASSERT_TRUE(Open());
  // 250000 and 14400 have no termios speed constant on Linux. Ending with 115200 also covers the
  // way back from such a rate to a classic one.
  for (uint32_t rate : {250000u, 1000000u, 14400u, 3000000u, 115200u}) {
    ProgramPort().Configure(rate, 'E', 7, 1);
    EXPECT_EQ(ReadAnyRate(ProgramPort().fd()), rate) << rate;
    EXPECT_EQ(current_line.baud, rate);
    EXPECT_EQ(ProgramPort().GetLine().baud, rate) << "the rate as the driver reports it";
  }
  EXPECT_TRUE(sink.boxes().empty());
  // Binary mode keeps a rate outside the list and puts the framing back.
  ProgramPort().Configure(250000, 'N', 8, 2);
  ProgramPort().SetBinaryMode(true);
  EXPECT_EQ(ReadAnyRate(ProgramPort().fd()), 250000u);
  ProgramPort().SetBinaryMode(false);
  EXPECT_EQ(ReadAnyRate(ProgramPort().fd()), 250000u);
  EXPECT_EQ(ProgramPort().GetLineControl().stop_bits, 2);
}

TEST(AnyRate, RefusedWithTheDriversReason) {
  std::string why;
  EXPECT_FALSE(SetAnyRate(-1, 250000, &why));
  EXPECT_EQ(why, strerror(EBADF));
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::WriteFile(dir.File("plain"), "x"));
  int fd = open(dir.File("plain").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(SetAnyRate(fd, 250000, &why)) << "a plain file is no tty";
  EXPECT_EQ(why, strerror(ENOTTY));
  // Zero is the answer when no rate can be read, so callers must not take it for a real rate.
  EXPECT_EQ(ReadAnyRate(fd), 0u);
  close(fd);
}

// The by-id link of a device is found by what it resolves to.
TEST(Reconnect, ByIdLinkIsFoundForTheDevice) {
  // Two links in one directory make sure the match goes by target and not by whichever entry comes
  // first. No match and a missing directory both give an empty string.
  testkit::TempDir dir;
  testkit::PtyPair a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(symlink(a.slave_path().c_str(), dir.File("usb-A-if00-port0").c_str()), 0);
  ASSERT_EQ(symlink(b.slave_path().c_str(), dir.File("usb-B-if00-port0").c_str()), 0);
  EXPECT_EQ(ByIdLinkFor(a.slave_path(), dir.path()), dir.File("usb-A-if00-port0"));
  EXPECT_EQ(ByIdLinkFor(b.slave_path(), dir.path()), dir.File("usb-B-if00-port0"));
  EXPECT_EQ(ByIdLinkFor("/dev/null", dir.path()), "");
  EXPECT_EQ(ByIdLinkFor(a.slave_path(), dir.File("none")), "");
}

TEST(Reconnect, AwayTimeText) {
  // Short times show tenths, cut and not rounded, so 9999 is "9.9 s". Longer ones show whole
  // seconds, and 185000 is 3 * 60 + 5 seconds, with the seconds padded to two digits.
  struct {
    int64_t ms;
    const char* text;
  } cases[] = {{0, "0.0 s"}, {420, "0.4 s"}, {9999, "9.9 s"}, {12345, "12 s"}, {185000, "3 min 05 s"}};
  for (const auto& c : cases) EXPECT_EQ(AwayText(c.ms), c.text) << c.ms;
}

// The port waits for the device behind its name and opens it with the
// settings the gone one had; a wake-up ends the wait with the port closed.
TEST_F(PortTest, ReconnectWaitsForTheNameAndRestoresTheSettings) {
  testkit::TempDir dir;
  std::string link = dir.File("usb-Test-if00-port0");
  ASSERT_EQ(symlink(pty.slave_path().c_str(), link.c_str()), 0);
  // The record names a different device on purpose: the port must open and later reopen the
  // session device, not the one in the record.
  SetFieldText(setup.device, "ttyS0");
  SetSessionDevice(link);
  ASSERT_TRUE(Open());
  EXPECT_TRUE(ProgramPort().CanReconnect());
  EXPECT_EQ(ProgramPort().ReopenName(), link);
  setup.flow_control = 2;
  ProgramPort().Configure(250000, 'O', 7, 2);
  DcbInfo dcb = ProgramPort().GetDcb();

  // Only the name goes away. The new link leads to another pty, so Reconnect has to resolve the
  // name again and cannot rely on the old path.
  ASSERT_EQ(unlink(link.c_str()), 0);
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  testkit::PtyPair second;
  ASSERT_TRUE(second.ok());
  std::thread plug([&] {
    std::this_thread::sleep_for(300ms);  // the device comes back later
    if (symlink(second.slave_path().c_str(), link.c_str()) != 0) ADD_FAILURE() << "symlink";
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(ProgramPort().Reconnect(wake[0], nullptr));
  plug.join();
  // The link returns after 300 ms, which leaves Reconnect one second to notice it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1300ms);
  EXPECT_EQ(ReadAnyRate(ProgramPort().fd()), 250000u);
  EXPECT_EQ(ProgramPort().GetDcb(), dcb);
  struct termios t = ProgramPort().Termios();
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  // Sent from the second pty's master, so receiving it proves which device the port is on now.
  ASSERT_TRUE(second.WriteMaster("back"));
  uint8_t buf[8];
  EXPECT_EQ(ProgramPort().Read(buf, 8, 200), 4);

  // Gone again, and a wake-up comes first.
  ASSERT_EQ(unlink(link.c_str()), 0);
  // Written before the call because Reconnect blocks this thread. The byte is already waiting when
  // the wait begins.
  ASSERT_EQ(write(wake[1], "w", 1), 1);
  EXPECT_FALSE(ProgramPort().Reconnect(wake[0], nullptr));
  EXPECT_FALSE(ProgramPort().IsOpen());
  close(wake[0]);
  close(wake[1]);
  // The session device is kept outside the fixture, so it must not go on naming a link that no
  // longer exists.
  SetSessionDevice(DeviceName(pty));
}

// Close is a decision to stop, unlike a device that vanishes under an open port, so it also ends
// the right to reconnect.
TEST_F(PortTest, AClosedPortIsNotReopened) {
  ASSERT_TRUE(Open());
  EXPECT_TRUE(ProgramPort().CanReconnect());
  ProgramPort().Close();
  EXPECT_FALSE(ProgramPort().CanReconnect());
  EXPECT_FALSE(ProgramPort().Reconnect(-1, [] { return true; }));
}
