// Renders the chip benchmark's streams for a fixed length, for counting instructions:
//   valgrind --tool=callgrind --toggle-collect=*render_measured* chip_profile dense|idle [rate] [seconds]
// then divide the instructions collected by seconds * 49716 for a figure per native sample.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dense_stream.h"

namespace {

uint32_t frames_per_tick(uint32_t rate) {
    return rate == OPL_NATIVE_RATE ? dense_stream::native_samples_per_tick : rate / 10;
}

// The measured part: ticks of 100 ms, re-keyed (dense) or not (idle).
[[gnu::noinline]] void render_measured(OplChip *chip, uint32_t rate, unsigned ticks, bool dense,
                                       std::vector<int16_t> &frames) {
    for (unsigned tick = 0; tick < ticks; ++tick) {
        if (dense) dense_stream::tick(chip, tick);
        OPL3_GenerateStream(chip, frames.data(), frames_per_tick(rate));
    }
}

}  // namespace

int main(int argc, char **argv) {
    bool dense = argc < 2 || std::strcmp(argv[1], "idle") != 0;
    uint32_t rate = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : OPL_NATIVE_RATE;
    unsigned seconds = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 10;
    auto chip = std::make_unique<OplChip>();
    OPL3_Reset(chip.get(), rate);
    dense_stream::program(chip.get());
    std::vector<int16_t> frames(2 * frames_per_tick(rate));
    if (!dense) {  // play once, release everything and wait until every slot is silent
        dense_stream::tick(chip.get(), 0);
        OPL3_GenerateStream(chip.get(), frames.data(), frames_per_tick(rate));
        dense_stream::release_all(chip.get());
        for (int i = 0; i < 100; ++i) OPL3_GenerateStream(chip.get(), frames.data(), frames_per_tick(rate));
    }
    render_measured(chip.get(), rate, 10 * seconds, dense, frames);
    std::printf("%s stream, %u Hz, %u s rendered\n", dense ? "dense" : "idle", rate, seconds);
    return 0;
}
