// The resampler, measured on tones: passband flatness, aliases and images, DC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "resampler.h"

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

TEST(Resampler, AliasesOfTonesAboveHalfTheOutputRateAreNinetyDecibelsDown) {
    for (uint32_t rate : rates) {
        if (rate >= native) continue;
        for (double hz : {rate / 2.0 + 60, rate / 2.0 + 1000, 24000.0, 24800.0}) {
            if (hz <= rate / 2.0 || hz >= native / 2) continue;
            double alias = folded(hz, rate);
            if (alias < 20) continue;
            EXPECT_LT(level_db(resample_tone(rate, hz), alias), -90) << rate << " Hz output, " << hz << " Hz tone";
        }
    }
}

TEST(Resampler, ImagesOfPassbandTonesAreNinetyDecibelsDown) {
    for (uint32_t rate : rates) {
        double edge = std::floor(std::min(20000.0, 0.45 * rate));
        for (double hz : {1000.0, edge / 2, edge}) {
            auto out = resample_tone(rate, std::floor(hz));
            // Images of the native spectrum at k * 49716 +- f, folded into the output band.
            for (int k = 1; k <= 4; ++k)
                for (int sign : {-1, 1}) {
                    double image = folded(k * native + sign * std::floor(hz), rate);
                    if (std::fabs(image - std::floor(hz)) < 2 || image < 20) continue;
                    EXPECT_LT(level_db(out, image), -90) << rate << " Hz output, " << hz << " Hz tone, image " << image;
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
        EXPECT_LT(worst, -90) << hz;
    }
}

TEST(Resampler, WideAndPlainDotProductsGiveTheSameFrames) {
    for (uint32_t rate : {8000u, 44100u, 192000u}) {
        auto wide = std::make_unique<OplResampler>(), plain = std::make_unique<OplResampler>();
        opl::design_resampler(*wide, rate);
        opl::design_resampler(*plain, rate);
        plain->wide_dot_product = 0;
        uint32_t noise = 12345;
        auto loud_noise = [&](long) { return static_cast<int16_t>((noise = noise * 1103515245u + 12345u) >> 16); };
        long n_wide = 0, n_plain = 0;
        for (int frame = 0; frame < 5000; ++frame) {
            uint32_t saved = noise;
            feed(*wide, n_wide, loud_noise);
            noise = saved;
            feed(*plain, n_plain, loud_noise);
            ASSERT_EQ(next_frame(*wide), next_frame(*plain)) << rate << " frame " << frame;
        }
    }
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
