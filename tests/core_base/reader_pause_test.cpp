#include "core/reader_pause.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

namespace {
// A reader that polls a pipe that never becomes readable, with a long
// time-out, the way the receive loop polls the device.
struct Reader {
  ReaderPause pause;
  std::atomic<int> reads{0};
  std::atomic<bool> in_read{false};
  std::thread thread;
  int never_fd[2];
  Reader() {
    EXPECT_EQ(pipe(never_fd), 0);
    thread = std::thread([this] {
      while (pause.EnterRead()) {
        in_read = true;
        struct pollfd p[2] = {{never_fd[0], POLLIN, 0}, {pause.wake_fd(), POLLIN, 0}};
        poll(p, 2, 10000);
        in_read = false;
        ++reads;
        pause.LeaveRead();
      }
    });
  }
  ~Reader() {
    pause.RequestStop();
    thread.join();
    close(never_fd[0]);
    close(never_fd[1]);
  }
};
}  // namespace

TEST(ReaderPause, SuspendInterruptsAReadInFlightAndParksTheReader) {
  Reader r;
  ASSERT_TRUE(testkit::WaitUntil([&] { return r.in_read.load(); }, 5s));
  auto t0 = std::chrono::steady_clock::now();
  r.pause.Suspend();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);  // not the 10 s poll time-out
  EXPECT_FALSE(r.in_read);
  int reads = r.reads;
  // Parked: no further read starts while suspended.
  EXPECT_FALSE(testkit::WaitUntil([&] { return r.in_read.load(); }, 50ms));
  EXPECT_EQ(r.reads, reads);
  r.pause.Resume();
  EXPECT_TRUE(testkit::WaitUntil([&] { return r.in_read.load(); }, 5s));
}

TEST(ReaderPause, SuspendsNest) {
  Reader r;
  r.pause.Suspend();
  r.pause.Suspend();
  r.pause.Resume();
  EXPECT_EQ(r.pause.suspend_depth(), 1);
  EXPECT_FALSE(testkit::WaitUntil([&] { return r.in_read.load(); }, 50ms));
  r.pause.Resume();
  EXPECT_TRUE(testkit::WaitUntil([&] { return r.in_read.load(); }, 5s));
}

TEST(ReaderPause, StopEndsASuspendedReader) {
  auto* r = new Reader;
  r->pause.Suspend();
  delete r;  // RequestStop + join must not hang
  SUCCEED();
}
