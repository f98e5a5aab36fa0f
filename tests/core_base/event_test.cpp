/*
 * Checks that one post releases a waiter and stays set for later waits, until Reset makes them
 * time out.
 */
#include "core/event.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(Event, PostedEventReleasesEveryWaiterUntilReset) {
  Event e;
  EXPECT_FALSE(e.WaitFor(10ms));
  std::thread t([&] { e.Post(); });
  EXPECT_TRUE(e.WaitFor(5s));
  t.join();
  EXPECT_TRUE(e.WaitFor(0ms));  // stays posted
  e.Reset();
  EXPECT_FALSE(e.IsPosted());
  EXPECT_FALSE(e.WaitFor(5ms));
}
