// The ROMs and the tables derived from them, against their formulas and published values.
#include <gtest/gtest.h>

#include <cmath>

#include "rom_tables.h"

namespace {

TEST(Roms, LogSineMatchesItsFormula) {
    int sum = 0;
    for (int i = 0; i < 256; ++i) {
        // Entries sample a quarter sine at half-step offsets, so the logarithm never meets sin 0,
        // and 256 units halve the amplitude. Entry 0 is the deepest, 8.35 octaves down: 2137.
        long expected = std::lround(-std::log2(std::sin((i + 0.5) * M_PI / 512)) * 256);
        EXPECT_EQ(opl::log_sine_rom[i], expected) << "entry " << i;
        sum += opl::log_sine_rom[i];
    }
    // The total is taken over the ROM itself, so it holds the entries without relying on the maths
    // library.
    EXPECT_EQ(sum, 65406);
}

TEST(Roms, ExponentMatchesItsFormula) {
    int sum = 0;
    for (int i = 0; i < 256; ++i) {
        long expected = std::lround((std::exp2(i / 256.0) - 1) * 1024);
        EXPECT_EQ(opl::exponent_rom[i], expected) << "entry " << i;
        sum += opl::exponent_rom[i];
    }
    EXPECT_EQ(sum, 115543);
}

TEST(Roms, PublishedEntries) {
    struct {
        int index, log_sine, exponent;
    } cases[] = {{0, 2137, 0}, {1, 1731, 3}, {2, 1543, 6}, {3, 1419, 8}, {255, 0, 1018}};
    for (auto c : cases) {
        EXPECT_EQ(opl::log_sine_rom[c.index], c.log_sine);
        EXPECT_EQ(opl::exponent_rom[c.index], c.exponent);
    }
}

int sine_word(int phase, int total_attenuation) {
    unsigned wave = opl::wave_table[0][phase];
    // The low 15 bits are log attenuation. Each attenuation unit adds 8 log units, so 32 of them
    // halve the word.
    unsigned a = (wave & 0x7FFF) + 8 * total_attenuation;
    int magnitude = opl::magnitude_table[a < opl::silent_attenuation ? a : opl::silent_attenuation];
    // A negative half is the one's complement, not the negation: magnitude 12 at phase 512 gives
    // -13, and magnitude 0 gives -1.
    return (wave & opl::wave_negative) ? ~magnitude : magnitude;
}

TEST(Waves, SineWordsAtFullLevel) {
    struct {
        // The second quarter mirrors the first: phase 384 matches phase 127, hence 2880 where
        // phase 128 has 2896.
        int phase, word;
    } cases[] = {{0, 12},     {1, 37},   {64, 1575}, {128, 2896},  {255, 4084},  {256, 4084},
                 {384, 2880}, {511, 12}, {512, -13}, {767, -4085}, {768, -4085}, {1023, -13}};
    for (auto c : cases) EXPECT_EQ(sine_word(c.phase, 0), c.word) << "phase " << c.phase;
}

TEST(Waves, SilentSineKeepsItsSign) {
    for (int phase = 0; phase < 1024; ++phase) EXPECT_EQ(sine_word(phase, 511), phase < 512 ? 0 : -1);
}

TEST(Waves, HalfAndQuarterSineSilentPartsArePositiveZero) {
    for (int phase = 0; phase < 1024; ++phase) {
        // A muted part must carry no sign bit, or it would sound as -1 instead of 0.
        if (phase >= 512) {
            EXPECT_EQ(opl::wave_table[1][phase], opl::wave_positive_zero);
        }
        if (phase & 256) {
            EXPECT_EQ(opl::wave_table[3][phase], opl::wave_positive_zero);
        }
        EXPECT_EQ(opl::wave_table[2][phase], opl::wave_table[0][phase] & 0x7FFF);
    }
    for (size_t a = opl::silent_attenuation; a < opl::magnitude_table.size(); ++a)
        ASSERT_EQ(opl::magnitude_table[a], 0);
    // The loudest word is twice 1024 plus the last exponent entry: 2 * (1024 + 1018) = 4084.
    EXPECT_EQ(opl::magnitude_table[0], 4084);
}

TEST(Noise, WholeSampleStepIsThirtySixSingleSteps) {
    uint32_t state = 1;
    for (int sample = 0; sample < 20000; ++sample) {
        uint32_t stepped = state;
        for (int step = 0; step < 36; ++step) stepped = opl::noise_step(stepped);
        ASSERT_EQ(opl::noise_sample_step(state), stepped) << sample;
        // The product wraps at 32 bits and the shift leaves 23, so the mask cannot set a bit above
        // the generator's state.
        state = stepped ^ static_cast<uint32_t>(sample * 2654435761u >> 9);  // wander over all 23 bits
    }
}

TEST(Slots, OffsetsAndChannels) {
    EXPECT_EQ(opl::slot_of_offset[0x00], 0);
    EXPECT_EQ(opl::slot_of_offset[0x05], 5);
    // Offsets between the groups of six belong to no slot and give -1, so slot 6 starts at 0x08.
    EXPECT_EQ(opl::slot_of_offset[0x06], -1);
    EXPECT_EQ(opl::slot_of_offset[0x08], 6);
    EXPECT_EQ(opl::slot_of_offset[0x15], 17);
    EXPECT_EQ(opl::slot_of_offset[0x16], -1);
    int carriers[9] = {3, 4, 5, 9, 10, 11, 15, 16, 17};
    for (int ch = 0; ch < 9; ++ch) {
        EXPECT_EQ(opl::channel_of_slot[opl::modulator_of_channel[ch]], ch);
        // A carrier is three slots after its modulator: channel 3 pairs slots 6 and 9.
        EXPECT_EQ(opl::modulator_of_channel[ch] + 3, carriers[ch]);
    }
}

}  // namespace
