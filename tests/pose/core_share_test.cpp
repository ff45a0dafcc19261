// CoreShare: the thread count of short scoring calls follows the measured speed of one thread and of
// all threads, and keeps trying the other count so that it notices when the machine changes.

#include "pose/core_share.h"

#include <gtest/gtest.h>

namespace veldor {
namespace {

// Runs `calls` calls on a machine where one thread does `oneRate` and all threads `allRate` work
// units per second; returns how many of them used all threads.
int callsWithAllThreads(CoreShare& share, int calls, double oneRate, double allRate) {
  int all = 0;
  for (int k = 0; k < calls; ++k) {
    const int threads = share.threadsForNextCall(4);
    EXPECT_TRUE(threads == 1 || threads == 4);
    if (threads == 4) ++all;
    share.record(threads, 1000.0, 1000.0 / (threads == 4 ? allRate : oneRate));
  }
  return all;
}

TEST(CoreShareTest, KeepsToTheFasterCountAndTriesTheOtherNowAndThen) {
  CoreShare share;
  // Free cores: all threads are faster, one thread is tried now and then (at most once every 48 calls).
  EXPECT_GE(callsWithAllThreads(share, 480, 1.0, 3.5), 480 - 12);
  // A busy machine: all threads become much slower than one; within a few calls one thread is used.
  const int busy = callsWithAllThreads(share, 480, 1.0, 0.15);
  EXPECT_LE(busy, 20);
  EXPECT_GE(busy, 2);  // still tried now and then
  // Trials that keep losing come ever more rarely: over a long busy spell they cost about 1 % of the
  // calls, not one in 48.
  EXPECT_LE(callsWithAllThreads(share, 3072, 1.0, 0.15), 3072 / 300);
  // The cores are free again: the next trial finds it out (within 768 calls), at once.
  callsWithAllThreads(share, 800, 1.0, 3.5);
  EXPECT_GE(callsWithAllThreads(share, 480, 1.0, 3.5), 480 - 12);
}

TEST(CoreShareTest, OneThreadAvailableOrNothingMeasured) {
  CoreShare share;
  EXPECT_EQ(share.threadsForNextCall(1), 1);
  EXPECT_EQ(share.threadsForNextCall(0), 1);
  // Calls too short to time (0 s) or without work change nothing.
  EXPECT_EQ(share.threadsForNextCall(2), 2);
  share.record(2, 100.0, 0.0);
  share.record(2, 0.0, 1.0);
  EXPECT_EQ(share.threadsForNextCall(2), 2);
  // A new thread limit starts the measurements afresh.
  share.record(2, 1.0, 1.0);
  EXPECT_EQ(share.threadsForNextCall(2), 1);
  share.record(1, 10.0, 1.0);
  EXPECT_EQ(share.threadsForNextCall(2), 1);
  EXPECT_EQ(share.threadsForNextCall(3), 3);
}

}  // namespace
}  // namespace veldor
