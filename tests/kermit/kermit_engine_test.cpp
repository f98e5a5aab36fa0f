// Our Kermit receiver and sender against a scripted remote on a pty: the
// corner cases no real peer produces on demand (hostile names, impossible
// lengths, duplicates of a packet whose acknowledgement was lost, a
// discarded file, a file that cannot be created, padding).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/tty_port.h"
#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "transfer/byte_reader.h"
#include "transfer/kermit.h"
#include "transfer/kermit_attributes.h"
#include "transfer/kermit_init.h"
#include "transfer/kermit_packet.h"

using namespace std::chrono_literals;
using testkit::PtyPair;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

// The remote end on the pty master: classic parameters, one-character check.
struct Remote {
  PtyPair pty;
  TtyPort port{pty.master()};
  ByteReader bytes{port};
  kermit::PacketReader reader{bytes, false};

  void Send(char type, int seq, const std::string& data = "") {
    auto p = kermit::BuildPacket(type, seq, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 1, '\r');
    pty.WriteMaster(std::string(p.begin(), p.end()));
  }
  void SendRaw(const std::string& s) { pty.WriteMaster(s); }
  // The next packet of ours (waiting up to 15 seconds).
  kermit::Packet Next() {
    kermit::Packet p;
    for (int i = 0; i < 15; ++i)
      if (reader.Read(1, p) == kermit::ReadResult::kPacket) return p;
    p.type = '?';
    return p;
  }
  // Reads our answer and checks its type and sequence number.
  ::testing::AssertionResult Expect(char type, int seq) {
    kermit::Packet p = Next();
    if (p.type == type && p.seq == seq) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << p.type << " " << p.seq << ", wanted " << type << " " << seq;
  }
  // The Send-Init exchange with our receiver.
  void Start() {
    Send('S', 0, "~* @-#Y1");
    kermit::Packet p = Next();
    ASSERT_EQ(p.type, 'Y');
    ASSERT_EQ(p.seq, 0);
  }
};

struct ReceiveRun {
  TempDir dir;
  Remote remote;
  EngineRun run;
  std::string dl = dir.File("a/dl");
  explicit ReceiveRun(bool make_dl = true) {
    if (make_dl) std::filesystem::create_directories(dl);
    run.settings.download_directory = dl + "/";
    run.Start(remote.pty.slave(), [](TransferLink& l) { return KermitReceive(l); });
  }
};

TEST(KermitReceiveScripted, HostileNamesStayInTheDownloadDirectory) {
  ReceiveRun r;
  r.remote.Start();
  const char* names[] = {"../../evil.txt", "/etc/passwd2", "C:\\x\\dos.txt", ".."};
  int seq = 1;
  for (const char* name : names) {
    r.remote.Send('F', seq, name);
    ASSERT_TRUE(r.remote.Expect('Y', seq++));
    r.remote.Send('D', seq, "data");
    ASSERT_TRUE(r.remote.Expect('Y', seq++));
    r.remote.Send('Z', seq);
    ASSERT_TRUE(r.remote.Expect('Y', seq++));
  }
  r.remote.Send('B', seq);
  ASSERT_TRUE(r.remote.Expect('Y', seq));
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.result(), 4);
  for (const char* kept : {"evil.txt", "passwd2", "dos.txt", "unnamed"})
    EXPECT_EQ(testkit::ReadFile(r.dl + "/" + kept), "data") << kept;
  EXPECT_FALSE(testkit::FileExists(r.dir.File("evil.txt")));
  EXPECT_FALSE(testkit::FileExists(r.dir.File("a/evil.txt")));
  EXPECT_EQ(r.run.stats.Get(StatField::Status), "Successful Receive");
}

TEST(KermitReceiveScripted, ImpossibleLengthIsRefusedWithNak) {
  ReceiveRun r;
  r.remote.Start();
  // LEN 34 and LEN 33: too short for SEQ, TYPE and the check.
  r.remote.SendRaw(std::string("\x01\x22!F") + "AAAAAAAA\r");
  EXPECT_TRUE(r.remote.Expect('N', 1));
  r.remote.SendRaw(std::string("\x01!!F") + "A\r");
  EXPECT_TRUE(r.remote.Expect('N', 1));
  r.remote.Send('B', 1);
  ASSERT_TRUE(r.remote.Expect('Y', 1));
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.stats.Get(StatField::Status), "Successful Receive");
}

TEST(KermitReceiveScripted, NameTooLongForTheFileSystemIsShortened) {
  ReceiveRun r;
  r.remote.Start();
  r.remote.Send('F', 1, std::string(300, 'n') + ".text");
  ASSERT_TRUE(r.remote.Expect('Y', 1));
  r.remote.Send('D', 2, "short");
  ASSERT_TRUE(r.remote.Expect('Y', 2));
  r.remote.Send('Z', 3);
  ASSERT_TRUE(r.remote.Expect('Y', 3));
  r.remote.Send('B', 4);
  ASSERT_TRUE(r.remote.Expect('Y', 4));
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.result(), 1);
  EXPECT_EQ(testkit::ReadFile(r.dl + "/nnnnnnnn.tex"), "short");
}

TEST(KermitReceiveScripted, RepeatedPacketIsAcknowledgedAndWrittenOnce) {
  ReceiveRun r;
  r.remote.Start();
  r.remote.Send('F', 1, "dup.txt");
  ASSERT_TRUE(r.remote.Expect('Y', 1));
  r.remote.Send('D', 2, "one ");
  ASSERT_TRUE(r.remote.Expect('Y', 2));
  r.remote.Send('D', 2, "one ");  // our acknowledgement was "lost"
  ASSERT_TRUE(r.remote.Expect('Y', 2));
  r.remote.Send('D', 3, "two");
  ASSERT_TRUE(r.remote.Expect('Y', 3));
  r.remote.Send('Z', 4);
  ASSERT_TRUE(r.remote.Expect('Y', 4));
  r.remote.Send('Z', 4);
  ASSERT_TRUE(r.remote.Expect('Y', 4));
  r.remote.Send('B', 5);
  ASSERT_TRUE(r.remote.Expect('Y', 5));
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.result(), 1);
  EXPECT_EQ(testkit::ReadFile(r.dl + "/dup.txt"), "one two");
  EXPECT_TRUE(r.run.Logged("Transfer Complete on "));
}

TEST(KermitReceiveScripted, DiscardedFileIsNotCounted) {
  ReceiveRun r;
  r.remote.Start();
  r.remote.Send('F', 1, "half.txt");
  ASSERT_TRUE(r.remote.Expect('Y', 1));
  r.remote.Send('D', 2, "partial");
  ASSERT_TRUE(r.remote.Expect('Y', 2));
  r.remote.Send('Z', 3, "D");
  ASSERT_TRUE(r.remote.Expect('Y', 3));
  r.remote.Send('B', 4);
  ASSERT_TRUE(r.remote.Expect('Y', 4));
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.result(), 0);
  EXPECT_FALSE(r.run.Logged("Transfer Complete on "));
}

TEST(KermitReceiveScripted, FileThatCannotBeCreatedEndsBothSides) {
  ReceiveRun r(false);  // the download directory does not exist
  r.remote.Start();
  r.remote.Send('F', 1, "nowhere.txt");
  kermit::Packet p = r.remote.Next();
  EXPECT_EQ(p.type, 'E');  // the remote hears why, at once
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.result(), 0);
  EXPECT_EQ(r.run.DialogCommand(), 2);
  EXPECT_TRUE(r.run.Showed("Could not create nowhere.txt\n")) << ::testing::PrintToString(r.run.statuses());
  EXPECT_TRUE(r.run.Showed("Receive failed."));
  EXPECT_TRUE(r.run.Logged("Transfer Aborted on "));
}

TEST(KermitReceiveScripted, ErrorPacketShowsTheRemoteText) {
  ReceiveRun r;
  r.remote.Start();
  r.remote.Send('E', 1, "Host disk full");
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.result(), 0);
  EXPECT_EQ(r.run.stats.Get(StatField::Status), "Host disk full");
  EXPECT_TRUE(r.run.Showed("Receive failed."));
}

// A Kermit flushes its input after each packet it reads, so the E sent on
// a cancel can vanish behind the acknowledgement before it; the remote
// then sends its next packet, and the E must come again as the answer.
TEST(KermitReceiveScripted, CancelAnswersTheNextPacketWithTheErrorAgain) {
  ReceiveRun r;
  r.remote.Start();
  r.remote.Send('F', 1, "cut.txt");
  ASSERT_TRUE(r.remote.Expect('Y', 1));
  r.remote.Send('D', 2, "some");
  ASSERT_TRUE(r.remote.Expect('Y', 2));
  r.run.cancel.store(1);
  kermit::Packet p = r.remote.Next();
  if (p.type == 'N') p = r.remote.Next();  // the wait the cancel cut short
  EXPECT_EQ(p.type, 'E');
  // What the remote had read was flushed: it sends on.
  r.remote.Send('D', 3, "more");
  EXPECT_TRUE(r.remote.Expect('E', 3));
  r.remote.Send('D', 4, "still more");
  EXPECT_TRUE(r.remote.Expect('E', 4));
  // A quiet line ends the parting exchange.
  ASSERT_TRUE(r.run.Wait(5s));
  EXPECT_EQ(r.run.result(), 0);
  EXPECT_TRUE(r.run.Showed("Receive failed."));
}

// A sender offering attributes and repeat counts ("~" and CAPAS 8).
void StartExtended(Remote& remote) {
  remote.Send('S', 0, "~* @-#Y1~(");
  kermit::Packet p = remote.Next();
  ASSERT_EQ(p.type, 'Y');
  ASSERT_GE(p.data.size(), 10u);
  EXPECT_EQ(p.data[8], '~');                                  // repeat prefix agreed
  EXPECT_TRUE(kermit::UnChar(p.data[9]) & kermit::kCapaAttributes);
}

TEST(KermitReceiveScripted, NamesWithoutLowerCaseAreKeptInLowerCase) {
  ReceiveRun r;
  r.remote.Start();
  const char* names[][2] = {{"NOTES.TXT", "notes.txt"}, {"ReadMe.TXT", "ReadMe.TXT"}, {"A1_B2.DAT", "a1_b2.dat"}};
  int seq = 1;
  for (const auto& n : names) {
    r.remote.Send('F', seq, n[0]);
    ASSERT_TRUE(r.remote.Expect('Y', seq++));
    r.remote.Send('D', seq, n[0]);
    ASSERT_TRUE(r.remote.Expect('Y', seq++));
    r.remote.Send('Z', seq);
    ASSERT_TRUE(r.remote.Expect('Y', seq++));
  }
  r.remote.Send('B', seq);
  ASSERT_TRUE(r.remote.Expect('Y', seq));
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.result(), 3);
  for (const auto& n : names) EXPECT_EQ(testkit::ReadFile(r.dl + "/" + n[1]), n[0]) << n[1];
  EXPECT_FALSE(testkit::FileExists(r.dl + "/NOTES.TXT"));
}

// A file longer than the download directory's free space is refused in the
// answer to its attributes; the sender's discarding Z leaves nothing behind.
TEST(KermitReceiveScripted, FileLongerThanTheFreeSpaceIsRefused) {
  ReceiveRun r;
  StartExtended(r.remote);
  r.remote.Send('F', 1, "huge.img");
  ASSERT_TRUE(r.remote.Expect('Y', 1));
  r.remote.Send('A', 2, "\"\"B81,999999999999999999@ ");
  kermit::Packet p = r.remote.Next();
  ASSERT_EQ(p.type, 'Y');
  EXPECT_EQ(std::string(p.data.begin(), p.data.end()), "N1");
  r.remote.Send('Z', 3, "D");
  ASSERT_TRUE(r.remote.Expect('Y', 3));
  // The next file is taken, with its date and its length.
  r.remote.Send('F', 4, "small.txt");
  ASSERT_TRUE(r.remote.Expect('Y', 4));
  r.remote.Send('A', 5, "#120200102 00:00:001\"12@ ");
  p = r.remote.Next();
  ASSERT_EQ(p.type, 'Y');
  EXPECT_EQ(std::string(p.data.begin(), p.data.end()), "Y");
  r.remote.Send('D', 6, "twelve bytes");
  ASSERT_TRUE(r.remote.Expect('Y', 6));
  r.remote.Send('Z', 7);
  ASSERT_TRUE(r.remote.Expect('Y', 7));
  r.remote.Send('B', 8);
  ASSERT_TRUE(r.remote.Expect('Y', 8));
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.result(), 1);
  EXPECT_FALSE(testkit::FileExists(r.dl + "/huge.img"));
  EXPECT_EQ(testkit::ReadFile(r.dl + "/small.txt"), "twelve bytes");
  EXPECT_EQ(r.run.stats.Get(StatField::FileSize), "12");
  EXPECT_TRUE(r.run.ShowedPrefix("Not enough disk space for huge.img")) << ::testing::PrintToString(r.run.statuses());
  EXPECT_FALSE(r.run.Showed("Successful Receive"));
  EXPECT_TRUE(r.run.Showed("Receive incomplete."));
  EXPECT_EQ(r.run.stats.Get(StatField::Status), "1 file refused: not enough disk space");
  EXPECT_EQ(r.run.DialogCommand(), 2);
  struct stat st {};
  ASSERT_EQ(stat((r.dl + "/small.txt").c_str(), &st), 0);
  EXPECT_EQ(static_cast<int64_t>(st.st_mtime), kermit::ParseKermitDate("20200102 00:00:00"));
}

// Declared text: CR LF becomes LF, also where a packet ends between the
// two; a lone CR stays, and so does one at the very end. Repeat counts
// decode as they come.
TEST(KermitReceiveScripted, DeclaredTextGetsLocalLineEnds) {
  ReceiveRun r;
  StartExtended(r.remote);
  r.remote.Send('F', 1, "t.txt");
  ASSERT_TRUE(r.remote.Expect('Y', 1));
  r.remote.Send('A', 2, "\"#AMJ@ ");
  ASSERT_TRUE(r.remote.Expect('Y', 2));
  const char* fields[] = {"one#M#Jtwo#M", "#Jthree#Mfour#M", "five~$x#M"};
  int seq = 3;
  for (const char* f : fields) {
    r.remote.Send('D', seq, f);
    ASSERT_TRUE(r.remote.Expect('Y', seq++));
  }
  r.remote.Send('Z', seq);
  ASSERT_TRUE(r.remote.Expect('Y', seq++));
  r.remote.Send('B', seq);
  ASSERT_TRUE(r.remote.Expect('Y', seq));
  ASSERT_TRUE(r.run.Wait(15s));
  EXPECT_EQ(r.run.result(), 1);
  EXPECT_EQ(testkit::ReadFile(r.dl + "/t.txt"), "one\ntwo\nthree\rfour\rfivexxxx\r");
}

// The receiver answers the first data packet with Z: the batch is refused.
// The file ends with a discarding Z, the break follows, the second file is
// never offered, and nothing is reported as sent.
TEST(KermitSendScripted, ZInTheAnswerToDataRefusesTheRestOfTheBatch) {
  TempDir dir;
  testkit::WriteFile(dir.File("one.txt"), "first file");
  testkit::WriteFile(dir.File("two.txt"), "second file");
  Remote remote;
  EngineRun run;
  run.Start(remote.pty.slave(),
            [&](TransferLink& l) { return KermitSend(l, {dir.File("one.txt"), dir.File("two.txt")}); });
  ASSERT_TRUE(remote.Expect('S', 0));
  remote.Send('Y', 0, "~* @-#Y1");
  ASSERT_TRUE(remote.Expect('F', 1));
  remote.Send('Y', 1);
  ASSERT_TRUE(remote.Expect('D', 2));
  remote.Send('Y', 2, "Z");
  kermit::Packet p = remote.Next();
  ASSERT_EQ(p.type, 'Z');
  EXPECT_EQ(p.seq, 3);
  EXPECT_EQ(std::string(p.data.begin(), p.data.end()), "D");
  remote.Send('Y', 3);
  ASSERT_TRUE(remote.Expect('B', 4));
  remote.Send('Y', 4);
  ASSERT_TRUE(run.Wait(15s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_EQ(run.DialogCommand(), 2);
  EXPECT_FALSE(run.Showed("Successful Send"));
  EXPECT_TRUE(run.Showed("Send refused.")) << ::testing::PrintToString(run.statuses());
  EXPECT_EQ(run.stats.Get(StatField::Status), "2 of 2 files refused by the receiver");
}

// The answer to our attributes refuses the file: a discarding Z at once,
// no data, and the next file goes.
TEST(KermitSendScripted, RefusedAttributesSkipTheFile) {
  TempDir dir;
  testkit::WriteFile(dir.File("no.txt"), "refused");
  testkit::WriteFile(dir.File("yes.txt"), "taken");
  Remote remote;
  EngineRun run;
  run.Start(remote.pty.slave(),
            [&](TransferLink& l) { return KermitSend(l, {dir.File("no.txt"), dir.File("yes.txt")}); });
  ASSERT_TRUE(remote.Expect('S', 0));
  remote.Send('Y', 0, "~* @-#Y1 (");  // attributes, no repeat counts
  ASSERT_TRUE(remote.Expect('F', 1));
  remote.Send('Y', 1);
  kermit::Packet a = remote.Next();
  ASSERT_EQ(a.type, 'A');
  kermit::FileAttributes declared;
  kermit::ReadAttributes(a.data.data(), a.data.size(), declared);
  EXPECT_EQ(declared.length, 7);
  EXPECT_FALSE(declared.text);
  EXPECT_GT(declared.mtime, 0);
  remote.Send('Y', 2, "N+");
  kermit::Packet z = remote.Next();
  ASSERT_EQ(z.type, 'Z');
  EXPECT_EQ(std::string(z.data.begin(), z.data.end()), "D");
  remote.Send('Y', 3);
  ASSERT_TRUE(remote.Expect('F', 4));
  remote.Send('Y', 4);
  ASSERT_TRUE(remote.Expect('A', 5));
  remote.Send('Y', 5, "Y");
  kermit::Packet d = remote.Next();
  ASSERT_EQ(d.type, 'D');
  EXPECT_EQ(std::string(d.data.begin(), d.data.end()), "taken");
  remote.Send('Y', 6);
  ASSERT_TRUE(remote.Expect('Z', 7));
  remote.Send('Y', 7);
  ASSERT_TRUE(remote.Expect('B', 8));
  remote.Send('Y', 8);
  ASSERT_TRUE(run.Wait(15s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_TRUE(run.Showed("Refused by the receiver: no.txt")) << ::testing::PrintToString(run.statuses());
  EXPECT_TRUE(run.Showed("Send incomplete."));
  EXPECT_EQ(run.stats.Get(StatField::Status), "1 of 2 files refused by the receiver");
  EXPECT_TRUE(run.Logged("Refused by the receiver on "));
}

TEST(KermitSendScripted, PaddingPrecedesEveryPacketAndTheRemotesApplies) {
  TempDir dir;
  testkit::WriteFile(dir.File("p.txt"), "x");
  Remote remote;
  EngineRun run;
  run.settings.kermit_pad_count = 3;
  run.settings.kermit_pad_char = 0;
  run.Start(remote.pty.slave(), [&](TransferLink& l) { return KermitSend(l, {dir.File("p.txt")}); });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(remote.bytes.ReadByte(15), 0) << "pad " << i;
  EXPECT_EQ(remote.bytes.ReadByte(15), kermit::kMark);
  while (remote.bytes.ReadByte(15) != '\r') {
  }  // the rest of our Send-Init
  // We ask for two DEL pads and line feed after each packet.
  remote.Send('Y', 0, "~*\"?*#Y1");
  std::string next;
  while (next.empty() || next.back() != '\n') {
    const int c = remote.bytes.ReadByte(15);
    ASSERT_GE(c, 0) << next;
    next += static_cast<char>(c);
  }
  ASSERT_GE(next.size(), 3u);
  EXPECT_EQ(next.substr(0, 3), "\x7f\x7f\x01");
  EXPECT_EQ(next.find('\r'), std::string::npos);
  remote.Send('E', 1, "stop");
  ASSERT_TRUE(run.Wait(15s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_EQ(run.stats.Get(StatField::Status), "stop");
}

TEST(KermitSendScripted, SilentReceiverEndsAfterTheRetryLimit) {
  TempDir dir;
  testkit::WriteFile(dir.File("q.txt"), "y");
  Remote remote;
  EngineRun run;
  run.Start(remote.pty.slave(), [&](TransferLink& l) { return KermitSend(l, {dir.File("q.txt")}); });
  ASSERT_TRUE(remote.Expect('S', 0));
  remote.Send('Y', 0, "~# @-#Y1");  // a 3-second time-out
  ASSERT_TRUE(remote.Expect('F', 1));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(remote.Expect('F', 1)) << "repeat " << i;
  ASSERT_TRUE(remote.Expect('E', 1));
  ASSERT_TRUE(run.Wait(20s));
  EXPECT_EQ(run.result(), 0);
  EXPECT_TRUE(run.Showed("Send failed."));
  EXPECT_TRUE(run.Logged("Transfer Aborted on "));
}

}  // namespace
