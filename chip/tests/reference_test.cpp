// The fast path against the plain form of the chip: the same words and the same slot
// state over dense music, rhythm and a random register stream with queue overflows, at
// the native rate and resampled.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "dense_stream.h"
#include "reference_chip.h"

namespace {

// Two chips fed alike: one rendered by the emulator, one by the plain form.
struct Pair {
    std::unique_ptr<OplChip> fast = std::make_unique<OplChip>(), plain = std::make_unique<OplChip>();
    uint32_t frames_compared = 0, frames_sounding = 0;

    explicit Pair(uint32_t rate) {
        OPL3_Reset(fast.get(), rate);
        OPL3_Reset(plain.get(), rate);
    }

    void write(unsigned reg, unsigned value) {
        OPL3_WriteRegBuffered(fast.get(), static_cast<uint16_t>(reg), static_cast<uint8_t>(value));
        OPL3_WriteRegBuffered(plain.get(), static_cast<uint16_t>(reg), static_cast<uint8_t>(value));
    }

    // Renders count frames through both; false (with a failure) at the first difference.
    bool render(uint32_t count) {
        std::vector<int16_t> a(2 * count), b(2 * count);
        OPL3_GenerateStream(fast.get(), a.data(), count);
        reference::generate_stream(*plain, b.data(), count);
        for (uint32_t i = 0; i < 2 * count; ++i)
            if (a[i] != b[i]) {
                ADD_FAILURE() << "frame " << frames_compared + i / 2 << ": " << a[i] << " instead of " << b[i];
                return false;
            }
        for (uint32_t i = 0; i < count; ++i) frames_sounding += a[2 * i] > 64 || a[2 * i] < -64;
        frames_compared += count;
        return same_state();
    }

    bool same_state() {
        EXPECT_EQ(fast->clock, plain->clock);
        EXPECT_EQ(fast->noise, plain->noise);
        EXPECT_EQ(fast->cymbal_latch, plain->cymbal_latch);
        EXPECT_EQ(fast->tremolo_value, plain->tremolo_value);
        EXPECT_EQ(fast->sample_count, plain->sample_count);
        for (int s = 0; s < 18; ++s) {
            const OplSlot &x = fast->slot[s], &y = plain->slot[s];
            EXPECT_EQ(x.envelope, y.envelope) << "slot " << s;
            EXPECT_EQ(x.eg_state, y.eg_state) << "slot " << s;
            EXPECT_EQ(x.phase, y.phase) << "slot " << s;
        }
        return !::testing::Test::HasFailure();
    }
};

void dense_music(Pair &pair, uint32_t rate) {
    dense_stream::program(pair.fast.get());
    dense_stream::program(pair.plain.get());
    for (unsigned tick = 0; tick < 12; ++tick) {
        dense_stream::tick(pair.fast.get(), tick);
        dense_stream::tick(pair.plain.get(), tick);
        if (tick == 8) {
            dense_stream::release_all(pair.fast.get());
            dense_stream::release_all(pair.plain.get());
        }
        if (!pair.render(rate / 10)) return;
    }
}

// The five rhythm instruments hit in turn and together, with the shared channel 7 and 8
// frequencies moving, the bass drum in both connections and rhythm mode switched off and on.
void rhythm_music(Pair &pair, uint32_t rate) {
    const uint8_t offsets[6] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    for (int k = 0; k < 6; ++k) {
        pair.write(0x20 + offsets[k], 0x01 + k);
        pair.write(0x40 + offsets[k], k * 3);
        pair.write(0x60 + offsets[k], 0xF4 - k * 0x10);
        pair.write(0x80 + offsets[k], 0x26 + k);
        pair.write(0xE0 + offsets[k], k & 3);
    }
    pair.write(0xC6, 0x0E);
    for (unsigned hit = 0; hit < 24; ++hit) {
        pair.write(0xA6, 0x40 + hit * 3);
        pair.write(0xB6, 0x09 + (hit & 1));
        pair.write(0xA7, 0x20 + hit * 11);
        pair.write(0xB7, 0x0A + (hit % 3));
        pair.write(0xA8, 0x80 + hit * 5);
        pair.write(0xB8, 0x09 + (hit & 2) * 2);
        if (hit == 12) pair.write(0xC6, 0x0F);
        unsigned keys = hit % 7 == 6 ? 0x1F : 1u << (hit % 5);
        pair.write(0xBD, hit % 9 == 8 ? 0x00 : 0xE0);  // off now and then: keys let go, phases run on
        pair.write(0xBD, (hit % 9 == 8 ? 0x00 : 0xE0) | keys);
        if (!pair.render(rate / 20 + hit * 37)) return;
    }
}

// Every register of bank 0 at random, with key, rhythm, 0x08 and 0xBD writes weighted up,
// random generate lengths and bursts that overflow the queue.
void random_stream(Pair &pair, uint32_t seed, int steps) {
    std::mt19937 random(seed);
    auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    for (int step = 0; step < steps; ++step) {
        uint32_t choice = below(100);
        if (choice < 55) {
            pair.write(below(0x100), below(0x100));
        } else if (choice < 70) {
            pair.write(0xB0 + below(9), below(0x40));  // key, block and F-number bits
        } else if (choice < 78) {
            pair.write(0x60 + below(0x16), below(0x100));  // envelope rates
        } else if (choice < 84) {
            pair.write(0xBD, below(0x100));  // depths, rhythm mode and its keys
        } else if (choice < 86) {
            pair.write(0x08, below(2) ? 0x40 : 0x00);
        } else if (choice < 88) {
            for (uint32_t n = 1024 + below(400); n; --n) pair.write(0x40 + below(0x16), below(0x40));
        } else {
            if (!pair.render(below(4) == 0 ? below(4) : below(3000))) return;
        }
    }
    pair.render(5000);
}

// One melodic note while the other channels were never given a frequency (one of them
// with feedback, one additive, channels 6-8 a sample late), then the note let go with its
// frequency set to 0, in runs of every length down to one sample.
void standing_channels(Pair &pair, uint32_t rate) {
    pair.write(0xC4, 0x0E);
    pair.write(0xC7, 0x01);
    pair.write(0x23, 0x01);
    pair.write(0x43, 0x00);
    pair.write(0x63, 0xF2);
    pair.write(0x83, 0x24);
    pair.write(0xA0, 0x41);
    pair.write(0xB0, 0x32);
    for (uint32_t count : {1u, 2u, 3u, rate / 4, 1u, rate / 3}) {
        if (!pair.render(count)) return;
    }
    pair.write(0xB0, 0x00);
    pair.write(0xA0, 0x00);
    for (uint32_t count : {rate, 1u, 2u, 777u, rate / 2}) {
        if (!pair.render(count)) return;
    }
}

TEST(PlainForm, FastPathGivesItsWordsWithChannelsNeverGivenAFrequency) {
    for (uint32_t rate : {OPL_NATIVE_RATE, 44100u}) {
        SCOPED_TRACE(rate);
        Pair pair(rate);
        standing_channels(pair, rate);
        EXPECT_GT(pair.frames_compared, 2 * rate);
        EXPECT_GT(pair.frames_sounding, rate / 4);
    }
}

TEST(PlainForm, FastPathGivesItsWordsOnDenseMusic) {
    for (uint32_t rate : {OPL_NATIVE_RATE, 44100u}) {
        SCOPED_TRACE(rate);
        Pair pair(rate);
        dense_music(pair, rate);
        EXPECT_GT(pair.frames_compared, rate);
        EXPECT_GT(pair.frames_sounding, pair.frames_compared / 2);
    }
}

TEST(PlainForm, FastPathGivesItsWordsOnRhythm) {
    for (uint32_t rate : {OPL_NATIVE_RATE, 44100u}) {
        SCOPED_TRACE(rate);
        Pair pair(rate);
        rhythm_music(pair, rate);
        EXPECT_GT(pair.frames_compared, rate);
        EXPECT_GT(pair.frames_sounding, pair.frames_compared / 2);
    }
}

TEST(PlainForm, FastPathGivesItsWordsOnARandomRegisterStream) {
    for (uint32_t rate : {OPL_NATIVE_RATE, 44100u}) {
        SCOPED_TRACE(rate);
        Pair pair(rate);
        random_stream(pair, 20261222u + rate, 1500);
        EXPECT_GT(pair.frames_compared, 150000u);
        EXPECT_GT(pair.frames_sounding, pair.frames_compared / 4);
    }
}

}  // namespace
