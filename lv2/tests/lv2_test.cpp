// The LV2 plug-in loaded through lilv as hosts load it: its sound against
// the VST plug-in's, event timing, state, MIDI names and bad input.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "lv2_host.h"
#include "test_host.h"

namespace {

using lv2host::Instance;
using lv2host::StateStore;
using lv2host::StoredValue;

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// One complete MIDI message; the players below turn its frame into an offset within a block.
struct TimedMessage {
    std::int64_t frame;  // from the start of the song
    std::vector<std::uint8_t> bytes;
};

// Programs, notes on several channels, drums on 10 and 16, a controller, a
// pitch bend and a General MIDI reset, some on the same frame, some across
// block boundaries.
const std::vector<TimedMessage> song = {
    {0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
    {0, {0xC0, 16}},
    {3, {0x90, 60, 100}},
    {3, {0x91, 64, 90}},
    {255, {0x99, 36, 120}},
    {256, {0x9F, 38, 110}},
    {700, {0xC1, 40}},
    {701, {0x91, 67, 80}},
    {1300, {0xB0, 7, 70}},
    {1301, {0xE0, 0x00, 0x50}},
    {1302, {0x80, 60, 0}},
    {2000, {0x99, 42, 100}},
    {3100, {0x90, 48, 127}},
    {4000, {0x81, 67, 0}},
    {4800, {0x80, 48, 0}},
};
// The blocks add up to 4833 frames, past the last message at 4800. The first ends between the drum
// notes at 255 and 256, and the last is a single frame.
const std::vector<std::uint32_t> blockSizes = {256, 1000, 64, 3000, 512, 1};

struct Rendered {
    std::vector<float> left, right;
};

// Renders the song block by block through one instance, so that voices and controller settings
// carry over from block to block. The settings must match those in playThroughVst(), or the
// comparison of the two means nothing.
Rendered playThroughLv2(bool sampleAccurate) {
    Instance plugin(48000.0);
    EXPECT_NE(plugin.handle(), nullptr);
    plugin.setControl(lv2host::volume, -6.0f);
    plugin.setControl(lv2host::transpose, 3.0f);
    plugin.setControl(lv2host::sampleAccurate, sampleAccurate ? 1.0f : 0.0f);
    plugin.setControl(lv2host::drumChannel, 10.0f);
    Rendered out;
    std::int64_t start = 0;
    for (std::uint32_t frames : blockSizes) {
        // Each block covers its start but not its end, so a message falls into one block only. The
        // one at 1300 belongs to the block starting at 256 + 1000 = 1256 and is queued at frame
        // 44.
        for (const TimedMessage &message : song)
            if (message.frame >= start && message.frame < start + frames)
                plugin.midi(message.frame - start, message.bytes);
        plugin.run(frames);
        out.left.insert(out.left.end(), plugin.left().begin(), plugin.left().end());
        out.right.insert(out.right.end(), plugin.right().begin(), plugin.right().end());
        start += frames;
    }
    return out;
}

// Renders the same song with the same block sizes through the VST interface. Rate and block size
// are set before the plug-in is switched on, and 4096 covers the largest block of 3000.
Rendered playThroughVst(bool sampleAccurate) {
    host::Plugin plugin;
    EXPECT_NE(plugin.record(), nullptr);
    plugin.dispatch(host::Open);
    plugin.dispatch(host::SetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.dispatch(host::SetBlockSize, 0, 4096);
    plugin.dispatch(host::MainsChanged, 0, 1);
    // Volume typed in as -6 dB, as the LV2 control gives it.
    char decibels[16] = "-6";
    plugin.dispatch(host::String2Parameter, 0, 0, decibels);
    // Normalised from the range of -12 to 12 semitones: (3 + 12) / 24 = 0.625.
    plugin.setParameter(2, (3.0f + 12.0f) / 24.0f);
    plugin.setParameter(3, sampleAccurate ? 1.0f : 0.0f);
    // The upper end of this parameter stands for channel 10, which the LV2 side sets by number.
    plugin.setParameter(4, 1.0f);
    Rendered out;
    std::int64_t start = 0;
    for (std::uint32_t frames : blockSizes) {
        std::vector<host::MidiEvent> notes;
        std::vector<host::SysexEvent> dumps;
        // The event list is given the addresses of elements in these vectors. Room for the whole
        // song keeps them from moving when more are appended.
        notes.reserve(song.size());
        dumps.reserve(song.size());
        host::EventList list;
        for (const TimedMessage &message : song) {
            if (message.frame < start || message.frame >= start + frames) continue;
            const auto delta = static_cast<std::int32_t>(message.frame - start);
            // System exclusive messages go as a pointer to the song's own bytes, which outlive the
            // call. The others have at most three bytes and are copied into the event.
            if (message.bytes[0] == 0xF0) {
                host::SysexEvent &dump = dumps.emplace_back();
                dump.deltaFrames = delta;
                dump.dumpBytes = static_cast<std::int32_t>(message.bytes.size());
                dump.dump = message.bytes.data();
                list.add(&dump);
            } else {
                host::MidiEvent &note = notes.emplace_back();
                note.deltaFrames = delta;
                std::memcpy(note.midiData, message.bytes.data(), message.bytes.size());
                list.add(&note);
            }
        }
        // The events must arrive before the block they belong to is processed, since their offsets
        // count from its start.
        plugin.sendEvents(list);
        host::StereoBuffers<float> buffers(static_cast<int>(frames));
        plugin.record()->processReplacing(plugin.record(), buffers.inputs, buffers.outputs,
                                          static_cast<std::int32_t>(frames));
        out.left.insert(out.left.end(), buffers.left.begin(), buffers.left.end());
        out.right.insert(out.right.end(), buffers.right.begin(), buffers.right.end());
        start += frames;
    }
    return out;
}

// The parameter is the sample-accurate toggle, applied to both plug-ins.
class SameSoundAsTheVstPlugin : public testing::TestWithParam<bool> {};

TEST_P(SameSoundAsTheVstPlugin, SampleForSample) {
    const Rendered lv2 = playThroughLv2(GetParam());
    const Rendered vst = playThroughVst(GetParam());
    // Two silent renderings would also be equal, so there has to be sound first. The comparison
    // after it is exact, with no tolerance.
    ASSERT_GT(lv2host::firstSound(lv2.left), 0);
    EXPECT_EQ(lv2.left, vst.left);
    EXPECT_EQ(lv2.right, vst.right);
}

INSTANTIATE_TEST_SUITE_P(SampleAccurateOnAndOff, SameSoundAsTheVstPlugin, testing::Bool());

// The plug-in's output for one note at a frame of one run, after a few idle runs.
std::vector<float> noteAt(std::int64_t frame, std::uint32_t frames, float sampleAccurate = 1.0f) {
    // Every call starts from a new instance, so two results differ only through the arguments.
    Instance plugin;
    plugin.setControl(lv2host::sampleAccurate, sampleAccurate);
    plugin.midi(frame, {0x90, 69, 127});
    plugin.run(frames);
    return plugin.left();
}

// Compares a note inside one run with the same note at the start of a second run. For k = 137 that
// is one run of 512 frames against runs of 137 and 375, so this also checks that splitting a run
// leaves the samples unchanged.
TEST(Lv2Timing, ANoteAtFrameKSoundsFromFrameK) {
    constexpr std::uint32_t frames = 512;
    for (std::uint32_t k : {0u, 1u, 137u, 511u}) {
        const std::vector<float> played = noteAt(k, frames);
        // The same note at the start of a run that follows k idle frames.
        Instance later;
        // For k = 0 this is a run of no frames, which must leave the instrument as it was.
        later.run(k);
        const std::vector<float> idle = later.left();
        later.midi(0, {0x90, 69, 127});
        later.run(frames - k);
        std::vector<float> expected = idle;
        expected.insert(expected.end(), later.left().begin(), later.left().end());
        EXPECT_EQ(played, expected) << k;
        // Equality alone would not show that the frames before the note are quiet.
        for (std::uint32_t i = 0; i < k; ++i) ASSERT_LT(std::fabs(played[i]), lv2host::idleLevel) << k << " " << i;
    }
    // Makes sure that the note can be heard at all, which the comparisons above do not prove.
    EXPECT_GE(lv2host::firstSound(noteAt(0, frames)), 0);
}

TEST(Lv2Timing, WithoutSampleAccuracyEveryMessagePlaysAtTheRunsStart) {
    // With the toggle off, frame 300 is ignored, and the result equals a note at frame 0 with the
    // toggle on.
    EXPECT_EQ(noteAt(300, 512, 0.0f), noteAt(0, 512));
    // Frames beyond the run play at its last frame.
    EXPECT_EQ(noteAt(1000000, 512), noteAt(511, 512));
    // Negative frames play at the first frame.
    EXPECT_EQ(noteAt(-40, 512), noteAt(0, 512));
}

TEST(Lv2Meter, TheVuPortShowsTheLastFrame) {
    Instance plugin;
    plugin.midi(0, {0x90, 60, 127});
    plugin.run(2048);
    // The meter is the magnitude of the mean of both channels, so left 0.5 and right -0.1 would
    // show 0.2.
    const float expected = std::fabs((plugin.left().back() + plugin.right().back()) * 0.5f);
    // The control starts at zero, so a positive value proves that the plug-in wrote it.
    EXPECT_GT(plugin.control(lv2host::vu), 0.0f);
    EXPECT_FLOAT_EQ(plugin.control(lv2host::vu), expected);
}

TEST(Lv2Instantiation, RefusesRatesItCannotServeAndAMissingUridMap) {
    EXPECT_EQ(Instance(48000.0, false).handle(), nullptr);
    // 7999 and 192001 lie just outside the limits, while the list below includes both limits
    // themselves. NaN needs its own case because every ordered comparison with it is false.
    for (double rate : {0.0, -44100.0, 7999.0, 192001.0, 1e12, double(infinity), double(notANumber)})
        EXPECT_EQ(Instance(rate).handle(), nullptr) << rate;
    for (double rate : {8000.0, 22050.0, 44100.0, 96000.0, 192000.0}) {
        Instance plugin(rate);
        // Stops here on a refusal, because running needs an instance.
        ASSERT_NE(plugin.handle(), nullptr) << rate;
        plugin.midi(0, {0x90, 60, 127});
        plugin.run(1024);
        EXPECT_GE(lv2host::firstSound(plugin.left()), 0) << rate;
    }
}

// The controls beyond their ranges play as the nearest setting in range, or
// as the default for NaN.
struct ControlCase {
    lv2host::Port port;
    float given;
    float playsAs;
};

class ControlsOutOfRange : public testing::TestWithParam<ControlCase> {};

// Plays a short phrase with one control changed and returns the left channel. It has notes on
// channels 1, 10 and 16, so moving the drum channel changes what is heard. All four messages
// belong to the first of the three runs; the other two let the notes sound on.
std::vector<float> songWithControl(lv2host::Port port, float value) {
    Instance plugin;
    plugin.setControl(port, value);
    plugin.midi(0, {0x90, 60, 110});
    plugin.midi(10, {0x99, 38, 110});
    plugin.midi(20, {0x9F, 42, 110});
    plugin.midi(900, {0x90, 64, 110});
    std::vector<float> out;
    for (int block = 0; block < 3; ++block) {
        plugin.run(512);
        // Odd control values must not put NaN or infinity into the audio or the meter.
        for (float sample : plugin.left()) EXPECT_TRUE(std::isfinite(sample));
        EXPECT_TRUE(std::isfinite(plugin.control(lv2host::vu)));
        out.insert(out.end(), plugin.left().begin(), plugin.left().end());
    }
    return out;
}

// The expected sound comes from the plug-in itself at the setting in range, so no reference
// recording is needed.
TEST_P(ControlsOutOfRange, PlayAsTheNearestSettingInRange) {
    const ControlCase &c = GetParam();
    EXPECT_EQ(songWithControl(c.port, c.given), songWithControl(c.port, c.playsAs));
}

// Besides clamping, the table covers rounding and the nearer choice: 2.4 semitones play as 2, and
// drum channel 12 plays as 10, being 2 away from it and 4 from 16.
INSTANTIATE_TEST_SUITE_P(
    Lv2Controls, ControlsOutOfRange,
    testing::Values(ControlCase{lv2host::volume, notANumber, 0.0f}, ControlCase{lv2host::volume, infinity, 20.0f},
                    ControlCase{lv2host::volume, 400.0f, 20.0f}, ControlCase{lv2host::volume, -infinity, -90.0f},
                    ControlCase{lv2host::volume, -1000.0f, -90.0f}, ControlCase{lv2host::transpose, 99.0f, 12.0f},
                    ControlCase{lv2host::transpose, -infinity, -12.0f},
                    ControlCase{lv2host::transpose, notANumber, 0.0f}, ControlCase{lv2host::transpose, 2.4f, 2.0f},
                    ControlCase{lv2host::sampleAccurate, notANumber, 1.0f},
                    ControlCase{lv2host::sampleAccurate, 7.0f, 1.0f}, ControlCase{lv2host::sampleAccurate, -3.0f, 0.0f},
                    ControlCase{lv2host::drumChannel, notANumber, 16.0f},
                    ControlCase{lv2host::drumChannel, 0.0f, 10.0f}, ControlCase{lv2host::drumChannel, 1e9f, 16.0f},
                    ControlCase{lv2host::drumChannel, 12.0f, 10.0f}));

TEST(Lv2Controls, TheLowestVolumeIsSilenceAndEachControlActs) {
    // Zero decibels is the instance's own default, so this is the phrase with all controls
    // untouched.
    const std::vector<float> plain = songWithControl(lv2host::volume, 0.0f);
    // The samples must be exactly zero here, not just below the idle level.
    for (float sample : songWithControl(lv2host::volume, -90.0f)) ASSERT_EQ(sample, 0.0f);
    EXPECT_NE(songWithControl(lv2host::volume, -6.0f), plain);
    EXPECT_NE(songWithControl(lv2host::transpose, 1.0f), plain);
    EXPECT_NE(songWithControl(lv2host::drumChannel, 10.0f), plain);
}

// Takes the length from the stored bytes, so a terminating zero stays part of the result and is
// compared too.
std::string text(const StoredValue &value) {
    return std::string(reinterpret_cast<const char *>(value.bytes.data()), value.bytes.size());
}

TEST(Lv2State, ANewInstanceSavesItsDefaults) {
    Instance plugin;
    StateStore store;
    EXPECT_EQ(plugin.save(store), LV2_STATE_SUCCESS);
    // The name and the channel enables are all that is saved; control ports are the host's to
    // keep.
    ASSERT_EQ(store.size(), 2u);
    const StoredValue &name = store.at(plugin.programNameKey());
    EXPECT_EQ(name.type, plugin.urids().map(LV2_ATOM__String));
    // Seven letters and the terminator, which the saved size includes.
    EXPECT_EQ(text(name), std::string("Default", 8));
    const StoredValue &enables = store.at(plugin.channelEnablesKey());
    EXPECT_EQ(enables.type, plugin.urids().map(LV2_ATOM__Int));
    std::int32_t mask = 0;
    // The size is checked before the copy, which would otherwise read past a shorter value.
    ASSERT_EQ(enables.bytes.size(), sizeof mask);
    std::memcpy(&mask, enables.bytes.data(), sizeof mask);
    // One bit for each of the 16 channels, all of them on.
    EXPECT_EQ(mask, 0xFFFF);
}

// Needs the instance because type numbers come from its own URI map.
StoredValue intValue(Instance &plugin, std::int32_t value) {
    StoredValue stored{plugin.urids().map(LV2_ATOM__Int), std::vector<unsigned char>(sizeof value)};
    std::memcpy(stored.bytes.data(), &value, sizeof value);
    return stored;
}

// Adds no terminator; callers that want one count it in the string's length, as in an 11-byte
// "Organ song".
StoredValue stringValue(Instance &plugin, const std::string &value) {
    return {plugin.urids().map(LV2_ATOM__String), std::vector<unsigned char>(value.begin(), value.end())};
}

TEST(Lv2State, RestoresTheProgramNameAndTheChannelEnables) {
    Instance plugin;
    StateStore saved;
    saved[plugin.programNameKey()] = stringValue(plugin, std::string("Organ song", 11));
    // Bit 0 is clear and bits 1 to 15 are set: channel 1 is off and the other fifteen are on.
    saved[plugin.channelEnablesKey()] = intValue(plugin, 0xFFFE);
    EXPECT_EQ(plugin.restore(saved), LV2_STATE_SUCCESS);
    StateStore again;
    plugin.save(again);
    EXPECT_EQ(text(again.at(plugin.programNameKey())), std::string("Organ song", 11));
    EXPECT_EQ(again.at(plugin.channelEnablesKey()).bytes, saved.at(plugin.channelEnablesKey()).bytes);

    // Channel 1 is off, channel 2 plays.
    plugin.midi(0, {0x90, 60, 127});
    plugin.run(1024);
    // A negative index means that no sample rose above the idle level.
    EXPECT_LT(lv2host::firstSound(plugin.left()), 0);
    plugin.midi(0, {0x91, 60, 127});
    plugin.run(1024);
    EXPECT_GE(lv2host::firstSound(plugin.left()), 0);

    // A second instance restored from the saved state plays the same.
    Instance copy;
    // The keys and types in this store are numbers from the first instance's URI map, so the copy
    // relies on its own map having numbered the same URIs alike.
    EXPECT_EQ(copy.restore(again), LV2_STATE_SUCCESS);
    copy.midi(0, {0x90, 60, 127});
    copy.run(1024);
    EXPECT_LT(lv2host::firstSound(copy.left()), 0);
}

// Sets known values, then offers one bad property at a time and saves after each to see that
// neither setting has moved.
TEST(Lv2State, RefusesValuesOfTheWrongTypeOrSize) {
    Instance plugin;
    StateStore good;
    good[plugin.programNameKey()] = stringValue(plugin, std::string("Kept", 5));
    good[plugin.channelEnablesKey()] = intValue(plugin, 0x00FF);
    ASSERT_EQ(plugin.restore(good), LV2_STATE_SUCCESS);

    // The cases vary type and size separately: four bytes marked as a string have the right size
    // but the wrong type, while integers of two or eight bytes have the right type but the wrong
    // size. An empty string is refused as well, since it lacks even a terminator.
    const std::vector<std::pair<LV2_URID, StoredValue>> wrong = {
        {plugin.programNameKey(), intValue(plugin, 7)},
        {plugin.programNameKey(), stringValue(plugin, "")},
        {plugin.channelEnablesKey(), stringValue(plugin, std::string("\xff\xff\0\0", 4))},
        {plugin.channelEnablesKey(), {plugin.urids().map(LV2_ATOM__Int), {1, 2}}},
        {plugin.channelEnablesKey(), {plugin.urids().map(LV2_ATOM__Int), std::vector<unsigned char>(8, 0)}},
        {plugin.channelEnablesKey(), {plugin.urids().map(LV2_ATOM__Long), std::vector<unsigned char>(8, 0)}},
    };
    for (const auto &[key, value] : wrong) {
        // Holds the bad property alone. The other one is merely missing, which is no error, so the
        // status comes from the bad one.
        StateStore store;
        store[key] = value;
        EXPECT_EQ(plugin.restore(store), LV2_STATE_ERR_BAD_TYPE);
        StateStore saved;
        plugin.save(saved);
        EXPECT_EQ(saved.at(plugin.programNameKey()).bytes, good.at(plugin.programNameKey()).bytes);
        EXPECT_EQ(saved.at(plugin.channelEnablesKey()).bytes, good.at(plugin.channelEnablesKey()).bytes);
    }
    // Missing values change nothing; a name without an end is cut to the field.
    EXPECT_EQ(plugin.restore(StateStore{}), LV2_STATE_SUCCESS);
    StateStore longName;
    // 100 letters without a terminator: the plug-in copies 23 and leaves the last byte of its
    // field zero, so 24 bytes are saved.
    longName[plugin.programNameKey()] = stringValue(plugin, std::string(100, 'x'));
    EXPECT_EQ(plugin.restore(longName), LV2_STATE_SUCCESS);
    StateStore saved;
    plugin.save(saved);
    EXPECT_EQ(text(saved.at(plugin.programNameKey())), std::string(23, 'x') + '\0');
}

// Atoms no MIDI port should carry, and MIDI of every length.
TEST(Lv2BadInput, AnyAtomsAndMidiOfAnyLengthPlayOn) {
    Instance plugin;
    // The very sequence that run() plays, so events that midi() cannot express are added to it
    // directly.
    lv2host::Sequence &events = plugin.events();
    const LV2_URID midi = plugin.urids().map(LV2_MIDI__MidiEvent);
    const std::int32_t number = 5;
    // A well-formed system exclusive message, framed by 0xF0 and 0xF7 but 30000 bytes long.
    const std::vector<std::uint8_t> longSysex = [] {
        std::vector<std::uint8_t> bytes(30000, 0x11);
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        return bytes;
    }();
    // Status bytes throughout, with no data bytes between them.
    const std::vector<std::uint8_t> noise(5000, 0x93);
    for (int run = 0; run < 4; ++run) {
        // Starts a new sequence for this pass as well as adding an empty message. Without it,
        // run() would clear the sequence and drop the events added below.
        plugin.midi(0, {});
        events.add(0, plugin.urids().map(LV2_ATOM__Int), &number, sizeof number);
        events.add(1, midi, nullptr, 0);
        // A note-on without its key and velocity.
        events.add(2, midi, "\x90", 1);
        events.add(3, midi, "\xC0\x05", 2);
        // Data bytes with no status byte in front.
        events.add(4, midi, "\x40\x40\x40", 3);
        events.add(5, midi, "\xF8", 1);
        events.add(6, midi, "\xFF\x00\x00\x00\x00", 5);
        events.add(7, midi, longSysex.data(), static_cast<std::uint32_t>(longSysex.size()));
        events.add(8, midi, noise.data(), static_cast<std::uint32_t>(noise.size()));
        events.add(-100, midi, "\x90\x3C\x7F", 3);
        // The extremes of a 64-bit frame, whereas takeMidi() is given a 32-bit one.
        events.add(std::numeric_limits<std::int64_t>::max(), midi, "\x90\x3E\x7F", 3);
        events.add(std::numeric_limits<std::int64_t>::min(), midi, "\x90\x40\x7F", 3);
        // More messages than the queue holds.
        for (int i = 0; i < 1500; ++i) events.add(100, midi, i % 2 == 0 ? "\x91\x30\x60" : "\x81\x30\x00", 3);
        // The events before the loop fill 35296 of the sequence's 65536 bytes, and each note takes
        // 24. So 1260 of the 1500 fit, and add() turns the rest away.
        plugin.run(1024);
        // The bound of 1 also catches frames left at the 5 that run() fills the buffers with.
        for (float sample : plugin.left()) ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) < 1.0f);
    }

    // An event that claims more bytes than the sequence holds ends the
    // sequence there; so does a sequence shorter than its own header.
    plugin.midi(0, {0x90, 60, 127});
    LV2_Atom_Sequence *sequence = events.atom();
    // The first event follows directly after the sequence's header.
    auto *event = reinterpret_cast<LV2_Atom_Event *>(sequence + 1);
    // With the 16-byte event header this size adds up to 2 to the power of 32, which is 0 in
    // 32-bit arithmetic.
    event->body.size = 0xFFFFFFF0u;
    plugin.run(256);
    sequence->atom.size = 3;
    plugin.run(256);
    // A sequence of another type, and one in beats.
    plugin.midi(0, {0x90, 60, 127});
    // Type and unit are changed after midi(), because starting a sequence sets both.
    sequence->atom.type = plugin.urids().map(LV2_ATOM__Chunk);
    plugin.run(256);
    plugin.midi(100, {0x92, 72, 127});
    sequence->body.unit = plugin.urids().map(LV2_ATOM__beatTime);
    plugin.run(256);
    EXPECT_EQ(lv2host::firstSound(plugin.left()), 0) << "a sequence in beats plays at the run's start";
}

// Ports may be null when the plug-in runs, and a run may have no frames.
TEST(Lv2BadInput, UnconnectedPortsAndEmptyRuns) {
    Instance plugin;
    LilvInstance *instance = plugin.handle();
    // Goes two past the last port, to indices the plug-in does not have.
    for (std::uint32_t port = 0; port < lv2host::portCount + 2; ++port)
        lilv_instance_connect_port(instance, port, nullptr);
    // Called through lilv directly, because Instance::run() would connect all the ports again.
    lilv_instance_run(instance, 512);
    lilv_instance_run(instance, 0);
    plugin.run(0);
    // With buffers connected again, the same instance must still run.
    plugin.run(1);
}

const char *midnamInterfaceUri = "http://ardour.org/lv2/midnam#interface";

// The plug-in fills this table, so the order and signatures of the three functions must match the
// extension's interface.
struct MidnamInterface {
    char *(*midnam)(LV2_Handle);
    char *(*model)(LV2_Handle);
    void (*free)(char *);
};

// Returns a copy of the document, or an empty string when the plug-in does not offer the
// extension.
std::string midnamOf(const Instance &plugin) {
    const auto *names = static_cast<const MidnamInterface *>(plugin.extensionData(midnamInterfaceUri));
    if (names == nullptr) return {};
    char *document = names->midnam(lilv_instance_get_handle(plugin.handle()));
    std::string copy = document;
    // The plug-in allocated the text, so its own function has to release it, and only after the
    // copy is made.
    names->free(document);
    return copy;
}

// The closing quote after the number keeps channel 1 from matching channel 16.
bool drumsOn(const std::string &document, int channel) {
    return document.find("<ChannelNameSetAssign Channel=\"" + std::to_string(channel) + "\" NameSet=\"Drums\"/>") !=
           std::string::npos;
}

TEST(Lv2MidiNames, ListTheGeneralMidiSetAndFollowTheDrumChannel) {
    int updates = 0;
    // Laid out like the plug-in's MidnamUpdate, handle first and callback second. The handle
    // points at the counter, which is declared before the plug-in and so outlives it.
    struct {
        void *handle;
        void (*update)(void *);
    } update = {&updates, [](void *handle) { ++*static_cast<int *>(handle); }};
    const LV2_Feature updateFeature = {"http://ardour.org/lv2/midnam#update", &update};
    Instance plugin(48000.0, true, {&updateFeature});
    const std::string document = midnamOf(plugin);
    EXPECT_NE(document.find("<Patch Number=\"0\" Name=\"Acoustic Grand Piano\" ProgramChange=\"0\"/>"),
              std::string::npos);
    EXPECT_NE(document.find("<Patch Number=\"127\" Name=\"Gunshot\" ProgramChange=\"127\"/>"), std::string::npos);
    EXPECT_NE(document.find("Name=\"Standard\""), std::string::npos);
    EXPECT_TRUE(drumsOn(document, 16));
    EXPECT_FALSE(drumsOn(document, 10));

    // A run with the drum channel at its default must not report a change.
    plugin.run(64);
    EXPECT_EQ(updates, 0);
    plugin.setControl(lv2host::drumChannel, 10.0f);
    plugin.run(64);
    plugin.run(64);
    // Two runs follow the change but only one call is expected: the host is told when the channel
    // moves, not on every run.
    EXPECT_EQ(updates, 1);
    const std::string moved = midnamOf(plugin);
    EXPECT_TRUE(drumsOn(moved, 10));
    EXPECT_FALSE(drumsOn(moved, 16));

    const auto *names = static_cast<const MidnamInterface *>(plugin.extensionData(midnamInterfaceUri));
    char *model = names->model(lilv_instance_get_handle(plugin.handle()));
    // Hosts match the document to the plug-in by the model name, so both functions have to give
    // the same one.
    EXPECT_NE(moved.find(std::string("<Model>") + model + "</Model>"), std::string::npos);
    names->free(model);
    // An extension the plug-in does not know gives null.
    EXPECT_EQ(plugin.extensionData("urn:nothing"), nullptr);
}

// Hosts may save while the audio thread runs.
TEST(Lv2Threads, SavingWhileRunning) {
    // One thread saves over and over while this one plays notes on changing channels. The result
    // is not compared; the test is that both threads get through, which a thread sanitizer can
    // check more closely.
    Instance plugin;
    std::atomic<bool> running{true};
    std::thread saver([&] {
        while (running) {
            // The store belongs to the saving thread, and saving uses the numbers the plug-in
            // already holds, so the host's side shares no changing data with midi() and run().
            StateStore store;
            plugin.save(store);
        }
    });
    for (int block = 0; block < 200; ++block) {
        plugin.midi(block % 64,
                    {static_cast<std::uint8_t>(0x90 + block % 16), static_cast<std::uint8_t>(40 + block % 40), 100});
        plugin.run(256);
    }
    // The saver must have finished before the plug-in is destroyed, so it is told to stop and then
    // joined.
    running = false;
    saver.join();
}

}  // namespace
