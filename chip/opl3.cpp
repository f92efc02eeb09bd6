// The emulator's interface: reset, the write queue and the output stream.
#include "opl3.h"

#include <cstring>

#include "registers.h"
#include "resampler.h"

namespace {

// Full 64-bit time of a pending write: pending times lie within a few thousand samples
// of the counter, so the low 32 bits place it.
uint64_t write_time(const OplChip &chip, const OplWrite &w) {
    return chip.sample_count + static_cast<int32_t>(w.time - static_cast<uint32_t>(chip.sample_count));
}

void apply_oldest_write(OplChip &chip) {
    const OplWrite &w = chip.queue[chip.queue_head];
    opl::write_register(chip, w.reg, w.value);
    chip.queue_head = (chip.queue_head + 1) % OPL_QUEUE_SIZE;
    --chip.queue_count;
}

// One native sample: generate it, then apply every write that is due, then count it.
int16_t native_sample(OplChip &chip) {
    int16_t sample = opl::generate_sample(chip);
    while (chip.queue_count && write_time(chip, chip.queue[chip.queue_head]) <= chip.sample_count)
        apply_oldest_write(chip);
    ++chip.sample_count;
    return sample;
}

}  // namespace

extern "C" {

void OPL3_Reset(OplChip *chip, uint32_t sampleRate) {
    std::memset(chip, 0, sizeof *chip);
    opl::reset_chip_state(*chip);
    opl::design_resampler(chip->resampler, sampleRate);
}

void OPL3_WriteRegBuffered(OplChip *chip, uint16_t reg, uint8_t value) {
    if (chip->queue_count == OPL_QUEUE_SIZE) {
        // A full queue applies its oldest write at once; the clock moves on to its time.
        uint64_t time = write_time(*chip, chip->queue[chip->queue_head]);
        apply_oldest_write(*chip);
        if (time > chip->sample_count) chip->sample_count = time;
    }
    uint64_t time = chip->last_write_time + 2;
    if (time < chip->sample_count) time = chip->sample_count;
    chip->last_write_time = time;
    OplWrite &w = chip->queue[(chip->queue_head + chip->queue_count) % OPL_QUEUE_SIZE];
    w.time = static_cast<uint32_t>(time);
    w.reg = reg;
    w.value = value;
    ++chip->queue_count;
}

void OPL3_GenerateStream(OplChip *chip, int16_t *frames, uint32_t count) {
    OplResampler &r = chip->resampler;
    bool native = r.taps == 0;
    for (uint32_t i = 0; i < count; ++i) {
        int16_t sample;
        if (native) {
            sample = native_sample(*chip);
        } else {
            for (; r.due; --r.due) opl::push_native_sample(r, native_sample(*chip));
            sample = opl::resampled_frame(r);
        }
        frames[2 * i] = frames[2 * i + 1] = sample;  // outputs A and B carry every channel alike
    }
}

}
