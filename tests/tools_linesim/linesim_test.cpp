// The line simulator: rate, seeded errors, drops, a cut line, hang-up, a
// 7-bit line with parity, and the linesim program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/testkit/pty_pair.h"
#include "tools/linesim.h"

using namespace std::chrono_literals;

namespace {

// Carries on after a partial write from where it stopped. It has no deadline: while the descriptor
// answers EAGAIN it polls in 100 ms steps and tries again. Any other error returns false, perhaps
// with part of the data already written.
bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        struct pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads until `want` bytes came or the line stayed quiet for `quiet`.
std::string ReadSome(int fd, size_t want, std::chrono::milliseconds quiet) {
  std::string got;
  char buf[4096];
  while (got.size() < want) {
    struct pollfd p{fd, POLLIN, 0};
    // The quiet time starts anew with each chunk, so it bounds the gaps and not the whole read.
    // `want` only ends the loop: one read may bring up to 4096 bytes, so the result can be longer
    // than asked for.
    if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Sends data from side A to side B over a new line, so equal options start from the same state
// each time. Writing has its own thread because a pty buffers only a limited amount and must be
// read meanwhile. When bytes are lost on the way, the 500 ms of quiet ends the read.
std::string Carry(const LineSimOptions& o, const std::string& data, LineSimCounters* counters = nullptr) {
  PtyLine line(o);
  EXPECT_TRUE(line.ok());
  std::thread w([&] { WriteAll(line.a_slave_fd(), data); });
  std::string got = ReadSome(line.b_slave_fd(), data.size(), 500ms);
  w.join();
  if (counters) *counters = line.sim().counters_a_to_b();
  return got;
}

TEST(LineSim, CleanLineCarriesEveryByteBothWays) {
  LineSimOptions o;
  PtyLine line(o);
  ASSERT_TRUE(line.ok());
  const std::string data = testkit::RandomBytes(20000, 1);
  // From B to A here; Carry covers the other direction.
  std::thread w([&] { WriteAll(line.b_slave_fd(), data); });
  EXPECT_EQ(ReadSome(line.a_slave_fd(), data.size(), 2000ms), data);
  w.join();
}

TEST(LineSim, RateLimitsToATenthOfTheBitRate) {
  LineSimOptions o;
  o.bit_rate = 9600;  // 960 bytes a second
  auto start = std::chrono::steady_clock::now();
  const std::string data = testkit::RandomBytes(1440, 2);
  EXPECT_EQ(Carry(o, data), data);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 1440 bytes at 960 a second take 1.5 s; the bound leaves 50 ms of slack. Setup and thread start
  // can only add to the measured time.
  EXPECT_GE(seconds, 1.45);  // 1.5 s on the wire; never faster
}

TEST(LineSim, ErrorsFollowTheSeed) {
  LineSimOptions o;
  o.bit_error_rate = 1e-3;
  o.seed = 5;
  const std::string data = testkit::RandomBytes(4000, 3);
  LineSimCounters c1, c2;
  // Two runs with the same options must damage the same bits, however the reads and writes happen
  // to be divided.
  std::string a = Carry(o, data, &c1);
  std::string b = Carry(o, data, &c2);
  ASSERT_EQ(a.size(), data.size());
  EXPECT_NE(a, data);
  EXPECT_EQ(a, b);
  EXPECT_EQ(c1.bits_flipped, c2.bits_flipped);
  EXPECT_GT(c1.bits_flipped, 10u);
  // 4000 bytes are 32000 bits, and at 1e-3 that gives the 32; the bounds are wide on purpose.
  EXPECT_LT(c1.bits_flipped, 70u);  // about 32 expected
  o.seed = 6;
  EXPECT_NE(Carry(o, data), a);
}

TEST(LineSim, DropsBurstsAndErrorFreeStart) {
  LineSimOptions o;
  o.drop_rate = 0.1;
  o.errors_after = 1000;
  const std::string data = testkit::RandomBytes(5000, 4);
  LineSimCounters c;
  std::string got = Carry(o, data, &c);
  EXPECT_EQ(got.size(), data.size() - c.bytes_dropped);
  // Only the 4000 bytes after the error-free start can be dropped, about 400 at this rate.
  EXPECT_GT(c.bytes_dropped, 250u);
  EXPECT_EQ(got.substr(0, 1000), data.substr(0, 1000));

  LineSimOptions b;
  b.burst_rate = 0.002;
  b.burst_length = 8;
  got = Carry(b, data, &c);
  // A burst damages bytes but removes none, so the length stays the same.
  EXPECT_EQ(got.size(), data.size());
  EXPECT_GT(c.bursts, 0u);
  EXPECT_NE(got, data);
}

TEST(LineSim, CutLineCarriesNothingMore) {
  LineSimOptions o;
  o.cut_after = 100;
  const std::string data = testkit::RandomBytes(1000, 5);
  std::string got = Carry(o, data);
  EXPECT_EQ(got, data.substr(0, 100));
}

TEST(LineSim, HangUpEndsReadsOnBothSides) {
  LineSimOptions o;
  PtyLine line(o);
  ASSERT_TRUE(line.ok());
  WriteAll(line.a_slave_fd(), "last words");
  // Side A's ten bytes must have entered the simulator before the hang-up, or they could be lost
  // in A's pty.
  ASSERT_TRUE(testkit::WaitUntil([&] { return line.sim().counters_a_to_b().bytes_in == 10; }, 2000ms));
  std::thread reader([&] { EXPECT_EQ(ReadSome(line.b_slave_fd(), 10, 1000ms), "last words"); });
  line.HangUp();  // the words on the wire are delivered and read first
  reader.join();
  char c;
  // Depending on the system, a hung-up tty gives -1 with EIO or 0 for end of file, so both are
  // accepted.
  EXPECT_LE(read(line.b_slave_fd(), &c, 1), 0);  // EIO or end: the line is gone
}

// A 7-bit line with parity: the 8th data bit never arrives; the parity bit
// is stripped, or arrives as bit 7 for an 8-bit reader; a flipped bit shows
// as a parity error.
TEST(LineSim, SevenBitLineWithParity) {
  std::string all;
  // All 256 byte values, twice over, so that bytes with the 8th bit set are sent too.
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  struct Case {
    char parity;
    bool keep;
  } cases[] = {{'E', false}, {'E', true}, {'O', true}, {'M', true}, {'S', true}};
  for (const Case& c : cases) {
    LineSimOptions o;
    o.parity = c.parity;
    o.keep_parity_bit = c.keep;
    LineSimCounters counters;
    const std::string got = Carry(o, all, &counters);
    ASSERT_EQ(got.size(), all.size()) << c.parity;
    for (size_t i = 0; i < all.size(); ++i) {
      const uint8_t sent = static_cast<uint8_t>(all[i]), seen = static_cast<uint8_t>(got[i]);
      ASSERT_EQ(seen & 0x7F, sent & 0x7F) << c.parity << " byte " << i;
      if (!c.keep) {
        ASSERT_EQ(seen & 0x80, 0) << i;
        continue;
      }
      // The count takes in the parity bit: with 'E' the eight bits together hold an even number of
      // ones, with 'O' an odd number. 'M' always sets bit 7 and 'S' always clears it, whatever the
      // data.
      const int ones = __builtin_popcount(seen);
      switch (c.parity) {
        case 'E': ASSERT_EQ(ones % 2, 0) << i; break;
        case 'O': ASSERT_EQ(ones % 2, 1) << i; break;
        case 'M': ASSERT_NE(seen & 0x80, 0) << i; break;
        default: ASSERT_EQ(seen & 0x80, 0) << i; break;
      }
    }
    EXPECT_EQ(counters.parity_errors, 0u);
  }
  EXPECT_EQ(LineSimFrame('A', 'E'), 'A');         // two ones: even already
  EXPECT_EQ(LineSimFrame('C', 'E'), 'C' | 0x80);  // three ones
  // The 8th bit is dropped first: 0xC1 becomes 0x41 with two ones, and odd parity then sets bit 7.
  // The result equals the input only by that route; without parity, as in the next check, the byte
  // passes unchanged.
  EXPECT_EQ(LineSimFrame(0xC1, 'O'), 'A' | 0x80);
  EXPECT_EQ(LineSimFrame(0xC1, 0), 0xC1);

  LineSimOptions noisy;
  noisy.parity = 'E';
  noisy.keep_parity_bit = true;
  noisy.bit_error_rate = 1e-3;
  noisy.seed = 9;
  LineSimCounters counters;
  const std::string data = testkit::RandomBytes(4000, 8);
  const std::string got = Carry(noisy, data, &counters);
  EXPECT_GT(counters.bits_flipped, 0u);
  // Two flips in one frame would cancel out in the parity: bits_flipped grows by 2 and
  // parity_errors by none. The equality therefore depends on this seed, rate and length; a change
  // to any of them may break it.
  EXPECT_EQ(counters.parity_errors, counters.bits_flipped);  // one flip per frame at this rate, nearly always
  // Recounts the errors from the received bytes alone: an undamaged frame has even parity, so each
  // byte with an odd number of ones is a damaged one.
  size_t odd = 0;
  for (char ch : got) odd += __builtin_popcount(static_cast<uint8_t>(ch)) % 2;
  EXPECT_EQ(odd, counters.parity_errors);
}

TEST(LineSim, ParityOptionsParse) {
  const char* argv[] = {"linesim", "--parity", "o", "--parity-bit", "--rate", "2400"};
  LineSimOptions o;
  std::string error;
  ASSERT_TRUE(ParseLineSimArgs(6, const_cast<char**>(argv), &o, &error)) << error;
  // The letter is given in lower case and stored in upper case.
  EXPECT_EQ(o.parity, 'O');
  EXPECT_TRUE(o.keep_parity_bit);
  EXPECT_EQ(o.bit_rate, 2400u);
  const char* bad[] = {"linesim", "--parity", "x"};
  EXPECT_FALSE(ParseLineSimArgs(3, const_cast<char**>(bad), &o, &error));
}

TEST(LineSimProgram, PrintsItsTwoDevicesAndRelays) {
  std::string exe = std::string(getenv("TVX_BINARY_DIR")) + "/tools/linesim";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    execl(exe.c_str(), "linesim", "--rate", "115200", "--seed", "3", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit keeps the child from running on into the test framework.
    _exit(127);
  }
  // With the parent's write end closed, the reads below see end of file if the program dies early,
  // instead of waiting out the time.
  close(out[1]);
  std::string line = ReadSome(out[0], 1, 5000ms);
  // The line with the two names may arrive in pieces, so reading goes on to the newline, or until
  // 5 s pass with nothing new.
  while (line.find('\n') == std::string::npos) {
    std::string more = ReadSome(out[0], 1, 5000ms);
    if (more.empty()) break;
    line += more;
  }
  char a[128] = {}, b[128] = {};
  ASSERT_EQ(sscanf(line.c_str(), "%127s %127s", a, b), 2) << line;
  int fa = open(a, O_RDWR | O_NOCTTY), fb = open(b, O_RDWR | O_NOCTTY);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  WriteAll(fa, "through the line");
  EXPECT_EQ(ReadSome(fb, 16, 2000ms), "through the line");
  close(fa);
  close(fb);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // The program has to catch SIGTERM and exit with 0; death by the signal itself would make
  // WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(out[0]);
}

}  // namespace
