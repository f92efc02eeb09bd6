/*
 * Scales 16-bit samples in place by a factor fixed at construction, then reads the scaled samples
 * to raise a running peak and clip count that carry over from call to call.
 */
#include "output_level.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorbell {

OutputLevel::OutputLevel(double gainDecibels, bool metering)
    : factor_(std::pow(10.0, gainDecibels / 20.0)), unity_(gainDecibels == 0.0), metering_(metering) {}

void OutputLevel::process(std::span<int16_t> samples) {
    if (!unity_) {
        for (int16_t &sample : samples)
            sample = int16_t(std::clamp<long>(std::lround(sample * factor_), INT16_MIN, INT16_MAX));
    }
    if (!metering_) return;
    // One pass for the extremes and the count, in a form the compiler vectorises.
    int lowest = 0, highest = 0;
    uint64_t clipped = 0;
    for (const int16_t sample : samples) {
        lowest = std::min<int>(lowest, sample);
        highest = std::max<int>(highest, sample);
        clipped += sample == INT16_MIN || sample == INT16_MAX;
    }
    clipped_ += clipped;
    // Negated as an int, -32768 counts as 32768, which int16_t could not hold.
    peak_ = std::max({peak_, -lowest, highest});
}

double OutputLevel::peakDecibels() const {
    if (peak_ == 0) return -std::numeric_limits<double>::infinity();
    // A peak of 16384 gives 20 * log10(0.5), about -6.0.
    return 20.0 * std::log10(peak_ / 32768.0);
}

}  // namespace quorbell
