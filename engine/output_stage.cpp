#include "output_stage.h"

#include <algorithm>
#include <cstring>

namespace quorbell {
namespace {

// Levels carry 16 fraction bits of a sample step; a pole's distance from 1 is counted
// in units of 2^-32.
constexpr int levelFractionBits = 16;
constexpr int64_t levelOne = int64_t(1) << levelFractionBits;
constexpr int64_t levelHalf = levelOne / 2;
constexpr int decayFractionBits = 32;
constexpr int64_t decayRoundUp = (int64_t(1) << decayFractionBits) - 1;

// Each section: y[n] = x[n] - x[n-1] + (1 - 2 pi fc / fs) y[n-1]. This is the decay per
// sample times the rate.
constexpr uint64_t decayTimesRate =
    uint64_t(2 * 3.14159265358979323846 * outputSectionCornerHertz * 4294967296.0 + 0.5);

// The rates the chip serves; outside them it serves the nearest end.
constexpr int64_t lowestRate = 8000, highestRate = 192000;

// The share of a level that decays in one sample, rounded away from zero: the level
// then reaches exactly zero instead of sticking a fraction of a step off it.
int64_t decayOf(int64_t level, uint32_t decay) {
    if (level >= 0) return (level * decay + decayRoundUp) >> decayFractionBits;
    return -((-level * decay + decayRoundUp) >> decayFractionBits);
}

int16_t sampleOf(int64_t level) {
    return int16_t(std::clamp<int64_t>((level + levelHalf) >> levelFractionBits, INT16_MIN, INT16_MAX));
}

int16_t highPass(OutputStage &stage, unsigned channel, int32_t input) {
    int64_t &first = stage.first[channel];
    int64_t &second = stage.second[channel];
    first += (input - stage.previousInput[channel]) * levelOne - decayOf(first, stage.decay);
    second += first - stage.previousFirst[channel] - decayOf(second, stage.decay);
    stage.previousInput[channel] = input;
    stage.previousFirst[channel] = first;
    return sampleOf(second);
}

bool settled(const OutputStage &stage) {
    return stage.first[0] == 0 && stage.first[1] == 0 && stage.second[0] == 0 && stage.second[1] == 0 &&
           stage.previousFirst[0] == 0 && stage.previousFirst[1] == 0;
}

// Without input, once the first section has died away the second only shrinks: when it
// rounds to zero it stays there.
void endTail(OutputStage &stage) {
    for (unsigned channel = 0; channel < 2; ++channel) {
        int64_t &second = stage.second[channel];
        if (stage.first[channel] == 0 && stage.previousFirst[channel] == 0 && second > -levelHalf && second < levelHalf)
            second = 0;
    }
}

}  // namespace

void startOutputStage(OutputStage &stage, int32_t sampleRate) {
    const int64_t rate = std::clamp<int64_t>(sampleRate, lowestRate, highestRate);
    stage = OutputStage{};
    stage.decay = uint32_t((decayTimesRate + uint64_t(rate) / 2) / uint64_t(rate));
}

void highPassChipFrames(OutputStage &stage, int16_t *frames, uint32_t count) {
    for (uint32_t i = 0; i < 2 * count; i += 2) {
        frames[i] = highPass(stage, 0, frames[i]);
        frames[i + 1] = highPass(stage, 1, frames[i + 1]);
    }
}

void chipStops(OutputStage &stage) { stage.previousInput[0] = stage.previousInput[1] = 0; }

void restingFrames(OutputStage &stage, int16_t *frames, uint32_t count) {
    uint32_t i = 0;
    for (; i < count && !settled(stage); ++i) {
        frames[2 * i] = highPass(stage, 0, 0);
        frames[2 * i + 1] = highPass(stage, 1, 0);
        endTail(stage);
    }
    std::memset(frames + 2 * i, 0, sizeof(int16_t) * 2 * (count - i));
}

}  // namespace quorbell
