/*
 * Drives the dialer through its attempts with a recording host, a manual clock and a phone file in
 * a temporary directory. A test plays the modem by calling Line and the expired timer by calling
 * Timer, so nothing waits in real time. An attempt sends the dial string and awaits an answer; a
 * failure, a time-out or a skip leads to a pause, after which the next entry is dialed, while a
 * connection is recorded and ends the dialing one timer later. The flag awaiting_result lives
 * outside the fixture, which clears it after each test. Some tests read the file again to see what
 * the dialer saved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/result_line.h"
#include "dialing/dialer.h"
#include "dialing/modem_result.h"
#include "tests/testkit/pty_pair.h"

namespace {

// Records what the dialer asks of its window and port.
class RecordingHost : public DialerHost {
 public:
  // Texts are kept as the dialer passes them: "^M" stays two characters, and the tests compare it
  // in that form.
  void SendString(std::string_view text) override { sent.emplace_back(text); }
  // Kept as a list, because a hang-up is a pair of calls, off and then on, and their order
  // matters.
  void SetDtr(bool on) override { dtr.push_back(on); }
  void SetCurrentLine(const LineSettings& l) override { line = l; }
  void ConfigurePort() override { ++configured; }
  void PostReceiveGate() override { ++gates; }
  // Only notes the request; nothing fires until a test calls Timer on the dialer.
  void StartTimer(uint32_t ms) override { timer_ms = ms; timer_running = true; }
  void StopTimer() override { timer_running = false; }
  void ShowEntry(std::string_view name, std::string_view) override { shown_name = std::string(name); }
  void ShowStatus(std::string_view text) override { status = std::string(text); }
  void ShowWaiting(bool w) override { waiting = w; }
  void SetTitle(const std::string& t) override { title = t; }
  void Alarm() override { ++alarms; }
  void Connected(const DialConnection& c) override { connections.push_back(c); }
  // The result stays 0 until the dialer ends, so a test can tell a dialer still running from one
  // that is done.
  void End(int r) override { result = r; }

  std::vector<std::string> sent;
  std::vector<bool> dtr;
  LineSettings line;
  int configured = 0, gates = 0, alarms = 0, result = 0;
  uint32_t timer_ms = 0;
  bool timer_running = false, waiting = false;
  std::string shown_name, status, title;
  std::vector<DialConnection> connections;
};

class DialerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    book.path = dir.File("talvex.fon");
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
      book.entries[i] = NewEntry(names[i], 2400, TerminalVt100, 0);
      SetFieldText(book.entries[i].number, std::string("555-000") + std::to_string(i));
      book.entries[i].dial_mark = kMarkAuto;
    }
    // The table is saved first so that there is a file for the dialer to update and for the tests
    // to read again.
    ASSERT_TRUE(SavePhoneTable(book, 3));
    // Prefixes and suffixes all differ, so a dial string shows which of them were chosen.
    settings.prefixes[0] = "ATDT";
    settings.prefixes[1] = "ATDP";
    settings.prefixes[2] = "ATX3D";
    settings.suffixes[0] = "^M";
    settings.suffixes[1] = "W^M";
    settings.suffixes[2] = ";^M";
    settings.carrier_timeout_ms = 45000;
    settings.redial_pause_ms = 3000;
    // A fixed wall time lets a test compare the stored time of a connection exactly.
    clock.SetWall(1700000000);
  }
  void TearDown() override { awaiting_result = 0; }

  // Makes a new dialer over a new queue; the numbers are indices into the book's entries. The host
  // is not reset, so a second Start within one test adds to what it has already recorded.
  Dialer& Start(std::vector<uint16_t> queue_entries) {
    queue.indices = std::move(queue_entries);
    queue.pos = 0;
    dialer = std::make_unique<Dialer>(book, queue, host, clock, settings);
    dialer->Start();
    return *dialer;
  }
  // A modem line as the receive thread hands it: after the previous line feed.
  void Line(const std::string& text) { dialer->ModemLine("\n" + text); }
  // Searches from the newest text backwards and passes over the bare "^M" that breaks off a call.
  // Gives an empty string if nothing has been dialed.
  std::string Dialed() const {
    for (auto it = host.sent.rbegin(); it != host.sent.rend(); ++it)
      if (it->rfind("AT", 0) == 0) return *it;
    return "";
  }

  testkit::TempDir dir;
  PhoneBook book;
  DialQueue queue;
  DialSettings settings;
  RecordingHost host;
  ManualClock clock;
  std::unique_ptr<Dialer> dialer;
};

TEST_F(DialerTest, StartsByDialingFirstEntryWithItsLine) {
  SetFieldText(book.entries[0].parity, "even");
  SetFieldText(book.entries[0].data_bits, "7");
  SetFieldText(book.entries[0].stop_bits, "3");
  Start({0, 1});
  EXPECT_EQ(host.sent, std::vector<std::string>{"ATDT555-0000^M"});
  // The texts of the entry become line values: "even" gives 'E', "7" gives 7 and the stop-bit code
  // "3" stays 3.
  EXPECT_EQ(host.line, (LineSettings{2400, 'E', 7, 3}));
  EXPECT_EQ(host.configured, 1);
  EXPECT_EQ(host.status, "Dialing attempt 1");
  EXPECT_EQ(host.title, "Dialing - A");
  EXPECT_EQ(awaiting_result.load(), 1);
  EXPECT_EQ(host.timer_ms, 45000u);
  EXPECT_EQ(dialer->state(), Dialer::kAwaiting);
}

TEST_F(DialerTest, OutOfRangeChoicesUseTheFirstPrefixAndSuffix) {
  book.entries[0].prefix_choice = 7;
  book.entries[0].suffix_choice = 0;
  // Choices count from 1: 3 takes prefixes[2], "ATX3D", and 2 takes suffixes[1], "W^M". The 7 and
  // the 0 above lie outside 1 to 3.
  book.entries[1].prefix_choice = 3;
  book.entries[1].suffix_choice = 2;
  Start({0});
  EXPECT_EQ(dialer->DialString(book.entries[0]), "ATDT555-0000^M");
  EXPECT_EQ(dialer->DialString(book.entries[1]), "ATX3D555-0001W^M");
}

TEST_F(DialerTest, SingleBusyEntryIsRedialedUntilCancel) {
  Start({0});
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(host.status, "Dialing attempt " + std::to_string(attempt));
    Line("BUSY");
    EXPECT_EQ(host.status, "BUSY");
    EXPECT_EQ(awaiting_result.load(), 0);
    EXPECT_EQ(dialer->state(), Dialer::kNextPause);
    EXPECT_EQ(host.timer_ms, 3000u);
    // The end of the pause goes on to the next entry, which in a queue of one is the same entry
    // with a higher attempt number.
    dialer->Timer();
  }
  dialer->Cancel();
  EXPECT_EQ(host.result, kDialGivenUp);
  EXPECT_EQ(host.sent.back(), "^M");
  // One off-and-on pair in the whole test: the busy answers caused no hang-up, only Cancel did.
  EXPECT_EQ(host.dtr, (std::vector<bool>{false, true}));
  // The time between dropping and raising DTR is spent on the clock passed in, so the manual clock
  // shows its exact length.
  EXPECT_EQ(clock.NowMs(), kDialHangupMs);
  EXPECT_EQ(awaiting_result.load(), 0);
}

TEST_F(DialerTest, ResultLinesAreClassified) {
  struct Case {
    const char* line;
    ModemResult result;
  } cases[] = {{"NO CARRIER", ModemResult::kFailure}, {"BUSY", ModemResult::kFailure},
               {"NO DIALTONE", ModemResult::kFailure}, {"VOICE", ModemResult::kFailure},
               {"NO ANSWER", ModemResult::kFailure}, {"ERROR", ModemResult::kFailure},
               {"CONNECT 2400", ModemResult::kConnect}, {"CARRIER 9600", ModemResult::kConnect},
               {"ATDT5550000", ModemResult::kNone}, {"OK", ModemResult::kNone},
               {"connect", ModemResult::kNone}};
  // Matching is case-sensitive, so "connect" is no result. An echoed dial command and "OK" are
  // none either, which lets the dialer go on waiting.
  for (const auto& c : cases) EXPECT_EQ(ClassifyModemLine(c.line), c.result) << c.line;
}

TEST_F(DialerTest, ConnectRates) {
  // The whole number counts, so 12000 is not taken for 1200, and text around it such as "/ARQ" is
  // passed over. Without a number the rate is 300, and so it is for 99999999999, which does not
  // fit in 32 bits.
  struct Case {
    const char* line;
    uint32_t baud;
  } cases[] = {{"CONNECT", 300},        {"CONNECT 1200", 1200},   {"CONNECT 12000", 12000},
               {"CONNECT 2400", 2400},  {"CONNECT 4800", 4800},   {"CONNECT 7200", 7200},
               {"CONNECT 9600", 9600},  {"CONNECT 14400", 14400}, {"CONNECT 19200", 19200},
               {"CONNECT 38400", 38400}, {"CONNECT 57600", 57600}, {"CONNECT 115200", 115200},
               {"CONNECT 33600", 33600}, {"CONNECT 28800", 28800}, {"CONNECT 31200", 31200},
               {"CONNECT 2400/ARQ", 2400}, {"CARRIER 9600", 9600},   {"CONNECT 230400/V42", 230400},
               {"CONNECT/ARQ 9600", 9600}, {"CONNECT 99999999999", 300}};
  for (const auto& c : cases) EXPECT_EQ(ConnectBaud(c.line), c.baud) << c.line;
}

TEST_F(DialerTest, EchoAndOkAreIgnoredWhileTheTimeoutRuns) {
  Start({0, 1});
  int gates = host.gates;
  Line("ATDT555-0000");
  Line("OK");
  EXPECT_EQ(dialer->state(), Dialer::kAwaiting);
  EXPECT_TRUE(host.timer_running);
  // Each line taken while awaiting posts one gate, even when it is ignored.
  EXPECT_EQ(host.gates, gates + 2);
  dialer->Timer();  // carrier time-out
  EXPECT_EQ(host.sent.back(), "^M");
  EXPECT_EQ(awaiting_result.load(), 0);
  EXPECT_EQ(host.status, "Waiting");
  // The first Timer broke off the call and began the pause; this one ends the pause and dials B.
  dialer->Timer();
  EXPECT_EQ(Dialed(), "ATDT555-0001^M");
  EXPECT_EQ(host.shown_name, "B");
}

TEST_F(DialerTest, ConnectionRecordsAndEndsAfterItIsShown) {
  book.entries[1].dial_mark = kMarkPicked;
  // No terminal type has this number; the connection is reported with TerminalAnsi instead.
  book.entries[1].terminal = 999;
  Start({1, 2});
  Line("CONNECT 12000/ARQ");
  ASSERT_EQ(host.connections.size(), 1u);
  const DialConnection& c = host.connections[0];
  EXPECT_EQ(c.name, "B");
  EXPECT_EQ(c.baud, 12000u);
  EXPECT_EQ(c.line, "CONNECT 12000/ARQ");
  EXPECT_EQ(c.terminal, TerminalAnsi);
  EXPECT_EQ(connected_entry, 1);
  EXPECT_EQ(awaiting_result.load(), 0);
  // The connected entry has left the queue, and C remains in it.
  EXPECT_EQ(queue.indices, std::vector<uint16_t>{2});
  // Still 0: the connection stays on show for kDialConnectedMs, and the next Timer ends the
  // dialing.
  EXPECT_EQ(host.result, 0);
  EXPECT_EQ(host.timer_ms, kDialConnectedMs);
  dialer->Timer();
  EXPECT_EQ(host.result, kDialConnected);
  PhoneBook reread;
  reread.path = book.path;
  ASSERT_TRUE(LoadPhoneTable(reread));
  EXPECT_EQ(reread.entries[1].times_on, 1);
  EXPECT_EQ(reread.entries[1].last_on, 1700000000);
  EXPECT_EQ(reread.entries[1].dial_mark, kMarkNone);
}

// Every failure the modem can answer ends the attempt at once: the answer
// is shown and the next entry is dialed after the redial pause, not after
// the carrier time-out.
TEST_F(DialerTest, EachFailureAnswerMovesOnAfterThePause) {
  for (const char* answer : {"BUSY", "NO CARRIER", "NO DIALTONE", "NO ANSWER", "ERROR", "VOICE"}) {
    SCOPED_TRACE(answer);
    // The host keeps the texts of earlier rounds, which does no harm because Dialed takes the
    // newest.
    Start({0, 1});
    Line(answer);
    EXPECT_EQ(host.status, answer);
    EXPECT_EQ(dialer->state(), Dialer::kNextPause);
    EXPECT_EQ(host.timer_ms, 3000u);
    EXPECT_EQ(awaiting_result.load(), 0);
    dialer->Timer();
    EXPECT_EQ(Dialed(), "ATDT555-0001^M");
    EXPECT_TRUE(host.connections.empty());
  }
}

TEST_F(DialerTest, NoCarrierIsAFailure) {
  Start({0});
  Line("NO CARRIER");
  EXPECT_TRUE(host.connections.empty());
  EXPECT_EQ(dialer->state(), Dialer::kNextPause);
}

TEST_F(DialerTest, LinesOutsideAwaitingAreIgnored) {
  Start({0});
  Line("BUSY");
  int gates = host.gates;
  // The attempt ended with BUSY, so a late CONNECT must neither make a connection nor post a gate.
  Line("CONNECT 2400");
  EXPECT_TRUE(host.connections.empty());
  EXPECT_EQ(host.gates, gates);
}

TEST_F(DialerTest, DeleteOfOnlyEntryEndsAndChangesItsMark) {
  Start({0});
  dialer->Delete();
  EXPECT_EQ(host.result, kDialGivenUp);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(host.dtr, (std::vector<bool>{false, true}));
  PhoneBook reread;
  reread.path = book.path;
  ASSERT_TRUE(LoadPhoneTable(reread));
  // Deleting turns the automatic mark into the done one in the file too, not only in memory.
  EXPECT_EQ(reread.entries[0].dial_mark, kMarkAutoDone);
}

TEST_F(DialerTest, DeleteOfFirstOfThreeDialsThirdThenSecond) {
  Start({0, 1, 2});
  dialer->Delete();
  EXPECT_EQ(queue.indices, (std::vector<uint16_t>{1, 2}));
  // With A gone the queue is B, C. The step to the next entry still moves one place on, so C comes
  // first and the wrap then brings B.
  dialer->Timer();
  EXPECT_EQ(host.shown_name, "C");
  Line("BUSY");
  dialer->Timer();
  EXPECT_EQ(host.shown_name, "B");
}

TEST_F(DialerTest, RedialHangsUpAndDialsSameEntryAgain) {
  Start({0, 1});
  dialer->Redial();
  EXPECT_EQ(host.dtr, (std::vector<bool>{false, true}));
  EXPECT_EQ(clock.NowMs(), kDialHangupMs);
  // A state apart from kNextPause, because the same timer event must here dial the current entry
  // and not the next.
  EXPECT_EQ(dialer->state(), Dialer::kRedialPause);
  EXPECT_EQ(host.status, "Waiting");
  int configured = host.configured;
  dialer->Timer();
  EXPECT_EQ(host.configured, configured);  // same entry: the port keeps its settings
  EXPECT_EQ(host.status, "Dialing attempt 2");
  EXPECT_EQ(Dialed(), "ATDT555-0000^M");
}

TEST_F(DialerTest, SkipMovesToNextEntry) {
  Start({0, 1});
  dialer->Skip();
  dialer->Timer();
  EXPECT_EQ(host.shown_name, "B");
  // B has not been tried yet, so its count starts at 1 whatever A has reached.
  EXPECT_EQ(host.status, "Dialing attempt 1");
}

TEST_F(DialerTest, AttemptsCountPerEntry) {
  Start({0, 1});
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    // Noted before the answer, while the status still shows the attempt and not "BUSY".
    seen.push_back(host.shown_name + ":" + host.status);
    Line("BUSY");
    dialer->Timer();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A:Dialing attempt 1", "B:Dialing attempt 1",
                                            "A:Dialing attempt 2", "B:Dialing attempt 2"}));
}

TEST_F(DialerTest, QueueingMarkedEntries) {
  book.entries[0].dial_mark = kMarkNone;
  book.entries[1].dial_mark = kMarkPicked;
  book.entries[2].dial_mark = kMarkAuto;
  // A count left from an earlier session, which queueing sets back to 0.
  book.entries[2].dial_attempts = 5;
  DialQueue q;
  QueueMarkedEntries(book, q);
  EXPECT_EQ(q.indices, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(book.entries[2].dial_attempts, 0);
  // Takes only the automatic mark, so the picked B is left out. The queue is replaced, not added
  // to.
  QueueStartupEntries(book, q);
  EXPECT_EQ(q.indices, std::vector<uint16_t>{2});
}

}  // namespace
