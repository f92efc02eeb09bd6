// The emulator's interface: reset, the write queue and the output stream.
#include "opl3_functions.h"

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

// Native samples, each followed by the writes that are due after it: a write with time t
// is applied right after the sample generated while the counter stood at t. Writes to one
// channel group go into the block with their place; the first global write ends it.
void generate_native(OplChip &chip, int16_t *out, uint32_t count) {
    opl::BlockWrite writes[opl::max_block_writes];
    while (count) {
        uint32_t n = opl::samples_to_block_end(chip);
        if (n > count) n = count;
        uint32_t block_writes = 0;
        for (uint32_t i = 0; i < chip.queue_count; ++i) {
            const OplWrite &w = chip.queue[(chip.queue_head + i) % OPL_QUEUE_SIZE];
            uint64_t time = write_time(chip, w);
            if (time >= chip.sample_count + n) break;
            uint32_t offset = time > chip.sample_count ? static_cast<uint32_t>(time - chip.sample_count) : 0;
            int group = opl::channel_group_of_write(chip, w.reg);
            if (group < 0 || block_writes == opl::max_block_writes) {
                n = offset + 1;  // applied after the block
                break;
            }
            writes[block_writes++] = {offset, w.reg, w.value, static_cast<uint8_t>(group)};
        }
        opl::generate_block(chip, out, n, writes, block_writes);
        chip.queue_head = (chip.queue_head + block_writes) % OPL_QUEUE_SIZE;
        chip.queue_count -= block_writes;
        uint64_t last = chip.sample_count + n - 1;
        while (chip.queue_count && write_time(chip, chip.queue[chip.queue_head]) <= last) apply_oldest_write(chip);
        chip.sample_count = last + 1;
        out += n;
        count -= n;
    }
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
    if (r.taps == 0) {
        int16_t samples[256];
        for (uint32_t done = 0; done < count;) {
            uint32_t n = count - done < 256 ? count - done : 256;
            generate_native(*chip, samples, n);
            for (uint32_t i = 0; i < n; ++i) frames[2 * (done + i)] = frames[2 * (done + i) + 1] = samples[i];
            done += n;  // outputs A and B carry every channel alike
        }
        return;
    }
    // Make exactly the native samples these frames need, in runs, ahead of the frames.
    uint64_t remaining = opl::native_samples_for_frames(r, count);
    for (uint32_t done = 0; done < count;) {
        if (r.due > r.ahead) {
            uint32_t room;
            int16_t *space = opl::native_sample_space(r, room);
            uint32_t n = remaining < room ? static_cast<uint32_t>(remaining) : room;
            generate_native(*chip, space, n);
            opl::native_samples_added(r, n);
            remaining -= n;
        }
        done += opl::resampled_frames(r, frames + 2 * done, count - done);
    }
}

int OPL3_IsSilent(const OplChip *chip) {
    if (chip->queue_count) return 0;
    for (const OplSlot &s : chip->slot)
        if (!opl::stays_silent(s)) return 0;
    return 1;
}

void OPL3_RestartClocks(OplChip *chip) {
    opl::restart_clocks(*chip);
    // Pending writes keep their distance from the sample clock, which starts again at 0.
    for (uint32_t i = 0; i < chip->queue_count; ++i) {
        OplWrite &w = chip->queue[(chip->queue_head + i) % OPL_QUEUE_SIZE];
        w.time = static_cast<uint32_t>(write_time(*chip, w) - chip->sample_count);
    }
    chip->last_write_time = chip->last_write_time > chip->sample_count && chip->queue_count
                                ? chip->last_write_time - chip->sample_count
                                : 0;
    chip->sample_count = 0;
    opl::restart_resampler(chip->resampler);
}
}
