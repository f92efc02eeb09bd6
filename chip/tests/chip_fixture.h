// A chip at the native rate, with helpers to write registers and render samples.
#ifndef QUORBELL_CHIP_TESTS_FIXTURE_H
#define QUORBELL_CHIP_TESTS_FIXTURE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "opl3_functions.h"

struct TestChip {
    std::unique_ptr<OplChip> chip = std::make_unique<OplChip>();

    explicit TestChip(uint32_t rate = OPL_NATIVE_RATE) { OPL3_Reset(chip.get(), rate); }

    void write(uint16_t reg, uint8_t value) { OPL3_WriteRegBuffered(chip.get(), reg, value); }

    int16_t sample() {
        int16_t frame[2];
        OPL3_GenerateStream(chip.get(), frame, 1);
        return frame[0];
    }

    std::vector<int16_t> render(uint32_t count) {
        std::vector<int16_t> frames(2 * count), mono(count);
        OPL3_GenerateStream(chip.get(), frames.data(), count);
        for (uint32_t i = 0; i < count; ++i) mono[i] = frames[2 * i];
        return mono;
    }

    // Generate until every queued write has been applied.
    void settle() {
        while (chip->queue_count) sample();
    }

    OplSlot &slot(int n) { return chip->slot[n]; }

    // Channel 0 as a plain tone: a silent modulator (attack rate 0) and a carrier
    // at full level at once (attack rate 15), sine, FM connection; sounding from the
    // next sample on.
    void program_tone(unsigned fnum, unsigned block, unsigned mult = 1, uint8_t carrier20 = 0) {
        write(0x20, 0x01);
        write(0x23, static_cast<uint8_t>(carrier20 | mult));
        write(0x40, 0x3F);
        write(0x43, 0x00);
        write(0x60, 0x00);
        write(0x63, 0xF0);
        write(0x80, 0x00);
        write(0x83, 0x00);
        write(0xA0, static_cast<uint8_t>(fnum & 0xFF));
        write(0xB0, static_cast<uint8_t>(0x20 | block << 2 | fnum >> 8));
        settle();
        sample();  // the key-on sample still plays the silent envelope
    }
};

#endif
