/*
 * Runs the port over a pseudo-terminal pair, with the test playing the peer on the master side.
 * Reads, writes, line settings and handshakes go through the slave descriptor. The conversion
 * between line settings and termios is also checked alone, without a device.
 */
#include "core/tty_port.h"

#include <gtest/gtest.h>

#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

TEST(TtyPort, ReadsWhatThePeerWroteAndTimesOutOnSilence) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TtyPort port(pty.slave());
  uint8_t buf[16];
  auto t0 = std::chrono::steady_clock::now();
  // Silence gives 0, not an error. A time-out of 5 must last at least 40 ms, so its unit is not
  // the millisecond.
  EXPECT_EQ(port.Read(buf, sizeof buf, 5), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 40ms);
  ASSERT_TRUE(pty.WriteMaster("hello"));
  std::string got;
  // A read may return only part of the text, so the pieces are collected until all five bytes are
  // in.
  while (got.size() < 5) {
    int n = port.Read(buf, sizeof buf, 100);
    ASSERT_GT(n, 0);
    got.append(reinterpret_cast<char*>(buf), n);
  }
  EXPECT_EQ(got, "hello");
  EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>("abc"), 3), 3);
  EXPECT_EQ(pty.ReadMaster(3, 2s), "abc");
  EXPECT_TRUE(port.Carrier());  // a pty has no modem lines
}

TEST(TtyPort, LineSettingsRoundTripThroughTermios) {
  LineSettings cases[] = {{9600, 'E', 7, 1}, {115200, 'N', 8, 1}, {2400, 'O', 8, 2},
                          {300, 'M', 7, 1}, {1200, 'S', 7, 1}, {19200, 'N', 5, 2}};
  for (const auto& c : cases) {
    struct termios t{};
    ApplyLineSettings(t, c);
    EXPECT_EQ(LineSettingsFrom(t), c) << c.baud << c.parity << c.data_bits << c.stop_bits;
  }
  struct termios t{};
  ApplyLineSettings(t, {9600, 'E', 7, 1});
  // Even parity is PARENB with PARODD clear, so PARODD is in the mask to prove it stays off.
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), unsigned(CS7 | PARENB));
  ApplyLineSettings(t, {9600, 'N', 8, 3});  // one and a half goes out as two
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), unsigned(CS8 | CSTOPB));
}

TEST(TtyPort, RateAndStopBitsReachAPty) {
  testkit::PtyPair pty;
  TtyPort port(pty.slave());
  port.SetLine({2400, 'N', 8, 2});
  EXPECT_EQ(port.GetLine().baud, 2400u);
  EXPECT_EQ(port.GetLine().stop_bits, 2);
}

TEST(TtyPort, HandshakesReachTermios) {
  testkit::PtyPair pty;
  TtyPort port(pty.slave());
  FlowControl cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
  for (const auto& c : cases) {
    port.SetFlow(c);
    EXPECT_EQ(port.GetFlow(), c) << c.hardware << c.xon_xoff;
    struct termios t;
    // Asking the kernel directly shows that the flags reached the device, which GetFlow alone
    // would not prove.
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.hardware);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xon_xoff);
  }
}
