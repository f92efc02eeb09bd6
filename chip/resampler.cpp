// Polyphase resampler. Every branch is built at reset, in integers, from one prototype
// impulse response that is computed at compile time.
#include "resampler.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#    include <immintrin.h>
#    define QUORBELL_WIDE_DOT_PRODUCT 1
#endif

#include "rom_tables.h"

namespace opl {

namespace {

// Prototype: a Kaiser-windowed sinc, sampled at prototype_density points per
// zero crossing out to prototype_zero_crossings on one side, in units of 2^-30.
constexpr int prototype_zero_crossings = 64;
constexpr int prototype_density = 256;
constexpr double prototype_kaiser_beta = 10.5;
constexpr int prototype_length = prototype_zero_crossings * prototype_density + 2;
constexpr std::array<int32_t, prototype_length> resampler_prototype = [] {
    std::array<int32_t, prototype_length> table{};
    double window_scale = 1.0 / constant_math::bessel_i0(prototype_kaiser_beta);
    for (int i = 0; i < prototype_length - 1; ++i) {
        double x = static_cast<double>(i) / prototype_density;
        double sinc = i == 0 ? 1.0 : constant_math::sin_pi(x) / (constant_math::pi * x);
        double r = x / prototype_zero_crossings;
        double window =
            constant_math::bessel_i0(prototype_kaiser_beta * constant_math::sqrt(1.0 - r * r)) * window_scale;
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
    return numerator >= 0 ? (numerator + denominator / 2) / denominator
                          : -((-numerator + denominator / 2) / denominator);
}

// The prototype at a distance of numerator / denominator zero crossings, interpolated linearly.
int64_t prototype_at(uint64_t numerator, uint64_t denominator) {
    uint64_t index = numerator / denominator;
    if (index >= static_cast<uint64_t>(prototype_zero_crossings * prototype_density)) return 0;
    int64_t remainder = static_cast<int64_t>(numerator % denominator);
    int64_t a = resampler_prototype[index], b = resampler_prototype[index + 1];
    return a + (b - a) * remainder / static_cast<int64_t>(denominator);
}

// Branch q: the response at the output time q / phases of a native sample after the
// centre of the window; tap j multiplies the j-th oldest sample of the window. Its
// coefficients sum to exactly 2^coefficient_bits, so that a constant passes unchanged.
void compute_branch(uint32_t q, uint32_t taps, uint32_t phases, uint32_t cutoff_x2, int32_t *branch) {
    const int64_t centre = static_cast<int64_t>(taps / 2) - 1;
    const uint64_t denominator = static_cast<uint64_t>(phases) * native_rate;
    int64_t sum = 0;
    uint32_t largest = 0;
    for (uint32_t j = 0; j < taps; ++j) {
        int64_t distance = static_cast<int64_t>(q) + static_cast<int64_t>(phases) * (centre - static_cast<int64_t>(j));
        uint64_t magnitude = static_cast<uint64_t>(distance < 0 ? -distance : distance);
        int64_t h = prototype_at(magnitude * cutoff_x2 * prototype_density, denominator);
        // Gain 2 fc / fs, from 2^30 to 2^coefficient_bits.
        branch[j] = static_cast<int32_t>(
            divide_rounded(h * cutoff_x2, static_cast<int64_t>(native_rate) << (30 - coefficient_bits)));
        sum += branch[j];
        if (branch[j] > branch[largest]) largest = j;
    }
    branch[largest] += static_cast<int32_t>((int64_t{1} << coefficient_bits) - sum);
}

}  // namespace

void design_resampler(OplResampler &r, uint32_t requested_rate) {
    // Rates outside 8000..192000 Hz are served at the nearest end of that range.
    uint32_t output_rate = requested_rate < 8000 ? 8000 : requested_rate > 192000 ? 192000 : requested_rate;
    r.output_rate = output_rate;
    if (output_rate == native_rate) return;
    uint32_t design_rate = output_rate;
    // Flat up to min(20 kHz, 0.45 x rate); no aliases (downward) and no images (upward)
    // above half the lower of the two rates. The cut-off lies midway.
    uint32_t pass_x2 = design_rate * 9 / 10 < 40000 ? design_rate * 9 / 10 : 40000;
    uint32_t stop_x2 = design_rate < native_rate ? design_rate : native_rate;
    uint32_t cutoff_x2 = (pass_x2 + stop_x2) / 2;
    // Half the length of the response in native samples: zero crossings * fs / (2 fc).
    uint32_t half_span = (prototype_zero_crossings * native_rate + cutoff_x2 - 1) / cutoff_x2;
    uint32_t taps = (2 * half_span + 2 + 15) / 16 * 16;
    uint32_t phases = OPL_RESAMPLER_MAX_COEFFICIENTS / taps;
    r.taps = taps;
    r.phases = phases;
    r.branch_step = native_rate * phases / output_rate;
    r.within_step = native_rate * phases % output_rate;
    r.reciprocal = 0x80000000u / output_rate;
#ifdef QUORBELL_WIDE_DOT_PRODUCT
    r.wide_dot_product = __builtin_cpu_supports("avx2") ? 1 : 0;
#endif
    restart_resampler(r);

    // Every branch in full precision, then stored as its high and low parts and its
    // difference to the next branch, scaled to fit 16 bits.
    int32_t branch[OPL_RESAMPLER_MAX_TAPS], next[OPL_RESAMPLER_MAX_TAPS];
    uint32_t largest_difference = 0;
    for (uint32_t q = 0; q < phases; ++q) {
        compute_branch(q, taps, phases, cutoff_x2, branch);
        compute_branch(q + 1, taps, phases, cutoff_x2, next);
        for (uint32_t j = 0; j < taps; ++j) {
            uint32_t d = static_cast<uint32_t>(next[j] > branch[j] ? next[j] - branch[j] : branch[j] - next[j]);
            if (d > largest_difference) largest_difference = d;
        }
    }
    uint32_t shift = 0;
    while ((largest_difference >> shift) > 32000) ++shift;
    r.difference_shift = shift;
    compute_branch(0, taps, phases, cutoff_x2, next);
    for (uint32_t q = 0; q < phases; ++q) {
        std::memcpy(branch, next, taps * sizeof branch[0]);
        compute_branch(q + 1, taps, phases, cutoff_x2, next);
        int16_t *high = r.coefficients + 3 * q * taps, *low = high + taps, *difference = low + taps;
        for (uint32_t j = 0; j < taps; ++j) {
            int32_t h = (branch[j] + (1 << (low_part_bits - 1))) >> low_part_bits;
            high[j] = static_cast<int16_t>(h);
            low[j] = static_cast<int16_t>(branch[j] - h * (1 << low_part_bits));
            difference[j] = static_cast<int16_t>(divide_rounded(next[j] - branch[j], int64_t{1} << shift));
        }
    }
}

uint64_t native_samples_for_frames(const OplResampler &r, uint32_t frames) {
    if (frames == 0) return 0;
    uint64_t position = uint64_t{r.branch} * r.output_rate + r.within, step = uint64_t{native_rate} * r.phases;
    uint64_t due = r.due + (position + (frames - 1) * step) / (uint64_t{r.output_rate} * r.phases);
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

namespace {

// The three sums of one frame: window by the high parts, the low parts and the differences.
// Integer sums: every way of adding them up gives the same result.
struct Sums {
    int32_t high, low, difference;
};

Sums dot_products(const int16_t *window, const int16_t *high, const int16_t *low, const int16_t *difference,
                  uint32_t taps) {
    Sums s{0, 0, 0};
    for (uint32_t j = 0; j < taps; ++j) {
        int32_t x = window[j];
        s.high += x * high[j];
        s.low += x * low[j];
        s.difference += x * difference[j];
    }
    return s;
}

#ifdef QUORBELL_WIDE_DOT_PRODUCT
// The same sums sixteen taps at a time (taps is a multiple of 16), where the processor has AVX2.
[[gnu::target("avx2")]] Sums wide_dot_products(const int16_t *window, const int16_t *high, const int16_t *low,
                                               const int16_t *difference, uint32_t taps) {
    __m256i h = _mm256_setzero_si256(), l = h, d = h;
    for (uint32_t j = 0; j < taps; j += 16) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(window + j));
        h = _mm256_add_epi32(h, _mm256_madd_epi16(x, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(high + j))));
        l = _mm256_add_epi32(l, _mm256_madd_epi16(x, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(low + j))));
        d = _mm256_add_epi32(
            d, _mm256_madd_epi16(x, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(difference + j))));
    }
    // Lanes of all three added up together: high, low, difference, difference.
    __m256i pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(h, l), _mm256_hadd_epi32(d, d));
    __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    return {_mm_cvtsi128_si32(sums), _mm_extract_epi32(sums, 1), _mm_extract_epi32(sums, 2)};
}
#endif

}  // namespace

uint32_t resampled_frames(OplResampler &r, int16_t *frames, uint32_t count) {
    const uint32_t taps = r.taps, phases = r.phases, rate = r.output_rate;
    const int16_t *history_end = r.history + r.history_fill;
    uint32_t branch = r.branch, within = r.within, due = r.due, ahead = r.ahead, made = 0;
    for (; made < count && due <= ahead; ++made) {
        ahead -= due;
        due = 0;
        int64_t blend = (within * r.reciprocal) >> 16;  // position between this branch and the next, 2^-15
        const int16_t *window = history_end - ahead - taps;
        const int16_t *high = r.coefficients + 3 * branch * taps, *low = high + taps, *difference = low + taps;
        // The split keeps every product and partial sum within 32 bits.
#ifdef QUORBELL_WIDE_DOT_PRODUCT
        Sums s = r.wide_dot_product ? wide_dot_products(window, high, low, difference, taps)
                                    : dot_products(window, high, low, difference, taps);
#else
        Sums s = dot_products(window, high, low, difference, taps);
#endif
        // Linear blend towards the next branch, by the output time between the two.
        int64_t y = int64_t{s.high} * (1 << low_part_bits) + s.low +
                    ((int64_t{s.difference} * blend) >> (15 - r.difference_shift));
        int64_t sample = (y + (int64_t{1} << (coefficient_bits - 1))) >> coefficient_bits;
        frames[2 * made] = frames[2 * made + 1] = static_cast<int16_t>(sample > 32767    ? 32767
                                                                       : sample < -32768 ? -32768
                                                                                         : sample);

        branch += r.branch_step;
        within += r.within_step;
        if (within >= rate) {
            within -= rate;
            ++branch;
        }
        for (; branch >= phases; branch -= phases) ++due;
    }
    r.branch = branch;
    r.within = within;
    r.due = due;
    r.ahead = ahead;
    return made;
}

void restart_resampler(OplResampler &r) {
    if (r.taps == 0) return;
    r.branch = r.within = 0;
    std::memset(r.history, 0, sizeof r.history);
    r.history_fill = r.taps;  // silence before the first sample, as the chip gives after reset
    r.ahead = 0;
    r.due = 1;
}

}  // namespace opl
