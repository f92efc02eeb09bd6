// The state chunk, the program, bypass, and the MIDI program names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_host.h"

using namespace host;

namespace {

class State : public testing::Test {
protected:
    // The plugin member is built before SetUp runs, so this clears whatever its creation recorded
    // in the shared host state. Each test then starts from default host answers.
    void SetUp() override { resetState(); }
    Plugin plugin;
};

// Builds the expected 64-byte image by hand, so the plug-in's layout is checked against fixed
// offsets: marker at 0, a 24-byte name at 4, four floats from 28, the bypass byte at 44, sixteen
// bytes from 45, then single bytes at 61, 62 and 63.
std::vector<unsigned char> defaultChunk() {
    std::vector<unsigned char> image(64, 0);
    image[0] = 64;
    std::memcpy(image.data() + 4, "Default", 7);
    // The third value is the transpose: zero semitones is stored as (0 + 12) / 24 = 0.5.
    const float parameters[] = {1.0f, 0.0f, 0.5f, 1.0f};  // DrumChannel has byte 63
    std::memcpy(image.data() + 28, parameters, sizeof parameters);
    // Bytes 45 to 60 start as one. Bytes 44, 61, 62 and 63 keep the zero from the vector's fill.
    std::memset(image.data() + 45, 1, 16);
    return image;
}

// Copies the bytes out because a byte vector holds no float object to read through a cast pointer.
// The caller must keep offset + 4 within the image.
float floatAt(const std::vector<unsigned char> &image, std::size_t offset) {
    float value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

// Overwrites four bytes in place and never grows the vector, so the image must already reach
// offset + 4.
void putFloat(std::vector<unsigned char> &image, std::size_t offset, float value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
}

TEST_F(State, ANewInstanceSavesTheDefaults) { EXPECT_EQ(plugin.chunk(), defaultChunk()); }

TEST_F(State, EveryGetChunkRebuildsTheSameImage) {
    void *first = nullptr;
    void *second = nullptr;
    EXPECT_EQ(plugin.dispatch(GetChunk, 0, 0, &first), 64);
    plugin.setParameter(0, 0.25f);
    EXPECT_EQ(plugin.dispatch(GetChunk, 1, 0, &second), 64);
    // Both requests must give the same address, although the index and the parameter changed
    // between them. The instance rewrites one buffer, so a pointer from an earlier request shows
    // the newer contents.
    EXPECT_EQ(first, second);
    EXPECT_EQ(floatAt(plugin.chunk(), 28), 0.25f);
    EXPECT_EQ(plugin.dispatch(GetChunk, 0, 0, nullptr), 0);
}

TEST_F(State, AChunkRestoresEverySetting) {
    std::vector<unsigned char> image = defaultChunk();
    // The whole name field is cleared first. Writing five letters over "Default" would otherwise
    // leave "Bellslt".
    std::memset(image.data() + 4, 0, 24);
    std::memcpy(image.data() + 4, "Bells", 5);
    putFloat(image, 28, 0.75f);
    putFloat(image, 32, 1.0f);
    putFloat(image, 36, 0.75f);
    putFloat(image, 40, 0.0f);
    // Only the fourth of the sixteen bytes is cleared, so a load that treated them all alike would
    // fail the comparison at the end.
    image[45 + 3] = 0;
    image[61] = 1;
    image[62] = 1;
    image[63] = 1;  // drums on channel 10
    EXPECT_EQ(plugin.setChunk(image), 64);
    EXPECT_EQ(plugin.text(GetProgramName), "Bells");
    EXPECT_EQ(plugin.getParameter(0), 0.75f);
    // 0.75 * 24 - 12 = 6 semitones.
    EXPECT_EQ(plugin.text(GetParamDisplay, 2), "6");
    EXPECT_EQ(plugin.getParameter(3), 0.0f);
    EXPECT_EQ(plugin.text(GetParamDisplay, 4), "10");
    // Saving again and comparing every byte covers the settings not queried above, such as bytes
    // 48, 61 and 62.
    EXPECT_EQ(plugin.chunk(), image);
}

// Byte 63 was always written as zero, so older chunks keep drums on channel 16; any
// other value there means channel 10.
TEST_F(State, TheDrumChannelTravelsInTheLastByte) {
    plugin.setParameter(4, 1.0f);
    EXPECT_EQ(plugin.chunk()[63], 1);
    std::vector<unsigned char> older = defaultChunk();
    EXPECT_EQ(plugin.setChunk(older), 64);
    EXPECT_EQ(plugin.getParameter(4), 0.0f);
    EXPECT_EQ(plugin.chunk()[63], 0);
    older[63] = 0x77;
    plugin.setChunk(older);
    EXPECT_EQ(plugin.getParameter(4), 1.0f);
    // 0x77 was loaded but 1 is saved: the byte is reduced to on or off, not echoed.
    EXPECT_EQ(plugin.chunk()[63], 1);
}

TEST_F(State, TheAnswerIsTheHostsByteCount) {
    std::vector<unsigned char> image = defaultChunk();
    // The 36 extra bytes are accepted, and the result is the 100 bytes offered, not the 64 that
    // make up a chunk.
    image.resize(100, 0);
    EXPECT_EQ(plugin.setChunk(image), 100);
}

TEST_F(State, BadChunksAreRefusedUntouched) {
    // 0.3 differs from the 1.0 stored in the default image, so a refused chunk that was partly
    // applied would show in the last check.
    plugin.setParameter(0, 0.3f);
    std::vector<unsigned char> wrongMarker = defaultChunk();
    wrongMarker[0] = 65;
    EXPECT_EQ(plugin.setChunk(wrongMarker), 0);
    // A block shorter than a chunk is refused without reading past it.
    for (intptr_t shortCount : {0, 1, 4, 63, -64}) {
        // The buffer is a complete, valid image each time, so the stated count is the only reason
        // to refuse it. The value -64 covers a negative count whose magnitude would be right.
        std::vector<unsigned char> image = defaultChunk();
        EXPECT_EQ(plugin.dispatch(SetChunk, 0, shortCount, image.data()), 0) << shortCount;
    }
    EXPECT_EQ(plugin.dispatch(SetChunk, 0, 64, nullptr), 0);
    EXPECT_EQ(plugin.getParameter(0), 0.3f);
}

TEST_F(State, EveryWholeTransposeSurvivesSaveAndLoad) {
    for (int semitones = -12; semitones <= 12; ++semitones) {
        // Maps -12 to 0, 0 to 0.5 and 12 to 1. Most steps between, such as 13 / 24 for one
        // semitone, have no exact float, so the display has to round to the nearest whole number.
        plugin.setParameter(2, (static_cast<float>(semitones) + 12.0f) / 24.0f);
        const std::vector<unsigned char> saved = plugin.chunk();
        // A fresh instance can only show this transpose if it came from the chunk.
        Plugin other;
        EXPECT_EQ(other.setChunk(saved), 64);
        EXPECT_EQ(other.text(GetParamDisplay, 2), std::to_string(semitones));
        EXPECT_EQ(other.chunk(), saved);
    }
    std::vector<unsigned char> image = defaultChunk();
    // 2.0 would mean 36 semitones. The load must limit it to the parameter's upper end, 1.0.
    putFloat(image, 36, 2.0f);
    plugin.setChunk(image);
    EXPECT_EQ(plugin.getParameter(2), 1.0f);
}

TEST_F(State, ANameOfTwentyFourCharactersLoadsItsFirstTwentyThree) {
    std::vector<unsigned char> image = defaultChunk();
    // Fills the whole field and leaves no terminating zero, so the load must stop by length. One
    // of the 24 bytes is kept for the terminator.
    std::memset(image.data() + 4, 'x', 24);
    plugin.setChunk(image);
    EXPECT_EQ(plugin.text(GetProgramName), std::string(23, 'x'));
}

TEST_F(State, TheProgramNameIsTwentyFourBytes) {
    plugin.dispatch(SetProgramName, 0, 0, const_cast<char *>("A name far longer than twenty-three"));
    char name[40];
    // The filler shows how far the plug-in writes: the terminator lands at index 23 and index 24
    // must still hold the filler.
    std::memset(name, '#', sizeof name);
    plugin.dispatch(GetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "A name far longer than ");
    EXPECT_EQ(name[23], '\0');
    EXPECT_EQ(name[24], '#');
    // A null name is ignored and the earlier one stays.
    plugin.dispatch(SetProgramName, 0, 0, nullptr);
    EXPECT_EQ(plugin.text(GetProgramName), "A name far longer than ");
}

TEST_F(State, ThereIsOneProgram) {
    char name[32];
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(plugin.dispatch(GetProgramNameIndexed, 0, 5, name), 1) << "any category";
    EXPECT_STREQ(name, "Default");
    std::memset(name, '#', sizeof name);
    // Index 1 is past the only program, so the request fails and must leave the host's buffer
    // alone.
    EXPECT_EQ(plugin.dispatch(GetProgramNameIndexed, 1, 0, name), 0);
    EXPECT_EQ(name[0], '#');
    // Selecting a program that does not exist has no effect; the current one stays 0.
    plugin.dispatch(SetProgram, 0, 3);
    EXPECT_EQ(plugin.dispatch(GetProgram), 0);
    plugin.dispatch(SetProgram, 0, 0);
    EXPECT_EQ(plugin.dispatch(GetProgram), 0);
}

TEST_F(State, BypassIsSavedAndSwitchedBack) {
    EXPECT_EQ(plugin.dispatch(SetBypass, 0, 1), 1);
    EXPECT_EQ(plugin.chunk()[44], 1);
    EXPECT_EQ(plugin.dispatch(GetVu), 0);
    EXPECT_EQ(plugin.dispatch(SetBypass, 0, 0), 1);
    EXPECT_EQ(plugin.chunk()[44], 0);

    std::vector<unsigned char> image = defaultChunk();
    // Any non-zero byte loads as bypassed, and the next save writes it as 1.
    image[44] = 7;
    plugin.setChunk(image);
    EXPECT_EQ(plugin.chunk()[44], 1);
}

// One request and its expected answer. The result is 128 for a channel with melodic programs, 1
// for the channel with the kit and 0 for a refusal, where the name is null and the remaining
// expectations are not used. The category is the program divided by eight, so 87 gives 10.
struct ProgramNameCase {
    int32_t channel;
    int32_t program;
    intptr_t result;
    const char *name;
    int midiProgram;
    int category;
    float drumChannel = 0.0f;  // the DrumChannel parameter
};

// Uses WithParamInterface, not TestWithParam, because State already derives from testing::Test.
class ProgramNames : public State, public testing::WithParamInterface<ProgramNameCase> {};

TEST_P(ProgramNames, FollowGeneralMidi) {
    MidiProgramName record;
    // The pattern makes untouched bytes visible. The program index is set afterwards because it is
    // the request's input.
    std::memset(&record, 0x5A, sizeof record);
    record.thisProgramIndex = GetParam().program;
    const MidiProgramName before = record;
    plugin.setParameter(4, GetParam().drumChannel);
    EXPECT_EQ(plugin.dispatch(GetMidiProgramName, GetParam().channel, 0, &record), GetParam().result);
    if (GetParam().result == 0) {
        // A refused request must leave the whole record as the host passed it.
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
        return;
    }
    EXPECT_STREQ(record.name, GetParam().name);
    // The rest of the name field must be zero too, not just the byte after the text.
    for (std::size_t i = std::strlen(record.name); i < sizeof record.name; ++i) ASSERT_EQ(record.name[i], '\0');
    EXPECT_EQ(record.midiProgram, GetParam().midiProgram);
    EXPECT_EQ(record.parentCategoryIndex, GetParam().category);
    EXPECT_EQ(record.midiBankMsb, -1);
    EXPECT_EQ(record.midiBankLsb, -1);
    EXPECT_EQ(record.reserved, 0);
    EXPECT_EQ(record.flags, 0);
    // The index stays as requested even for the kit, where asking for 40 gives MIDI program 0.
    EXPECT_EQ(record.thisProgramIndex, GetParam().program);
}

// Programs 7 and 8 lie on either side of the first category boundary. Channels count from 0, so 9
// and 15 are channels 10 and 16, and the last four cases step just outside the program and channel
// ranges.
INSTANTIATE_TEST_SUITE_P(
    Channels, ProgramNames,
    testing::Values(ProgramNameCase{0, 0, 128, "Acoustic Grand Piano", 0, 0}, ProgramNameCase{0, 7, 128, "Clavi", 7, 0},
                    ProgramNameCase{0, 8, 128, "Celesta", 8, 1}, ProgramNameCase{0, 127, 128, "Gunshot", 127, 15},
                    // The kit is listed on the channel that plays drums, channel 16 or 10.
                    ProgramNameCase{9, 87, 128, "Lead 8 (bass + lead)", 87, 10},
                    ProgramNameCase{15, 40, 1, "Standard", 0, 0}, ProgramNameCase{15, 0, 1, "Standard", 0, 0},
                    ProgramNameCase{15, 87, 128, "Lead 8 (bass + lead)", 87, 10, 1.0f},
                    ProgramNameCase{9, 40, 1, "Standard", 0, 0, 1.0f}, ProgramNameCase{0, 128, 0, nullptr, 0, 0},
                    ProgramNameCase{0, -1, 0, nullptr, 0, 0}, ProgramNameCase{16, 0, 0, nullptr, 0, 0},
                    ProgramNameCase{-1, 0, 0, nullptr, 0, 0}));

// Melodic channels report 17 categories, sixteen families plus the kit, even when the index is out
// of range and the name comes back empty. The kit's channel reports one category and gives its
// name for any index tried here.
TEST_F(State, CategoriesAreTheFamiliesAndTheDrumKit) {
    const struct {
        int32_t channel;
        int32_t index;
        intptr_t result;
        const char *name;
        float drumChannel;
    } cases[] = {{0, 0, 17, "Piano", 0.0f},      {0, 11, 17, "SynthPad", 0.0f}, {0, 16, 17, "DrumSets", 0.0f},
                 {0, 17, 17, "", 0.0f},          {0, -1, 17, "", 0.0f},         {15, 0, 1, "Drums", 0.0f},
                 {15, 30, 1, "Drums", 0.0f},     {9, 11, 17, "SynthPad", 0.0f}, {9, 30, 1, "Drums", 1.0f},
                 {15, 11, 17, "SynthPad", 1.0f}, {16, 0, 0, nullptr, 0.0f},     {-1, 0, 0, nullptr, 0.0f}};
    for (const auto &c : cases) {
        plugin.setParameter(4, c.drumChannel);
        MidiProgramCategory category;
        std::memset(&category, 0x5A, sizeof category);
        category.thisCategoryIndex = c.index;
        EXPECT_EQ(plugin.dispatch(GetMidiProgramCategory, c.channel, 0, &category), c.result);
        // A null name marks a refused channel, for which only the result is checked.
        if (c.name == nullptr) continue;
        EXPECT_STREQ(category.name, c.name) << c.channel << "/" << c.index;
        EXPECT_EQ(category.parentCategoryIndex, -1);
        EXPECT_EQ(category.flags, 0);
    }
    EXPECT_EQ(plugin.dispatch(GetMidiProgramCategory, 0, 0, nullptr), 0);
}

TEST_F(State, KeysHaveNoNames) {
    for (int32_t channel : {0, 9, 15, 16}) {
        MidiKeyName key;
        std::memset(&key, 0x5A, sizeof key);
        key.thisKeyNumber = 60;
        EXPECT_EQ(plugin.dispatch(GetMidiKeyName, channel, 0, &key), 0);
        // On a valid channel the answer is still 0, but the fill pattern must have been cleared
        // from these fields. For channel 16 only the result is checked.
        if (channel < 16) {
            EXPECT_EQ(key.keyName[0], '\0');
            EXPECT_EQ(key.reserved, 0);
            EXPECT_EQ(key.flags, 0);
        }
    }
}

TEST_F(State, TheCurrentProgramIsReportedAndItsChangeNoticed) {
    MidiProgramName record{};
    EXPECT_EQ(plugin.dispatch(GetCurrentMidiProgram, 15, 0, &record), 0);
    EXPECT_STREQ(record.name, "Standard");
    // Failure is -1 here, because 0 is a valid program number.
    EXPECT_EQ(plugin.dispatch(GetCurrentMidiProgram, 16, 0, &record), -1);
    EXPECT_EQ(plugin.dispatch(GetCurrentMidiProgram, 0, 0, nullptr), -1);
    EXPECT_EQ(plugin.dispatch(HasMidiProgramsChanged, 3), 0);
    EXPECT_EQ(plugin.dispatch(HasMidiProgramsChanged, 16), 0);

    plugin.setParameter(3, 0.0f);  // immediate mode: the change reaches the engine at once
    // Status 0xC3 is a program change on channel index 3, selecting program 5.
    plugin.sendMidi(0xC3, 5, 0);
    EXPECT_EQ(plugin.dispatch(HasMidiProgramsChanged, 3), 1);
    EXPECT_EQ(plugin.dispatch(HasMidiProgramsChanged, 3), 1) << "until the host has asked";
    EXPECT_EQ(plugin.dispatch(GetCurrentMidiProgram, 3, 0, &record), 5);
    EXPECT_EQ(record.thisProgramIndex, 5);
    EXPECT_STREQ(record.name, "Electric Piano 2");
    // Asking whether programs changed leaves the notice standing, as the two checks above show;
    // fetching the current program clears it.
    EXPECT_EQ(plugin.dispatch(HasMidiProgramsChanged, 3), 0);

    plugin.sendMidi(0xC9, 40, 0);
    EXPECT_EQ(plugin.dispatch(GetCurrentMidiProgram, 9, 0, &record), 40);
    EXPECT_STREQ(record.name, "Violin");
}

// Moving the drum channel renames channels 10 and 16 and tells the host so; the
// kit's channel reports program 0, the other plays its programs from the start.
TEST_F(State, TheDrumChannelNamesFollowItAndTheHostIsTold) {
    MidiProgramName record{};
    // Fetching every channel's program first clears any pending notice, so those seen below come
    // from the move alone.
    for (int32_t channel = 0; channel < 16; ++channel) plugin.dispatch(GetCurrentMidiProgram, channel, 0, &record);
    plugin.setParameter(3, 0.0f);
    plugin.setParameter(4, 1.0f);
    for (int32_t channel = 0; channel < 16; ++channel)
        EXPECT_EQ(plugin.dispatch(HasMidiProgramsChanged, channel), channel == 9 || channel == 15 ? 1 : 0) << channel;
    // Both channels receive a program change, but only the melodic one reports it: channel index 9
    // now has the kit and stays at 0, while 15 reports 41.
    plugin.sendMidi(0xC9, 40, 0);
    plugin.sendMidi(0xCF, 41, 0);
    EXPECT_EQ(plugin.dispatch(GetCurrentMidiProgram, 9, 0, &record), 0);
    EXPECT_STREQ(record.name, "Standard");
    EXPECT_EQ(plugin.dispatch(GetCurrentMidiProgram, 15, 0, &record), 41);
    EXPECT_STREQ(record.name, "Viola");
    EXPECT_EQ(plugin.dispatch(HasMidiProgramsChanged, 9), 0);
    EXPECT_EQ(plugin.dispatch(HasMidiProgramsChanged, 15), 0);
    plugin.setParameter(4, 1.0f);
    EXPECT_EQ(plugin.dispatch(HasMidiProgramsChanged, 9), 0) << "set again, nothing moved";
}

}  // namespace
