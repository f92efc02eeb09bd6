// Polyphase resampler. Every branch is built at reset, in integers, from one prototype
// impulse response that is computed at compile time.
#include "resampler.h"

#include <cstring>

#include "tables.h"

namespace opl {

namespace {

// Prototype: a Kaiser-windowed sinc, sampled at prototype_density points per
// zero crossing out to prototype_zero_crossings on one side, in units of 2^-30.
#ifndef PROTO_K
#define PROTO_K 64
#endif
#ifndef PROTO_BETA
#define PROTO_BETA 10.5
#endif
constexpr int prototype_zero_crossings = PROTO_K;
constexpr int prototype_density = 256;
constexpr double prototype_kaiser_beta = PROTO_BETA;
constexpr int prototype_length = prototype_zero_crossings * prototype_density + 2;
constexpr std::array<int32_t, prototype_length> resampler_prototype = [] {
    std::array<int32_t, prototype_length> table{};
    double window_scale = 1.0 / constant_math::bessel_i0(prototype_kaiser_beta);
    for (int i = 0; i < prototype_length - 1; ++i) {
        double x = static_cast<double>(i) / prototype_density;
        double sinc = i == 0 ? 1.0 : constant_math::sin_pi(x) / (constant_math::pi * x);
        double r = x / prototype_zero_crossings;
        double window = constant_math::bessel_i0(prototype_kaiser_beta * constant_math::sqrt(1.0 - r * r)) * window_scale;
        table[i] = static_cast<int32_t>(constant_math::round_to_long(sinc * window * 1073741824.0));
    }
    table[prototype_length - 2] = 0;  // the last zero crossing
    table[prototype_length - 1] = 0;  // guard for interpolation
    return table;
}();


constexpr uint32_t native_rate = OPL_NATIVE_RATE;
constexpr int coefficient_bits = 21;  // each branch sums to exactly 2^21
constexpr int low_part_bits = 7;      // coefficient = high * 2^7 + low, low in -64..63

int64_t divide_rounded(int64_t numerator, int64_t denominator) {
    return numerator >= 0 ? (numerator + denominator / 2) / denominator : -((-numerator + denominator / 2) / denominator);
}

// The prototype at a distance of numerator / denominator zero crossings, interpolated linearly.
int64_t prototype_at(uint64_t numerator, uint64_t denominator) {
    uint64_t index = numerator / denominator;
    if (index >= static_cast<uint64_t>(prototype_zero_crossings * prototype_density)) return 0;
    int64_t remainder = static_cast<int64_t>(numerator % denominator);
    int64_t a = resampler_prototype[index], b = resampler_prototype[index + 1];
    return a + (b - a) * remainder / static_cast<int64_t>(denominator);
}

}  // namespace

void design_resampler(OplResampler &r, uint32_t output_rate) {
    r.output_rate = output_rate;
    if (output_rate == native_rate || output_rate == 0) return;
    uint32_t design_rate = output_rate < 8000 ? 8000 : output_rate > 192000 ? 192000 : output_rate;
    // Flat up to min(20 kHz, 0.45 x rate); no aliases (downward) and no images (upward)
    // above half the lower of the two rates. The cut-off lies midway.
    uint32_t pass_x2 = design_rate * 9 / 10 < 40000 ? design_rate * 9 / 10 : 40000;
    uint32_t stop_x2 = design_rate < native_rate ? design_rate : native_rate;
    uint32_t cutoff_x2 = (pass_x2 + stop_x2) / 2;
    // Half the length of the response in native samples: zero crossings * fs / (2 fc).
    uint32_t half_span = (prototype_zero_crossings * native_rate + cutoff_x2 - 1) / cutoff_x2;
    uint32_t taps = (2 * half_span + 2 + 7) / 8 * 8;
    uint32_t phases = OPL_RESAMPLER_MAX_COEFFICIENTS / taps - 1;
    r.taps = taps;
    r.phases = phases;
    r.step = native_rate * phases;
    r.wrap = output_rate * phases;
    r.position = 0;
    r.reciprocal = 0x80000000u / output_rate;
    std::memset(r.history, 0, sizeof r.history);
    r.history_fill = taps;  // silence before the first sample, as the chip gives after reset
    r.ahead = 0;
    r.due = 1;

    // Branch q is the response at the output time q / phases of a native sample after the
    // centre of the window; tap j multiplies the j-th oldest sample of the window.
    const int64_t centre = static_cast<int64_t>(taps / 2) - 1;
    const uint64_t denominator = static_cast<uint64_t>(phases) * native_rate;
    for (uint32_t q = 0; q <= phases; ++q) {
        int32_t branch[OPL_RESAMPLER_MAX_TAPS];
        int64_t sum = 0;
        uint32_t largest = 0;
        for (uint32_t j = 0; j < taps; ++j) {
            int64_t distance = static_cast<int64_t>(q) + static_cast<int64_t>(phases) * (centre - static_cast<int64_t>(j));
            uint64_t magnitude = static_cast<uint64_t>(distance < 0 ? -distance : distance);
            int64_t h = prototype_at(magnitude * cutoff_x2 * prototype_density, denominator);
            // Gain 2 fc / fs, from 2^30 to 2^21.
            branch[j] = static_cast<int32_t>(divide_rounded(h * cutoff_x2, static_cast<int64_t>(native_rate) << (30 - coefficient_bits)));
            sum += branch[j];
            if (branch[j] > branch[largest]) largest = j;
        }
        // Unity gain at DC in every branch, so that a constant passes unchanged.
        branch[largest] += static_cast<int32_t>((int64_t{1} << coefficient_bits) - sum);
        int16_t *high = r.coefficients + 2 * q * taps, *low = high + taps;
        for (uint32_t j = 0; j < taps; ++j) {
            int32_t h = (branch[j] + (1 << (low_part_bits - 1))) >> low_part_bits;
            high[j] = static_cast<int16_t>(h);
            low[j] = static_cast<int16_t>(branch[j] - h * (1 << low_part_bits));
        }
    }
}

uint64_t native_samples_for_frames(const OplResampler &r, uint32_t frames) {
    if (frames == 0) return 0;
    uint64_t due = r.due + (r.position + uint64_t{frames - 1} * r.step) / r.wrap;
    return due > r.ahead ? due - r.ahead : 0;
}

int16_t *native_sample_space(OplResampler &r, uint32_t &room) {
    if (OPL_RESAMPLER_HISTORY - r.history_fill < 64) {
        // Keep what later frames can still reach: one window plus the samples made ahead.
        uint32_t keep = r.taps + r.ahead;
        std::memmove(r.history, r.history + r.history_fill - keep, keep * sizeof r.history[0]);
        r.history_fill = keep;
    }
    room = OPL_RESAMPLER_HISTORY - r.history_fill;
    return r.history + r.history_fill;
}

void native_samples_added(OplResampler &r, uint32_t count) {
    r.history_fill += count;
    r.ahead += count;
}

int16_t resampled_frame(OplResampler &r) {
    r.ahead -= r.due;
    r.due = 0;
    uint32_t q = r.position / r.output_rate;
    uint32_t within = r.position - q * r.output_rate;
    int64_t blend = (within * r.reciprocal) >> 16;  // position between branch q and q + 1, 2^-15
    const int16_t *window = r.history + r.history_fill - r.ahead - r.taps;
    const int16_t *high0 = r.coefficients + 2 * q * r.taps, *low0 = high0 + r.taps;
    const int16_t *high1 = low0 + r.taps, *low1 = high1 + r.taps;
    // The split keeps every product and partial sum within 32 bits.
    int32_t h0 = 0, l0 = 0, h1 = 0, l1 = 0;
    for (uint32_t j = 0; j < r.taps; ++j) {
        int32_t x = window[j];
        h0 += x * high0[j];
        l0 += x * low0[j];
        h1 += x * high1[j];
        l1 += x * low1[j];
    }
    int64_t y0 = int64_t{h0} * (1 << low_part_bits) + l0;
    int64_t y1 = int64_t{h1} * (1 << low_part_bits) + l1;
    int64_t y = y0 + (((y1 - y0) * blend) >> 15);
    int64_t sample = (y + (int64_t{1} << (coefficient_bits - 1))) >> coefficient_bits;

    r.position += r.step;
    while (r.position >= r.wrap) {
        r.position -= r.wrap;
        ++r.due;
    }
    return static_cast<int16_t>(sample > 32767 ? 32767 : sample < -32768 ? -32768 : sample);
}

}  // namespace opl
