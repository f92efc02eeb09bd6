/*
 * Checks the text of the progress lines for given counts, times and terminal widths, without a
 * terminal. songLine describes one song and filesLine several; both take the width as an argument
 * and must stay shorter than it.
 */
#include "progress_display.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorbell {
namespace {

TEST(ProgressDisplay, FormatsDurationsAndTheBar) {
    EXPECT_EQ(formatDuration(0), "0:00");
    // Rounding comes before the split into fields, so 59.6 carries over to 1:00 and not 0:60.
    EXPECT_EQ(formatDuration(59.6), "1:00");
    EXPECT_EQ(formatDuration(3599.4), "59:59");
    EXPECT_EQ(formatDuration(86400), "24:00:00");
    EXPECT_EQ(formatDuration(47.56, true), "0:47.6");
    // Negative times show as zero.
    EXPECT_EQ(formatDuration(-1, true), "0:00.0");

    const auto song = [](uint64_t done, uint64_t frames = 100) {
        return SongProgress{"a.mid", frames, done, 10, true};
    };
    // Half the frames took 3 seconds, so 3 more are expected, and 15 of the 30 cells are filled.
    EXPECT_EQ(ProgressDisplay::songLine(song(50), 3, 80),
              "[###############...............]  50%  0:03 elapsed  0:03 left");
    // With no frames done there is no speed to estimate the rest from.
    EXPECT_EQ(ProgressDisplay::songLine(song(0), 0, 80), "[..............................]   0%  0:00 elapsed  ? left");
    // A song without frames counts as complete, so its percentage needs no division by zero.
    EXPECT_EQ(ProgressDisplay::songLine(song(0, 0), 1, 80),
              "[##############################] 100%  0:01 elapsed  0:00 left");
}

TEST(ProgressDisplay, TheTailIsAPhaseOfItsOwn) {
    // The 15 frames beyond the song's 100, at 10 frames a second, are the 1.5 seconds of tail.
    const SongProgress tail{"a.mid", 100, 115, 10, true};
    EXPECT_EQ(ProgressDisplay::songLine(tail, 9, 80),
              "[##############################] 100%  0:09 elapsed  tail 0:01.5");
}

TEST(ProgressDisplay, LinesFitNarrowTerminals) {
    const SongProgress half{"a.mid", 100, 50, 10, true};
    // The line must be strictly shorter than the width; at width 1 it has to be empty.
    for (size_t width : {80u, 60u, 40u, 30u, 20u, 10u, 1u}) {
        EXPECT_LT(ProgressDisplay::songLine(half, 3, width).size(), std::max<size_t>(width, 1)) << width;
        EXPECT_LT(ProgressDisplay::filesLine({half, half, half}, 2, 9, width).size(), std::max<size_t>(width, 1))
            << width;
    }
    // The bar gives way first: here it shrinks to 7 cells, making 39 characters, and at width 30
    // it is gone.
    EXPECT_EQ(ProgressDisplay::songLine(half, 3, 40), "[###....]  50%  0:03 elapsed  0:03 left");
    EXPECT_EQ(ProgressDisplay::songLine(half, 3, 30), " 50%  0:03 elapsed  0:03 left");
}

TEST(ProgressDisplay, SeveralFilesShowTheFilesDoneAndTheSongsUnderWay) {
    const std::vector<SongProgress> songs = {
        {"music/a.mid", 100, 45, 10, true}, {"b.mid", 100, 100, 10, false}, {"c.mid", 100, 130, 10, true}};
    // The second song is marked as not under way and is left out; the third is past its last frame
    // and shows its tail.
    EXPECT_EQ(ProgressDisplay::filesLine(songs, 1, 3, 80), "1/3 files  a.mid 45%  c.mid tail");
    // The text is cut at 19 characters, even in the middle of a percentage.
    EXPECT_EQ(ProgressDisplay::filesLine(songs, 1, 3, 20), "1/3 files  a.mid 45");
}

}  // namespace
}  // namespace quorbell
