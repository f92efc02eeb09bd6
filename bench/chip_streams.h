// Register streams for the chip's benchmarks: voices held, and notes one after another.
#ifndef QUORBELL_BENCH_CHIP_STREAMS_H
#define QUORBELL_BENCH_CHIP_STREAMS_H

#include <vector>

#include "dense_stream.h"

// The dense stream's instruments made to hold (EGT, sustain level 1), every channel given
// a pitch (so that silent slots run their phases), then the first count of the eleven
// voices keyed: channels 0-5, then bass drum, snare, tom-tom, cymbal and hi-hat.
inline void hold_voices(OplChip *chip, int count) {
    dense_stream::program(chip);
    for (unsigned s = 0; s < 18; ++s) {
        unsigned o = dense_stream::operator_offset[s];
        dense_stream::write(chip, 0x20 + o, ((s * 0x35 + 0x01) & 0xDF) | 0x20);
        dense_stream::write(chip, 0x80 + o, 0x14);
    }
    static const uint16_t notes[6] = {0x157, 0x181, 0x1B0, 0x1E5, 0x220, 0x263};
    for (int ch = 0; ch < 6; ++ch) {
        dense_stream::write(chip, 0xA0 + ch, notes[ch] & 0xFF);
        dense_stream::write(chip, 0xB0 + ch, (ch < count ? 0x20 : 0) | (3 + ch % 2) << 2 | notes[ch] >> 8);
    }
    static const uint8_t rhythm_keys[5] = {0x10, 0x08, 0x04, 0x02, 0x01};
    unsigned keys = 0;
    for (int k = 0; k + 6 < count; ++k) keys |= rhythm_keys[k];
    dense_stream::write(chip, 0xBD, 0xE0 | keys);
    std::vector<int16_t> frames(2 * 20000);
    OPL3_GenerateStream(chip, frames.data(), 20000);  // past the attacks
}

// One note on the melodic channels in turn: a key-off, a new pitch and a key-on.
inline void play_note(OplChip *chip, unsigned note) {
    unsigned ch = note % 6, fnum = 0x157 + (note * 37) % 0x130;
    dense_stream::write(chip, 0xB0 + ch, 0x10 | fnum >> 8);
    dense_stream::write(chip, 0xA0 + ch, fnum & 0xFF);
    dense_stream::write(chip, 0xB0 + ch, 0x30 | fnum >> 8);
}

#endif
