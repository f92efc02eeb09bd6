// Render calls and event intake through the binary interface: buffer
// arrangements hosts use, bypass, the render-buffer failure path, the lock,
// MIDI thru, and requests that arrive before open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "test_host.h"

using namespace host;

namespace {

// Each test starts from a reset host state, because tests here set capabilities on state() and
// count the calls and event lists recorded there; leftovers from an earlier test would break those
// counts.
class Rendering : public testing::Test {
protected:
    void SetUp() override { resetState(); }
};

// Which of four buffers (0, 1 hold the inputs; 2, 3 start empty) each
// channel pointer names.
struct Arrangement {
    const char *name;
    // Indexes into the four buffers of renderArranged. Equal indexes make channels share memory:
    // {0, 1, 1, 0} writes the left output over the right input and the reverse.
    int in0, in1, out0, out1;
};

// Which slot of the record renders: the replacing call of the sample type,
// or the deprecated accumulating slot, which replaces as well.
enum class Slot { replacing, accumulating };

// The sample type picks the record's call at compile time. Only float has two slots to choose
// from; for double the slot argument has no effect.
template <typename T>
void render(const Plugin &plugin, T **inputs, T **outputs, int frames, Slot slot = Slot::replacing) {
    if constexpr (sizeof(T) == sizeof(float)) {
        auto call = slot == Slot::replacing ? plugin.record()->processReplacing : plugin.record()->process;
        call(plugin.record(), inputs, outputs, frames);
    } else {
        plugin.record()->processDoubleReplacing(plugin.record(), inputs, outputs, frames);
    }
}

// Renders one call through the arrangement on a fresh instance; the
// expectation adds the engine's own signal, taken from a twin instance
// rendered without inputs, to the inputs.
template <typename T>
void renderArranged(const Arrangement &arrangement, int frames, bool bypassed, Slot slot = Slot::replacing) {
    // Both instances are fresh and render the same number of frames once, so the twin's output
    // stands for what the engine adds inside the first. Exact comparison below relies on the
    // engine being deterministic.
    Plugin plugin;
    Plugin twin;
    if (bypassed) plugin.dispatch(SetBypass, 0, 1);
    StereoBuffers<T> engine(frames);
    // The cast is needed because T cannot be deduced from a bare nullptr. With bypass on, the twin
    // is not rendered and engine keeps the samples it was constructed with.
    if (!bypassed) render(twin, static_cast<T **>(nullptr), engine.outputs, frames);

    std::vector<std::vector<T>> buffers(4, std::vector<T>(frames));
    for (int i = 0; i < frames; ++i) {
        // The ramps differ in sign and slope, so swapped channels or shifted frames cannot match
        // by chance. They also pass full scale: at frame 1999 the inputs are 2.0 and -4.0, so a
        // clipping mix would fail.
        buffers[0][i] = static_cast<T>(0.001 * (i + 1));
        buffers[1][i] = static_cast<T>(-0.002 * (i + 1));
    }
    // All four buffers are copied, not just the outputs, so the final comparison also catches
    // writes to a buffer that the arrangement uses as input only.
    std::vector<std::vector<T>> expected = buffers;
    // Every input sample of a frame is read before its outputs are written.
    for (int i = 0; i < frames; ++i) {
        // For the crossed arrangement, frame 0 reads left 0.001 and right -0.002 before either is
        // stored; leaving the engine's signal aside, buffer 1 then gets 0.001 and buffer 0 gets
        // -0.002. Storing left first would feed it back in as the right input.
        const double left = static_cast<double>(expected[arrangement.in0][i]) + engine.left[i];
        const double right = static_cast<double>(expected[arrangement.in1][i]) + engine.right[i];
        expected[arrangement.out0][i] = static_cast<T>(left);
        // The right channel is stored last, so it wins when both outputs name one buffer: in that
        // arrangement buffer 2 ends up with the right signal and buffer 3 stays zero.
        expected[arrangement.out1][i] = static_cast<T>(right);
    }
    T *inputs[2] = {buffers[arrangement.in0].data(), buffers[arrangement.in1].data()};
    T *outputs[2] = {buffers[arrangement.out0].data(), buffers[arrangement.out1].data()};
    render(plugin, inputs, outputs, frames, slot);
    EXPECT_EQ(buffers, expected) << arrangement.name;
}

const Arrangement arrangements[] = {
    {"separate buffers", 0, 1, 2, 3},
    {"in place", 0, 1, 0, 1},
    {"crossed in place", 0, 1, 1, 0},
    {"both outputs in one buffer", 0, 1, 2, 2},
    {"one input for both channels", 0, 0, 2, 3},
};

TEST_F(Rendering, MixesInputsIntoAnyBufferArrangement) {
    for (const Arrangement &arrangement : arrangements) {
        renderArranged<float>(arrangement, 1024, false);
        renderArranged<double>(arrangement, 1024, false);
        renderArranged<float>(arrangement, 1024, false, Slot::accumulating);
    }
}

TEST_F(Rendering, BypassPassesInputsThroughExactly) {
    for (const Arrangement &arrangement : arrangements) {
        renderArranged<float>(arrangement, 2000, true);
        renderArranged<double>(arrangement, 2000, true);
    }
    Plugin plugin;
    EXPECT_EQ(plugin.dispatch(SetBypass, 0, 1), 1);
    EXPECT_EQ(plugin.sendMidi(0x90, 60, 100), 0) << "bypassed: events are not taken";
    // The outputs start at 5.0, so a bypassed call that has no inputs must actively write zeros;
    // returning early would leave the 5.0 behind.
    StereoBuffers<float> noInputs(64, 5.0f);
    plugin.record()->processReplacing(plugin.record(), nullptr, noInputs.outputs, 64);
    EXPECT_EQ(noInputs.left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(plugin.dispatch(GetVu), 0);
}

// Silence is exact while nothing sounds: a fresh instance, one whose drum hit has
// died away, and a bypassed one each give the host its inputs sample for sample, in
// both sample widths, so a host's silence detection and a dry signal pass untouched.
TEST_F(Rendering, AnIdleInstancePassesItsInputsThroughExactly) {
    // Alternates float and double calls on one instance, so 8192 frames pass in total. It returns
    // false at the first block that differs in even one sample, and the caller's message names the
    // state the instance was in.
    const auto rendersItsInputs = [](const Plugin &plugin) {
        StereoBuffers<float> single(1024, 5.0f, 0.3f);
        StereoBuffers<double> twice(1024, 5.0, -0.3);
        for (int block = 0; block < 4; ++block) {
            plugin.record()->processReplacing(plugin.record(), single.inputs, single.outputs, 1024);
            plugin.record()->processDoubleReplacing(plugin.record(), twice.inputs, twice.outputs, 1024);
            if (single.left != single.inLeft || single.right != single.inRight) return false;
            if (twice.left != twice.inLeft || twice.right != twice.inRight) return false;
        }
        return true;
    };
    Plugin fresh;
    EXPECT_TRUE(rendersItsInputs(fresh)) << "fresh";

    Plugin afterAHit;
    afterAHit.sendMidi(0x9F, 42, 100);  // closed hi-hat, under half a second
    afterAHit.sendMidi(0x8F, 42, 0, 10);
    const std::vector<float> hit = renderLeft(afterAHit, 1024);
    // Proves that the hit was audible. Without this, an instance that ignored the note would pass
    // the exactness check below for the wrong reason.
    EXPECT_GT(largestDeviation(hit, 0.0), 0.01) << "the hit sounds";
    renderLeft(afterAHit, 44100);
    EXPECT_TRUE(rendersItsInputs(afterAHit)) << "after the hit died away";

    Plugin bypassed;
    // The note goes in before bypass is set, since a bypassed instance takes no events. A voice is
    // therefore sounding when bypass starts, and none of it may reach the outputs.
    bypassed.sendMidi(0x90, 60, 100);
    renderLeft(bypassed, 1024);
    bypassed.dispatch(SetBypass, 0, 1);
    EXPECT_TRUE(rendersItsInputs(bypassed)) << "bypassed";
}

TEST_F(Rendering, SkipsNullChannelsAndNullArrays) {
    Plugin plugin;
    StereoBuffers<float> buffers(128, 5.0f, 0.25f);
    // Only the right channel is null, so the left one must still be rendered: input 0.25 plus an
    // idle engine, within idleLevel.
    float *outputs[2] = {buffers.left.data(), nullptr};
    plugin.record()->processReplacing(plugin.record(), buffers.inputs, outputs, 128);
    EXPECT_LT(largestDeviation(buffers.left, 0.25), idleLevel);
    EXPECT_EQ(buffers.right, std::vector<float>(128, 5.0f)) << "a null output channel is not written";

    // The left buffer still holds about 0.25 from the call before, so a value near zero shows that
    // the outputs were overwritten and not added to.
    plugin.record()->processReplacing(plugin.record(), nullptr, buffers.outputs, 128);
    EXPECT_LT(largestDeviation(buffers.left, 0.0), idleLevel) << "no inputs: the engine's signal only";
    // The remaining calls carry no expectation; they pass by returning. They cover a null output
    // array, both arrays null, no frames and a negative frame count.
    plugin.record()->processReplacing(plugin.record(), buffers.inputs, nullptr, 128);
    plugin.record()->processDoubleReplacing(plugin.record(), nullptr, nullptr, 128);
    plugin.record()->processReplacing(plugin.record(), buffers.inputs, buffers.outputs, 0);
    plugin.record()->processReplacing(plugin.record(), buffers.inputs, buffers.outputs, -5);
}

TEST_F(Rendering, RendersACallLongerThanTheBlockSizeInPieces) {
    // A note at frame 150 of a 200-frame call with 64-frame blocks: the same
    // sound as one 200-frame block, in the third piece, every sample written.
    const auto noteAt150 = [](int32_t blockSize) {
        Plugin plugin;
        plugin.dispatch(SetBlockSize, 0, blockSize);
        MidiEvent note;
        note.midiData[0] = 0x90;
        note.midiData[1] = 60;
        note.midiData[2] = 100;
        note.deltaFrames = 150;
        EventList list;
        list.add(&note);
        plugin.sendEvents(list);
        StereoBuffers<float> buffers(2000, 5.0f, 0.5f);
        // With 64-frame blocks this call takes 31 full pieces and a last one of 16. Frame 150 is
        // frame 22 of the third piece, so the note's offset has to be carried across pieces and
        // not restart in each.
        plugin.record()->processReplacing(plugin.record(), buffers.inputs, buffers.outputs, 2000);
        return buffers.left;
    };
    const std::vector<float> pieces = noteAt150(64);
    EXPECT_EQ(pieces, noteAt150(2000));
    // Before the note's frame only the input of 0.5 may be heard; a note applied at the start of
    // its piece, frame 128, could sound too early.
    for (int i = 0; i < 150; ++i) ASSERT_NEAR(pieces[size_t(i)], 0.5f, idleLevel) << i;
    EXPECT_GT(largestDeviation(pieces, 0.5), 0.01);
}

// The parameter is pointer-sized, like the dispatch value it is passed as, so sizes that do not
// fit in 32 bits can be tested as well.
class RenderBufferFailure : public Rendering, public testing::WithParamInterface<intptr_t> {};

TEST_P(RenderBufferFailure, PassesAudioThroughAndSaysWhy) {
    Plugin plugin;
    char text[64];
    EXPECT_EQ(plugin.dispatch(GetErrorText, 0, 0, text), 0) << "a buffer exists";
    // An unusable size puts the instance into the failed state, which every check up to the next
    // SetBlockSize relies on.
    plugin.dispatch(SetBlockSize, 0, GetParam());
    StereoBuffers<float> buffers(256, 5.0f, 0.75f);
    plugin.record()->processReplacing(plugin.record(), buffers.inputs, buffers.outputs, 256);
    EXPECT_EQ(buffers.left, buffers.inLeft);
    EXPECT_EQ(buffers.right, buffers.inRight);
    // The marker bytes show how much is written. The message is 27 characters plus its terminator,
    // so 28 bytes are compared and text[28] must still hold the marker.
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(plugin.dispatch(GetErrorText, 0, 0, text), 1);
    EXPECT_EQ(std::memcmp(text, "Error initializing buffer.\n", 28), 0);
    EXPECT_EQ(text[28], '#');
    // The failure still stands, but with nowhere to put the text the request answers 0.
    EXPECT_EQ(plugin.dispatch(GetErrorText, 0, 0, nullptr), 0);
    EXPECT_EQ(plugin.dispatch(StartProcess), 0);
    EXPECT_EQ(plugin.dispatch(StopProcess), 0);

    // The failed state is not final: a usable size makes StartProcess succeed and the error text
    // go away on the same instance.
    plugin.dispatch(SetBlockSize, 0, 256);
    EXPECT_EQ(plugin.dispatch(StartProcess), 1);
    EXPECT_EQ(plugin.dispatch(GetErrorText, 0, 0, text), 0);
}

// The sizes are zero, negative, one above 4194304 and two extremes. Where intptr_t has 64 bits,
// its maximum would become -1 if cut down to 32 bits.
INSTANTIATE_TEST_SUITE_P(BlockSizes, RenderBufferFailure,
                         testing::Values(intptr_t{0}, intptr_t{-1}, intptr_t{(1 << 22) + 1},
                                         intptr_t{std::numeric_limits<int32_t>::max()},
                                         std::numeric_limits<intptr_t>::max()));

TEST_F(Rendering, PassesTheInputsThroughWhileAnotherThreadHoldsTheLock) {
    Plugin plugin;
    StereoBuffers<float> skipped(64, 5.0f, 0.5f);
    StereoBuffers<double> skippedDouble(64, 5.0, 0.5);
    {
        // Resume tells the host it wants MIDI while it holds the lock.
        HeldLock held(callbackWantMidi, [&] { plugin.dispatch(MainsChanged, 0, 1); });
        // These calls run while held is in scope, so they must return without getting the lock.
        // Both sample types are tried because each has its own entry in the record.
        plugin.record()->processReplacing(plugin.record(), skipped.inputs, skipped.outputs, 64);
        plugin.record()->processDoubleReplacing(plugin.record(), skippedDouble.inputs, skippedDouble.outputs, 64);
    }
    EXPECT_EQ(skipped.left, skipped.inLeft) << "every output sample is written while the lock is held";
    EXPECT_EQ(skipped.right, skipped.inRight);
    EXPECT_EQ(skippedDouble.left, skippedDouble.inLeft);
    EXPECT_EQ(skippedDouble.right, skippedDouble.inRight);

    // Once the scope has ended the lock is free again, and an ordinary render call must work as
    // before.
    StereoBuffers<float> rendered(64, 5.0f, 0.5f);
    plugin.record()->processReplacing(plugin.record(), rendered.inputs, rendered.outputs, 64);
    EXPECT_LT(largestDeviation(rendered.left, 0.5), idleLevel);
}

TEST_F(Rendering, ResumeTellsTheHostItWantsMidi) {
    Plugin plugin;
    plugin.dispatch(MainsChanged, 0, 1);
    plugin.dispatch(MainsChanged, 0, 0);
    plugin.dispatch(MainsChanged, 0, 1);
    // Two resumes with a suspend between them give two calls: every resume asks again, and the
    // suspend adds none.
    EXPECT_EQ(state().wantMidiCalls, 2);
}

// One host and what it should receive. hostCapabilities is what the host claims to support, and
// passedOn is whether the event list must come back to it, which bypassed does not influence.
struct ThruCase {
    std::set<std::string> hostCapabilities;
    bool bypassed;
    bool passedOn;
};

class MidiThru : public Rendering, public testing::WithParamInterface<ThruCase> {};

TEST_P(MidiThru, PassesTheHostsListBackWhenTheHostTakesEvents) {
    // Set before the instance is created and opened, so the answers are in place whenever the
    // plugin asks for them.
    state().capabilities = GetParam().hostCapabilities;
    Plugin plugin;
    plugin.dispatch(Open);
    if (GetParam().bypassed) plugin.dispatch(SetBypass, 0, 1);
    // Channel 3 disabled: its message is still passed on.
    std::vector<unsigned char> image = plugin.chunk();
    // The channel enables start at byte 45 of the chunk, one byte per zero-based channel, so
    // offset 2 is channel 3, the one that status byte 0x92 addresses.
    image[45 + 2] = 0;
    plugin.setChunk(image);

    MidiEvent note;
    note.midiData[0] = 0x90;
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    note.deltaFrames = 17;
    MidiEvent disabled = note;
    disabled.midiData[0] = 0x92;
    EventList list;
    list.add(&note);
    // A null entry in the middle must neither stop the loop over the list nor shift what follows:
    // three entries are recorded and the disabled channel's message is still at index 2.
    list.add(nullptr);
    list.add(&disabled);
    // The return value tells whether the instance took the events itself, so it is 0 under bypass
    // even in the case where the list is passed on.
    EXPECT_EQ(plugin.sendEvents(list), GetParam().bypassed ? 0 : 1);
    if (!GetParam().passedOn) {
        EXPECT_TRUE(state().eventListsReceived.empty());
        return;
    }
    ASSERT_EQ(state().eventListsReceived.size(), 1u);
    // Compares addresses, so a rebuilt copy with equal contents would fail.
    EXPECT_EQ(state().eventListsReceived[0], list.data()) << "the list goes back exactly as received";
    ASSERT_EQ(state().midiReceived[0].size(), 3u);
    EXPECT_EQ(state().midiReceived[0][0].deltaFrames, 17);
    EXPECT_EQ(state().midiReceived[0][2].midiData[0], 0x92);
}

// Either capability string is enough on its own, and an empty set turns thru off, with or without
// bypass.
INSTANTIATE_TEST_SUITE_P(Hosts, MidiThru,
                         testing::Values(ThruCase{{"receiveVstEvents"}, false, true},
                                         ThruCase{{"receiveVstMidiEvent"}, false, true}, ThruCase{{}, false, false},
                                         ThruCase{{"receiveVstEvents"}, true, true}, ThruCase{{}, true, false}));

// The host supports events here, yet nothing is passed on because the instance was never opened.
TEST_F(Rendering, NoThruBeforeOpen) {
    state().capabilities = {"receiveVstEvents"};
    Plugin plugin;
    plugin.sendMidi(0x90, 60, 100);
    EXPECT_TRUE(state().eventListsReceived.empty());
}

TEST_F(Rendering, TakesEventListsOfAnyLength) {
    Plugin plugin;
    // Sized up front, so the addresses given to the list stay valid. 3000 events are more than the
    // queue takes, and the send must still answer 1.
    std::vector<MidiEvent> events(3000);
    EventList list;
    for (auto &event : events) {
        event.midiData[0] = 0xB0;
        event.midiData[1] = 7;
        event.midiData[2] = 100;
        list.add(&event);
    }
    EXPECT_EQ(plugin.sendEvents(list), 1);
    EXPECT_EQ(plugin.dispatch(ProcessEvents, 0, 0, nullptr), 0);
    renderLeft(plugin, 64);
    // Parameter 3 at 0 selects immediate mode, so the same long list is also taken without going
    // through the queue.
    plugin.setParameter(3, 0.0f);
    EXPECT_EQ(plugin.sendEvents(list), 1);
}

// Hosts scan and configure before open, send deprecated requests, and may
// hand null or zeroed records to any request.
TEST_F(Rendering, AnswersEveryRequestStraightAfterCreation) {
    for (bool withBuffer : {false, true}) {
        Plugin plugin;
        alignas(16) unsigned char buffer[4096];
        for (int32_t opcode = 0; opcode < 80; ++opcode) {
            // Close is left out because the same instance is configured and rendered after the
            // sweep.
            if (opcode == Close) continue;
            // Cleared before each request, since an earlier one may have written into the buffer
            // and the next must see a zeroed record.
            std::memset(buffer, 0, sizeof buffer);
            plugin.dispatch(opcode, 0, 0, withBuffer ? buffer : nullptr, 0.0f);
        }
        // The sweep sent zero as value and float to whatever it reached, so a usable rate, block
        // size and bypass state are set before sound is expected.
        plugin.dispatch(SetSampleRate, 0, 0, nullptr, 48000.0f);
        plugin.dispatch(SetBlockSize, 0, 512);
        plugin.dispatch(SetBypass, 0, 0);
        StereoBuffers<float> buffers(512, 5.0f, 0.5f);
        plugin.record()->processReplacing(plugin.record(), buffers.inputs, buffers.outputs, 512);
        EXPECT_LT(largestDeviation(buffers.left, 0.5), idleLevel);
        EXPECT_EQ(plugin.dispatch(GetVstVersion), 2400);
        EXPECT_EQ(plugin.record()->hostReserved1, 0);
        EXPECT_EQ(plugin.record()->hostReserved2, 0);
    }
}

// A rate no host means still renders finite samples in range, and the next real rate
// plays exactly as a fresh instance does.
TEST_F(Rendering, SurvivesSampleRatesNoHostMeans) {
    Plugin fresh;
    fresh.dispatch(SetSampleRate, 0, 0, nullptr, 44100.0f);
    fresh.sendMidi(0x90, 60, 100);
    StereoBuffers<float> expected(1024);
    fresh.record()->processReplacing(fresh.record(), expected.inputs, expected.outputs, 1024);
    // A silent reference would let the comparisons below pass without proving anything.
    ASSERT_GE(firstSound(expected.left), 0);

    for (float rate :
         {0.0f, -44100.0f, 1e9f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        Plugin plugin;
        plugin.dispatch(SetSampleRate, 0, 0, nullptr, rate);
        plugin.sendMidi(0x90, 60, 100);
        StereoBuffers<float> buffers(1024);
        plugin.record()->processReplacing(plugin.record(), buffers.inputs, buffers.outputs, 1024);
        for (const std::vector<float> *channel : {&buffers.left, &buffers.right})
            for (float sample : *channel) ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= 1.0f) << rate;

        // The instance has already rendered a note at the odd rate. Matching a fresh one sample
        // for sample requires that the rate change leaves no voice, queued write or clock position
        // behind.
        plugin.dispatch(SetSampleRate, 0, 0, nullptr, 44100.0f);
        plugin.sendMidi(0x90, 60, 100);
        plugin.record()->processReplacing(plugin.record(), buffers.inputs, buffers.outputs, 1024);
        EXPECT_EQ(buffers.left, expected.left) << rate;
        EXPECT_EQ(buffers.right, expected.right) << rate;
    }
}

TEST_F(Rendering, AnInstanceCanBeClosedRightAfterCreation) {
    for (int i = 0; i < 8; ++i) {
        Plugin plugin;
        ASSERT_NE(plugin.record(), nullptr);
        EXPECT_EQ(plugin.dispatch(GetPlugCategory), 2);
        plugin.close();
    }
}

}  // namespace
