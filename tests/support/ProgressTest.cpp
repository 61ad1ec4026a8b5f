/*
 * Checks how a count of done units becomes a progress bar position, and that the system's
 * temporary path ends in one slash whether or not TMPDIR does.
 */
#include "support/Progress.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

TEST(ProgressTest, PositionFollowsTheTruncatingRuleRaisedToOne) {
    struct Case {
        uint32_t done, total, position;
    };
    // The position is done / (total / 1000) in whole numbers: 300 of 8000 is 300 / 8 = 37, and 0
    // is raised to 1.
    const Case cases[] = {
        {0, 8000, 1},         {300, 8000, 37},
        {600, 8000, 75},      {7800, 8000, 975},
        {8000, 8000, 1000},   {1999, 1999, 1999},  // divisor 1: the control clips above 1000
        {65536, 131072, 500}, {0xFFFFFFFFu, 0xFFFFFFFFu, 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressPosition(c.done, c.total), c.position) << c.done << "/" << c.total;
    }
}

TEST(ProgressTest, TotalsBelow1000DoNotDivideByZero) {
    struct Case {
        uint32_t done, total, position;
    };
    // Here total / 1000 would be 0, so the position is done * 1000 / total: 300 of 500 gives 600.
    const Case cases[] = {{0, 500, 1},  {300, 500, 600}, {500, 500, 1000},
                          {0, 0, 1000}, {1, 999, 1},     {999, 999, 1000}};
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressPosition(c.done, c.total), c.position) << c.done << "/" << c.total;
    }
}

TEST(TempFolderTest, EndsInASlash) {
    setenv("TMPDIR", "/var/tmp/x", 1);
    EXPECT_EQ(SystemTempPath(), "/var/tmp/x/");
    setenv("TMPDIR", "/var/tmp/y/", 1);
    EXPECT_EQ(SystemTempPath(), "/var/tmp/y/");
    unsetenv("TMPDIR");
    EXPECT_EQ(SystemTempPath(), "/tmp/");
}
