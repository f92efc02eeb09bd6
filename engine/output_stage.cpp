#include "output_stage.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#    include <emmintrin.h>
#endif

namespace quorbell {
namespace {

// Each section: y[n] = x[n] - f[n-1], f[n] = f[n-1] + (y[n] >> shift), a high-pass with
// its pole at 1 - 2^-shift. The shift rounds down, so a follower stops within 2^shift
// below its input and never oscillates; the second section's levels carry secondShift
// fraction bits, so the stage's output, its follower's step, is then exactly zero.
//
// A pole's decay is 2 pi fc / fs for a corner fc. Shifts come in pairs (k, k), (k, k + 1),
// (k + 1, k + 1), ..., the decays summing to 2^-(k-1), 1.5 2^-k, 2^-k: each pair serves the
// rates geometrically nearest to the one where its sum is that of two sections at
// outputSectionCornerHertz. Every rate the chip serves is then flat within 0.5 dB from
// 20 Hz up (0.2 dB spare) and more than 5 dB down at 3 Hz.
constexpr double cornerRadiansPerSecond = 2 * 3.14159265358979323846 * outputSectionCornerHertz;

// The rates the chip serves; outside them it serves the nearest end.
constexpr int32_t lowestRate = 8000, highestRate = 192000;

// Levels of second sections up to 2 x 65535 steps fit in 32 bits with 13 fraction bits.
static_assert(cornerRadiansPerSecond * 8192 * 4 / 3 > highestRate, "192 kHz needs shifts of 13 at most");

int16_t sampleOf(int32_t level) { return int16_t(std::clamp<int32_t>(level, INT16_MIN, INT16_MAX)); }

// One channel's frame through both sections; the second section's step is the output.
int32_t highPass(OutputStage &stage, unsigned channel, int32_t input) {
    const int32_t first = input - stage.firstFollower[channel];
    stage.firstFollower[channel] += first >> stage.firstShift;
    const int32_t step = (first - stage.secondFollower[channel]) >> stage.secondShift;
    stage.secondFollower[channel] += step;
    return step;
}

// Once the input is nothing, the first follower stops within 2^firstShift below zero and
// the second within 2^secondShift below the first section's output: from there on the
// stage gives zeros, and the followers count as at rest.
bool frozen(const OutputStage &stage, unsigned channel) {
    const int32_t first = -stage.firstFollower[channel];
    return (first >> stage.firstShift) == 0 && ((first - stage.secondFollower[channel]) >> stage.secondShift) == 0;
}

bool settled(const OutputStage &stage) {
    return stage.firstFollower[0] == 0 && stage.firstFollower[1] == 0 && stage.secondFollower[0] == 0 &&
           stage.secondFollower[1] == 0;
}

}  // namespace

void startOutputStage(OutputStage &stage, int32_t sampleRate) {
    const double rate = std::clamp(sampleRate, lowestRate, highestRate);
    stage = OutputStage{};
    unsigned shift = 0;
    bool uneven = false;
    for (double pairRate = cornerRadiansPerSecond;;) {
        const double nextRate = pairRate * (uneven ? 1.5 : 4.0 / 3);
        if (rate * rate < pairRate * nextRate) break;
        pairRate = nextRate;
        shift += uneven;
        uneven = !uneven;
    }
    stage.firstShift = uint8_t(shift);
    stage.secondShift = uint8_t(shift + uneven);
}

void highPassChipFrames(OutputStage &stage, int16_t *frames, uint32_t count) {
    if (count == 0) return;
    const int32_t scale = int32_t(1) << stage.secondShift;
    stage.lastInput[0] = frames[2 * count - 2] * scale;
    stage.lastInput[1] = frames[2 * count - 1] * scale;
    uint32_t i = 0;
#if defined(__SSE2__)
    // Both channels at once, four frames a round; the same integer steps as below.
    __m128i firstFollower = _mm_setr_epi32(stage.firstFollower[0], stage.firstFollower[1], 0, 0);
    __m128i secondFollower = _mm_setr_epi32(stage.secondFollower[0], stage.secondFollower[1], 0, 0);
    const __m128i firstShift = _mm_cvtsi32_si128(stage.firstShift);
    const __m128i secondShift = _mm_cvtsi32_si128(stage.secondShift);
    const __m128i inputShift = _mm_cvtsi32_si128(16 - stage.secondShift);
    const auto frame = [&](__m128i input) {
        const __m128i first = _mm_sub_epi32(input, firstFollower);
        firstFollower = _mm_add_epi32(firstFollower, _mm_sra_epi32(first, firstShift));
        const __m128i step = _mm_sra_epi32(_mm_sub_epi32(first, secondFollower), secondShift);
        secondFollower = _mm_add_epi32(secondFollower, step);
        return step;
    };
    for (; i + 4 <= count; i += 4) {
        __m128i *const words = reinterpret_cast<__m128i *>(frames + 2 * i);
        const __m128i loaded = _mm_loadu_si128(words);
        const __m128i early = _mm_sra_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), loaded), inputShift);
        const __m128i late = _mm_sra_epi32(_mm_unpackhi_epi16(_mm_setzero_si128(), loaded), inputShift);
        const __m128i first = frame(early);
        const __m128i second = frame(_mm_srli_si128(early, 8));
        const __m128i third = frame(late);
        const __m128i fourth = frame(_mm_srli_si128(late, 8));
        _mm_storeu_si128(words, _mm_packs_epi32(_mm_unpacklo_epi64(first, second), _mm_unpacklo_epi64(third, fourth)));
    }
    stage.firstFollower[0] = _mm_cvtsi128_si32(firstFollower);
    stage.firstFollower[1] = _mm_cvtsi128_si32(_mm_srli_si128(firstFollower, 4));
    stage.secondFollower[0] = _mm_cvtsi128_si32(secondFollower);
    stage.secondFollower[1] = _mm_cvtsi128_si32(_mm_srli_si128(secondFollower, 4));
#endif
    for (; i < count; ++i) {
        frames[2 * i] = sampleOf(highPass(stage, 0, frames[2 * i] * scale));
        frames[2 * i + 1] = sampleOf(highPass(stage, 1, frames[2 * i + 1] * scale));
    }
}

void chipStops(OutputStage &stage) {
    // The first section's output stays where it is: its follower moves by the input that
    // is gone.
    for (unsigned channel = 0; channel < 2; ++channel) {
        stage.firstFollower[channel] -= stage.lastInput[channel];
        stage.lastInput[channel] = 0;
    }
}

void restingFrames(OutputStage &stage, int16_t *frames, uint32_t count) {
    uint32_t i = 0;
    for (; i < count && !settled(stage); ++i) {
        for (unsigned channel = 0; channel < 2; ++channel) {
            frames[2 * i + channel] = sampleOf(highPass(stage, channel, 0));
            if (frozen(stage, channel)) stage.firstFollower[channel] = stage.secondFollower[channel] = 0;
        }
    }
    std::memset(frames + 2 * i, 0, sizeof(int16_t) * 2 * (count - i));
}

}  // namespace quorbell
