// IND$FILE: the screen decoder's rules as tables, and downloads from the
// 3270-converter host simulator over a pty pair: text and binary data sets
// arrive identical, the host command carries the options, a cancel while
// the host is silent ends within about a second.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "tools/ind3270_host.h"
#include "transfer/indfile.h"

using namespace std::chrono_literals;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

// Tests the IND$FILE download from single characters up to whole transfers. The first tests call
// the decoding functions and the command builder directly with fixed screens and options. The
// later ones build a Download, whose Start runs the host simulator on the pty's master side and
// the engine on the slave side, each on its own thread. Settings must be in place before Start,
// and the host's result may be read only after its thread is joined.
TEST(IndFileDecode, AlphabetValues) {
  // The letters do not run on evenly: V is 53 and X is 54, because W is left out. Characters such
  // as W, 6 and * give 64, one more than the largest six-bit value.
  const struct {
    char c;
    int value;
  } cases[] = {{'a', 0}, {'z', 25}, {'&', 26}, {'+', 31}, {'A', 32}, {'V', 53}, {'X', 54}, {'Z', 56},
               {'0', 57}, {'5', 62}, {'W', 64}, {'6', 64}, {'*', 64}};
  for (const auto& c : cases) EXPECT_EQ(IndAlphabetValue(c.c), c.value) << c.c;
}

TEST(IndFileDecode, CharactersByShift) {
  // One character means a different byte under each shift: < is an asterisk under =, 0x4C under ;,
  // 0x1A under * and 0xBA under the apostrophe. The last row uses shift 0, where no shift
  // character applies.
  const struct {
    char shift, c;
    uint8_t value;
  } cases[] = {
      {'=', 'a', 'a'},  {'=', '<', '*'},  {'=', '>', ';'},  {'=', '_', '\''}, {'=', ' ', ' '},
      {';', ' ', 0x40}, {';', 'A', 0xC1}, {';', 'z', 0xA9}, {';', '9', 0xF9}, {';', '<', 0x4C},
      {';', '>', 0x6E}, {';', '_', 0x6D}, {';', '@', 0xFF}, {'*', 'A', 0x00}, {'*', 'M', 0x0C},
      {'*', '0', 0x3C}, {'*', 'a', 0xFF}, {'*', '<', 0x1A}, {'*', '_', 0x7D}, {'*', '>', 0xFF},
      {'\'', 'C', 0xEA}, {'\'', '1', 0x21}, {'\'', 'r', 0xFF}, {'\'', '<', 0xBA}, {'\'', '>', 0x9B},
      {'\'', '_', 0x9D}, {0, 'A', 0x00},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IndDecodeChar(c.shift, c.c), c.value) << "shift " << (c.shift ? c.shift : '0') << " char " << c.c;
}

// Header: "A", packet number "b", six check characters, the count.
std::string Header(const std::string& count) { return "Ab" "abcdef" + count; }

TEST(IndFileDecode, Screens) {
  const std::string esc = "\x1b";
  const std::string row79(79 - 1, 'A');  // with the shift character: 79 columns
  // A cursor move can stand for a blank that the host did not send. After 79 columns, a move to
  // the start of the next row adds the blank of column 80, which is 0x40 under ; and 0x20 under =.
  // In the last row only two columns were written, so the move adds nothing.
  const struct {
    const char* name;
    std::string screen;
    IndPacket kind;
    std::string bytes;
  } cases[] = {
      {"plain", Header("ad") + "=abc", IndPacket::kData, "abc"},
      {"end", Header("ac") + "*z", IndPacket::kEnd, ""},
      {"command", "Cxyz", IndPacket::kCommand, ""},
      {"other screen", "Ready;", IndPacket::kData, ""},
      {"move to column 2 is a blank", Header("ad") + "=ab" + esc + "[3;2Hc", IndPacket::kData, "ab c"},
      {"row end blank in ;", Header("ad") + ";" + row79 + esc + "[3;1H", IndPacket::kData,
       std::string(78, '\xC1') + "\x40"},
      {"row end blank in =", Header("ad") + "=" + std::string(78, 'q') + esc + "[3;1H", IndPacket::kData,
       std::string(78, 'q') + " "},
      {"screen end after 72 columns", Header("ad") + "=" + std::string(71, 'q') + esc + "[24;76H",
       IndPacket::kData, std::string(71, 'q') + " "},
      {"escape sequences are not data", Header("ad") + "=x" + esc + "[7m" + esc + "[1;1Hy", IndPacket::kData, "xy"},
  };
  for (const auto& c : cases) {
    // Each row needs a fresh decoder, because the shift in force is kept from one screen to the
    // next.
    IndScreenDecoder decoder;
    IndDecoded d = decoder.Decode(c.screen);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), c.bytes) << c.name;
  }
}

TEST(IndFileDecode, CountAndShiftCarryOver) {
  IndScreenDecoder decoder;
  IndDecoded first = decoder.Decode("Aaaaaaaa" "bX" ";A");
  // The count is two base-64 digits: b is 1 and X is 54, so 1 * 64 + 54 = 118.
  EXPECT_EQ(first.count, 64 + 54);
  IndDecoded second = decoder.Decode("Abaaaaaa" "ab" "A");  // no shift: ";" still in force
  EXPECT_EQ(std::string(second.bytes.begin(), second.bytes.end()), "\xC1");
  EXPECT_EQ(second.number, 1);
}

TEST(IndFileCommand, CarriesTheOptions) {
  EXPECT_EQ(IndHostCommand("PROFILE EXEC A", false, false), "IND$FILE GTP PROFILE EXEC A\r");
  // The parenthesis opens the option list when at least one option is set and is not closed; the
  // carriage return ends the command.
  EXPECT_EQ(IndHostCommand("X", true, false), "IND$FILE GTP X (ASCII\r");
  EXPECT_EQ(IndHostCommand("X", true, true), "IND$FILE GTP X (ASCII CRLF\r");
  EXPECT_EQ(IndHostCommand("X", false, true), "IND$FILE GTP X (CRLF\r");
}

// Members are destroyed in reverse order, so run stops and joins its engine before the pty and the
// directory it uses go away. The destructor joins the host thread first, since destroying a
// joinable thread ends the program.
struct Download {
  TempDir dir;
  testkit::PtyPair pty;
  EngineRun run;
  IndScreenDecoder decoder;
  Ind3270Result host;
  std::thread host_thread;
  Download() { run.settings.terminal = 161; }
  ~Download() {
    if (host_thread.joinable()) host_thread.join();
  }
  void Start(const Ind3270Options& o, const std::string& host_name, int silence_seconds = 60) {
    // The options are copied into the thread, which may still run when the caller's object is
    // gone. The thread writes host, so join it before reading that member.
    host_thread = std::thread([this, o] { host = RunInd3270Host(pty.master(), o); });
    IndFileOptions options;
    options.silence_seconds = silence_seconds;
    run.Start(pty.slave(), [this, host_name, options](TransferLink& l) {
      return IndFileDownload(l, decoder, dir.File("got.dat"), host_name, options);
    });
  }
};

struct DataSet {
  const char* name;
  std::string bytes;
  bool ascii, crlf;
  // The command as the host reports it, without the carriage return that ends it on the line.
  const char* command;
};
// GoogleTest finds this overload by argument type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const DataSet& c, std::ostream* os) { *os << c.name; }

class IndFileDownloads : public ::testing::TestWithParam<DataSet> {};

TEST_P(IndFileDownloads, ArriveIdentical) {
  const DataSet& c = GetParam();
  Download d;
  ASSERT_TRUE(testkit::WriteFile(d.dir.File("host.dat"), c.bytes));
  d.run.settings.indfile_ascii = c.ascii;
  d.run.settings.indfile_crlf = c.crlf;
  Ind3270Options o;
  o.file = d.dir.File("host.dat");
  d.Start(o, "MY DATA A");
  ASSERT_TRUE(d.run.Wait(60s));
  // The engine's end does not mean that the host thread has stored its result, so join before
  // looking at d.host.
  d.host_thread.join();
  EXPECT_EQ(d.run.result(), 1) << ::testing::PrintToString(d.run.statuses());
  EXPECT_TRUE(d.host.ok);
  EXPECT_EQ(d.host.command, c.command);
  const std::string got = testkit::ReadFile(d.dir.File("got.dat"));
  // The index of the first difference goes into the failure message, which is more use than
  // thousands of raw bytes. If one file is a prefix of the other, it equals the shorter length.
  size_t differs = 0;
  while (differs < got.size() && differs < c.bytes.size() && got[differs] == c.bytes[differs]) ++differs;
  EXPECT_TRUE(got == c.bytes) << "sizes " << got.size() << " " << c.bytes.size() << ", first difference at "
                              << differs;
  EXPECT_EQ(d.run.stats.Get(StatField::Protocol), "IND$FILE");
  EXPECT_EQ(d.run.DialogCommand(), 1);
}

// Runs of 0 to 82 blanks shift the line ends across the columns, and the longest are wider than an
// 80-column row. The tail holds the shift characters and the characters that decode specially,
// which must arrive as plain data.
std::string Text() {
  std::string t;
  for (int i = 0; i < 300; ++i)
    t += "Line " + std::to_string(i) + std::string(static_cast<size_t>(i % 83), ' ') + "end;*'=<>_\r\n";
  return t;
}

// Blanks holds 0x20 and 0x40, the bytes that a blank decodes to under = and under ;. Empty must
// still end as a success.
INSTANTIATE_TEST_SUITE_P(
    Sets, IndFileDownloads,
    ::testing::Values(DataSet{"Text", Text(), true, true, "IND$FILE GTP MY DATA A (ASCII CRLF"},
                      DataSet{"Binary", testkit::RandomBytes(20000, 8), false, false, "IND$FILE GTP MY DATA A"},
                      DataSet{"Blanks", std::string(5000, ' ') + std::string(3000, '\x40'), false, true,
                              "IND$FILE GTP MY DATA A (CRLF"},
                      DataSet{"Empty", "", false, false, "IND$FILE GTP MY DATA A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IndFile, CancelWhileTheHostIsSilentEndsWithinASecond) {
  Download d;
  ASSERT_TRUE(testkit::WriteFile(d.dir.File("host.dat"), testkit::RandomBytes(20000, 1)));
  Ind3270Options o;
  o.file = d.dir.File("host.dat");
  o.silent_after = 2;
  // 20000 bytes in packets of at most 100 make at least 200 packets, so the file is far from
  // complete when the host falls silent.
  o.max_bytes_per_packet = 100;
  d.Start(o, "X");
  ASSERT_TRUE(testkit::WaitUntil([&] { return d.run.Showed("Packet #1 100"); }, 20s));
  auto cancelled_at = std::chrono::steady_clock::now();
  d.run.cancel.store(1);
  ASSERT_TRUE(d.run.Wait(3s));
  // The silence limit is left at 60 seconds here, so an end this early can only come from the
  // cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1500ms);
  EXPECT_EQ(d.run.result(), 0);
  EXPECT_TRUE(d.run.Showed("Transfer cancelled"));
  EXPECT_EQ(d.run.DialogCommand(), 2);
}

TEST(IndFile, SilentHostEndsAfterTheSilenceTime) {
  Download d;
  ASSERT_TRUE(testkit::WriteFile(d.dir.File("host.dat"), testkit::RandomBytes(2000, 1)));
  Ind3270Options o;
  o.file = d.dir.File("host.dat");
  o.silent_after = 1;
  o.max_bytes_per_packet = 100;
  // Nothing cancels this run; the two-second silence limit has to end it.
  d.Start(o, "X", 2);
  ASSERT_TRUE(d.run.Wait(20s));
  EXPECT_EQ(d.run.result(), 0);
  EXPECT_TRUE(d.run.Showed("Remote is not responding"));
}

TEST(IndFile, CancelDuringPacketsEndsAtTheCommandPacket) {
  Download d;
  // At least 2000 packets, which leaves time to cancel after the first one is shown.
  ASSERT_TRUE(testkit::WriteFile(d.dir.File("host.dat"), testkit::RandomBytes(200000, 1)));
  Ind3270Options o;
  o.file = d.dir.File("host.dat");
  o.max_bytes_per_packet = 100;
  d.Start(o, "X");
  ASSERT_TRUE(testkit::WaitUntil([&] { return d.run.ShowedPrefix("Packet #"); }, 20s));
  d.run.cancel.store(1);
  ASSERT_TRUE(d.run.Wait(20s));
  d.host_thread.join();
  EXPECT_TRUE(d.host.cancelled);
  EXPECT_EQ(d.run.result(), 0);
  // The host is still answering, so the cancel goes through it and its command packet ends the
  // run. With a silent host the engine shows "Transfer cancelled" instead.
  EXPECT_TRUE(d.run.Showed("Command packet"));
}

TEST(IndFile, OtherTerminalTypesAreRefusedAfterTheCommand) {
  Download d;
  // Replaces the type set by the constructor, and must do so before Start.
  d.run.settings.terminal = 174;  // ANSI
  ASSERT_TRUE(testkit::WriteFile(d.dir.File("host.dat"), "data"));
  Ind3270Options o;
  o.file = d.dir.File("host.dat");
  o.timeout_ms = 500;
  d.Start(o, "X");
  ASSERT_TRUE(d.run.Wait(10s));
  EXPECT_EQ(d.run.result(), 0);
  EXPECT_TRUE(d.run.Showed("Invalid terminal type"));
  d.host_thread.join();
  // The command reached the host, so the refusal came after it was sent.
  EXPECT_EQ(d.host.command, "IND$FILE GTP X");
}

}  // namespace
