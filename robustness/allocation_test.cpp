// The audio path allocates nothing: engine rendering, and the plug-in's event intake
// and render calls once the instance is set up. The allocation functions of this test
// binary count what the calling thread allocates (allocation_counter.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "dense_midi_stream.h"
#include "dense_stream_events.h"
#include "plugin_host.h"
#include "quorbell.h"

namespace {

using quorbell::testing::AllocationCount;
using quorbell::testing::denseStreamBlock;
using quorbell::testing::DenseStreamEvents;
using quorbell::testing::denseStreamMaxMessages;
using namespace quorbell::checks;

// Keeps the compiler from proving an allocation unused: clang may otherwise leave out a
// new and its delete altogether.
void keep(const void *pointer) { asm volatile("" : : "g"(pointer) : "memory"); }

TEST(AllocationCount, SeesAllocationsOfTheCallingThread) {
    // Must come before the allocations it is to see. The int and the 100-byte buffer take one
    // each, which makes the expected 2.
    AllocationCount count;
    auto pointer = std::make_unique<int>(1);
    std::vector<char> buffer(100);
    keep(pointer.get());
    keep(buffer.data());
    EXPECT_EQ(count.allocations(), 2);
}

TEST(AudioPathAllocation, EngineInitialisesAndRendersADenseStreamWithoutTheHeap) {
    // The engine object and the frame buffer are allocated here, before counting begins.
    // Initialisation comes after it, so that is held to zero as well.
    auto q = std::make_unique<QUORBELL>();
    std::vector<int16_t> frames(2 * 512);
    static const uint8_t gmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    uint32_t messages[denseStreamMaxMessages];

    AllocationCount count;
    ASSERT_EQ(synthInit(q.get(), 44100), 1);
    for (unsigned block = 0; block < 200; ++block) {
        const size_t n = denseStreamBlock(block, messages);
        for (size_t i = 0; i < n; ++i) synthMidiData(q.get(), messages[i]);
        // Over 200 blocks this sends the message four times, first at block 49. The reset follows
        // at blocks 69 and 139 and all-notes-off at 89 and 179, so each falls in the middle of the
        // dense stream.
        if (block % 50 == 49) synthSysexData(q.get(), gmSystemOn, sizeof gmSystemOn);
        if (block % 70 == 69) synthReset(q.get());
        if (block % 90 == 89) synthAllNotesOff(q.get());
        synthGeneratePCM(q.get(), frames.data(), 512);
    }
    EXPECT_EQ(count.allocations(), 0);
    EXPECT_EQ(count.releases(), 0);
}

struct PluginMode {
    const char *name;
    float pushMidi;  // 1: sample-accurate, 0: immediate
    bool bypassed;
    bool hostReceivesEvents;
};

class PluginAudioPath : public ::testing::TestWithParam<PluginMode> {};

// After set-up and a few blocks of warm-up, a host's audio thread hands over events,
// automation points and renders in both precisions: nothing reaches the heap.
TEST_P(PluginAudioPath, EventsAndRenderCallsAllocateNothing) {
    constexpr int32_t frames = 512;
    const PluginMode mode = GetParam();
    // Set before the instance exists, so the host's answer is settled from the plug-in's first
    // callback.
    hostBehaviour().receivesEvents = mode.hostReceivesEvents;
    PluginInstance plugin;
    ASSERT_TRUE(plugin.valid());
    {
        // This count has its own scope because its destructor ends counting for the thread. Set-up
        // has to show at least one allocation; if the library's calls were not seen, the zero
        // expected later would prove nothing.
        AllocationCount setUp;
        plugin.start(44100.0f, frames);
        EXPECT_GT(setUp.allocations(), 0) << "the count sees the plug-in's own allocations";
    }
    plugin.record()->setParameter(plugin.record(), 3, mode.pushMidi);
    plugin.dispatch(host::SetBypass, 0, mode.bypassed ? 1 : 0);
    // Every buffer, both precisions included, is allocated before the measured part, so the test
    // itself adds nothing to the count.
    DenseStreamEvents events(frames);
    std::vector<float> left(frames), right(frames), input(frames, 0.25f);
    std::vector<double> leftDouble(frames), rightDouble(frames), inputDouble(frames, 0.25);
    float *inputs[2] = {input.data(), input.data()};
    float *outputs[2] = {left.data(), right.data()};
    double *inputsDouble[2] = {inputDouble.data(), inputDouble.data()};
    double *outputsDouble[2] = {leftDouble.data(), rightDouble.data()};
    auto playBlock = [&](unsigned block) {
        plugin.dispatch(host::ProcessEvents, 0, 0, events.forBlock(block));
        // The pointer argument carries a plain number, not an address. Blocks stop at 207, below
        // the 512 frames, so each block passes its own number.
        plugin.dispatch(host::VendorSpecific, 26, 0, reinterpret_cast<void *>(intptr_t(block % frames)), 0.9f);
        // Odd blocks render in float and even ones in double, so the measured run makes 100 calls
        // of each.
        if (block % 2)
            plugin.processReplacing(inputs, outputs, frames);
        else
            plugin.processDoubleReplacing(inputsDouble, outputsDouble, frames);
    };
    // Four blocks in each precision run uncounted, leaving room for anything set up on first use.
    for (unsigned block = 0; block < 8; ++block) playBlock(block);

    const long listsBefore = hostBehaviour().eventListsReceived;
    AllocationCount count;
    for (unsigned block = 8; block < 208; ++block) playBlock(block);
    EXPECT_EQ(count.allocations(), 0);
    if (mode.hostReceivesEvents) {
        // Blocks 8 to 207 make 200 event lists, one per block. This shows that the forwarding path
        // really ran while the count stayed at zero.
        EXPECT_EQ(hostBehaviour().eventListsReceived - listsBefore, 200);
    }
    EXPECT_EQ(count.releases(), 0);
}

// The last argument names each case after its name field, which must therefore be unique and hold
// only characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(Modes, PluginAudioPath,
                         ::testing::Values(PluginMode{"SampleAccurateWithMidiThru", 1.0f, false, true},
                                           PluginMode{"Immediate", 0.0f, false, false},
                                           PluginMode{"BypassedWithMidiThru", 1.0f, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
