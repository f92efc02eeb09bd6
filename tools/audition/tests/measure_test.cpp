// The measurements on signals whose answers are known.
#include "measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using namespace quorbell::audition;

constexpr uint32_t Rate = 22050;

// Harmonic h has amplitude 1/h, so more harmonics approach a sawtooth. Their sum peaks at no more
// than about 1.85, which the default amplitude of 0.5 keeps below full scale.
std::vector<float> tone(double hz, double seconds, int harmonics = 1, double amplitude = 0.5) {
    std::vector<float> samples(size_t(seconds * Rate));
    for (size_t i = 0; i < samples.size(); ++i) {
        double value = 0;
        for (int h = 1; h <= harmonics; ++h) value += std::sin(2 * std::numbers::pi * hz * h * double(i) / Rate) / h;
        samples[i] = float(amplitude * value);
    }
    return samples;
}

std::vector<float> noise(double seconds) {
    std::vector<float> samples(size_t(seconds * Rate));
    uint32_t state = 12345;
    for (float &s : samples) {
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on every
        // run, so the test cannot fail by chance.
        state = state * 1664525u + 1013904223u;
        // Reading the state as signed and dividing by 2^32 spreads the samples over about -0.5 to
        // 0.5.
        s = float(int32_t(state) / 4294967296.0);
    }
    return samples;
}

TEST(Periodicity, FindsTheFundamentalOfTonesAndNoneInNoise) {
    const struct {
        double hz;
        int harmonics;
    } tones[] = {{32.7, 1}, {65.4, 8}, {261.6, 1}, {261.6, 12}, {1046.5, 3}, {2093.0, 1}};
    for (const auto &t : tones) {
        const auto found = periodicityHz(tone(t.hz, 0.15, t.harmonics), Rate, 20, Rate / 4.0);
        ASSERT_TRUE(found.has_value()) << t.hz;
        // The error is in cents, so the tolerance is relative: 5 cents is about 0.3 %, or 0.76 Hz
        // at 261.6 Hz.
        EXPECT_NEAR(1200 * std::log2(*found / t.hz), 0, 5) << t.hz << " Hz, " << t.harmonics << " harmonics";
    }
    EXPECT_FALSE(periodicityHz(noise(0.15), Rate, 20, Rate / 4.0).has_value());
    // 100 samples last about 4.5 ms, while one period at the 20 Hz lower limit takes 1102.5
    // samples.
    EXPECT_FALSE(periodicityHz(std::vector<float>(100, 0.1f), Rate, 20, Rate / 4.0).has_value()) << "too short";
}

TEST(SpectralCentroid, SitsOnAPureToneAndRisesWithHarmonics) {
    EXPECT_NEAR(spectralCentroidHz(tone(440, 0.2), Rate), 440, 10);
    // A sawtooth's power centroid: the sum of 1/n over the sum of 1/n squared.
    double weighted = 0, total = 0;
    for (int n = 1; n <= 20; ++n) {
        // Harmonic n has power 1/n² at n times the fundamental, so it adds n/n² = 1/n to the
        // weighted sum. Twenty harmonics give 3.598 / 1.596, about 2.25, and the highest, 8800 Hz,
        // stays below half the sample rate.
        weighted += 1.0 / n;
        total += 1.0 / (n * n);
    }
    EXPECT_NEAR(spectralCentroidHz(tone(440, 0.2, 20), Rate) / 440, weighted / total, 0.1);
    // Silence has no power to divide by; the exact comparison would also fail on a NaN.
    EXPECT_EQ(spectralCentroidHz(std::vector<float>(32, 0.0f), Rate), 0);
}

TEST(Measure, ReadsLevelsAndTimesOfAShapedTone) {
    // A sine at full scale that swells over 50 ms, holds until the key-off at 1.2 s and
    // falls by 60 dB per second after it.
    Take take;
    take.sampleRate = Rate;
    take.keyOffFrame = size_t(1.2 * Rate);
    // Key 69 is the A at 440 Hz, the tone's own frequency, so the pitch error should be zero.
    take.soundingKey = 69;
    take.samples = tone(440, 2.0, 1, 1.0);
    for (size_t i = 0; i < take.samples.size(); ++i) {
        const double t = double(i) / Rate;
        const double gain = t < 0.05 ? t / 0.05 : t < 1.2 ? 1.0 : std::pow(10.0, -3 * (t - 1.2));
        // The factor keeps the peak just under full scale, since a sample of 1.0 counts as
        // clipped, as the end of this test shows.
        take.samples[i] = float(take.samples[i] * gain * 0.999);
    }
    const Measurement m = measure(take);
    EXPECT_NEAR(m.peakDecibels, 0, 0.1);
    EXPECT_NEAR(m.rmsDecibels, -3.0, 0.2);
    EXPECT_NEAR(m.attackSeconds, 0.035, 0.011);
    EXPECT_NEAR(m.levelAt500msDecibels, 0, 0.2);
    EXPECT_NEAR(m.levelAt1sDecibels, 0, 0.2);
    EXPECT_TRUE(m.releaseEnded);
    // Falling 40 dB at 60 dB per second takes 0.667 s. The take runs 0.8 s past the key-off, long
    // enough for the release to end within it.
    EXPECT_NEAR(m.releaseSeconds, 40.0 / 60, 0.02);
    ASSERT_TRUE(m.centsOff.has_value());
    EXPECT_NEAR(*m.centsOff, 0, 5);
    EXPECT_NEAR(m.centroidRatio, 1, 0.05);
    EXPECT_FALSE(m.silent);
    EXPECT_FALSE(m.clipped);

    take.samples.assign(take.samples.size(), 0.0f);
    EXPECT_TRUE(measure(take).silent);
    take.samples[100] = 1.0f;
    EXPECT_TRUE(measure(take).clipped);
}

}  // namespace
