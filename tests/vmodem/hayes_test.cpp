/*
 * Drives a HayesModem with a fake remote line and a clock moved by hand, so dialing and guard
 * times need neither sockets nor real waiting. Bytes typed by the program go in through Type(),
 * the modem's replies collect in `out`, and what it asks of the line is recorded in FakeRemote.
 * Events that do not come from the program (DialEnded, Tick, RemoteClosed, SetDtr) append to
 * `out`, so a test clears it first when it wants their reply alone. The modem keeps its settings
 * between commands, so the order of rows and calls matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialing/vmodem/hayes.h"

namespace {

// Dial() returns the preset outcome at once; with kPending the dial stays open until the test
// calls DialEnded().
class FakeRemote : public RemoteLine {
 public:
  DialOutcome Dial(const std::string& target, uint32_t timeout_ms) override {
    dialed.push_back(target);
    last_timeout = timeout_ms;
    return outcome;
  }
  void Send(const uint8_t* data, size_t n) override { sent.append(reinterpret_cast<const char*>(data), n); }
  void HangUp() override { ++hangups; }
  void AbortDial() override { ++aborts; }

  int aborts = 0;
  DialOutcome outcome = DialOutcome::kConnected;
  std::vector<std::string> dialed;
  uint32_t last_timeout = 0;
  std::string sent;
  int hangups = 0;
};

class HayesTest : public ::testing::Test {
 protected:
  HayesTest() : modem(remote, [this](const uint8_t* d, size_t n) { out.append(reinterpret_cast<const char*>(d), n); }, clock) {}
  // Clearing first makes the result the echo and replies of this write alone.
  std::string Type(const std::string& s) {
    out.clear();
    modem.FromProgram(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    return out;
  }
  // Echo is switched off first, so the returned text is the dial's result without the typed
  // command. The modem must be in command mode.
  std::string Connect() {
    Type("ATE0\r");
    return Type("ATDT127.0.0.1:2323\r");
  }

  FakeRemote remote;
  ManualClock clock;
  std::string out;
  // Declared last: the constructor takes the remote and the clock and its callback appends to
  // `out`, so those must be built before it and outlive it.
  HayesModem modem;
};

TEST_F(HayesTest, CommandResults) {
  // Each row depends on the ones before. ATE0 is itself still echoed but silences later rows, ATV0
  // turns results into digits until ATQ0V1, and AT&F brings the echo back only for the line after
  // it.
  struct Case {
    const char* typed;
    const char* reply;
  } cases[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"ATE0\r", "ATE0\r\r\nOK\r\n"},
      {"AT\r", "\r\nOK\r\n"},
      {"AT&D2&C1V1X4Q0E0S7=60M1\r", "\r\nOK\r\n"},  // the usual initialisation
      {"ATS7?\r", "\r\n060\r\n\r\nOK\r\n"},
      {"ATS2=43S12=25\r", "\r\nOK\r\n"},
      {"ATL2M0&K3W\r", "\r\nOK\r\n"},
      {"ATX9\r", "\r\nERROR\r\n"},
      {"ATS7=300\r", "\r\nERROR\r\n"},
      {"ATO\r", "\r\nERROR\r\n"},
      {"ATG\r", "\r\nERROR\r\n"},
      {"ATI\r", "\r\nTalvex32 virtual modem\r\n\r\nOK\r\n"},
      {"ATV0\r", "0\r"},
      {"AT\r", "0\r"},
      {"ATFOO\r", "4\r"},
      {"ATQ1\r", ""},
      {"ATQ0V1\r", "\r\nOK\r\n"},
      {"hello\r", ""},
      {"ATX1\r", "\r\nOK\r\n"},
      {"AT&F\r", "\r\nOK\r\n"},
      {"AT\r", "AT\r\r\nOK\r\n"},  // factory settings: echo back on
  };
  for (const auto& c : cases) EXPECT_EQ(Type(c.typed), c.reply) << c.typed;
}

TEST_F(HayesTest, BackspaceAndRepeat) {
  Type("ATE0\r");
  // The backspace removes the 9, leaving ATXX3, which is accepted; X9 would give ERROR.
  EXPECT_EQ(Type("ATX9\bX3\r"), "\r\nOK\r\n");
  // A/ repeats the last command line at once, without a carriage return.
  EXPECT_EQ(Type("A/"), "\r\nOK\r\n");
}

TEST_F(HayesTest, DialOutcomes) {
  Type("ATE0\r");
  struct Case {
    DialOutcome outcome;
    const char* x;
    const char* reply;
  } cases[] = {{DialOutcome::kBusy, "ATX4\r", "\r\nBUSY\r\n"},
               {DialOutcome::kNoAnswer, "ATX4\r", "\r\nNO ANSWER\r\n"},
               {DialOutcome::kNoAnswer, "ATX0\r", "\r\nNO CARRIER\r\n"},
               {DialOutcome::kError, "ATX4\r", "\r\nNO CARRIER\r\n"}};
  for (const auto& c : cases) {
    Type(c.x);
    remote.outcome = c.outcome;
    EXPECT_EQ(Type("ATDT bbs.example:23\r"), c.reply);
    EXPECT_FALSE(modem.carrier());
  }
  // The space after ATDT is not part of the target.
  EXPECT_EQ(remote.dialed.back(), "bbs.example:23");
  EXPECT_EQ(remote.last_timeout, 50000u);
  EXPECT_EQ(Type("ATD\r"), "\r\nERROR\r\n");
}

// A dial whose outcome comes later: the modem answers nothing until it
// comes, and a key from the program or a DTR drop gives the dial up at
// once with NO CARRIER (an outcome arriving after that is not reported).
TEST_F(HayesTest, PendingDialEndsWithItsOutcomeOrIsGivenUp) {
  Type("ATE0X4\r");
  remote.outcome = DialOutcome::kPending;
  struct Case {
    const char* typed;      // the dial command and what follows it on the same write
    bool drop_dtr;
    DialOutcome outcome;    // reported after that
    const char* reply;
    int aborts;
  } cases[] = {
      {"ATDT h:1\r", false, DialOutcome::kConnected, "\r\nCONNECT 57600\r\n", 0},
      {"ATDT h:1\r", false, DialOutcome::kBusy, "\r\nBUSY\r\n", 0},
      {"ATDT h:1\r", false, DialOutcome::kNoAnswer, "\r\nNO ANSWER\r\n", 0},
      {"ATDT h:1\rx", false, DialOutcome::kConnected, "\r\nNO CARRIER\r\n", 1},
      {"ATDT h:1\r", true, DialOutcome::kConnected, "\r\nNO CARRIER\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    remote.aborts = 0;
    Type(c.typed);
    if (c.drop_dtr) modem.SetDtr(false);
    // Kept apart from what DialEnded() adds, then joined: a dial already given up must gain
    // nothing from the late outcome, so a second result would break the comparison.
    std::string got = out;
    out.clear();
    modem.DialEnded(c.outcome);
    got += out;
    EXPECT_EQ(got, c.reply);
    EXPECT_EQ(remote.aborts, c.aborts);
    EXPECT_FALSE(modem.dialing());
    if (modem.carrier()) Type("+++");
    // Dropping DTR ends a connection left by this row, and raising it again readies the modem for
    // the next dial.
    modem.SetDtr(false);
    modem.SetDtr(true);
  }
  // A key alone, typed later, gives the dial up; the key is not a command.
  Type("ATDT h:1\r");
  EXPECT_EQ(Type("\r"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(Type("AT\r"), "\r\nOK\r\n");
}

TEST_F(HayesTest, ConnectCarriesDataBothWays) {
  EXPECT_EQ(Connect(), "\r\nCONNECT 57600\r\n");
  EXPECT_EQ(remote.dialed, std::vector<std::string>{"127.0.0.1:2323"});
  EXPECT_TRUE(modem.carrier());
  EXPECT_EQ(Type("ATH\r"), "");  // data now, not a command
  EXPECT_EQ(remote.sent, "ATH\r");
  const uint8_t from_remote[] = {0xff, 0x00, '\r'};
  out.clear();
  modem.FromRemote(from_remote, 3);
  // The length is given because the text holds a NUL.
  EXPECT_EQ(out, std::string("\xff\x00\r", 3));
}

TEST_F(HayesTest, DialCommandFollowedByDataOnOneWrite) {
  Type("ATE0\r");
  // The dial connects immediately, so the bytes after the carriage return are already data.
  Type("ATDT127.0.0.1\rhello");
  EXPECT_EQ(remote.sent, "hello");
}

TEST_F(HayesTest, EscapeWithGuardTimesThenHangUp) {
  Connect();
  clock.Advance(1200);
  Type("+++");
  // The trailing guard time is 1000 ms: at 999 the modem is still online, one more millisecond
  // brings OK.
  EXPECT_EQ(modem.NextTickMs(), 1000);
  clock.Advance(999);
  modem.Tick();
  EXPECT_TRUE(modem.online());
  clock.Advance(1);
  out.clear();
  modem.Tick();
  EXPECT_EQ(out, "\r\nOK\r\n");
  EXPECT_FALSE(modem.online());
  EXPECT_TRUE(modem.carrier());
  // The pluses are also sent to the remote as data.
  EXPECT_EQ(remote.sent, "+++");
  EXPECT_EQ(Type("ATO\r"), "\r\nCONNECT 57600\r\n");
  EXPECT_TRUE(modem.online());
  clock.Advance(1500);
  Type("+++");
  clock.Advance(1000);
  modem.Tick();
  EXPECT_EQ(Type("ATH\r"), "\r\nOK\r\n");
  EXPECT_FALSE(modem.carrier());
  EXPECT_EQ(remote.hangups, 1);
}

TEST_F(HayesTest, EscapeNeedsSilenceAroundIt) {
  Connect();
  clock.Advance(100);
  // Only 100 ms of silence came before, so the long wait afterwards cannot make it an escape.
  Type("+++");  // too soon after the connection's last data
  clock.Advance(2000);
  modem.Tick();
  EXPECT_TRUE(modem.online());
  clock.Advance(1500);
  Type("+++");
  clock.Advance(10);
  Type("x");  // data inside the trailing guard time
  clock.Advance(2000);
  modem.Tick();
  EXPECT_TRUE(modem.online());
}

TEST_F(HayesTest, RemoteCloseAndDtrDropGiveNoCarrier) {
  Connect();
  out.clear();
  modem.RemoteClosed();
  EXPECT_EQ(out, "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem.carrier());
  EXPECT_EQ(Type("AT\r"), "\r\nOK\r\n");
  Connect();
  out.clear();
  modem.SetDtr(false);
  EXPECT_EQ(out, "\r\nNO CARRIER\r\n");
  // One hang-up in all: the DTR drop causes it, while the remote's own close asked for none.
  EXPECT_EQ(remote.hangups, 1);
  Type("AT&D0\r");
  Connect();
  modem.SetDtr(false);
  EXPECT_TRUE(modem.carrier());
}

}  // namespace
