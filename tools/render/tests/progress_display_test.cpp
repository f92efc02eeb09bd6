#include "progress_display.h"

#include <gtest/gtest.h>

namespace quorbell {
namespace {

TEST(ProgressDisplay, FormatsDurationsAndTheBar) {
    EXPECT_EQ(formatDuration(0), "0:00");
    EXPECT_EQ(formatDuration(59.6), "1:00");
    EXPECT_EQ(formatDuration(3599.4), "59:59");
    EXPECT_EQ(formatDuration(86400), "24:00:00");
    EXPECT_EQ(formatDuration(47.56, true), "0:47.6");
    EXPECT_EQ(formatDuration(-1, true), "0:00.0");

    EXPECT_EQ(ProgressDisplay::line(50, 100, 3), "[###############...............]  50%  0:03 elapsed  0:03 left");
    EXPECT_EQ(ProgressDisplay::line(0, 100, 0), "[..............................]   0%  0:00 elapsed  ? left");
    EXPECT_EQ(ProgressDisplay::line(200, 100, 9), "[##############################] 100%  0:09 elapsed  0:00 left");
    EXPECT_EQ(ProgressDisplay::line(0, 0, 1), "[##############################] 100%  0:01 elapsed  0:00 left");
}

}  // namespace
}  // namespace quorbell
