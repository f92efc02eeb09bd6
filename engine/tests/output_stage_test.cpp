// The output stage on its own: a high-pass flat above 20 Hz that takes DC out and dies
// away to exact zeros.
#include "output_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using quorbell::highPassChipFrames;
using quorbell::restingFrames;
using quorbell::startOutputStage;

// Stereo frames of a sine, right = -left, for seconds at the rate.
std::vector<int16_t> sine(double hertz, double amplitude, uint32_t rate, double seconds) {
    std::vector<int16_t> frames(2 * size_t(rate * seconds));
    for (size_t i = 0; i < frames.size() / 2; ++i) {
        const double value = amplitude * std::sin(2 * 3.14159265358979323846 * hertz * double(i) / rate);
        frames[2 * i] = int16_t(std::lround(value));
        frames[2 * i + 1] = int16_t(-std::lround(value));
    }
    return frames;
}

// The gain in dB of the last second of a two-second sine, left and right.
double gainDecibels(double hertz, uint32_t rate, unsigned channel) {
    constexpr double amplitude = 16000;
    std::vector<int16_t> frames = sine(hertz, amplitude, rate, 2);
    OutputStage stage;
    startOutputStage(stage, int32_t(rate));
    highPassChipFrames(stage, frames.data(), uint32_t(frames.size() / 2));
    double peak = 0;
    for (size_t i = frames.size() / 2 + channel; i < frames.size(); i += 2)
        peak = std::max(peak, std::abs(double(frames[i])));
    return 20 * std::log10(peak / amplitude);
}

TEST(OutputStage, FlatWithinHalfADecibelFrom20HertzUpAndCutsBelow) {
    // Each rate takes its own pair of poles: rates of both kinds of pair and either end.
    for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u, 192000u}) {
        for (unsigned channel = 0; channel < 2; ++channel) {
            const double at20 = gainDecibels(20, rate, channel);
            EXPECT_GT(at20, -0.5) << rate;
            EXPECT_LT(at20, -0.1) << rate;
            EXPECT_NEAR(gainDecibels(1000, rate, channel), 0, 0.05) << rate;
            EXPECT_LT(gainDecibels(3, rate, channel), -5) << rate;
        }
    }
}

TEST(OutputStage, ConstantInputDiesAwayToExactZeros) {
    for (int32_t rate : {8000, 44100, 192000}) {
        for (int16_t level : {int16_t(-6), int16_t(-1), int16_t(12000), int16_t(-32768)}) {
            OutputStage stage;
            startOutputStage(stage, rate);
            std::vector<int16_t> frames(2 * size_t(rate), level);
            highPassChipFrames(stage, frames.data(), uint32_t(rate));
            EXPECT_EQ(frames[0], level);
            EXPECT_TRUE(std::all_of(frames.end() - rate / 5, frames.end(), [](int16_t s) { return s == 0; }))
                << level << " at " << rate;
        }
    }
}

// Full-scale edges, the chip stopping on one, and starting again on it, keep every level
// in range: each edge comes out at the edge's sign, clipped.
TEST(OutputStage, FullScaleEdgesClipWithoutWrapping) {
    for (int32_t rate : {8000, 192000}) {
        OutputStage stage;
        startOutputStage(stage, rate);
        std::vector<int16_t> frames(2 * size_t(rate), INT16_MIN);
        frames[frames.size() - 2] = frames[frames.size() - 1] = INT16_MAX;
        highPassChipFrames(stage, frames.data(), uint32_t(rate));
        quorbell::chipStops(stage);
        for (int16_t level : {INT16_MAX, INT16_MIN, INT16_MAX}) {
            std::fill(frames.begin(), frames.end(), level);
            highPassChipFrames(stage, frames.data(), uint32_t(rate / 10));
            EXPECT_EQ(frames[0], level) << rate;
            EXPECT_EQ(frames[1], level) << rate;
        }
    }
}

TEST(OutputStage, RestingFadesOnFromWhereItIsToExactZeros) {
    OutputStage stage;
    startOutputStage(stage, 44100);
    std::vector<int16_t> frames = sine(220, 20000, 44100, 0.5);
    highPassChipFrames(stage, frames.data(), uint32_t(frames.size() / 2));
    const int16_t last = frames[frames.size() - 2];
    quorbell::chipStops(stage);
    std::vector<int16_t> tail(2 * 44100, 0x5A5A);
    restingFrames(stage, tail.data(), 44100);
    EXPECT_LE(std::abs(tail[0] - last), 400) << "no step: the output moves on as a 220 Hz sine does";
    const auto lastNonZero = std::find_if(tail.rbegin(), tail.rend(), [](int16_t s) { return s != 0; });
    EXPECT_LT(tail.rend() - lastNonZero, 2 * 44100 / 2) << "silent within half a second";
    std::vector<int16_t> more(2 * 100, 0x5A5A);
    restingFrames(stage, more.data(), 100);
    EXPECT_TRUE(std::all_of(more.begin(), more.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
