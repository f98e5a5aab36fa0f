// Long ZMODEM runs: 50 MiB each way against lrzsz, and transfers through
// the line simulator at 115200 bit/s with bit errors and lost bytes.
#include <gtest/gtest.h>

#include <thread>

#include "tests/zmodem/peer_helpers.h"
#include "tools/linesim.h"

using namespace std::chrono_literals;
using testkit::FileHash;
using testkit::PeerProcess;
using testkit::PtyPair;
using testkit::TempDir;
using zmtest::Local;
using zmtest::StartPeer;

namespace {

class ZmodemSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::HaveProgram("sz") || !testkit::HaveProgram("rz")) GTEST_SKIP() << "lrzsz not installed";
  }
};

TEST_F(ZmodemSlow, FiftyMebibytesEachWay) {
  // The file fetched from sz in the first half is what goes to rz in the second, and both results
  // are compared with the original, so a byte damaged on the way in shows up in both hash checks.
  TempDir src, dst;
  ASSERT_TRUE(testkit::WriteFile(src.File("large.bin"), testkit::RandomBytes(50 << 20, 23)));
  {
    PtyPair pty;
    Local local(pty.slave(), dst.path());
    PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "large.bin"}, pty.master(), src.path()));
    EXPECT_EQ(local.Receive(), 1);
    EXPECT_EQ(FileHash(dst.File("large.bin")), FileHash(src.File("large.bin")));
    sz.Wait(10s);
  }
  {
    TempDir back;
    PtyPair pty;
    Local local(pty.slave());
    PeerProcess rz;
    ASSERT_TRUE(StartPeer(rz, {"rz", "-q"}, pty.master(), back.path()));
    EXPECT_EQ(local.Send({dst.File("large.bin")}), 1);
    EXPECT_EQ(rz.Wait(30s), 0);
    EXPECT_EQ(FileHash(back.File("large.bin")), FileHash(src.File("large.bin")));
  }
}

// Fixed rates with a seed chosen by the caller. For the 120000-byte file, 960000 data bits at 4e-6
// give about four flipped bits, and 1e-5 per byte gives about one lost byte.
LineSimOptions NoisyLine(uint32_t seed) {
  LineSimOptions o;
  o.bit_rate = 115200;
  o.bit_error_rate = 4e-6;
  o.drop_rate = 1e-5;
  o.errors_after = 2000;  // let the handshake through
  o.seed = seed;
  return o;
}

// Through a noisy line each transfer either completes with identical files
// or fails with 0; here, with a few errors per file, they complete.
TEST_F(ZmodemSlow, NoisyLineBothWays) {
  TempDir src;
  ASSERT_TRUE(testkit::WriteFile(src.File("one.bin"), testkit::RandomBytes(120000, 29)));
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "noisy line " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(testkit::WriteFile(src.File("two.txt"), text));
  // Downloads use seeds 1 and 2, uploads 11 and 12, so no two of the four runs share a seed.
  for (uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    {
      TempDir dst;
      PtyLine line(NoisyLine(seed));
      ASSERT_TRUE(line.ok());
      Local local(line.a_slave_fd(), dst.path());
      PeerProcess sz;
      ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "one.bin", "two.txt"}, line.b_slave_fd(), src.path()));
      TransferResult r = local.Receive();
      // EXPECT rather than ASSERT, so that after a wrong count the files that did complete are
      // still compared and sz is still stopped.
      EXPECT_EQ(r, 2) << "download";
      // Files counted complete are intact, whatever happened after them.
      if (r >= 1) {
        EXPECT_EQ(FileHash(dst.File("one.bin")), FileHash(src.File("one.bin")));
      }
      if (r >= 2) {
        EXPECT_EQ(FileHash(dst.File("two.txt")), FileHash(src.File("two.txt")));
      }
      // After a failed download sz may still be retrying, so it is killed before the wait instead
      // of being given time to finish.
      sz.Kill();
      sz.Wait(5s);
    }
    {
      TempDir dst;
      PtyLine line(NoisyLine(seed + 10));
      ASSERT_TRUE(line.ok());
      Local local(line.a_slave_fd());
      PeerProcess rz;
      ASSERT_TRUE(StartPeer(rz, {"rz", "-q"}, line.b_slave_fd(), dst.path()));
      TransferResult r = local.Send({src.File("one.bin"), src.File("two.txt")});
      EXPECT_EQ(r, 2) << "upload";
      // Send returning does not mean rz has finished with its files; they are compared only after
      // this wait for it to exit.
      rz.Wait(20s);
      if (r == 2) {
        EXPECT_EQ(FileHash(dst.File("one.bin")), FileHash(src.File("one.bin")));
        EXPECT_EQ(FileHash(dst.File("two.txt")), FileHash(src.File("two.txt")));
      }
      rz.Kill();
    }
  }
}

// Our sender against our receiver on the noisy line (run-length encoded
// frames, variable headers).
TEST_F(ZmodemSlow, NoisyLineOursAgainstOurs) {
  TempDir src, dst;
  // 80000 random bytes, then 60000 spaces and 20000 times 0x18. The two long runs give run-length
  // encoding something to do, and 0x18 is ZMODEM's own escape byte, so the second run must also
  // survive escaping.
  std::string payload = testkit::RandomBytes(80000, 31) + std::string(60000, ' ') + std::string(20000, '\x18');
  ASSERT_TRUE(testkit::WriteFile(src.File("mix.bin"), payload));
  PtyLine line(NoisyLine(5));
  ASSERT_TRUE(line.ok());
  Local receiver(line.a_slave_fd(), dst.path());
  Local sender(line.b_slave_fd());
  TransferResult received = 0;
  // Both ends block until the session is over, so one needs its own thread. It writes received,
  // which is read only after the join and therefore needs no lock.
  std::thread rx([&] { received = receiver.Receive(); });
  TransferResult sent = sender.Send({src.File("mix.bin")});
  rx.join();
  EXPECT_EQ(received, 1);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(FileHash(dst.File("mix.bin")), FileHash(src.File("mix.bin")));
  // Shows that the run-length variant was really in use; the hashes alone would also match with
  // plain frames.
  EXPECT_EQ(sender.stats.Get(StatField::Protocol), "Zmodem-RLE");
}

}  // namespace
