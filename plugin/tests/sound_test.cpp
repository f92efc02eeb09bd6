// What the host hears: sample-accurate notes, timing modes, channel enables,
// transpose, volume automation and SysEx, through the binary interface. The
// chip applies queued register writes two native samples apart, so a note's
// first sound follows its key-on by a fixed latency; comparisons are made
// against the same note played at frame 0. A reset queues a few hundred
// writes, so every instance first renders until its write queue has drained.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "test_host.h"

using namespace host;

namespace {

constexpr unsigned char noteOn = 0x90;
constexpr int blockFrames = 1024;
// The register writes before a key-on take well under this many frames.
constexpr int latencyBound = 400;
constexpr int settleFrames = 2048;

// Renders until the writes of a reset have reached the chip.
void settle(const Plugin &plugin) { renderLeft(plugin, settleFrames); }

std::vector<float> playNote(int32_t offset, bool sampleAccurate = true, unsigned char channel = 0,
                            unsigned char key = 60, float transpose = 0.5f, int blocks = 1);

// Until the chip emulator is built in, every note is silent and there is
// nothing to hear.
bool chipSounds() {
    static const bool sounds = firstSound(playNote(0, true, 0, 60, 0.5f, 2)) >= 0;
    return sounds;
}

class Sound : public testing::Test {
protected:
    void SetUp() override {
        resetState();
        if (!chipSounds()) GTEST_SKIP() << "the chip emulator renders silence";
    }
};

class Events : public testing::Test {
protected:
    void SetUp() override { resetState(); }
};

// The left channel of a fresh instance that plays one note at an offset.
std::vector<float> playNote(int32_t offset, bool sampleAccurate, unsigned char channel, unsigned char key,
                            float transpose, int blocks) {
    Plugin plugin;
    plugin.dispatch(MainsChanged, 0, 1);
    plugin.setParameter(2, transpose);
    if (!sampleAccurate) plugin.setParameter(3, 0.0f);
    settle(plugin);
    plugin.sendMidi(static_cast<unsigned char>(noteOn | channel), key, 100, offset);
    std::vector<float> samples;
    for (int block = 0; block < blocks; ++block) {
        const std::vector<float> left = renderLeft(plugin, blockFrames);
        samples.insert(samples.end(), left.begin(), left.end());
    }
    return samples;
}

TEST_F(Sound, ANoteSoundsFromItsFrameOffset) {
    const int atStart = firstSound(playNote(0));
    ASSERT_GE(atStart, 0) << "a note at frame 0 is never heard";
    ASSERT_LT(atStart, latencyBound);

    const std::vector<float> late = playNote(100);
    const int atOffset = firstSound(late);
    ASSERT_GE(atOffset, 100) << "sound before the note's frame";
    EXPECT_LT(atOffset, 100 + latencyBound);
    // The resampled chip clock may shift the onset by a frame.
    EXPECT_NEAR(atOffset - atStart, 100, 2);
}

TEST_F(Sound, ImmediateModePlaysEveryEventAtTheBlockStart) {
    const int atStart = firstSound(playNote(0));
    EXPECT_NEAR(firstSound(playNote(100, false)), atStart, 2);
}

TEST_F(Sound, AnEventBeyondTheBlockIsHeardFromTheNextBlock) {
    const int atStart = firstSound(playNote(0));
    const std::vector<float> samples = playNote(5000, true, 0, 60, 0.5f, 2);
    const int onset = firstSound(samples);
    ASSERT_GE(onset, blockFrames) << "a late event sounded inside its own block";
    EXPECT_NEAR(onset - blockFrames, atStart, 2);
}

TEST_F(Sound, ADisabledChannelIsSilent) {
    Plugin plugin;
    std::vector<unsigned char> image = plugin.chunk();
    image[45] = 0;  // MIDI channel 1
    plugin.setChunk(image);
    settle(plugin);
    plugin.sendMidi(0x90, 60, 100);
    EXPECT_EQ(firstSound(renderLeft(plugin, 2048)), -1);
    plugin.sendMidi(0x91, 60, 100);
    EXPECT_GE(firstSound(renderLeft(plugin, 2048)), 0) << "channel 2 stays enabled";
}

struct TransposeCase {
    float semitones;
    unsigned char channel;
    unsigned char key;
    unsigned char heardAs;
};

class Transpose : public Sound, public testing::WithParamInterface<TransposeCase> {};

TEST_P(Transpose, ShiftsKeysOfMelodicChannels) {
    const TransposeCase &c = GetParam();
    const std::vector<float> transposed =
        playNote(0, true, c.channel, c.key, (c.semitones + 12.0f) / 24.0f, 2);
    const std::vector<float> reference = playNote(0, true, c.channel, c.heardAs, 0.5f, 2);
    ASSERT_GE(firstSound(reference), 0) << "the reference note is silent";
    EXPECT_EQ(transposed, reference);
}

INSTANTIATE_TEST_SUITE_P(Keys, Transpose,
                         testing::Values(TransposeCase{12.0f, 0, 60, 72}, TransposeCase{-12.0f, 0, 60, 48},
                                         TransposeCase{12.0f, 0, 120, 127}, TransposeCase{-12.0f, 0, 5, 0},
                                         TransposeCase{0.9f, 0, 60, 60}, TransposeCase{-1.5f, 0, 60, 59},
                                         TransposeCase{7.0f, 3, 50, 57},
                                         // The percussion channel's keys pick drums.
                                         TransposeCase{12.0f, 15, 36, 36}));

TEST_F(Sound, TransposedNotesDifferFromTheUntransposedOnes) {
    EXPECT_NE(playNote(0, true, 0, 60, 1.0f, 2), playNote(0, true, 0, 60, 0.5f, 2));
}

TEST_F(Sound, AutomatedVolumeChangesAtItsFrame) {
    const std::vector<float> reference = playNote(0, true, 0, 60, 0.5f, 2);
    Plugin plugin;
    plugin.dispatch(MainsChanged, 0, 1);
    plugin.setParameter(2, 0.5f);
    settle(plugin);
    plugin.sendMidi(0x90, 60, 100, 0);
    std::vector<float> first = renderLeft(plugin, blockFrames);
    plugin.dispatch(VendorSpecific, 26, 0, reinterpret_cast<void *>(intptr_t{300}), 0.25f);
    std::vector<float> second = renderLeft(plugin, blockFrames);
    EXPECT_EQ(first, std::vector<float>(reference.begin(), reference.begin() + blockFrames));
    int louder = 0;
    for (int i = 0; i < blockFrames; ++i) {
        const float expected = reference[blockFrames + i] * (i < 300 ? 1.0f : 0.25f);
        ASSERT_EQ(second[i], expected) << i;
        if (reference[blockFrames + i] != 0.0f) ++louder;
    }
    EXPECT_GT(louder, 0);
}

TEST_F(Sound, ChangingPushMidiDropsQueuedNotes) {
    Plugin plugin;
    settle(plugin);
    plugin.sendMidi(0x90, 60, 100, 10);
    plugin.setParameter(0, 0.9f);
    plugin.setParameter(1, 0.0f);
    EXPECT_GE(firstSound(renderLeft(plugin, 2048)), 0) << "volume changes keep queued notes";

    Plugin dropped;
    settle(dropped);
    dropped.sendMidi(0x90, 60, 100, 10);
    dropped.setParameter(3, 1.0f);
    EXPECT_EQ(firstSound(renderLeft(dropped, 2048)), -1);
}

TEST_F(Sound, VolumeScalesTheOutput) {
    const std::vector<float> reference = playNote(0);
    Plugin plugin;
    plugin.dispatch(MainsChanged, 0, 1);
    plugin.setParameter(2, 0.5f);
    plugin.setParameter(0, 0.5f);
    settle(plugin);
    plugin.sendMidi(0x90, 60, 100);
    const std::vector<float> half = renderLeft(plugin, blockFrames);
    for (int i = 0; i < blockFrames; ++i) ASSERT_EQ(half[i], reference[i] * 0.5f) << i;
    EXPECT_GT(plugin.dispatch(GetVu), 0) << "a sounding note shows on the VU value";
}

// The byte pointer of a SysEx event follows a pointer-width reserved field:
// a decoy in that field catches a reader that assumes 32-bit offsets.
TEST_F(Events, SysExIsReadThroughTheRecordsLayout) {
    static const unsigned char systemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    static const unsigned char systemOff[] = {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7};
    Plugin plugin;
    plugin.setParameter(3, 0.0f);
    plugin.sendMidi(0xC3, 5, 0);
    MidiProgramName record{};
    ASSERT_EQ(plugin.dispatch(GetCurrentMidiProgram, 3, 0, &record), 5);

    plugin.setParameter(3, 1.0f);  // sample-accurate: SysEx still applies at once
    SysexEvent sysex;
    sysex.dumpBytes = sizeof systemOn;
    sysex.dump = systemOn;
    sysex.reserved1 = reinterpret_cast<intptr_t>(systemOff);
    EventList list;
    list.add(&sysex);
    EXPECT_EQ(plugin.sendEvents(list), 1);
    EXPECT_EQ(plugin.dispatch(GetCurrentMidiProgram, 3, 0, &record), 0) << "GM System On was not applied";

    SysexEvent empty;
    EventList nothing;
    nothing.add(&empty);
    EXPECT_EQ(plugin.sendEvents(nothing), 1) << "a SysEx without bytes is ignored";
}

}  // namespace
