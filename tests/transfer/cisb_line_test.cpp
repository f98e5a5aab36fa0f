// B+ through the line simulator: at 2400 and 115200 bit/s, clean and with
// seeded errors, files arrive identical or the session fails with a status;
// a download cut midway resumes at the partial length when recovery is on
// and starts over when it is off.
#include <gtest/gtest.h>

#include <termios.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "tools/bplus_host.h"
#include "tools/linesim.h"
#include "transfer/cisb_session.h"

using namespace std::chrono_literals;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

// The gtest ASSERT macros return only from this helper, so a failure here marks the test failed
// but the caller runs on. Raw mode is needed because B+ puts control bytes such as 0x03, 0x11 and
// 0x13 on the wire, and a terminal in its normal mode would act on them instead of passing them
// through.
void MakeRaw(int fd) {
  struct termios t;
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

// Latency and the error start are the same for each line, so the cases differ only in speed, error
// rate and seed. A fixed seed keeps the noise repeatable between runs.
LineSimOptions Line(uint32_t rate, double ber, uint32_t seed) {
  LineSimOptions o;
  o.bit_rate = rate;
  o.latency_ms = 5;
  o.bit_error_rate = ber;
  o.errors_after = 300;  // the start and the parameters go through
  o.seed = seed;
  return o;
}

// Holds what must outlive a single transfer: the directories and the prepared settings. Run may be
// called more than once on one Session, and the second call then finds the files the first one
// left, which the resume test depends on.
struct Session {
  TempDir dir;
  EngineRun run;
  BplusHostResult host_result;
  Session() {
    std::filesystem::create_directory(dir.File("dl"));
    std::filesystem::create_directory(dir.File("host"));
    run.settings.download_directory = dir.File("dl") + "/";
  }
  // One session: the host on side a, our engine on side b.
  void Run(PtyLine& line, const BplusHostOptions& host, CisbSessionOptions options, uint32_t rate) {
    MakeRaw(line.a_slave_fd());
    CisbLink cisb;
    EngineRun engine;
    // The member run is never started. It only carries the settings, which are copied into a new
    // engine for each call so that no state of an earlier transfer leaks into the next.
    engine.settings = run.settings;
    engine.settings.baud = rate;
    engine.Start(line.b_slave_fd(), [&](TransferLink& l) { return CisbRunSession(l, cisb, options); });
    std::thread h([&] { host_result = RunBplusHost(line.a_slave_fd(), host); });
    ASSERT_TRUE(engine.Wait(240s));
    // The host thread writes host_result, so it must be joined before a test reads that field.
    h.join();
    result = engine.result();
    statuses = engine.statuses();
    status = engine.stats.Get(StatField::Status);
  }
  // Copies taken from the engine, which is local to Run and gone when it returns. Each call
  // overwrites them.
  TransferResult result = 0;
  std::vector<std::string> statuses;
  std::string status;
};

// A direction of 'D' makes the host send and 'U' makes it receive. The ber is the chance of an
// error per bit, and 0 stands for a clean line.
struct LineCase {
  const char* name;
  char direction;
  uint32_t rate;
  size_t size;
  double ber;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CisbLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CisbLine, IdenticalOrAClearFailure) {
  const LineCase& c = GetParam();
  Session s;
  // The size doubles as the seed, so cases of equal size use identical data.
  const std::string data = testkit::RandomBytes(c.size, static_cast<uint32_t>(c.size));
  BplusHostOptions host;
  host.direction = c.direction;
  host.remote_name = "line.bin";
  host.timeout_ms = 1500;
  host.max_seconds = 200;
  std::string source = c.direction == 'D' ? s.dir.File("host/line.bin") : s.dir.File("dl/line.bin");
  ASSERT_TRUE(testkit::WriteFile(source, data));
  // For a download this is the source file itself. For an upload it is the place where the host
  // stores what it receives.
  host.file = s.dir.File(c.direction == 'D' ? "host/line.bin" : "host/got.bin");
  PtyLine line(Line(c.rate, c.ber, 3));
  ASSERT_TRUE(line.ok());
  CisbSessionOptions options;
  options.answer_enquiry = true;
  options.byte_timeout_s = 3;
  if (c.direction == 'U') options.trusted_upload = source;  // the file the user chose
  s.Run(line, host, options, c.rate);
  // Reads the receiving end: our download directory for 'D', the host's file for 'U'.
  const std::string got = testkit::ReadFile(c.direction == 'D' ? s.dir.File("dl/line.bin") : host.file);
  if (s.result == 1) {
    // Success is claimed only for identical data, so a damaged block that slipped past the check
    // would fail here.
    EXPECT_EQ(got, data);
  } else {
    std::cout << "session failed with status: " << s.status << "\n";
    EXPECT_FALSE(s.status.empty()) << "a failed session says why";
    // Giving up is acceptable only on a noisy line. With a ber of 0 the transfer has to succeed.
    EXPECT_NE(c.ber, 0) << ::testing::PrintToString(s.statuses);
  }
  // Guards against a noisy case that passes because no error was injected. Both directions are
  // summed, since flips may fall on the data or on the replies.
  if (c.ber > 0) {
    LineSimCounters ab = line.sim().counters_a_to_b(), ba = line.sim().counters_b_to_a();
    EXPECT_GT(ab.bits_flipped + ba.bits_flipped, 0u) << "the line should have been noisy";
  }
}

// The payload alone makes the noise likely to strike: 60000 bytes are 480000 bits, which at 2e-5
// gives about ten flips, and 2500 bytes at 1e-4 give about two. The small size at 2400 bit/s keeps
// the slow cases short.
INSTANTIATE_TEST_SUITE_P(Rates, CisbLine,
                         ::testing::Values(LineCase{"Download2400", 'D', 2400, 2500, 0},
                                           LineCase{"Upload2400Noisy", 'U', 2400, 2500, 1e-4},
                                           LineCase{"Download2400Noisy", 'D', 2400, 2500, 1e-4},
                                           LineCase{"Download115200Noisy", 'D', 115200, 60000, 2e-5},
                                           LineCase{"Upload115200Noisy", 'U', 115200, 60000, 2e-5},
                                           LineCase{"Upload115200", 'U', 115200, 60000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class CisbCut : public ::testing::TestWithParam<bool> {};

TEST_P(CisbCut, SecondDownloadResumesOnlyWithRecovery) {
  const bool recovery = GetParam();
  Session s;
  // Set on the shared settings, so both transfers below run with the same choice.
  s.run.settings.cisb_recovery = recovery;
  const std::string data = testkit::RandomBytes(80000, 17);
  ASSERT_TRUE(testkit::WriteFile(s.dir.File("host/cut.bin"), data));
  BplusHostOptions host;
  host.direction = 'D';
  host.file = s.dir.File("host/cut.bin");
  host.remote_name = "cut.bin";
  host.timeout_ms = 500;
  host.max_retries = 4;
  CisbSessionOptions options;
  options.answer_enquiry = true;
  options.byte_timeout_s = 1;
  {
    LineSimOptions down = Line(115200, 0, 1);
    // The cut lies well below the 80000 bytes of the file, so the first download cannot finish.
    // The second set of options, for the other direction, has no cut.
    down.cut_after = 30000;
    PtyLine line(down, Line(115200, 0, 2));
    ASSERT_TRUE(line.ok());
    s.Run(line, host, options, 115200);
    EXPECT_EQ(s.result, 0);
  }
  const auto partial = std::filesystem::file_size(s.dir.File("dl/cut.bin"));
  // The partial size must lie strictly between nothing and the whole file, or the second run would
  // have nothing to resume or nothing left to fetch.
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, data.size());
  {
    // A new line without a cut. The Session is the same one, so dl/cut.bin from the first attempt
    // is still there.
    PtyLine line(Line(115200, 0, 1));
    ASSERT_TRUE(line.ok());
    s.Run(line, host, options, 115200);
  }
  EXPECT_EQ(s.result, 1);
  EXPECT_TRUE(s.host_result.ok);
  // The host reports the offset it resumed from, which must be the exact length of the partial
  // file, and -1 when it sent from the start.
  EXPECT_EQ(s.host_result.resumed_at, recovery ? static_cast<int64_t>(partial) : -1);
  if (recovery) {
    EXPECT_EQ(testkit::ReadFile(s.dir.File("dl/cut.bin")), data);
  } else {
    // Without recovery the cut file is kept as it is and the new copy
    // arrives under a free name beside it.
    EXPECT_EQ(std::filesystem::file_size(s.dir.File("dl/cut.bin")), partial);
    EXPECT_EQ(testkit::ReadFile(s.dir.File("dl/cut.bin.1")), data);
  }
}

INSTANTIATE_TEST_SUITE_P(Recovery, CisbCut, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });

}  // namespace
