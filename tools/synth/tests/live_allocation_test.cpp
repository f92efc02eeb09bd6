// The live synthesizer's audio thread allocates nothing: periods with timed and queued
// messages, SysEx among them, into either kind of output. The allocation functions of
// this test binary count what the calling thread allocates.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_counter.h"
#include "live_synth.h"

namespace quorbell {
namespace {

TEST(LiveAudioPathAllocation, PeriodsWithMessagesUseNoHeap) {
    constexpr uint32_t Period = 256;
    LiveSynth synth;
    ASSERT_TRUE(synth.start(48000, LiveSettings{-3.0, DrumChannel::Ten, AllChannels}));
    std::vector<float> left(Period), right(Period);
    std::vector<int16_t> interleaved(Period * 2);
    const uint8_t note[] = {0x90, 60, 100};
    const uint8_t drum[] = {0x99, 38, 100};
    const uint8_t gmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    QueuedMidi queued;
    queued.length = 3;
    queued.bytes[0] = 0x91;
    queued.bytes[1] = 64;
    queued.bytes[2] = 90;

    testing::AllocationCount count;
    uint64_t start = 1000000;
    for (int period = 0; period < 200; ++period) {
        queued.arrivalMicroseconds = start + 100;
        synth.queue().push(queued);
        const PeriodOutput output = period % 2 ? PeriodOutput{left.data(), right.data(), nullptr}
                                               : PeriodOutput{nullptr, nullptr, interleaved.data()};
        synth.beginPeriod(output, Period, start += 5333);
        synth.play(10, note);
        synth.play(100, drum);
        if (period % 50 == 0) synth.play(200, gmSystemOn);
        synth.endPeriod();
    }
    synth.readMeters();
    EXPECT_EQ(count.allocations(), 0);
}

}  // namespace
}  // namespace quorbell
