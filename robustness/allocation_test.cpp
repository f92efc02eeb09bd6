// The audio path allocates nothing: engine rendering, and the plug-in's event intake
// and render calls once the instance is set up. The allocation functions of this test
// binary count what the calling thread allocates (allocation_counter.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "dense_midi_stream.h"
#include "quorbell.h"

namespace {

using quorbell::testing::AllocationCount;
using quorbell::testing::denseStreamBlock;
using quorbell::testing::denseStreamMaxMessages;

TEST(AllocationCount, SeesAllocationsOfTheCallingThread)
{
    AllocationCount count;
    auto pointer = std::make_unique<int>(1);
    std::vector<char> buffer(100);
    EXPECT_EQ(count.allocations(), 2);
}

TEST(AudioPathAllocation, EngineInitialisesAndRendersADenseStreamWithoutTheHeap)
{
    auto q = std::make_unique<QUORBELL>();
    std::vector<int16_t> frames(2 * 512);
    static const uint8_t gmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    uint32_t messages[denseStreamMaxMessages];

    AllocationCount count;
    ASSERT_EQ(synthInit(q.get(), 44100), 1);
    for (unsigned block = 0; block < 200; ++block) {
        const size_t n = denseStreamBlock(block, messages);
        for (size_t i = 0; i < n; ++i) synthMidiData(q.get(), messages[i]);
        if (block % 50 == 49) synthSysexData(q.get(), gmSystemOn, sizeof gmSystemOn);
        if (block % 70 == 69) synthReset(q.get());
        if (block % 90 == 89) synthAllNotesOff(q.get());
        synthGeneratePCM(q.get(), frames.data(), 512);
    }
    EXPECT_EQ(count.allocations(), 0);
    EXPECT_EQ(count.releases(), 0);
}

}  // namespace
