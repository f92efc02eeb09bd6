// The exact bytes of a dense stream, natively and resampled: any change to the emulator's
// output, on any platform or build, shows here. The fast path gives the plain form's words
// on this stream (reference_test.cpp), so these bytes are the chip's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dense_stream.h"

namespace {

uint64_t hash_of_dense_stream(uint32_t rate, unsigned ticks) {
    auto chip = std::make_unique<OplChip>();
    OPL3_Reset(chip.get(), rate);
    dense_stream::program(chip.get());
    uint32_t frames_per_tick = rate / 10;
    std::vector<int16_t> frames(2 * frames_per_tick);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned tick = 0; tick < ticks; ++tick) {
        dense_stream::tick(chip.get(), tick);
        OPL3_GenerateStream(chip.get(), frames.data(), frames_per_tick);
        for (int16_t s : frames) {
            hash = (hash ^ (static_cast<uint16_t>(s) & 0xFF)) * 1099511628211ull;
            hash = (hash ^ (static_cast<uint16_t>(s) >> 8)) * 1099511628211ull;
        }
    }
    return hash;
}

TEST(Regression, DenseStreamBytesAreUnchanged) {
    struct {
        uint32_t rate;
        uint64_t hash;
    } cases[] = {{OPL_NATIVE_RATE, 17848186995778484421ull},
                 {44100, 5809454874792738849ull},
                 {8000, 15997159439875664445ull},
                 {96000, 12031983351402713913ull}};
    for (auto c : cases) EXPECT_EQ(hash_of_dense_stream(c.rate, 30), c.hash) << c.rate;
}

}  // namespace
