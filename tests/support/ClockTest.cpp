/*
 * Checks how sleeps move a virtual clock.
 */
#include "harness/TestProcess.h"

TEST(VirtualClockTest, SleepingAdvancesTimeAtOnceAndNeverBackwards) {
    VirtualClock clock(5'000);
    clock.sleepMs(10);
    EXPECT_EQ(clock.nowUs(), 15'000);
    // A deadline already past must leave the time at 15'000.
    clock.sleepUntilUs(1'000);
    EXPECT_EQ(clock.nowUs(), 15'000);
    EXPECT_EQ(clock.nowMs(), 15);
}
