// A dense register stream: six melodic voices (channels 0-5) and the five rhythm voices,
// all re-keyed every 100 ms, with instruments that use every operator feature.
// Built from raw register writes only.
#ifndef QUORBELL_CHIP_TESTS_DENSE_STREAM_H
#define QUORBELL_CHIP_TESTS_DENSE_STREAM_H

#include <cstdint>

#include "opl3_functions.h"

namespace dense_stream {

inline void write(OplChip *chip, unsigned reg, unsigned value) {
    OPL3_WriteRegBuffered(chip, static_cast<uint16_t>(reg), static_cast<uint8_t>(value));
}

inline const uint8_t operator_offset[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                            0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};

// Instruments for all 18 slots and 9 channels, rhythm mode on, deep tremolo and vibrato.
inline void program(OplChip *chip) {
    write(chip, 0x01, 0x20);
    write(chip, 0x08, 0x40);
    for (unsigned s = 0; s < 18; ++s) {
        unsigned o = operator_offset[s];
        write(chip, 0x20 + o, (s * 0x35 + 0x01) & 0xFF);  // AM, VIB, EGT, KSR, MULT vary
        write(chip, 0x40 + o, (s & 1) ? (s * 7) & 0x3F : 0x80 | (s * 3 & 0x1F));
        write(chip, 0x60 + o, 0xA0 + ((s * 5) & 0x5F));             // fast attacks, varied decays
        write(chip, 0x80 + o, ((s * 3) & 0x7) << 4 | (4 + s % 8));  // sustain levels, release rates
        write(chip, 0xE0 + o, s & 3);
    }
    for (unsigned ch = 0; ch < 9; ++ch) write(chip, 0xC0 + ch, (ch * 3) & 0x0F);
    write(chip, 0xA6, 0x58);
    write(chip, 0xB6, 0x09);  // bass drum pitch
    write(chip, 0xA7, 0x20);
    write(chip, 0xB7, 0x0A);  // hi-hat / snare pitch
    write(chip, 0xA8, 0x80);
    write(chip, 0xB8, 0x09);  // tom-tom / cymbal pitch
    write(chip, 0xBD, 0xE0);
}

// Re-key every voice for tick n: key off, new pitch with key on, all rhythm keys again.
inline void tick(OplChip *chip, unsigned n) {
    static const uint16_t notes[12] = {0x157, 0x16B, 0x181, 0x198, 0x1B0, 0x1CA,
                                       0x1E5, 0x202, 0x220, 0x241, 0x263, 0x287};
    for (unsigned ch = 0; ch < 6; ++ch) {
        unsigned note = (n * 5 + ch * 7) % 12, block = 2 + (n + ch) % 4;
        write(chip, 0xB0 + ch, 0x00);
        write(chip, 0xA0 + ch, notes[note] & 0xFF);
        write(chip, 0xB0 + ch, 0x20 | block << 2 | notes[note] >> 8);
    }
    write(chip, 0xBD, 0xE0);
    write(chip, 0xBD, 0xE0 | 0x1F);
}

// Key every voice off with its pitch kept, so that released slots keep their phases running.
inline void release_all(OplChip *chip) {
    for (unsigned ch = 0; ch < 9; ++ch) write(chip, 0xB0 + ch, 0x11);
    write(chip, 0xBD, 0xE0);
}

constexpr uint32_t native_samples_per_tick = 4972;  // 100 ms

}  // namespace dense_stream

#endif
