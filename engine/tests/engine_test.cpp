// MIDI handling, voice allocation, resets and bank loading, observed through the
// recorded register writes and the record's voice table.
#include "bank.h"
#include "chip_recorder.h"
#include "quorbell.h"
#include "engine_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Packs the bytes unmasked: midi(0x90, 60, 100) is 0x643C90. A value above 255 would spill into
// the next byte.
uint32_t midi(unsigned status, unsigned data1, unsigned data2 = 0) { return status | data1 << 8 | data2 << 16; }

// The channel is merged into the status byte, so it has to be below 16. The default velocity of
// 100 gives level 64 + 100 / 2 = 114, the level many expectations below rely on.
uint32_t noteOn(unsigned channel, unsigned key, unsigned velocity = 100) { return midi(0x90 | channel, key, velocity); }
uint32_t noteOff(unsigned channel, unsigned key) { return midi(0x80 | channel, key, 64); }

// Gives each case a freshly initialised engine at 44100 Hz and an empty write log. The recorder is
// shared by all cases while the record is not, so a case that looks only at later writes clears
// the log again at that point.
class Engine : public ::testing::Test {
protected:
    // The first clear drops what an earlier case left behind, the second the writes of the chip
    // reset inside synthInit.
    void SetUp() override {
        clearChipRecorder();
        ASSERT_EQ(synthInit(q.get(), 44100), 1);
        clearChipRecorder();
    }

    void send(uint32_t message) { synthMidiData(q.get(), message); }
    // Refers to the live log, so its contents change with every message sent and every clear.
    Writes &writes() { return chipRecorder().writes; }
    // Looks for the exact register and value anywhere in the log; the order has to be checked
    // separately.
    bool wrote(RegisterWrite w) { return std::find(writes().begin(), writes().end(), w) != writes().end(); }
    const VoiceEntry &voice(unsigned v) { return q->voices[v]; }

    // Value-initialised, so the record is all zeros before synthInit sees it.
    std::unique_ptr<QUORBELL> q = std::make_unique<QUORBELL>();
};

TEST_F(Engine, InitResetsChipAtTheSampleRateAndLeavesTheDefaults) {
    clearChipRecorder();
    ASSERT_EQ(synthInit(q.get(), 48000), 1);
    EXPECT_EQ(chipRecorder().resets, 1u);
    EXPECT_EQ(chipRecorder().resetRate, 48000u);
    EXPECT_EQ(writes().size(), 43u);  // the chip reset's writes, nothing else
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 0);
    EXPECT_EQ(q->stampCounter, 0u);
    EXPECT_EQ(q->driver.rhythmMode, 1);
    EXPECT_EQ(q->bendCache.bendCacheRow, nullptr);
    for (unsigned c = 0; c < MIDI_CHANNELS; ++c) {
        EXPECT_EQ(q->channels[c].bend, 8192);
        // Also holds for channel 15, whose stored program is 129: the call reports 0 for the drum
        // channel.
        EXPECT_EQ(synthCurrentProgram(q.get(), int(c)), 0);
    }
    EXPECT_EQ(q->channels[15].program, 129);
    // The bank's free records, loaded as zeros to fill the table up to PATCH_COUNT.
    for (unsigned p = 175; p < PATCH_COUNT; ++p) {
        const PatchRecord empty{};
        EXPECT_EQ(std::memcmp(&q->patches[p], &empty, sizeof empty), 0) << p;
    }
    EXPECT_EQ(q->patches[38].percussive, 1);
    EXPECT_EQ(q->patches[38].voiceNum, 6);
    EXPECT_EQ(q->drumMap[41 - 35].patch, 143);
    EXPECT_EQ(q->drumMap[41 - 35].pitch, 48);
    EXPECT_EQ(q->drumMap[81 - 35].patch, 174);
    EXPECT_EQ(q->drumMap[81 - 35].pitch, 79);
    for (unsigned i = 0; i < PATCH_COUNT; ++i)
        EXPECT_EQ(std::memcmp(&q->patches[i], bankImage + 2332 + 30 * i, 30), 0) << "record " << i;
}

TEST_F(Engine, InitWhileNotesSoundStartsOverWithNothingKeyed) {
    send(noteOn(0, 60));
    send(noteOn(15, 36));
    ASSERT_EQ(synthActiveVoiceCount(q.get()), 2);
    clearChipRecorder();
    ASSERT_EQ(synthInit(q.get(), 44100), 1);
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 0);
    EXPECT_EQ(chipRecorder().resets, 1u);
    for (const RegisterWrite &w : writes()) {
        // Bit 0x20 of registers B0 to B8 keys a melodic voice, and the low five bits of BD key the
        // drums. None of them may be set while the engine starts over.
        if (w.reg >= 0xB0 && w.reg <= 0xB8) {
            EXPECT_EQ(w.value & 0x20, 0) << w;
        }
        if (w.reg == 0xBD) {
            EXPECT_EQ(w.value & 0x1F, 0) << w;
        }
    }
}

TEST_F(Engine, CurrentProgramUsesTheLowFourBitsAndHidesTheDrumChannel) {
    send(midi(0xC0, 5));
    EXPECT_EQ(synthCurrentProgram(q.get(), 0), 5);
    // 16 and -16 both have low four bits of 0 and so mean channel 0, while 31 means 15, the drum
    // channel.
    EXPECT_EQ(synthCurrentProgram(q.get(), 16), 5);
    EXPECT_EQ(synthCurrentProgram(q.get(), 15), 0);
    EXPECT_EQ(synthCurrentProgram(q.get(), 31), 0);
    EXPECT_EQ(synthCurrentProgram(q.get(), -16), 5);
}

TEST_F(Engine, GeneratePcmWritesExactlyTheFramesAskedFor) {
    // Filled with -7 so that a frame written beyond the count would show.
    std::vector<int16_t> frames(2 * 64, -7);
    synthGeneratePCM(q.get(), frames.data(), 0);
    EXPECT_EQ(chipRecorder().generateCalls, 0u);
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](int16_t s) { return s == -7; }));
    synthGeneratePCM(q.get(), frames.data(), 40);
    EXPECT_EQ(chipRecorder().generatedFrames, 40u);
    // Both followers start at zero, so the first sample is scaled up by secondShift and shifted
    // straight back down, unchanged.
    EXPECT_EQ(frames[0], recordedFrameSample(0));  // the high-pass passes a step whole
    // The left sample of frame 40, the first one not asked for.
    EXPECT_EQ(frames[2 * 40], -7);
}

TEST_F(Engine, ASilentChipRestsUnclockedUntilANoteOn) {
    std::vector<int16_t> frames(2 * 1000);
    chipRecorder().silent = true;
    synthGeneratePCM(q.get(), frames.data(), 1000);
    // The chip is clocked for 256 frames before the engine asks whether it still sounds. The other
    // 744 frames are filled without it.
    EXPECT_EQ(chipRecorder().generatedFrames, 256u) << "asked again after one run";
    EXPECT_EQ(chipRecorder().clockRestarts, 1u);
    synthGeneratePCM(q.get(), frames.data(), 1000);
    // Controllers, bends and a reset key nothing, so none of them may wake the resting chip: both
    // counts stay as they were.
    send(midi(0xB0, 123));
    send(midi(0xE0, 0, 0));
    synthReset(q.get());
    synthGeneratePCM(q.get(), frames.data(), 1000);
    EXPECT_EQ(chipRecorder().generatedFrames, 256u);
    EXPECT_EQ(chipRecorder().clockRestarts, 1u);

    send(noteOn(0, 60));  // wakes the chip, even with the stand-in still claiming silence
    synthGeneratePCM(q.get(), frames.data(), 1000);
    // A second run of 256 frames, after which the chip is found silent and rests again.
    EXPECT_EQ(chipRecorder().generatedFrames, 512u);
    EXPECT_EQ(chipRecorder().clockRestarts, 2u);
}

TEST_F(Engine, NoteOnGivesTimbreVolumePitchAndKeyInOrder) {
    send(noteOn(0, 60, 100));
    // Loading the timbre writes the carrier's own level to 0x43, so the volume has to follow it.
    // Keying comes last, so the note starts with its timbre, level and pitch in place. In the
    // final 0x31, 0x20 is the key-on bit, 4 the block and 1 the top of the frequency number 0x157.
    const Writes expected = {
        // SetVoiceTimbre: modulator slot 0, then carrier slot 3, from record 0
        {0xBD, 0x20}, {0x08, 0x00}, {0x40, 0x4F}, {0xC0, 0x06}, {0x60, 0xF1}, {0x80, 0x51},
        {0x20, 0x01}, {0xE0, 0x00}, {0xBD, 0x20}, {0x08, 0x00}, {0x43, 0x00}, {0x63, 0xD2},
        {0x83, 0x43}, {0x23, 0x11}, {0xE3, 0x00}, {0x43, 0x06},  // SetVoiceVolume 114: the carrier of a frequency-modulation timbre
        {0xA0, 0x57}, {0xB0, 0x01},                              // SetVoicePitch 8192 on the voice's last note
        {0xA0, 0x57}, {0xB0, 0x31},                              // NoteOn 60
    };
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(voice(0).active, 1);
    EXPECT_EQ(voice(0).key, 60);
    EXPECT_EQ(voice(0).channel, 0);
    EXPECT_EQ(voice(0).level, 114);
    // A note takes the counter's current value as its stamp and then advances the counter.
    EXPECT_EQ(voice(0).stamp, 0u);
    EXPECT_EQ(q->stampCounter, 1u);
}

TEST_F(Engine, SameNoteAgainRetriggersItsVoiceWithoutNewTimbre) {
    send(noteOn(0, 60));
    clearChipRecorder();
    send(noteOn(0, 60));
    // Key-off, pitch, key-on: the 0x20 bit has to drop to 0x11 before it rises again in 0x31, or
    // the envelope would not restart.
    EXPECT_EQ(writes(), (Writes{{0xA0, 0x57}, {0xB0, 0x11}, {0xA0, 0x57}, {0xB0, 0x11}, {0xA0, 0x57}, {0xB0, 0x31}}));
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 1);
    EXPECT_EQ(voice(0).stamp, 1u);
}

TEST_F(Engine, SeventhMelodicNoteStealsTheOldestVoiceAfterKeyingItOff) {
    for (unsigned key = 60; key < 66; ++key) send(noteOn(0, key));
    for (unsigned v = 0; v < 6; ++v) EXPECT_EQ(voice(v).key, 60 + v);
    clearChipRecorder();
    send(noteOn(0, 70));
    // Two writes key the old note off and 19 start the new one. That is one fewer than the 20 of a
    // first note; the level here is 114 as before.
    ASSERT_EQ(writes().size(), 21u);
    EXPECT_EQ(writes()[0], (RegisterWrite{0xA0, 0x57}));
    EXPECT_EQ(writes()[1], (RegisterWrite{0xB0, 0x11}));
    EXPECT_EQ(voice(0).key, 70);
    // The first six notes took stamps 0 to 5.
    EXPECT_EQ(voice(0).stamp, 6u);
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 6);
}

TEST_F(Engine, StealingFollowsStampsNotVoiceOrder) {
    // Voices 0 to 5 now hold stamps 0 to 5. The retrigger gives voice 0 stamp 6, which leaves
    // voice 1 the oldest.
    for (unsigned key = 60; key < 66; ++key) send(noteOn(0, key));
    send(noteOn(0, 60));  // retrigger: voice 0 is now the newest
    send(noteOn(0, 70));
    EXPECT_EQ(voice(1).key, 70);
    EXPECT_EQ(voice(0).key, 60);
    send(noteOff(0, 62));  // a matched note-off takes a stamp and frees voice 2
    // A free voice goes before any stolen one: voice 3 holds the oldest stamp by now, yet the note
    // lands on voice 2.
    send(noteOn(1, 71));
    EXPECT_EQ(voice(2).key, 71);
    EXPECT_EQ(voice(2).channel, 1);
}

TEST_F(Engine, RhythmVoicesAreNeverAllocated) {
    // Twenty notes at once, yet voices 6 to 10 stay free because they belong to the rhythm
    // section.
    for (unsigned key = 40; key < 60; ++key) send(noteOn(0, key));
    for (unsigned v = 6; v < VOICE_COUNT; ++v) EXPECT_EQ(voice(v).active, 0) << v;
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 6);
}

TEST_F(Engine, ProgramTransposeMovesTheKeyOrIsDroppedAtTheRangeEdge) {
    struct Case {
        uint8_t program, key, played;
    };
    // An offset that would leave 0 to 127 is dropped whole, not clamped: program 1 moves key 60 to
    // 48, but key 5 would become -7 and stays 5. Landing exactly on an edge is allowed, as with
    // 115 + 12 = 127 and 19 - 19 = 0.
    const Case cases[] = {
        {0, 60, 60}, {1, 60, 48}, {1, 5, 5}, {2, 120, 120}, {2, 115, 127}, {125, 30, 30}, {125, 40, 4}, {86, 19, 0},
    };
    for (const Case &c : cases) {
        // Starts over for each case so that the search below finds no voice but this note's.
        ASSERT_EQ(synthInit(q.get(), 44100), 1);
        send(midi(0xC3, c.program));
        send(noteOn(3, c.key));
        unsigned v = 0;
        while (v < VOICE_COUNT && !voice(v).active) ++v;
        ASSERT_LT(v, VOICE_COUNT);
        EXPECT_EQ(voice(v).key, c.played) << int(c.program) << "/" << int(c.key);
        // Sends the key as the song wrote it, so the note-off has to go through the same
        // transposition to find the voice.
        send(noteOff(3, c.key));
        EXPECT_EQ(synthActiveVoiceCount(q.get()), 0) << int(c.program) << "/" << int(c.key);
    }
}

TEST_F(Engine, VelocityMapsToTheUpperHalfOfTheLevelRange) {
    for (unsigned velocity = 0; velocity < 128; ++velocity)
        EXPECT_EQ(quorbell::velocityLevel[velocity], velocity < 2 ? 0 : 64 + velocity / 2) << velocity;
    // 127 gives 64 + 63 = 127 and 2 gives 64 + 1 = 65. Velocity 1 is still a note-on and occupies
    // a voice, only at level 0.
    send(noteOn(0, 60, 127));
    EXPECT_EQ(voice(0).level, 127);
    send(noteOn(0, 61, 1));
    EXPECT_EQ(voice(1).level, 0);
    send(noteOn(0, 62, 2));
    EXPECT_EQ(voice(2).level, 65);
}

TEST_F(Engine, EveryReleaseReachesAVoicePlayingKeyZero) {
    struct Case {
        const char *name;
        void (*release)(QUORBELL *);
    };
    // A voice is in use when its active flag is set, whatever its key, so key 0 must not be taken
    // for an empty voice. Controller 123 is sent on channel 7 here and still has to release
    // channel 0, and a change to the program already selected releases too.
    const Case cases[] = {
        {"note-off", [](QUORBELL *r) { synthMidiData(r, midi(0x80, 12, 0)); }},
        {"note-on velocity 0", [](QUORBELL *r) { synthMidiData(r, midi(0x90, 12, 0)); }},
        {"program change", [](QUORBELL *r) { synthMidiData(r, midi(0xC0, 1)); }},
        {"controller 123", [](QUORBELL *r) { synthMidiData(r, midi(0xB7, 123, 0)); }},
        {"controller 127", [](QUORBELL *r) { synthMidiData(r, midi(0xB0, 127, 0)); }},
        {"all notes off", [](QUORBELL *r) { synthAllNotesOff(r); }},
        {"reset", [](QUORBELL *r) { synthReset(r); }},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(synthInit(q.get(), 44100), 1);
        send(midi(0xC0, 1));  // transpose -12: key 12 plays key 0
        send(noteOn(0, 12));
        ASSERT_EQ(voice(0).key, 0);
        // The note-on itself writes 0x01 to 0xB0 when it sets the pitch, so the log has to be
        // emptied before the release for the check below to mean anything.
        clearChipRecorder();
        c.release(q.get());
        EXPECT_EQ(voice(0).active, 0) << c.name;
        EXPECT_TRUE(wrote({0xB0, 0x01})) << c.name << ": key-off of voice 0 at index 0";
    }
}

TEST_F(Engine, ModeControllersReleaseEveryChannelAndOthersNothing) {
    // Even 120 and 121 are ignored. The notes are sent again each round and only retrigger their
    // two voices, so the count stays at 2.
    for (unsigned controller : {0u, 7u, 64u, 120u, 121u, 122u}) {
        send(noteOn(0, 60));
        send(noteOn(15, 36));
        send(midi(0xB5, controller, 127));
        EXPECT_EQ(synthActiveVoiceCount(q.get()), 2) << controller;
    }
    // Sent on channel 5, which plays nothing: the release covers every channel, drums included.
    for (unsigned controller = 123; controller < 128; ++controller) {
        send(noteOn(0, 60));
        send(noteOn(9, 64));
        send(noteOn(15, 36));
        send(midi(0xB5, controller, 0));
        EXPECT_EQ(synthActiveVoiceCount(q.get()), 0) << controller;
    }
}

TEST_F(Engine, ProgramChangeReleasesOnlyItsChannel) {
    send(noteOn(3, 60));
    send(noteOn(4, 62));
    send(midi(0xC3, 40));
    EXPECT_EQ(voice(0).active, 0);
    EXPECT_EQ(voice(1).active, 1);
    EXPECT_EQ(synthCurrentProgram(q.get(), 3), 40);
    send(noteOn(15, 36));
    const uint8_t drumProgram = q->channels[15].program;
    // The drum channel ignores program changes, so its stored program stays and the sounding drum
    // is not cut.
    send(midi(0xCF, 5));
    EXPECT_EQ(q->channels[15].program, drumProgram);
    EXPECT_EQ(voice(6).active, 1);
}

TEST_F(Engine, PitchBendReachesEachSoundingVoiceOfTheChannelAndLaterNotes) {
    send(noteOn(0, 60));
    send(noteOn(0, 62));
    send(noteOn(1, 64));
    struct Case {
        uint16_t bend;
        Writes expected;
    };
    // Bend 0 is two semitones down and 16383 two up: with 0, key 62 gets the 0x57, 0x31 that key
    // 60 has unbent. Voice 2 belongs to channel 1 and must get no write. The last case repeats the
    // first to show that earlier bends leave no trace.
    const Case cases[] = {
        {0, {{0xA0, 0x66}, {0xB0, 0x2E}, {0xA1, 0x57}, {0xB1, 0x31}}},
        {16383, {{0xA0, 0x81}, {0xB0, 0x31}, {0xA1, 0xB0}, {0xB1, 0x31}}},
        {8192, {{0xA0, 0x57}, {0xB0, 0x31}, {0xA1, 0x81}, {0xB1, 0x31}}},
        {0, {{0xA0, 0x66}, {0xB0, 0x2E}, {0xA1, 0x57}, {0xB1, 0x31}}},
    };
    for (const Case &c : cases) {
        clearChipRecorder();
        // The low seven bits go first: 8192 is sent as 0 and 64.
        send(midi(0xE0, c.bend & 0x7F, c.bend >> 7));
        EXPECT_EQ(writes(), c.expected) << c.bend;
        EXPECT_EQ(q->channels[0].bend, c.bend);
    }
    clearChipRecorder();
    send(noteOn(0, 67));  // starts with the stored bend: two semitones down
    // Guards the next line, where size() - 2 would wrap round on a shorter log.
    ASSERT_GE(writes().size(), 2u);
    EXPECT_EQ(writes()[writes().size() - 2], (RegisterWrite{0xA3, 0xCB}));
    EXPECT_EQ(writes().back(), (RegisterWrite{0xB3, 0x31}));
}

TEST_F(Engine, DrumKeyPlaysItsMappedPatchOnTheFixedVoice) {
    send(noteOn(15, 36));
    ASSERT_EQ(writes().size(), 21u);
    EXPECT_EQ(writes()[2], (RegisterWrite{0x50, 0x0B}));   // slot 12 from record 129
    EXPECT_EQ(writes()[15], (RegisterWrite{0x53, 0x06}));  // level 114
    // A rhythm voice has no key-on bit in its B register, hence 0x09 there. It is keyed in BD,
    // where 0x20 is rhythm mode and 0x10 the bass drum.
    EXPECT_EQ(Writes(writes().end() - 3, writes().end()), (Writes{{0xA6, 0x57}, {0xB6, 0x09}, {0xBD, 0x30}}));
    EXPECT_EQ(voice(6).active, 1);
    EXPECT_EQ(voice(6).key, 36);
    EXPECT_EQ(voice(6).channel, 15);
    // A drum hit stores its patch number as the stamp and leaves the counter alone, as the last
    // check of this group shows.
    EXPECT_EQ(voice(6).stamp, 129u);
    EXPECT_EQ(q->channels[15].program, 129);
    EXPECT_EQ(q->stampCounter, 0u);

    clearChipRecorder();
    send(noteOn(15, 41));
    EXPECT_EQ(voice(8).key, 48);
    EXPECT_EQ(voice(8).stamp, 143u);
    // Setting the tom's pitch also sets channel 7, which the snare and hi-hat use, seven semitones
    // higher: 0x203 / 0x157 = 515 / 343, about 1.5, in the same block. 0x34 adds the tom's 0x04
    // and keeps the bass drum keyed.
    EXPECT_EQ(Writes(writes().end() - 5, writes().end()),
              (Writes{{0xA8, 0x57}, {0xB8, 0x0D}, {0xA7, 0x03}, {0xB7, 0x0E}, {0xBD, 0x34}}));
}

TEST_F(Engine, NewDrumHitCutsThePreviousOneOnItsVoice) {
    send(noteOn(15, 42));
    clearChipRecorder();
    send(noteOn(15, 46));  // open hi-hat on the same voice
    // The hi-hat's bit 0x01 has to fall before it is set again, or the new hit would not start its
    // envelope.
    EXPECT_EQ(writes()[0], (RegisterWrite{0xBD, 0x20}));
    EXPECT_EQ(writes().back(), (RegisterWrite{0xBD, 0x21}));
    EXPECT_EQ(voice(10).stamp, 139u);
}

TEST_F(Engine, DrumNoteOffsLeaveEveryDrumSounding) {
    // One drum on each of the five rhythm voices: 6, 7, 10, 9 and 8.
    for (unsigned key : {36u, 38u, 42u, 49u, 45u}) send(noteOn(15, key));
    clearChipRecorder();
    // Tries both forms of note-off on every key, mapped or not.
    for (unsigned key = 0; key < 128; ++key) {
        send(noteOff(15, key));
        send(noteOn(15, key, 0));
    }
    EXPECT_TRUE(writes().empty());
    for (unsigned v = 6; v < VOICE_COUNT; ++v) EXPECT_EQ(voice(v).active, 1) << v;
}

// A retriggered percussive program holds a counter stamp on the bass drum voice; a
// drum note-off must not take that stamp for a drum's patch number.
TEST_F(Engine, DrumNoteOffLeavesAPercussiveProgramOnTheBassDrumVoiceSounding) {
    // Each round takes two stamps, one for the note-on and one for its note-off, so 64 rounds
    // bring the counter to 128.
    for (unsigned i = 0; i < 64; ++i) {
        send(noteOn(0, 60));
        send(noteOff(0, 60));
    }
    send(midi(0xC2, 38));
    send(noteOn(2, 40));
    // The first strike stored the patch number 38; only this repeat takes a stamp from the
    // counter, which is now 128.
    send(noteOn(2, 40));
    ASSERT_EQ(voice(6).stamp, 128u);  // the patch number of drum key 35
    clearChipRecorder();
    send(noteOff(15, 35));
    EXPECT_EQ(voice(6).active, 1);
    EXPECT_EQ(voice(6).channel, 2);
    EXPECT_TRUE(writes().empty());
}

TEST_F(Engine, DrumChannelTenSwapsChannelsTenAndSixteen) {
    ASSERT_EQ(synthSetDrumChannel(q.get(), 9), 1);
    send(noteOn(9, 36));
    EXPECT_EQ(voice(6).active, 1);
    // The voice records the engine's own drum channel, 15, not the channel the message came in on.
    EXPECT_EQ(voice(6).channel, 15);
    send(midi(0xCF, 40));
    send(midi(0xC9, 41));  // ignored: channel 10 plays drums now
    // MIDI channel 15 now reaches channels[9], so the program is stored there and read back
    // through the same swap.
    EXPECT_EQ(synthCurrentProgram(q.get(), 15), 40);
    EXPECT_EQ(synthCurrentProgram(q.get(), 9), 0);
    send(noteOn(15, 60));
    EXPECT_EQ(voice(0).active, 1);
    EXPECT_EQ(voice(0).key, 48);  // program 40 plays an octave down
    send(noteOff(15, 60));
    EXPECT_EQ(voice(0).active, 0);

    synthReset(q.get());
    send(noteOn(9, 42));
    EXPECT_EQ(voice(10).active, 1) << "a reset keeps the drum channel";
    ASSERT_EQ(synthInit(q.get(), 44100), 1);
    send(noteOn(9, 42));
    // synthInit clears the selection along with the record, so the same message now plays an
    // ordinary note.
    EXPECT_EQ(voice(10).active, 0) << "a fresh engine drums on 16";
    EXPECT_EQ(voice(0).channel, 9);
}

TEST_F(Engine, ChangingTheDrumChannelReleasesAllNotesAndResetsBothChannels) {
    // Gives channel 9 a program and a bend other than the defaults, so that the reset of both can
    // be seen later.
    send(midi(0xC9, 40));
    send(midi(0xE9, 0, 0));
    send(noteOn(9, 60));
    send(noteOn(15, 36));
    send(noteOn(2, 64));
    ASSERT_EQ(synthSetDrumChannel(q.get(), 15), 1);
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 3) << "selecting the channel in use changes nothing";
    clearChipRecorder();
    ASSERT_EQ(synthSetDrumChannel(q.get(), 9), 1);
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 0);
    EXPECT_FALSE(writes().empty());
    // MIDI channel 15 now reads channels[9], where program 40 was stored before the change.
    EXPECT_EQ(synthCurrentProgram(q.get(), 15), 0);
    EXPECT_EQ(q->channels[9].bend, 8192);
    EXPECT_EQ(q->channels[15].program, 129);
    ASSERT_EQ(synthSetDrumChannel(q.get(), 15), 1);
    EXPECT_EQ(synthCurrentProgram(q.get(), 9), 0);
}

TEST_F(Engine, DrumChannelOtherThanTenOrSixteenIsRefusedAndChangesNothing) {
    send(noteOn(0, 60));
    auto before = std::make_unique<QUORBELL>();
    std::memcpy(before.get(), q.get(), sizeof(QUORBELL));
    clearChipRecorder();
    // -1 and 25 have 15 and 9 as their low four bits, so this call must not mask its channel as
    // synthCurrentProgram does.
    for (int channel : {-1, 0, 8, 10, 14, 16, 25, 0x7FFFFFFF}) {
        EXPECT_EQ(synthSetDrumChannel(q.get(), channel), 0) << channel;
        EXPECT_EQ(std::memcmp(before.get(), q.get(), sizeof(QUORBELL)), 0) << channel;
    }
    EXPECT_TRUE(writes().empty());
}

TEST_F(Engine, DrumKeysOutsideTheMapAreIgnored) {
    // 34 and 82 are the nearest keys outside the map. An ignored key must not change the drum
    // channel's stored program either.
    for (unsigned key : {0u, 34u, 82u, 127u}) {
        send(noteOn(15, key));
        send(noteOff(15, key));
    }
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(q->channels[15].program, 129);
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 0);
}

TEST_F(Engine, PercussiveProgramTakesOverItsFixedVoice) {
    send(midi(0xC2, 38));
    // Program 38 adds 12 semitones, so this sounds key 52 and the next note, 45, sounds 57.
    send(noteOn(2, 40));
    clearChipRecorder();
    send(noteOn(2, 45));
    EXPECT_FALSE(wrote({0xBD, 0x20})) << "a different key takes over without a key-off";
    EXPECT_EQ(voice(6).key, 57);
    // Taking over a fixed voice stores the patch number as the stamp, as a drum hit does.
    EXPECT_EQ(voice(6).stamp, 38u);
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 1);
    clearChipRecorder();
    // The same key again counts as a retrigger, which does begin with a key-off.
    send(noteOn(2, 45));
    EXPECT_EQ(writes()[0], (RegisterWrite{0xBD, 0x20}));
    // The counter is still at 0 because neither earlier note took a stamp from it.
    EXPECT_EQ(voice(6).stamp, 0u);  // a retrigger takes a counter stamp
}

TEST_F(Engine, ResetReleasesVoicesResetsChipAndChannelsButKeepsStamps) {
    send(midi(0xC1, 9));
    send(midi(0xE4, 0, 0));
    send(noteOn(0, 60, 100));
    send(noteOn(1, 60, 50));
    clearChipRecorder();
    synthReset(q.get());
    // Two key-off writes for each of the two voices, then the 43 of the chip reset.
    ASSERT_EQ(writes().size(), 4u + 43u);
    // Program 9 plays two octaves down, so key 60 on channel 1 sounds 36, in block 2: 0x09 against
    // the 0x11 of voice 0.
    EXPECT_EQ(Writes(writes().begin(), writes().begin() + 4),
              (Writes{{0xA0, 0x57}, {0xB0, 0x11}, {0xA1, 0x57}, {0xB1, 0x09}}));
    EXPECT_EQ(synthActiveVoiceCount(q.get()), 0);
    // The two notes took stamps 0 and 1; releasing them through a reset takes none.
    EXPECT_EQ(q->stampCounter, 2u);
    EXPECT_EQ(voice(1).stamp, 1u);
    EXPECT_EQ(voice(0).level, 127);  // the chip reset put every slot back to full volume
    EXPECT_EQ(synthCurrentProgram(q.get(), 1), 0);
    EXPECT_EQ(q->channels[4].bend, 8192);
    EXPECT_EQ(q->channels[15].program, 129);
    EXPECT_EQ(q->bendCache.bendCacheRow, nullptr);
}

// After a chip reset the slots are at full volume whatever level a voice had before,
// so a note at that old level must still set its volume.
TEST_F(Engine, NotesAfterAResetStillSetTheirVolume) {
    const RegisterWrite carrierLevel114{0x43, 0x06};
    send(noteOn(0, 60, 100));
    send(noteOff(0, 60));
    synthReset(q.get());
    clearChipRecorder();
    // Same key, level and voice as before the reset: were the level remembered as still set, this
    // volume write would be missing.
    send(noteOn(0, 60, 100));
    EXPECT_TRUE(wrote(carrierLevel114));

    ASSERT_EQ(synthInit(q.get(), 44100), 1);
    clearChipRecorder();
    send(noteOn(0, 60, 1));  // velocity 1 is silent, also on a fresh voice
    // 0x3F is the greatest attenuation, which is how level 0 reaches the chip.
    EXPECT_TRUE(wrote((RegisterWrite{0x43, 0x3F})));
}

TEST_F(Engine, GmSystemOnResetsAndOtherSysexIsIgnoredUnread) {
    const uint8_t gmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const uint8_t gmOnLong[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00};
    const uint8_t gmOff[] = {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7};
    const uint8_t otherDevice[] = {0xF0, 0x7E, 0x10, 0x09, 0x01, 0xF7};
    // An address that would fault when read, so the length has to be judged before any byte is
    // touched.
    const auto *unreadable = reinterpret_cast<const uint8_t *>(uintptr_t(1));
    struct Case {
        const uint8_t *data;
        int length;
    };
    // The message is accepted only at exactly six bytes and addressed to all devices (0x7F). A
    // complete message with a byte after it is ignored as well.
    const Case ignored[] = {{gmOff, 6},   {otherDevice, 6}, {gmOnLong, 7},   {gmOn, 5},        {gmOn, 0},   {gmOn, -6},
                            {nullptr, 6}, {unreadable, 0},  {unreadable, 7}, {unreadable, -1}, {nullptr, 0}};
    // Settings that a reset would undo, so a message wrongly accepted shows at once.
    send(midi(0xC2, 7));
    send(midi(0xE2, 0, 0));
    for (const Case &c : ignored) {
        synthSysexData(q.get(), c.data, c.length);
        EXPECT_EQ(synthCurrentProgram(q.get(), 2), 7);
        EXPECT_EQ(q->channels[2].bend, 0);
    }
    EXPECT_TRUE(writes().empty());
    synthSysexData(q.get(), gmOn, 6);
    EXPECT_EQ(synthCurrentProgram(q.get(), 2), 0);
    EXPECT_EQ(q->channels[2].bend, 8192);
    // Nothing sounds, so the reset sends no key-offs before the 43 writes of the chip reset.
    EXPECT_EQ(writes().size(), 43u);
}

TEST_F(Engine, AnyMessageWordKeepsTheRecordConsistent) {
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        // The seed is fixed and the arithmetic wraps at 32 bits, so every run sends the same
        // messages.
        seed = seed * 1664525u + 1013904223u;
        synthMidiData(q.get(), seed);
        // Keeps the log from growing over 200000 messages.
        if (i % 1000 == 0) clearChipRecorder();
    }
    for (uint32_t status = 0; status < 256; ++status)
        for (uint32_t data : {0x000000u, 0x7F7F00u, 0xFFFF00u, 0xFFFFFF00u}) synthMidiData(q.get(), status | data);
    // All status bytes were sent, including with data bytes above 127 and a filled top byte.
    // Whatever arrives, programs stay within seven bits, bends within 14, and the drum channel's
    // program within the last used record.
    EXPECT_LE(synthActiveVoiceCount(q.get()), 11);
    for (unsigned c = 0; c < 15; ++c) EXPECT_LT(q->channels[c].program, 128);
    for (const ChannelState &channel : q->channels) EXPECT_LE(channel.bend, 16383);
    EXPECT_LE(q->channels[15].program, 174);
}

// A copy of the built-in image to be spoiled one field at a time.
std::vector<uint8_t> bankCopy() { return std::vector<uint8_t>(bankImage, bankImage + BANK_IMAGE_SIZE); }

// Low byte first, as the header stores its offsets. The four bytes from the given position must
// lie inside the image.
void put32(std::vector<uint8_t> &image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = uint8_t(value >> (8 * i));
}

TEST_F(Engine, LoadPatchImageRefusesImagesItCannotTrustAndChangesNothing) {
    struct Case {
        const char *name;
        void (*spoil)(std::vector<uint8_t> &);
        PatchImageFault fault;  // as synthCheckPatchImage names it
        size_t offset;
    };
    // The offset names the field or byte at fault; a short header gives the size itself. One byte
    // less already fails, since all 192 records must fit, not just those loaded. The record offset
    // 0xFFFFFFF0 plus 5760 would wrap to 5744 in 32 bits and seem to fit, so the check has to
    // survive that.
    const Case cases[] = {
        {"signature", [](std::vector<uint8_t> &b) { b[7] = '?'; }, PATCH_IMAGE_NOT_ADLIB, 0},
        {"major version", [](std::vector<uint8_t> &b) { b[0] = 2; }, PATCH_IMAGE_NOT_ADLIB, 0},
        {"minor version", [](std::vector<uint8_t> &b) { b[1] = 1; }, PATCH_IMAGE_NOT_ADLIB, 0},
        {"truncated header", [](std::vector<uint8_t> &b) { b.resize(27); }, PATCH_IMAGE_TOO_SHORT, 27},
        {"last record outside", [](std::vector<uint8_t> &b) { b.pop_back(); }, PATCH_IMAGE_RECORDS_OUTSIDE, 16},
        {"record offset outside", [](std::vector<uint8_t> &b) { put32(b, 16, 0xFFFFFFF0u); },
         PATCH_IMAGE_RECORDS_OUTSIDE, 16},
        {"name offset outside", [](std::vector<uint8_t> &b) { put32(b, 12, 8000); }, PATCH_IMAGE_NAMES_OUTSIDE, 12},
        {"more used than entries", [](std::vector<uint8_t> &b) { b[8] = 193; }, PATCH_IMAGE_MORE_USED_ENTRIES, 8},
        {"one record",
         [](std::vector<uint8_t> &b) {
             // Both counts drop to 1, or the check for more used entries than entries would fail
             // first.
             b[8] = 1;
             b[10] = 1;
         },
         PATCH_IMAGE_TOO_FEW_RECORDS, 10},
        {"voice 11", [](std::vector<uint8_t> &b) { b[2332 + 30 * 5 + 1] = 11; }, PATCH_IMAGE_BAD_VOICE_NUMBER,
         2332 + 30 * 5 + 1},
        {"voice 255 in the last loaded record", [](std::vector<uint8_t> &b) { b[2332 + 30 * 179 + 1] = 255; },
         PATCH_IMAGE_BAD_VOICE_NUMBER, 2332 + 30 * 179 + 1},
    };
    auto before = std::make_unique<QUORBELL>();
    std::memcpy(before.get(), q.get(), sizeof(QUORBELL));
    for (const Case &c : cases) {
        std::vector<uint8_t> image = bankCopy();
        for (size_t i = 2; i < 30; ++i) image[2332 + i] ^= 0x5A;  // would change patch 0's timbre if loaded
        auto scratch = std::make_unique<QUORBELL>();
        // The altered image loads before it is spoiled, so a refusal below is due to the spoiled
        // field alone.
        ASSERT_EQ(LoadPatchImage(scratch.get(), image.data(), image.size()), 1) << "unspoiled";
        size_t offset = 12345;
        EXPECT_EQ(synthCheckPatchImage(image.data(), image.size(), &offset), PATCH_IMAGE_TRUSTED);
        c.spoil(image);
        EXPECT_EQ(LoadPatchImage(q.get(), image.data(), image.size()), 0) << c.name;
        // Compares the whole record, chip and driver included, so even a partly copied bank would
        // show.
        EXPECT_EQ(std::memcmp(before.get(), q.get(), sizeof(QUORBELL)), 0) << c.name;
        EXPECT_EQ(synthCheckPatchImage(image.data(), image.size(), &offset), c.fault) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
    }
    EXPECT_EQ(LoadPatchImage(q.get(), nullptr, BANK_IMAGE_SIZE), 0);
    // A null image counts as too short whatever size is given, and a null offset is accepted.
    EXPECT_EQ(synthCheckPatchImage(nullptr, BANK_IMAGE_SIZE, nullptr), PATCH_IMAGE_TOO_SHORT);
}

TEST_F(Engine, LoadPatchImageLoadsRecordsByIndexAndKeepsTheDrumMap) {
    std::vector<uint8_t> image = bankCopy();
    image[2332 + 2 + 8] = 40;          // record 0: modulator total level
    // Voice numbers are checked only for the 180 records that are loaded, so this one does not
    // make the image fail.
    image[2332 + 30 * 185 + 1] = 200;  // never loaded: beyond the patch table
    image[2332 + 30 * 129 + 1] = 7;    // bass drum 1 now on the snare voice
    // A pitch that no entry of the built-in map uses, so a reload of the map would show.
    for (auto &entry : q->drumMap) entry.pitch = 99;
    ASSERT_EQ(LoadPatchImage(q.get(), image.data(), image.size()), 1);
    EXPECT_EQ(q->patches[0].timbre.modulator.totalLevel, 40);
    EXPECT_EQ(q->patches[129].voiceNum, 7);
    EXPECT_EQ(q->drumMap[0].pitch, 99);

    // A two-record bank replaces records 0 and 1 and leaves the others as they were.
    std::vector<uint8_t> small(28 + 2 * 12 + 2 * 30, 0);
    // The first eight bytes hold the version and the signature.
    std::memcpy(small.data(), bankImage, 8);
    small[8] = small[10] = 2;
    put32(small, 12, 28);
    // The records start at 28 + 24 = 52, straight after the two name entries.
    put32(small, 16, 28 + 2 * 12);
    small[28 + 24 + 30 + 1] = 9;
    ASSERT_EQ(LoadPatchImage(q.get(), small.data(), small.size()), 1);
    // Was 40 after the first load, so the 0 shows that the small bank replaced the record.
    EXPECT_EQ(q->patches[0].timbre.modulator.totalLevel, 0);
    EXPECT_EQ(q->patches[1].voiceNum, 9);
    // This filler byte is not zero in the built-in bank, so a record cleared instead of kept would
    // fail.
    EXPECT_EQ(q->patches[2].timbre.carrier.feedback, bankImage[2332 + 60 + 17]);
}

TEST_F(Engine, UserBankPercussiveRecordOnAOneSlotVoicePlaysAndReleases) {
    std::vector<uint8_t> image = bankCopy();
    image[2332] = 1;       // record 0 percussive
    image[2332 + 1] = 10;  // on the hi-hat
    ASSERT_EQ(LoadPatchImage(q.get(), image.data(), image.size()), 1);
    // A note on a melodic channel, yet it lands on rhythm voice 10 because the record decides the
    // voice.
    send(noteOn(0, 60));
    EXPECT_EQ(voice(10).active, 1);
    EXPECT_EQ(writes().back(), (RegisterWrite{0xBD, 0x21}));
    // Unlike the drum channel, a melodic channel's note-off does release a percussive voice, by
    // clearing the hi-hat's bit 0x01 in BD.
    send(noteOff(0, 60));
    EXPECT_EQ(voice(10).active, 0);
    EXPECT_EQ(writes().back(), (RegisterWrite{0xBD, 0x20}));
}

}  // namespace
