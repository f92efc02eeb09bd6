// The instrument driven without any plug-in format, as a wrapper would: MIDI
// bytes at frame offsets, float channels, state bytes and names per channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "instrument.h"

namespace {

// Note-on for the first channel: key 60, velocity 100. The cast is needed because 0x90 does not
// fit a signed char without narrowing.
constexpr char noteOn[3] = {static_cast<char>(0x90), 60, 100};

struct Block {
    explicit Block(int frames) : left(size_t(frames), 0.25f), right(size_t(frames), -0.25f) {}
    void renderWith(Instrument &instrument, bool inputs) {
        // Rendering writes into left and right, so the inputs are copies; otherwise input and
        // output would share memory.
        std::vector<float> inLeft = left, inRight = right;
        const float *in[2] = {inputs ? inLeft.data() : nullptr, inputs ? inRight.data() : nullptr};
        float *out[2] = {left.data(), right.data()};
        instrument.render(in, out, std::int32_t(left.size()));
    }
    std::vector<float> left, right;
};

TEST(Instrument, PlaysQueuedMidiAtItsFrameOverTheInputs) {
    Instrument instrument;
    ASSERT_TRUE(instrument.isComplete());
    ASSERT_TRUE(instrument.isSampleAccurate());
    ASSERT_TRUE(instrument.queueMidi(noteOn, 300));
    Block block(512);
    block.renderWith(instrument, true);
    // The engine's own output before the note is a few words from zero at most.
    for (int i = 0; i < 300; ++i) EXPECT_NEAR(block.left[size_t(i)], 0.25f, 1e-3f) << i;
    float loudest = 0.0f;
    // The constant input of 0.25 is subtracted, leaving the note alone. The threshold of 0.01 is
    // ten times the tolerance allowed before frame 300.
    for (int i = 300; i < 512; ++i) loudest = std::max(loudest, std::fabs(block.left[size_t(i)] - 0.25f));
    EXPECT_GT(loudest, 0.01f);
    EXPECT_EQ(instrument.activeVoices(), 1);
}

TEST(Instrument, StateBytesCarryEverySettingToAnotherInstance) {
    Instrument saved;
    saved.setProgramName("Saved");
    saved.setParameter(volumeIndex, 0.5f);
    saved.setParameter(transposeIndex, normalisedFromSemitones(-5.0f));
    saved.enableChannel(3, false);
    saved.setHideParameters(true);
    // Both calls return the same buffer inside the instance, so they form a valid range. The bytes
    // are copied out because the next save rewrites that buffer.
    std::vector<unsigned char> bytes(saved.saveChunk(), saved.saveChunk() + Instrument::chunkSize);

    Instrument loaded;
    EXPECT_FALSE(loaded.loadChunk(bytes.data(), Instrument::chunkSize - 1));
    ASSERT_TRUE(loaded.loadChunk(bytes.data(), Instrument::chunkSize));
    // Saving again and comparing all 64 bytes also covers the settings this test never names.
    EXPECT_EQ(std::memcmp(loaded.saveChunk(), bytes.data(), bytes.size()), 0);
    char text[parameterTextSize];
    loaded.parameterDisplay(transposeIndex, text);
    EXPECT_STREQ(text, "-5");
    EXPECT_FALSE(loaded.isChannelEnabled(3));
}

TEST(Instrument, NamesTheKitOnTheDrumChannelAndProgramsElsewhere) {
    Instrument instrument;
    ProgramEntry entry{};
    // The result is the number of programs on the channel, not a success flag. Channels count from
    // zero, and program 8, the first of the second group of eight, has category 1.
    EXPECT_EQ(instrument.programEntry(0, 8, entry), 128);
    EXPECT_STREQ(entry.name, "Celesta");
    EXPECT_EQ(entry.category, 1);
    // Index 15 is channel 16, where the drums start out. Program 40 lies beyond the single kit and
    // still yields that kit's name.
    EXPECT_EQ(instrument.programEntry(15, 40, entry), 1);
    EXPECT_STREQ(entry.name, "Standard");
    instrument.setParameter(drumChannelIndex, 1.0f);
    EXPECT_EQ(instrument.programEntry(9, 40, entry), 1);
    EXPECT_EQ(instrument.programEntry(15, 40, entry), 128);
    EXPECT_EQ(instrument.programEntry(16, 0, entry), 0);
    // Sixteen melodic groups take categories 0 to 15, so the drum sets are number 16 of 17.
    const char *category = nullptr;
    EXPECT_EQ(instrument.categoryName(0, 16, category), 17);
    EXPECT_STREQ(category, "DrumSets");
}

}  // namespace
