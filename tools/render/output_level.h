// The renderer's gain and level meter for 16-bit frames.
#pragma once

#include <cstdint>
#include <span>

namespace quorbell {

class OutputLevel {
public:
    // Without metering only the gain is applied, and the peak and count stay 0.
    explicit OutputLevel(double gainDecibels, bool metering = true);

    // Applies the gain in place, saturating at the 16-bit limits, and meters the result.
    void process(std::span<int16_t> samples);

    // Highest absolute sample value seen after the gain, 0..32768.
    int peak() const { return peak_; }
    // Peak relative to full scale (32768); minus infinity for silence.
    double peakDecibels() const;
    // Samples that ended at full scale: saturated by the gain, or already at the limit.
    uint64_t clippedSamples() const { return clipped_; }

private:
    double factor_;
    bool unity_;
    bool metering_;
    int peak_ = 0;
    uint64_t clipped_ = 0;
};

}  // namespace quorbell
