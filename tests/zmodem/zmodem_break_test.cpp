// ZMODEM's attention break goes out on every line the engines run over:
// the program's own port (the one transfers are handed) and a line of the
// in-memory kind.
#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/port.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "transfer/zmodem_receive.h"

namespace {

// Notes, for each pause, whether the program's port was holding a break.
class BreakWatchClock : public Clock {
 public:
  uint64_t NowMs() override { return now_ms; }
  void SleepMs(uint32_t ms) override {
    slept_in_break += ProgramPort().GetLineControl().transmit_break ? ms : 0;
    now_ms += ms;
  }
  int64_t WallSeconds() override { return 0; }
  uint64_t now_ms = 0;
  uint64_t slept_in_break = 0;
};

TEST(ZmodemBreak, GoesOutOnTheProgramsPort) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  RecordingSink sink;
  InstallMessageSink(&sink);
  setup = SetupRecord{};
  const std::string& path = pty.slave_path();
  SetFieldText(setup.device, path.rfind("/dev/", 0) == 0 ? path.substr(5) : path);
  PortOpenError why;
  ASSERT_TRUE(ProgramPort().Open(&why)) << why.text;
  BreakWatchClock clock;
  ZLink z(ProgramPort(), clock);
  ZSendBreak(z);
  ProgramPort().Close();
  InstallMessageSink(nullptr);
  EXPECT_EQ(clock.now_ms, 300u);
  EXPECT_EQ(clock.slept_in_break, 300u) << "the line held a break for the whole pause";
}

}  // namespace
