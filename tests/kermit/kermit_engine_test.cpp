// Our Kermit receiver and sender against a scripted remote on a pty: the
// corner cases no real peer produces on demand (hostile names, impossible
// lengths, duplicates of a packet whose acknowledgement was lost, a
// discarded file, a file that cannot be created, padding).
#include <gtest/gtest.h>

#include <filesystem>

#include "core/tty_port.h"
#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "transfer/byte_reader.h"
#include "transfer/kermit.h"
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
