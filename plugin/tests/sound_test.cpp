// What the host hears: sample-accurate notes, timing modes, channel enables,
// transpose, volume automation and SysEx, through the binary interface. The
// chip applies queued register writes two native samples apart, so a note's
// first sound follows its key-on by a fixed latency; comparisons are made
// against the same note played at frame 0. A reset queues a few hundred
// writes, so every instance first renders until its write queue has drained.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "test_host.h"

using namespace host;

namespace {

// Status byte for channel 1; the low four bits take the zero-based channel, so 0x90 | 15 is a
// note-on for channel 16.
constexpr unsigned char noteOn = 0x90;
constexpr int blockFrames = 1024;
// The register writes before a key-on take well under this many frames.
constexpr int latencyBound = 400;
// Two blocks, enough for the queued reset writes to drain. A note sent earlier would wait behind
// them, and its onset would no longer show its own offset.
constexpr int settleFrames = 2048;

// Renders until the writes of a reset have reached the chip.
void settle(const Plugin &plugin) { renderLeft(plugin, settleFrames); }

// Declared ahead with the default arguments, which the definition therefore must not repeat.
// transpose is the normalized parameter, where 0.5 means no shift.
std::vector<float> playNote(int32_t offset, bool sampleAccurate = true, unsigned char channel = 0,
                            unsigned char key = 60, float transpose = 0.5f, int blocks = 1, float drumChannel = 0.0f);

class Sound : public testing::Test {
protected:
    void SetUp() override { resetState(); }
};

// Separate from Sound so that the tests of SysEx, the queue and host parameter events are grouped
// under their own name.
class Events : public testing::Test {
protected:
    void SetUp() override { resetState(); }
};

// The left channel of a fresh instance that plays one note at an offset.
std::vector<float> playNote(int32_t offset, bool sampleAccurate, unsigned char channel, unsigned char key,
                            float transpose, int blocks, float drumChannel) {
    Plugin plugin;
    plugin.dispatch(MainsChanged, 0, 1);
    // Parameters are set before settling and before the note, because changing Transpose or the
    // drum channel releases notes and setting parameter 3 drops queued ones.
    plugin.setParameter(2, transpose);
    plugin.setParameter(4, drumChannel);
    if (!sampleAccurate) plugin.setParameter(3, 0.0f);
    settle(plugin);
    // The offset counts from the start of the next render call, so frame 0 of the returned samples
    // is the frame the offset refers to.
    plugin.sendMidi(static_cast<unsigned char>(noteOn | channel), key, 100, offset);
    std::vector<float> samples;
    // Blocks are joined into one run, so an onset of 1024 or more means that the note was first
    // heard in the second block.
    for (int block = 0; block < blocks; ++block) {
        const std::vector<float> left = renderLeft(plugin, blockFrames);
        samples.insert(samples.end(), left.begin(), left.end());
    }
    return samples;
}

struct TimedNote {
    unsigned char key;
    int32_t offset;
};

// First sound of a fresh instance given one list of note-ons for a block.
int onsetOf(const std::vector<TimedNote> &notes, bool sampleAccurate) {
    // Sends all notes in one list, in the order given, so the result shows how the queue treats
    // arrival order. It is -1 if the block stays silent.
    Plugin plugin;
    plugin.dispatch(MainsChanged, 0, 1);
    if (!sampleAccurate) plugin.setParameter(3, 0.0f);
    settle(plugin);
    // Sized before the loop, so the addresses handed to the list do not move.
    std::vector<MidiEvent> events(notes.size());
    EventList list;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        events[i].midiData[0] = noteOn;
        events[i].midiData[1] = notes[i].key;
        events[i].midiData[2] = 100;
        events[i].deltaFrames = notes[i].offset;
        list.add(&events[i]);
    }
    plugin.sendEvents(list);
    return firstSound(renderLeft(plugin, blockFrames));
}

struct TimingCase {
    const char *name;
    std::vector<TimedNote> notes;
    bool sampleAccurate;
    int heardFrom;  // the frame the first key-on takes effect
};

class Timing : public Sound, public testing::WithParamInterface<TimingCase> {};

TEST_P(Timing, NotesSoundFromTheirFrame) {
    // The fixed delay from key-on to first sound is measured here with a note at frame 0 and then
    // subtracted. With a latency of L, a note at 100 is expected at 100 + L, give or take one
    // frame.
    const int latency = onsetOf({{60, 0}}, true);
    ASSERT_GE(latency, 0) << "a note at frame 0 is never heard";
    ASSERT_LT(latency, latencyBound);
    const int onset = onsetOf(GetParam().notes, GetParam().sampleAccurate);
    // Checked on its own so that a sound ahead of the note's frame, or an onset of -1 for silence,
    // stops the test with a clear message.
    ASSERT_GE(onset, GetParam().heardFrom) << "sound before the note's frame";
    // The resampled chip clock may shift an onset by a frame.
    EXPECT_NEAR(onset - latency, GetParam().heardFrom, 1);
}

// An offset plus the latency must stay inside the single 1024-frame block that onsetOf renders;
// 700 leaves 324 frames for it. The negative offset counts as frame 0, and immediate mode ignores
// the offset of 100.
INSTANTIATE_TEST_SUITE_P(Offsets, Timing,
                         testing::Values(TimingCase{"AtItsOffset", {{60, 100}}, true, 100},
                                         TimingCase{"NearTheBlockEnd", {{60, 700}}, true, 700},
                                         TimingCase{"NegativeBeforeTheFirstFrame", {{60, -5}}, true, 0},
                                         // The queue is not sorted: the second note waits for the first.
                                         TimingCase{"InArrivalOrder", {{60, 300}, {64, 100}}, true, 300},
                                         TimingCase{"ImmediateModeAtTheBlockStart", {{60, 100}}, false, 0}),
                         [](const testing::TestParamInfo<TimingCase> &info) { return std::string(info.param.name); });

TEST_F(Sound, AnEventBeyondTheBlockIsHeardFromTheNextBlock) {
    const int atStart = firstSound(playNote(0));
    // Offset 5000 lies beyond both blocks together, yet the note must be heard at the start of the
    // second. The offset is not carried on as a countdown over later blocks.
    const std::vector<float> samples = playNote(5000, true, 0, 60, 0.5f, 2);
    const int onset = firstSound(samples);
    ASSERT_GE(onset, blockFrames) << "a late event sounded inside its own block";
    EXPECT_NEAR(onset - blockFrames, atStart, 1);
}

TEST_F(Sound, ASkippedBlockLeavesQueuedNotesForTheNextCall) {
    const int latency = firstSound(playNote(0));
    // The capability and the Open below are both needed for thru, and thru is what makes
    // sendEvents call the host and so lets the lock be held at that point.
    state().capabilities = {"receiveVstEvents"};
    Plugin plugin;
    plugin.dispatch(Open);
    settle(plugin);
    MidiEvent note;
    note.midiData[0] = noteOn;
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    note.deltaFrames = 40;
    EventList list;
    list.add(&note);
    {
        // MIDI thru calls the host while the lock is held, after queueing.
        HeldLock held(callbackProcessEvents, [&] { plugin.sendEvents(list); });
        // This call cannot get the lock, so it copies the inputs and must leave the queue alone.
        StereoBuffers<float> skipped(blockFrames, 5.0f, 0.5f);
        plugin.record()->processReplacing(plugin.record(), skipped.inputs, skipped.outputs, blockFrames);
        EXPECT_EQ(skipped.left, skipped.inLeft) << "the inputs alone";
    }
    // The skipped call used up no time for the queue: the note still sounds at frame 40 of the
    // next call that renders, not 1024 frames earlier or at frame 0.
    EXPECT_NEAR(firstSound(renderLeft(plugin, blockFrames)) - latency, 40, 1);
}

// Two instances with different keys render in turns. If they shared chip or queue state, the
// second would disturb the first, whose output must equal the same note played with no other
// instance rendering.
TEST_F(Sound, InstancesShareNoState) {
    const std::vector<float> alone = playNote(0, true, 0, 60, 0.5f, 2);
    Plugin first, second;
    for (const Plugin *plugin : {&first, &second}) {
        plugin->dispatch(MainsChanged, 0, 1);
        plugin->setParameter(2, 0.5f);
    }
    settle(first);
    settle(second);
    first.sendMidi(noteOn, 60, 100);
    second.sendMidi(noteOn, 67, 100);
    std::vector<float> interleaved;
    for (int block = 0; block < 2; ++block) {
        const std::vector<float> left = renderLeft(first, blockFrames);
        renderLeft(second, blockFrames);
        interleaved.insert(interleaved.end(), left.begin(), left.end());
    }
    EXPECT_EQ(interleaved, alone);
}

TEST_F(Sound, ADisabledChannelIsSilent) {
    Plugin plugin;
    std::vector<unsigned char> image = plugin.chunk();
    // Enable bytes start at offset 45, one per channel; zero switches the channel off.
    image[45] = 0;  // MIDI channel 1
    plugin.setChunk(image);
    settle(plugin);
    plugin.sendMidi(0x90, 60, 100);
    EXPECT_EQ(firstSound(renderLeft(plugin, 2048)), -1);
    // The same instance must still play on another channel, which shows that the silence came from
    // the enable byte and not from a broken chunk.
    plugin.sendMidi(0x91, 60, 100);
    EXPECT_GE(firstSound(renderLeft(plugin, 2048)), 0) << "channel 2 stays enabled";
}

// One shift and the key it should sound as. semitones becomes the normalized parameter through
// (semitones + 12) / 24, so -12 gives 0, 0 gives 0.5 and 12 gives 1.
struct TransposeCase {
    float semitones;
    unsigned char channel;
    unsigned char key;
    unsigned char heardAs;
    float drumChannel = 0.0f;
};

class Transpose : public Sound, public testing::WithParamInterface<TransposeCase> {};

TEST_P(Transpose, ShiftsKeysOfMelodicChannels) {
    const TransposeCase &c = GetParam();
    const std::vector<float> transposed =
        playNote(0, true, c.channel, c.key, (c.semitones + 12.0f) / 24.0f, 2, c.drumChannel);
    // Played on the same channel with the same drum setting, so the key and Transpose are the only
    // differences and the samples can be compared exactly.
    const std::vector<float> reference = playNote(0, true, c.channel, c.heardAs, 0.5f, 2, c.drumChannel);
    ASSERT_GE(firstSound(reference), 0) << "the reference note is silent";
    EXPECT_EQ(transposed, reference);
}

// Keys are clamped, not wrapped: 120 + 12 gives 127 and 5 - 12 gives 0. Fractions are cut toward
// zero: 0.9 shifts by nothing and -1.5 by -1, so 60 becomes 59. Key 36 stays put on whichever
// channel holds the drums and becomes 48 on channel 10 when it does not.
INSTANTIATE_TEST_SUITE_P(Keys, Transpose,
                         testing::Values(TransposeCase{12.0f, 0, 60, 72}, TransposeCase{-12.0f, 0, 60, 48},
                                         TransposeCase{12.0f, 0, 120, 127}, TransposeCase{-12.0f, 0, 5, 0},
                                         TransposeCase{0.9f, 0, 60, 60}, TransposeCase{-1.5f, 0, 60, 59},
                                         TransposeCase{7.0f, 3, 50, 57},
                                         // The drum channel's keys pick drums, on 16 or on 10.
                                         TransposeCase{12.0f, 15, 36, 36}, TransposeCase{12.0f, 9, 36, 48},
                                         TransposeCase{12.0f, 9, 36, 36, 1.0f},
                                         TransposeCase{12.0f, 15, 60, 72, 1.0f}));

// With DrumChannel on, channel 10 plays exactly what channel 16 plays by default, and
// channel 16 plays melodic programs.
TEST_F(Sound, DrumsPlayOnTheChannelTheParameterSelects) {
    const std::vector<float> drumsOn16 = playNote(0, true, 15, 38, 0.5f, 2);
    ASSERT_GE(firstSound(drumsOn16), 0);
    EXPECT_EQ(playNote(0, true, 9, 38, 0.5f, 2, 1.0f), drumsOn16);
    // Without the parameter, channel 10 is melodic and must sound different; otherwise the
    // equality above would prove nothing.
    EXPECT_NE(playNote(0, true, 9, 38, 0.5f, 2), drumsOn16);
    // The swap works both ways: channel 16 then sounds as channel 10 does by default.
    EXPECT_EQ(playNote(0, true, 15, 38, 0.5f, 2, 1.0f), playNote(0, true, 9, 38, 0.5f, 2));
}

TEST_F(Sound, ChannelEnablesKeepTheHostsChannelNumbers) {
    Plugin plugin;
    plugin.setParameter(4, 1.0f);
    // Taken after DrumChannel is set, so the image put back belongs to the instance as it is now
    // configured.
    std::vector<unsigned char> image = plugin.chunk();
    // The index is the host's channel number, 9 for channel 10, even though that channel now plays
    // the drums. Enables looked up after the swap would silence channel 16 instead.
    image[45 + 9] = 0;  // MIDI channel 10, the drums now
    plugin.setChunk(image);
    settle(plugin);
    plugin.sendMidi(0x99, 38, 100);
    EXPECT_EQ(firstSound(renderLeft(plugin, 2048)), -1);
    plugin.sendMidi(0x9F, 60, 100);
    EXPECT_GE(firstSound(renderLeft(plugin, 2048)), 0) << "channel 16 stays enabled";
}

TEST_F(Sound, MovingTheDrumChannelReleasesAllNotesAsTransposeDoes) {
    // A held note, then one parameter set: Transpose to the same value, DrumChannel on, or nothing.
    const auto afterSetting = [](int32_t index) {
        Plugin plugin;
        settle(plugin);
        plugin.sendMidi(0x90, 60, 100);
        renderLeft(plugin, 256);
        // The value is the one already in effect, so only the release of notes can change the
        // sound, not a shift in pitch.
        if (index == 2) plugin.setParameter(2, 0.5f);
        if (index == 4) plugin.setParameter(4, 1.0f);
        return renderLeft(plugin, 4096);
    };
    const std::vector<float> released = afterSetting(2);
    EXPECT_EQ(afterSetting(4), released);
    // Index -1 sets nothing and keeps the note held. It must differ from the released sound, or
    // the equality above could hold without any release.
    EXPECT_NE(afterSetting(-1), released);
}

TEST_F(Sound, TransposedNotesDifferFromTheUntransposedOnes) {
    // 1.0 is 12 semitones up and 0.5 is none. This catches an output that does not depend on
    // Transpose at all.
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
    // The request carries the parameter index 0 as its value, the frame offset 300 in the pointer
    // argument and the new volume in the float. The pointer is a plain number here and must not be
    // dereferenced.
    plugin.dispatch(VendorSpecific, 26, 0, reinterpret_cast<void *>(intptr_t{300}), 0.25f);
    std::vector<float> second = renderLeft(plugin, blockFrames);
    EXPECT_EQ(first, std::vector<float>(reference.begin(), reference.begin() + blockFrames));
    int louder = 0;
    for (int i = 0; i < blockFrames; ++i) {
        // Frames 0 to 299 keep the full volume and frame 300 is the first at a quarter. The factor
        // is a power of two, so the scaled float is exact and equality can be demanded.
        const float expected = reference[blockFrames + i] * (i < 300 ? 1.0f : 0.25f);
        ASSERT_EQ(second[i], expected) << i;
        // Counts frames where the reference is not zero, since 0 times any volume would match and
        // prove nothing.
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
    // Sample-accurate mode is already on by default, so setting it again changes no value, yet it
    // still empties the queue.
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
    // Half is a power of two as well, so scaling must match the reference exactly on each frame.
    for (int i = 0; i < blockFrames; ++i) ASSERT_EQ(half[i], reference[i] * 0.5f) << i;
    EXPECT_GT(plugin.dispatch(GetVu), 0) << "a sounding note shows on the VU value";
}

// The byte pointer of a SysEx event follows a pointer-width reserved field:
// a decoy in that field catches a reader that assumes 32-bit offsets.
TEST_F(Events, SysExIsReadThroughTheRecordsLayout) {
    static const unsigned char systemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    static const unsigned char systemOff[] = {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7};
    Plugin plugin;
    // Immediate mode lets the program change below take effect during the send, so it can be read
    // back without a render call.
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
    // The event keeps its default length and pointer, and the list still counts as taken.
    nothing.add(&empty);
    EXPECT_EQ(plugin.sendEvents(nothing), 1) << "a SysEx without bytes is ignored";
}

}  // namespace

namespace {

// Reads the program from the request's return value; the record only gives the request somewhere
// to write. channel is zero-based, so status 0xC3 belongs to channel 3 here.
int currentProgram(const Plugin &plugin, int32_t channel) {
    MidiProgramName record{};
    return static_cast<int>(plugin.dispatch(GetCurrentMidiProgram, channel, 0, &record));
}

const unsigned char gmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

// The list puts the program change first and the reset second. Handled strictly in order, the
// program would end at 0; ending at 5 shows that the SysEx skipped the queue.
TEST_F(Events, SysExActsAtOnceAheadOfQueuedMidi) {
    Plugin plugin;
    MidiEvent programChange;
    programChange.midiData[0] = 0xC3;
    programChange.midiData[1] = 5;
    SysexEvent sysex;
    sysex.dumpBytes = sizeof gmSystemOn;
    sysex.dump = gmSystemOn;
    EventList list;
    list.add(&programChange);
    list.add(&sysex);
    plugin.sendEvents(list);
    EXPECT_EQ(currentProgram(plugin, 3), 0) << "the program change waits for the render call";
    renderLeft(plugin, 64);
    EXPECT_EQ(currentProgram(plugin, 3), 5) << "the reset came first, the queued change after it";
}

TEST_F(Events, AFullQueueDropsTheRestOfTheList) {
    // The trailing SysEx shows whether the loop reached the end of the list. From an empty queue,
    // 1023 events let it through and 1024 do not; with 1000 sent before, 24 do and 25 do not.
    const struct {
        int queuedBefore;
        int midiInList;
        int programAfter;  // 0 when the trailing GM System On was applied
    } cases[] = {{0, 1023, 0}, {0, 1024, 5}, {0, 1500, 5}, {1000, 24, 0}, {1000, 25, 5}};
    for (const auto &c : cases) {
        Plugin plugin;
        // Program 5 is set in immediate mode so that it holds before anything is queued. Returning
        // to sample-accurate mode then leaves an empty queue, and a later 0 can only come from the
        // reset.
        plugin.setParameter(3, 0.0f);
        plugin.sendMidi(0xC3, 5, 0);
        plugin.setParameter(3, 1.0f);
        std::vector<MidiEvent> events(c.queuedBefore + c.midiInList);
        for (auto &event : events) {
            event.midiData[0] = 0xB0;
            event.midiData[1] = 7;
            event.midiData[2] = 100;
        }
        EventList earlier;
        for (int i = 0; i < c.queuedBefore; ++i) earlier.add(&events[i]);
        if (c.queuedBefore > 0) plugin.sendEvents(earlier);
        EventList list;
        for (int i = c.queuedBefore; i < c.queuedBefore + c.midiInList; ++i) list.add(&events[i]);
        SysexEvent sysex;
        sysex.dumpBytes = sizeof gmSystemOn;
        sysex.dump = gmSystemOn;
        list.add(&sysex);
        // The answer is 1 even when part of the list was dropped, so the host is not told about
        // the loss.
        EXPECT_EQ(plugin.sendEvents(list), 1);
        EXPECT_EQ(currentProgram(plugin, 3), c.programAfter) << c.queuedBefore << " + " << c.midiInList;
    }
}

TEST_F(Events, HostParameterEventsApplyOnlyInImmediateMode) {
    for (bool immediate : {true, false}) {
        Plugin plugin;
        if (immediate) plugin.setParameter(3, 0.0f);
        ParameterEvent change;
        change.index = 0;
        change.value = 0.25f;
        EventList list;
        list.add(&change);
        plugin.sendEvents(list);
        // Rendering first gives a queued change the chance to apply, so the 1.0 expected in
        // sample-accurate mode means that the event was ignored and not merely delayed.
        renderLeft(plugin, 64);
        EXPECT_EQ(plugin.getParameter(0), immediate ? 0.25f : 1.0f) << (immediate ? "immediate" : "sample-accurate");
    }
}

}  // namespace
