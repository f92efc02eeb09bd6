// Renders the chip benchmark's streams for a fixed length, for counting instructions:
//   valgrind --tool=callgrind --toggle-collect=*render_measured* chip_profile STREAM [rate] [seconds]
// then divide the instructions collected by seconds * 49716 for a figure per native sample.
// STREAM: dense, idle, held:N (N of the eleven voices held) or notes:N (N notes a second
// over eleven held voices).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "chip_streams.h"
#include "dense_stream.h"

namespace {

uint32_t frames_per_tick(uint32_t rate) {
    return rate == OPL_NATIVE_RATE ? dense_stream::native_samples_per_tick : rate / 10;
}

// The measured part: ticks of 100 ms, re-keyed (dense), with notes in between, or as they are.
[[gnu::noinline]] void render_measured(OplChip *chip, uint32_t rate, unsigned ticks, bool dense, unsigned notes,
                                       std::vector<int16_t> &frames) {
    unsigned note = 0;
    for (unsigned tick = 0; tick < ticks; ++tick) {
        if (dense) dense_stream::tick(chip, tick);
        if (notes == 0) {
            OPL3_GenerateStream(chip, frames.data(), frames_per_tick(rate));
            continue;
        }
        uint32_t per_note = frames_per_tick(rate) * 10 / notes;
        for (unsigned k = 0; k < notes / 10; ++k) {
            play_note(chip, note++);
            OPL3_GenerateStream(chip, frames.data(), per_note);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    const char *stream = argc > 1 ? argv[1] : "dense";
    uint32_t rate = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : OPL_NATIVE_RATE;
    unsigned seconds = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 10;
    bool dense = std::strcmp(stream, "dense") == 0;
    unsigned notes = std::strncmp(stream, "notes:", 6) == 0 ? static_cast<unsigned>(std::atoi(stream + 6)) : 0;
    auto chip = std::make_unique<OplChip>();
    OPL3_Reset(chip.get(), rate);
    std::vector<int16_t> frames(2 * frames_per_tick(rate));
    if (std::strncmp(stream, "held:", 5) == 0) {
        hold_voices(chip.get(), std::atoi(stream + 5));
    } else if (notes) {
        hold_voices(chip.get(), 11);
    } else {
        dense_stream::program(chip.get());
        if (!dense) {  // play once, release everything and wait until every slot is silent
            dense_stream::tick(chip.get(), 0);
            OPL3_GenerateStream(chip.get(), frames.data(), frames_per_tick(rate));
            dense_stream::release_all(chip.get());
            for (int i = 0; i < 100; ++i) OPL3_GenerateStream(chip.get(), frames.data(), frames_per_tick(rate));
        }
    }
    render_measured(chip.get(), rate, 10 * seconds, dense, notes, frames);
    std::printf("%s stream, %u Hz, %u s rendered\n", stream, rate, seconds);
    return 0;
}
