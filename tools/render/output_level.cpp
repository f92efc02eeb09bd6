#include "output_level.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorbell {

OutputLevel::OutputLevel(double gainDecibels)
    : factor_(std::pow(10.0, gainDecibels / 20.0)), unity_(gainDecibels == 0.0) {}

void OutputLevel::process(std::span<int16_t> samples) {
    for (int16_t &sample : samples) {
        if (!unity_) {
            const long scaled = std::lround(sample * factor_);
            sample = int16_t(std::clamp<long>(scaled, INT16_MIN, INT16_MAX));
        }
        if (sample == INT16_MIN || sample == INT16_MAX) ++clipped_;
        const int magnitude = std::abs(int(sample));
        if (magnitude > peak_) peak_ = magnitude;
    }
}

double OutputLevel::peakDecibels() const {
    if (peak_ == 0) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(peak_ / 32768.0);
}

}  // namespace quorbell
