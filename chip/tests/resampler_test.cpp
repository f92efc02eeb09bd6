// The resampler, measured on tones: passband flatness, aliases and images, DC; its sums and
// its prototypes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <vector>

#include "equiripple.h"
#include "resampler.h"
#include "resampler_prototypes.h"

namespace {

constexpr double native = OPL_NATIVE_RATE;
constexpr double amplitude = 32000;

// Feed the native samples the next frame needs from source(n), n = 0, 1, 2, ...
template <typename Source>
void feed(OplResampler &r, long &n, Source source) {
    while (r.due > r.ahead) {
        uint32_t room;
        int16_t *space = opl::native_sample_space(r, room);
        *space = source(n++);
        opl::native_samples_added(r, 1);
    }
}

int16_t next_frame(OplResampler &r) {
    int16_t frame[2];
    EXPECT_EQ(opl::resampled_frames(r, frame, 1), 1u);
    EXPECT_EQ(frame[0], frame[1]);
    return frame[0];
}

// One second of output (after the filter has filled) for a native-rate sine of integer hz.
std::vector<double> resample_tone(uint32_t rate, double hz) {
    auto r = std::make_unique<OplResampler>();
    opl::design_resampler(*r, rate);
    std::vector<double> out;
    long n = 0;
    auto sine = [&](long k) {
        return static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * k / native)));
    };
    for (uint32_t frame = 0; frame < rate + 2000; ++frame) {
        feed(*r, n, sine);
        int16_t y = next_frame(*r);
        if (frame >= 2000) out.push_back(y);
    }
    return out;
}

// Level in dB relative to the full-scale input of the bin at integer hz (exact bins: 1 s).
double level_db(const std::vector<double> &x, double hz) {
    double w = 2 * M_PI * hz / x.size(), c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (double v : x) {
        double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 20 * std::log10(std::sqrt(std::max(power, 1e-30)) * 2 / x.size() / amplitude);
}

// Where a native tone lands at the output rate after folding.
double folded(double hz, double rate) {
    double f = std::fmod(hz, rate);
    return f > rate / 2 ? rate - f : f;
}

const uint32_t rates[] = {8000, 22050, 32000, 44100, 48000, 96000, 192000};

TEST(Resampler, PassbandIsFlatWithinATenthOfADecibel) {
    for (uint32_t rate : rates) {
        double edge = std::floor(std::min(20000.0, 0.45 * rate));
        for (double hz : {50.0, 1000.0, std::floor(edge / 2), edge - 300, edge}) {
            double db = level_db(resample_tone(rate, hz), hz);
            EXPECT_NEAR(db, 0.0, 0.1) << rate << " Hz output, " << hz << " Hz tone";
        }
    }
}

TEST(Resampler, AliasesOfTonesAboveHalfTheOutputRateAreNinetySixDecibelsDown) {
    for (uint32_t rate : rates) {
        if (rate >= native) continue;
        for (double hz : {rate / 2.0 + 60, rate / 2.0 + 1000, 24000.0, 24800.0}) {
            if (hz <= rate / 2.0 || hz >= native / 2) continue;
            double alias = folded(hz, rate);
            if (alias < 20) continue;
            EXPECT_LT(level_db(resample_tone(rate, hz), alias), -96) << rate << " Hz output, " << hz << " Hz tone";
        }
    }
}

TEST(Resampler, ImagesOfPassbandTonesAreNinetySixDecibelsDown) {
    for (uint32_t rate : rates) {
        double edge = std::floor(std::min(20000.0, 0.45 * rate));
        for (double hz : {1000.0, edge / 2, edge}) {
            auto out = resample_tone(rate, std::floor(hz));
            // Images of the native spectrum at k * 49716 +- f, folded into the output band.
            for (int k = 1; k <= 4; ++k)
                for (int sign : {-1, 1}) {
                    double image = folded(k * native + sign * std::floor(hz), rate);
                    if (std::fabs(image - std::floor(hz)) < 2 || image < 20) continue;
                    EXPECT_LT(level_db(out, image), -96) << rate << " Hz output, " << hz << " Hz tone, image " << image;
                }
        }
    }
}

TEST(Resampler, NoSpurAnywhereAtFortyFourPointOneKilohertz) {
    for (double hz : {997.0, 10007.0, 19801.0}) {
        auto out = resample_tone(44100, hz);
        double worst = -300;
        for (double f = 25; f < 22050; f += 50)
            if (std::fabs(f - hz) > 2) worst = std::max(worst, level_db(out, f));
        EXPECT_LT(worst, -96) << hz;
    }
}

// Full-scale noise, the same for every resampler fed from it.
int16_t loud_noise(long n) {
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    return static_cast<int16_t>(x >> 16);
}

TEST(Resampler, EveryWayOfTakingTheSumsGivesTheSameFrames) {
    std::vector<uint32_t> ways = {OPL_RESAMPLER_SUMS_PLAIN};
    for (uint32_t way : {OPL_RESAMPLER_SUMS_SSE2, OPL_RESAMPLER_SUMS_AVX2})
        if (way <= opl::fastest_resampler_sums()) ways.push_back(way);
    for (uint32_t rate : {8000u, 44100u, 48000u, 192000u}) {
        std::vector<int16_t> first;
        for (uint32_t way : ways) {
            auto r = std::make_unique<OplResampler>();
            opl::design_resampler(*r, rate);
            r->sums = way;
            // Frames in runs of several, as the chip asks for them.
            std::vector<int16_t> frames(2 * 5000);
            long n = 0;
            for (uint32_t done = 0; done < 5000;) {
                uint32_t room;
                int16_t *space = opl::native_sample_space(*r, room);
                uint32_t count = room < 37 ? room : 37;
                for (uint32_t i = 0; i < count; ++i) space[i] = loud_noise(n++);
                opl::native_samples_added(*r, count);
                done += opl::resampled_frames(*r, frames.data() + 2 * done, 5000 - done);
            }
            if (first.empty()) first = frames;
            ASSERT_EQ(frames, first) << rate << " Hz, sums taken the way numbered " << way;
        }
    }
}

// Every sum of one frame stays within 32 bits for any input: the largest window sample
// times the largest sum of coefficient magnitudes of a branch fits.
TEST(Resampler, NoSumOfAFrameCanLeaveThirtyTwoBits) {
    for (uint32_t rate : rates) {
        auto r = std::make_unique<OplResampler>();
        opl::design_resampler(*r, rate);
        for (uint32_t q = 0; q < r->phases; ++q) {
            const int16_t *c = r->coefficients + 3 * q * r->taps;
            int64_t total[3] = {0, 0, 0};
            for (uint32_t j = 0; j < 3 * r->taps; ++j) total[j / 16 % 3] += std::abs(c[j]);
            for (int part = 0; part < 3; ++part)
                ASSERT_LE(total[part] * 32768, INT32_MAX) << rate << " Hz, branch " << q << ", part " << part;
        }
    }
}

// The prototypes are the designs their comment describes.
template <size_t taps_from_centre>
void expect_design(const std::array<double, taps_from_centre> &taps, double pass_ratio) {
    constexpr int half = static_cast<int>(taps_from_centre) - 1;
    auto designed = equiripple::equiripple_lowpass<half>(pass_ratio / 4, 0.25, opl::prototype_taps::stop_weight);
    for (int m = 0; m <= half; ++m)
        EXPECT_NEAR(taps[m], designed[half + m], 1e-15) << "tap " << m << " of " << 2 * half + 1 << " is designed as "
                                                        << std::setprecision(17) << designed[half + m];
}

TEST(Resampler, PrototypesAreTheirEquirippleDesigns) {
    using namespace opl::prototype_taps;
    expect_design(below_48k, below_48k_pass_ratio);
    expect_design(below_native, below_native_pass_ratio);
    expect_design(above_native, above_native_pass_ratio);
}

TEST(Resampler, ConstantPassesUnchanged) {
    auto r = std::make_unique<OplResampler>();
    opl::design_resampler(*r, 44100);
    long n = 0;
    for (int frame = 0; frame < 2000; ++frame) {
        feed(*r, n, [](long) { return int16_t{-12345}; });
        int16_t y = next_frame(*r);
        if (frame > 200) {
            ASSERT_EQ(y, -12345) << frame;
        }
    }
}

}  // namespace
