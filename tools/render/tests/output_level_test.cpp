/*
 * Checks that OutputLevel applies a gain in decibels to 16-bit samples in place, and that its clip
 * count and peak describe the samples after the gain.
 */
#include "output_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorbell {
namespace {

TEST(OutputLevel, AppliesTheGainWithSaturationAndCountsClippedSamples) {
    struct Case {
        double gainDecibels;
        std::vector<int16_t> input;
        std::vector<int16_t> expected;
        uint64_t clipped;
        int peak;
    };
    // A gain of 20 dB multiplies by 10, so 3276 becomes 32760 and fits, while 3277 would be 32770
    // and is held at 32767 and counted. At -20 dB, 32767 becomes 3276.7 and rounds to 3277.
    const Case cases[] = {
        // Unity gain leaves every sample as it is; samples already at full scale count as clipped.
        {0, {0, 1, -1, 12345, 32767, -32768}, {0, 1, -1, 12345, 32767, -32768}, 2, 32768},
        {20, {100, -100, 3276, 3277, -3277, -3276}, {1000, -1000, 32760, 32767, -32768, -32760}, 2, 32768},
        {-20, {1000, -1000, 32767, -32768, 4}, {100, -100, 3277, -3277, 0}, 0, 3277},
        {48, {1, -1, 0}, {251, -251, 0}, 0, 251},
    };
    for (const Case &c : cases) {
        OutputLevel level(c.gainDecibels);
        std::vector<int16_t> samples = c.input;
        level.process(samples);
        EXPECT_EQ(samples, c.expected) << c.gainDecibels;
        EXPECT_EQ(level.clippedSamples(), c.clipped) << c.gainDecibels;
        EXPECT_EQ(level.peak(), c.peak) << c.gainDecibels;
    }
}

TEST(OutputLevel, ReportsThePeakInDecibelsOfFullScale) {
    OutputLevel level(0);
    // With no samples yet the peak is 0, whose logarithm is minus infinity.
    EXPECT_TRUE(std::isinf(level.peakDecibels()) && level.peakDecibels() < 0);
    std::vector<int16_t> samples = {0, -16384, 8192};
    level.process(samples);
    // The largest magnitude is 16384, half of full scale: 20 * log10(0.5) is about -6.0206.
    EXPECT_NEAR(level.peakDecibels(), -6.0206, 1e-3);
    // A second buffer on the same object raises the peak to 32768, exactly full scale.
    samples = {-32768};
    level.process(samples);
    EXPECT_DOUBLE_EQ(level.peakDecibels(), 0.0);
}

}  // namespace
}  // namespace quorbell
