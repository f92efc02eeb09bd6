// What the chip plays: pitch, levels, LFOs, rhythm and silence, measured on its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "chip_fixture.h"
#include "rom_tables.h"

namespace {

// Frequency of a rendered tone from its rising zero crossings, interpolated.
double measured_frequency(const std::vector<int16_t> &wave) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < wave.size(); ++i) {
        if (wave[i - 1] < 0 && wave[i] >= 0) {
            double t = (i - 1) + double(-wave[i - 1]) / (wave[i] - wave[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * double(OPL_NATIVE_RATE) / (last - first) : 0.0;
}

TEST(Pitch, ToneFrequencyForFnumBlockAndMultiple) {
    // Expected: F * 2^B * factor * 49716 / 2^20, with block 0 and MULT 0 each dropping a bit.
    auto hz = [](double f, int b, double factor) { return f * (1 << b) * factor * 49716 / 1048576; };
    struct {
        unsigned fnum, block, mult;
        double hz;
    } cases[] = {{343, 4, 1, 260.2020},        {579, 4, 1, 439.2313},       {343, 4, 0, hz(343, 4, 0.5)},
                 {100, 2, 15, hz(100, 2, 15)}, {343, 0, 1, hz(342, 0, 1)},  // block 0 drops the lowest F bit
                 {688, 7, 1, hz(688, 7, 1)},   {101, 1, 0, hz(100, 1, 0.5)}};
    for (auto c : cases) {
        TestChip chip;
        chip.program_tone(c.fnum, c.block, c.mult);
        double measured = measured_frequency(chip.render(49716));
        EXPECT_LT(std::fabs(1200 * std::log2(measured / c.hz)), 0.1)
            << c.fnum << "/" << c.block << " gave " << measured;
    }
}

TEST(Pitch, FnumOneAtBlockZeroDoesNotMove) {
    TestChip chip;
    chip.program_tone(1, 0);
    auto wave = chip.render(4000);
    EXPECT_TRUE(std::all_of(wave.begin(), wave.end(), [&](int16_t s) { return s == wave[0]; }));
}

int magnitude_of(int attenuation_units) {  // the exponent formula for 8 log units per EG unit
    int a = 8 * attenuation_units;
    if (a >= 3072) return 0;
    long mantissa = 1024 + std::lround((std::exp2((255 - (a & 255)) / 256.0) - 1) * 1024);
    return int((mantissa * 2) >> (a >> 8));
}

int peak(const std::vector<int16_t> &wave) {
    int p = 0;
    for (int16_t s : wave) p = std::max(p, int(s));
    return p;
}

TEST(Level, TotalLevelStepsOfThreeQuarterDecibel) {
    for (int tl : {0, 1, 2, 5, 8, 16, 31, 32, 47, 63}) {
        TestChip chip;
        chip.program_tone(343, 1);  // increment below one phase step: every phase is visited
        chip.write(0x43, static_cast<uint8_t>(tl));
        chip.settle();
        int p = peak(chip.render(3200));
        EXPECT_EQ(p, magnitude_of(4 * tl)) << "TL " << tl;
        if (tl <= 32) {
            EXPECT_NEAR(20 * std::log10(p / 4084.0), -0.75 * tl, 0.1) << "TL " << tl;
        }
    }
}

TEST(Level, KeyScaleLevelTable) {
    // Attenuation at 6 dB/octave, EG units, per block (rows) and top four F bits (columns).
    const int table[8][16] = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                              {0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 12, 16, 20, 24, 28, 32},
                              {0, 0, 0, 0, 0, 12, 20, 28, 32, 40, 44, 48, 52, 56, 60, 64},
                              {0, 0, 0, 20, 32, 44, 52, 60, 64, 72, 76, 80, 84, 88, 92, 96},
                              {0, 0, 32, 52, 64, 76, 84, 92, 96, 104, 108, 112, 116, 120, 124, 128},
                              {0, 32, 64, 84, 96, 108, 116, 124, 128, 136, 140, 144, 148, 152, 156, 160},
                              {0, 64, 96, 116, 128, 140, 148, 156, 160, 168, 172, 176, 180, 184, 188, 192},
                              {0, 96, 128, 148, 160, 172, 180, 188, 192, 200, 204, 208, 212, 216, 220, 224}};
    const int shift_for_ksl[4] = {-1, 1, 2, 0};  // KSL 1 is 3 dB/oct, 2 is 1.5 dB/oct
    TestChip chip;
    chip.program_tone(0, 0);
    for (int ksl = 0; ksl < 4; ++ksl)
        for (int b = 0; b < 8; ++b)
            for (int top = 0; top < 16; ++top) {
                chip.write(0x43, static_cast<uint8_t>(ksl << 6 | 5));
                chip.write(0xA0, static_cast<uint8_t>(top << 6 & 0xFF));
                chip.write(0xB0, static_cast<uint8_t>(0x20 | b << 2 | top >> 2));
                chip.settle();
                int expected = 4 * 5 + (ksl ? table[b][top] >> shift_for_ksl[ksl] : 0);
                EXPECT_EQ(chip.slot(3).level, expected) << "KSL " << ksl << " block " << b << " F>>6 " << top;
            }
}

TEST(Level, KeyScaleLevelOnTheOutput) {
    // Block 1, F >> 6 = 15: 32 EG units at 6 dB/octave, 16 at 3 dB/octave (KSL 1).
    TestChip chip;
    chip.program_tone(960, 1);
    chip.write(0x43, 0x40);
    chip.settle();
    EXPECT_EQ(peak(chip.render(9000)), magnitude_of(16));
}

TEST(Tremolo, PeriodAndDepth) {
    for (bool deep : {true, false}) {
        TestChip chip;
        chip.write(0xBD, deep ? 0x80 : 0x00);
        chip.program_tone(512, 6, 1, 0x80);  // AM on; 32 phase steps per sample: a peak every 32 samples
        auto wave = chip.render(2 * 13440);
        std::vector<int> values;
        TestChip clock;
        clock.write(0xBD, deep ? 0x80 : 0x00);
        clock.settle();
        for (int i = 0; i < 2 * 13440; ++i) {
            clock.sample();
            values.push_back(clock.chip->tremolo_value);
        }
        int top = deep ? 26 : 6;
        EXPECT_EQ(*std::max_element(values.begin(), values.end()), top);
        EXPECT_EQ(*std::min_element(values.begin(), values.end()), 0);
        for (int i = 0; i < 13440; ++i) ASSERT_EQ(values[i], values[i + 13440]);
        // Period exactly 13440: no shorter period divides it.
        for (int p : {13440 / 2, 13440 / 3, 13440 / 5, 13440 / 7}) {
            bool same = true;
            for (int i = 0; i + p < 2 * 13440 && same; ++i) same = values[i] == values[i + p];
            EXPECT_FALSE(same) << p;
        }
        // On the output: peaks step through every level of the triangle, down to the deepest.
        std::set<int> peaks;
        for (size_t i = 0; i + 64 <= wave.size(); i += 64)
            peaks.insert(peak({wave.begin() + i, wave.begin() + i + 64}));
        EXPECT_EQ(*peaks.rbegin(), 4084);
        EXPECT_EQ(*peaks.begin(), magnitude_of(top));
        EXPECT_NEAR(20 * std::log10(4084.0 / *peaks.begin()), deep ? 4.875 : 1.125, 0.05);
    }
}

TEST(Vibrato, PeriodAndDepth) {
    struct {
        bool deep;
        int offsets[8];
    } cases[] = {{true, {0, 3, 7, 3, 0, -3, -7, -3}}, {false, {0, 1, 3, 1, 0, -1, -3, -1}}};
    for (auto c : cases) {
        TestChip chip;
        chip.write(0xBD, c.deep ? 0x40 : 0x00);
        chip.program_tone(1023, 3, 1, 0x40);  // VIB on the carrier
        for (int n = 0; n < 2 * 8192; ++n) {
            int position = int(chip.chip->clock / 1024) & 7;
            uint32_t expected = ((1023 + c.offsets[position]) << 3) >> 1;
            ASSERT_EQ(chip.slot(3).increment, expected) << "sample " << n;
            ASSERT_EQ(chip.slot(0).increment, (1023u << 3) >> 1);  // VIB off: no vibrato
            chip.sample();
        }
    }
    TestChip low;
    low.write(0xBD, 0x40);
    low.program_tone(127, 3, 1, 0x40);  // F below 128: no vibrato at all
    for (int n = 0; n < 8192; ++n, low.sample()) ASSERT_EQ(low.slot(3).increment, (127u << 3) >> 1);
}

// The noise bits seen once per sample, at the hi-hat's read (after 13 of the sample's 36
// steps), follow the generator's recurrence.
TEST(Noise, PerSampleBitsKeepTheRecurrence) {
    uint32_t state = 1;
    std::vector<int> bits;
    for (int n = 0; n < 100000; ++n) {
        bits.push_back(state >> 13 & 1);
        state = opl::noise_sample_step(state);
    }
    for (size_t n = 23; n < bits.size(); ++n)
        ASSERT_EQ(bits[n], bits[n - 1] ^ bits[n - 8] ^ bits[n - 9] ^ bits[n - 23]) << n;
}

// Rhythm instruments at full level (attack 15, TL 0, sine) on channels 7 and 8.
void program_rhythm_slot(TestChip &chip, int offset) {
    chip.write(static_cast<uint16_t>(0x20 + offset), 0x01);
    chip.write(static_cast<uint16_t>(0x40 + offset), 0x00);
    chip.write(static_cast<uint16_t>(0x60 + offset), 0xF0);
    chip.write(static_cast<uint16_t>(0x80 + offset), 0x00);
}

// Output word of a sine slot at full level, or silent (only the sign of the half remains).
int sine_word(unsigned phase, bool silent = false) {
    unsigned wave = opl::wave_table[0][phase & 1023];
    int magnitude = silent ? 0 : opl::magnitude_table[wave & 0x7FFF];
    return (wave & opl::wave_negative) ? ~magnitude : magnitude;
}

// Hi-hat, snare and cymbal phases from slots 13 and 17, the cymbal phase latched in the
// previous sample and the noise bits; the tom-tom on its own phase. Channels 7 and 8 are
// doubled, and their second slots (snare, cymbal) are heard one sample late.
TEST(Rhythm, PhasesFromSlots13And17TheLatchAndTheNoise) {
    TestChip chip;
    for (int offset : {0x11, 0x12, 0x14, 0x15}) program_rhythm_slot(chip, offset);
    chip.write(0x31, 0x03);  // slot 13 MULT 3
    chip.write(0x35, 0x05);  // slot 17 MULT 5
    chip.write(0xA7, 0x57);
    chip.write(0xB7, 0x09);  // channel 7: F = 0x157, block 2
    chip.write(0xA8, 0xC1);
    chip.write(0xB8, 0x0E);  // channel 8: F = 0x2C1, block 3
    chip.write(0xBD, 0x2F);  // rhythm mode, HH, SD, TOM and TC keys
    chip.settle();
    chip.sample();  // the key-on sample
    auto bit = [](unsigned v, int k) { return (v >> k) & 1; };
    int late_snare = 0, late_cymbal = 0;
    for (int n = 0; n < 20000; ++n) {
        unsigned h = chip.slot(13).phase >> 9, c = chip.slot(17).phase >> 9, latch = chip.chip->cymbal_latch;
        unsigned noise = chip.chip->noise, nz_hi_hat = bit(noise, 13), nz_snare = bit(noise, 16);
        unsigned x_hi_hat = (bit(h, 2) ^ bit(h, 7)) | (bit(h, 3) ^ bit(latch, 5)) | (bit(latch, 3) ^ bit(latch, 5));
        unsigned x_cymbal = (bit(h, 2) ^ bit(h, 7)) | (bit(h, 3) ^ bit(c, 5)) | (bit(c, 3) ^ bit(c, 5));
        int hi_hat = sine_word(x_hi_hat << 9 | ((x_hi_hat ^ nz_hi_hat) ? 0xD0 : 0x34));
        int snare = sine_word(bit(h, 8) << 9 | (bit(h, 8) ^ nz_snare) << 8);
        int cymbal = sine_word(x_cymbal << 9 | 0x80);
        int tom = sine_word(chip.slot(14).phase >> 9);
        int16_t word = chip.sample();
        if (n > 0) {
            ASSERT_EQ(word, 2 * (hi_hat + tom + late_snare + late_cymbal)) << n;
        }
        late_snare = snare;
        late_cymbal = cymbal;
    }
}

TEST(Rhythm, BassDrumIsChannelSixDoubled) {
    auto render = [](bool rhythm) {
        TestChip chip;
        chip.write(0xBD, rhythm ? 0x20 : 0x00);
        const uint8_t regs[][2] = {{0x30, 0x02}, {0x33, 0x01}, {0x50, 0x10}, {0x53, 0x00}, {0x70, 0xF4}, {0x73, 0xF3},
                                   {0x90, 0x24}, {0x93, 0x25}, {0xC6, 0x0A}, {0xA6, 0x81}, {0xB6, 0x2A}};
        for (auto &r : regs) chip.write(r[0], r[1]);
        return chip.render(20000);
    };
    auto melodic = render(false), rhythm = render(true);
    for (size_t i = 0; i < melodic.size(); ++i) ASSERT_EQ(rhythm[i], 2 * melodic[i]) << i;
}

TEST(Silence, ResetChipGivesExactZero) {
    TestChip chip;
    auto wave = chip.render(20000);
    EXPECT_TRUE(std::all_of(wave.begin(), wave.end(), [](int16_t s) { return s == 0; }));
}

TEST(Silence, RunningPhasesLeaveANegativeResidual) {
    TestChip chip;
    chip.write(0xA0, 0x57);
    chip.write(0xB0, 0x11);  // F and block, no key-on: both slots at full attenuation
    chip.settle();
    auto wave = chip.render(20000);
    int minus_one = 0;
    for (int16_t s : wave) {
        ASSERT_TRUE(s == 0 || s == -1 || s == -2) << s;
        minus_one += s != 0;
    }
    EXPECT_GT(minus_one, 5000);
}

}  // namespace
