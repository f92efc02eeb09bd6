// Polyphase resampler. Every branch is built at reset, in integers, from one of three
// equiripple low-pass prototypes whose responses between taps are computed at compile time.
#include "resampler.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#    include <immintrin.h>
#    define QUORBELL_AVX2_SUMS 1
#endif
#if defined(__SSE2__)
#    include <emmintrin.h>
#    define QUORBELL_SSE2_SUMS 1
#endif

#include "resampler_prototypes.h"
#include "rom_tables.h"

namespace opl {

namespace {

using constant_math::sin_pi;

// Points per step of a prototype's design grid.
constexpr int prototype_density = 32;

// A prototype's impulse response between the taps of its design: the band-limited
// interpolation of the taps, at prototype_density points per tap from the centre, in
// units of 2^-30, ending in zeros (two guard points for the interpolation at reset).
template <size_t taps_from_centre>
constexpr std::array<int32_t, prototype_density * taps_from_centre + 3> prototype_response(
    const std::array<double, taps_from_centre> &taps) {
    constexpr int half = static_cast<int>(taps_from_centre) - 1;
    std::array<int32_t, prototype_density * taps_from_centre + 3> table{};
    for (int i = 0; i < prototype_density * (half + 1); ++i) {
        double h = 0;
        if (i % prototype_density == 0) {
            h = i / prototype_density <= half ? taps[i / prototype_density] : 0.0;
        } else {
            // sinc(u - m) = (-1)^m sin(pi u) / (pi (u - m))
            double u = static_cast<double>(i) / prototype_density, sum = 0;
            for (int m = -half; m <= half; ++m) sum += ((m & 1) ? -1.0 : 1.0) * taps[m < 0 ? -m : m] / (u - m);
            h = sin_pi(u) / constant_math::pi * sum;
        }
        table[i] = static_cast<int32_t>(constant_math::round_to_long(h * 1073741824.0));
    }
    return table;
}

// The tap rate is made four times the stopband edge. Output rates below 48 kHz: flat to 0.9
// of half the rate (0.45 x rate), stopband from half the rate. From 48 kHz to the native
// rate flat to 20 kHz, stopband from half the rate. Above the native rate flat to 20 kHz,
// stopband from half the native rate.
constexpr auto prototype_below_48k = prototype_response(prototype_taps::below_48k);
constexpr auto prototype_below_native = prototype_response(prototype_taps::below_native);
constexpr auto prototype_above_native = prototype_response(prototype_taps::above_native);

struct Prototype {
    const int32_t *response;
    int64_t size;  // points, the last three zero
};

constexpr uint32_t native_rate = OPL_NATIVE_RATE;
constexpr int coefficient_bits = 21;  // each branch sums to exactly 2^21
constexpr int low_part_bits = 7;      // coefficient = high * 2^7 + low, low in -64..64
constexpr int block = 16;             // taps summed together by the widest path

int64_t divide_rounded(int64_t numerator, int64_t denominator) {
    return numerator >= 0 ? (numerator + denominator / 2) / denominator
                          : -((-numerator + denominator / 2) / denominator);
}

// The prototype at numerator / denominator points from its centre: cubic (four-point
// Lagrange) interpolation between its points, the position's fraction in 2^-30.
int64_t prototype_at(const Prototype &p, uint64_t numerator, uint64_t denominator) {
    int64_t index = static_cast<int64_t>(numerator / denominator);
    if (index >= p.size - 3) return 0;
    const int64_t one = int64_t{1} << 30;
    int64_t mu = static_cast<int64_t>(((numerator % denominator) << 30) / denominator);
    auto times = [](int64_t a, int64_t b) { return (a * b) >> 30; };
    int64_t before = mu + one, after = mu - one, two_after = mu - 2 * one;
    int64_t w0 = -times(times(mu, after), two_after) / 6, w1 = times(times(before, after), two_after) / 2,
            w2 = -times(times(before, mu), two_after) / 2, w3 = times(times(before, mu), after) / 6;
    // The response is even: the point before the centre mirrors the one after it.
    int64_t h0 = p.response[index == 0 ? 1 : index - 1], h1 = p.response[index], h2 = p.response[index + 1],
            h3 = p.response[index + 2];
    return (w0 * h0 + w1 * h1 + w2 * h2 + w3 * h3) >> 30;
}

// Branch q: the response at the output time q / phases of a native sample after the
// centre of the window; tap j multiplies the j-th oldest sample of the window. Native
// samples are 2 * stop_x2 / native_rate steps of the design grid apart. The coefficients
// are scaled to sum to 2^coefficient_bits, and the rounding's remainder goes to the
// largest, so that a constant passes unchanged.
void compute_branch(const Prototype &p, uint32_t q, uint32_t taps, uint32_t phases, uint32_t stop_x2, int32_t *branch) {
    const int64_t centre = static_cast<int64_t>(taps / 2) - 1;
    const uint64_t denominator = uint64_t{phases} * native_rate;
    int64_t response[OPL_RESAMPLER_MAX_TAPS], total = 0;
    for (uint32_t j = 0; j < taps; ++j) {
        int64_t distance = static_cast<int64_t>(q) + static_cast<int64_t>(phases) * (centre - static_cast<int64_t>(j));
        uint64_t magnitude = static_cast<uint64_t>(distance < 0 ? -distance : distance);
        response[j] = prototype_at(p, magnitude * 2 * stop_x2 * prototype_density, denominator);
        total += response[j];
    }
    int64_t sum = 0;
    uint32_t largest = 0;
    for (uint32_t j = 0; j < taps; ++j) {
        branch[j] = static_cast<int32_t>(divide_rounded(response[j] * (int64_t{1} << coefficient_bits), total));
        sum += branch[j];
        if (branch[j] > branch[largest]) largest = j;
    }
    branch[largest] += static_cast<int32_t>((int64_t{1} << coefficient_bits) - sum);
}

uint32_t best_sums() {
#ifdef QUORBELL_AVX2_SUMS
    if (__builtin_cpu_supports("avx2")) return OPL_RESAMPLER_SUMS_AVX2;
#endif
#ifdef QUORBELL_SSE2_SUMS
    return OPL_RESAMPLER_SUMS_SSE2;
#else
    return OPL_RESAMPLER_SUMS_PLAIN;
#endif
}

}  // namespace

uint32_t fastest_resampler_sums() { return best_sums(); }

void design_resampler(OplResampler &r, uint32_t requested_rate) {
    // Rates outside 8000..192000 Hz are served at the nearest end of that range.
    uint32_t output_rate = requested_rate < 8000 ? 8000 : requested_rate > 192000 ? 192000 : requested_rate;
    r.output_rate = output_rate;
    if (output_rate == native_rate) return;
    // No aliases (downward) and no images (upward) above half the lower of the two rates.
    uint32_t stop_x2 = output_rate < native_rate ? output_rate : native_rate;
    Prototype p = output_rate < 48000         ? Prototype{prototype_below_48k.data(), prototype_below_48k.size()}
                  : output_rate < native_rate ? Prototype{prototype_below_native.data(), prototype_below_native.size()}
                                              : Prototype{prototype_above_native.data(), prototype_above_native.size()};
    // The response reaches (size - 3) / density grid steps to either side: as many native
    // samples, rounded up, on each side of the window's centre.
    uint64_t reach = static_cast<uint64_t>(p.size - 3) * native_rate;
    uint64_t grid_per_side = uint64_t{2} * stop_x2 * prototype_density;
    uint32_t half_span = static_cast<uint32_t>((reach + grid_per_side - 1) / grid_per_side);
    uint32_t taps = (2 * half_span + block - 1) / block * block;
    uint32_t phases = OPL_RESAMPLER_MAX_COEFFICIENTS / taps;
    r.taps = taps;
    r.phases = phases;
    r.due_step = native_rate / output_rate;
    r.within_step = native_rate % output_rate;
    r.position_scale = (uint64_t{phases} << 47) / output_rate;
    r.sums = best_sums();
    restart_resampler(r);

    // Every branch in full precision, then stored as its high and low parts and its
    // difference to the next branch, block by block. The differences are scaled so that
    // every sum of them stays within 32 bits, as the high parts' sums do.
    int32_t branch[OPL_RESAMPLER_MAX_TAPS], next[OPL_RESAMPLER_MAX_TAPS];
    int64_t largest_difference = 0, largest_total = 0;
    compute_branch(p, 0, taps, phases, stop_x2, next);
    for (uint32_t q = 0; q < phases; ++q) {
        std::memcpy(branch, next, taps * sizeof branch[0]);
        compute_branch(p, q + 1, taps, phases, stop_x2, next);
        int64_t total = 0;
        for (uint32_t j = 0; j < taps; ++j) {
            int64_t d = next[j] > branch[j] ? next[j] - branch[j] : branch[j] - next[j];
            if (d > largest_difference) largest_difference = d;
            total += d;
        }
        if (total > largest_total) largest_total = total;
    }
    uint32_t shift = 0;
    while ((largest_difference >> shift) > 32767 || (largest_total >> shift) > 65535) ++shift;
    r.difference_shift = shift;
    compute_branch(p, 0, taps, phases, stop_x2, next);
    for (uint32_t q = 0; q < phases; ++q) {
        std::memcpy(branch, next, taps * sizeof branch[0]);
        compute_branch(p, q + 1, taps, phases, stop_x2, next);
        int16_t *c = r.coefficients + 3 * q * taps;
        for (uint32_t j = 0; j < taps; ++j) {
            int16_t *high = c + 3 * block * (j / block) + j % block, *low = high + block, *difference = low + block;
            int32_t h = (branch[j] + (1 << (low_part_bits - 1))) >> low_part_bits;
            *high = static_cast<int16_t>(h);
            *low = static_cast<int16_t>(branch[j] - h * (1 << low_part_bits));
            *difference = static_cast<int16_t>(divide_rounded(next[j] - branch[j], int64_t{1} << shift));
        }
    }
}

uint64_t native_samples_for_frames(const OplResampler &r, uint32_t frames) {
    if (frames == 0) return 0;
    uint64_t due = r.due + (r.within + uint64_t{frames - 1} * native_rate) / r.output_rate;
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

// The three sums of one frame: the window by the high parts, by the low parts and by the
// differences. Every partial sum stays within 32 bits, so every order of adding gives the
// same result.
struct Sums {
    int32_t high, low, difference;
};

// Each way takes the sums block by block: blocks of them, or taps / block when blocks is 0
// (a fixed count unrolls the loop for the usual tap counts).
struct PlainSums {
    template <uint32_t blocks>
    static Sums of(const int16_t *window, const int16_t *c, uint32_t taps) {
        uint32_t high = 0, low = 0, difference = 0;
        for (const int16_t *end = window + (blocks ? blocks * block : taps); window != end;
             window += block, c += 3 * block)
            for (uint32_t k = 0; k < block; ++k) {
                int32_t x = window[k];
                high += static_cast<uint32_t>(x * c[k]);
                low += static_cast<uint32_t>(x * c[block + k]);
                difference += static_cast<uint32_t>(x * c[2 * block + k]);
            }
        return {static_cast<int32_t>(high), static_cast<int32_t>(low), static_cast<int32_t>(difference)};
    }
    // The sample, clipped to 16 bits, as both words of a frame.
    static void put(int16_t *frame, int32_t sample) {
        frame[0] = frame[1] = static_cast<int16_t>(sample > 32767 ? 32767 : sample < -32768 ? -32768 : sample);
    }
};

#ifdef QUORBELL_SSE2_SUMS
// Eight taps at a time.
struct Sse2Sums {
    template <uint32_t blocks>
    static Sums of(const int16_t *window, const int16_t *c, uint32_t taps) {
        auto at = [](const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
        __m128i h = _mm_setzero_si128(), l = h, d = h;
        const uint32_t count = blocks ? blocks : taps / block;
#    pragma GCC unroll 8
        for (uint32_t b = 0; b < count; ++b) {
            const int16_t *w = window + block * b, *cb = c + 3 * block * b;
            __m128i x0 = at(w), x1 = at(w + 8);
            h = _mm_add_epi32(h, _mm_add_epi32(_mm_madd_epi16(x0, at(cb)), _mm_madd_epi16(x1, at(cb + 8))));
            l = _mm_add_epi32(
                l, _mm_add_epi32(_mm_madd_epi16(x0, at(cb + block)), _mm_madd_epi16(x1, at(cb + block + 8))));
            d = _mm_add_epi32(
                d, _mm_add_epi32(_mm_madd_epi16(x0, at(cb + 2 * block)), _mm_madd_epi16(x1, at(cb + 2 * block + 8))));
        }
        // Lanes of each added up: high and low side by side, then the differences.
        __m128i hl = _mm_add_epi32(_mm_unpacklo_epi64(h, l), _mm_unpackhi_epi64(h, l));
        hl = _mm_add_epi32(hl, _mm_shuffle_epi32(hl, _MM_SHUFFLE(2, 3, 0, 1)));  // high, high, low, low
        d = _mm_add_epi32(d, _mm_unpackhi_epi64(d, d));
        d = _mm_add_epi32(d, _mm_shuffle_epi32(d, _MM_SHUFFLE(1, 1, 1, 1)));
        return {_mm_cvtsi128_si32(hl), _mm_cvtsi128_si32(_mm_unpackhi_epi64(hl, hl)), _mm_cvtsi128_si32(d)};
    }
    // Clipped by the saturating pack.
    static void put(int16_t *frame, int32_t sample) {
        __m128i x = _mm_shuffle_epi32(_mm_cvtsi32_si128(sample), 0);
        int32_t words = _mm_cvtsi128_si32(_mm_packs_epi32(x, x));
        std::memcpy(frame, &words, sizeof words);
    }
};
#endif

#ifdef QUORBELL_AVX2_SUMS
// Sixteen taps at a time, where the processor has AVX2.
struct Avx2Sums {
    [[gnu::target("avx2")]] static __m256i at(const int16_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    template <uint32_t blocks>
    [[gnu::target("avx2")]] static Sums of(const int16_t *window, const int16_t *c, uint32_t taps) {
        __m256i h = _mm256_setzero_si256(), l = h, d = h;
        const uint32_t count = blocks ? blocks : taps / block;
#    pragma GCC unroll 8
        for (uint32_t b = 0; b < count; ++b) {
            const int16_t *cb = c + 3 * block * b;
            __m256i x = at(window + block * b);
            h = _mm256_add_epi32(h, _mm256_madd_epi16(x, at(cb)));
            l = _mm256_add_epi32(l, _mm256_madd_epi16(x, at(cb + block)));
            d = _mm256_add_epi32(d, _mm256_madd_epi16(x, at(cb + 2 * block)));
        }
        // Lanes of all three added up together: high, low, difference, difference.
        __m256i pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(h, l), _mm256_hadd_epi32(d, d));
        __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        return {_mm_cvtsi128_si32(sums), _mm_extract_epi32(sums, 1), _mm_extract_epi32(sums, 2)};
    }
    [[gnu::target("avx2")]] static void put(int16_t *frame, int32_t sample) {
        __m128i x = _mm_shuffle_epi32(_mm_cvtsi32_si128(sample), 0);
        int32_t words = _mm_cvtsi128_si32(_mm_packs_epi32(x, x));
        std::memcpy(frame, &words, sizeof words);
    }
};
#endif

// Frames while native samples last, each one the sums of its branch blended towards the
// next branch by the output time between the two.
template <typename Path, uint32_t blocks>
[[gnu::always_inline]] inline uint32_t frames_on(OplResampler &r, int16_t *frames, uint32_t count) {
    const uint32_t taps = r.taps, rate = r.output_rate, branch_size = 3 * taps, shift = 15 - r.difference_shift;
    const uint32_t due_step = r.due_step, within_step = r.within_step;
    const uint64_t position_scale = r.position_scale;
    // Where in the history the previous frame's window starts, and the last start possible.
    const uint32_t last_start = r.history_fill - taps;
    uint32_t start = last_start - r.ahead, within = r.within, due = r.due;
    int16_t *out = frames, *const end = frames + 2 * count;
    for (; out != end && due <= last_start - start; out += 2) {
        start += due;
        uint64_t position = (within * position_scale) >> 32;
        uint32_t branch = static_cast<uint32_t>(position >> 15);
        int64_t blend = static_cast<int64_t>(position & 0x7FFF);
        Sums s = Path::template of<blocks>(r.history + start, r.coefficients + branch * branch_size, taps);
        int64_t y = int64_t{s.high} * (1 << low_part_bits) + s.low + ((int64_t{s.difference} * blend) >> shift);
        // y is at most 2^8 times a sum, so the sample fits 32 bits before it is clipped.
        Path::put(out, static_cast<int32_t>((y + (int64_t{1} << (coefficient_bits - 1))) >> coefficient_bits));

        within += within_step;
        bool carry = within >= rate;
        within -= carry ? rate : 0;
        due = due_step + carry;
    }
    r.within = within;
    r.due = due;
    r.ahead = last_start - start;
    return static_cast<uint32_t>(out - frames) / 2;
}

// The usual tap counts (96 below 48 kHz, 64 up to the native rate, 48 above it) with
// their block counts fixed.
template <typename Path>
[[gnu::always_inline]] inline uint32_t frames_of(OplResampler &r, int16_t *frames, uint32_t count) {
    switch (r.taps) {
    case 3 * block: return frames_on<Path, 3>(r, frames, count);
    case 4 * block: return frames_on<Path, 4>(r, frames, count);
    case 6 * block: return frames_on<Path, 6>(r, frames, count);
    default: return frames_on<Path, 0>(r, frames, count);
    }
}

uint32_t plain_frames(OplResampler &r, int16_t *frames, uint32_t count) {
    return frames_of<PlainSums>(r, frames, count);
}
#ifdef QUORBELL_SSE2_SUMS
uint32_t sse2_frames(OplResampler &r, int16_t *frames, uint32_t count) { return frames_of<Sse2Sums>(r, frames, count); }
#endif
#ifdef QUORBELL_AVX2_SUMS
[[gnu::target("avx2")]] uint32_t avx2_frames(OplResampler &r, int16_t *frames, uint32_t count) {
    return frames_of<Avx2Sums>(r, frames, count);
}
#endif

}  // namespace

uint32_t resampled_frames(OplResampler &r, int16_t *frames, uint32_t count) {
    switch (r.sums) {
#ifdef QUORBELL_AVX2_SUMS
    case OPL_RESAMPLER_SUMS_AVX2: return avx2_frames(r, frames, count);
#endif
#ifdef QUORBELL_SSE2_SUMS
    case OPL_RESAMPLER_SUMS_SSE2: return sse2_frames(r, frames, count);
#endif
    default: return plain_frames(r, frames, count);
    }
}

void restart_resampler(OplResampler &r) {
    if (r.taps == 0) return;
    r.within = 0;
    std::memset(r.history, 0, sizeof r.history);
    r.history_fill = r.taps;  // silence before the first sample, as the chip gives after reset
    r.ahead = 0;
    r.due = 1;
}

}  // namespace opl
