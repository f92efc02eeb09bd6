// The write queue's schedule, the output stream's contract and independence of instances.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_fixture.h"
#include "dense_stream.h"
#include "registers.h"

namespace {

TEST(Queue, BurstAfterResetLandsEveryTwoSamplesFromTheThird) {
    TestChip chip;
    chip.write(0xA0, 0x11);
    chip.write(0xA1, 0x22);
    chip.write(0xA2, 0x33);
    // Write k (k = 1, 2, 3) has time 2k: applied right after the sample with counter 2k.
    const int applied_after[3] = {3, 5, 7};
    // The sample made in pass g has counter g - 1, so a write with time 2k first shows at g = 2k +
    // 1: 3, 5 and 7. Checking the three registers in every pass also proves that no write lands
    // early.
    for (int generated = 1; generated <= 8; ++generated) {
        chip.sample();
        EXPECT_EQ(chip.chip->channel[0].regA0, generated >= applied_after[0] ? 0x11 : 0) << generated;
        EXPECT_EQ(chip.chip->channel[1].regA0, generated >= applied_after[1] ? 0x22 : 0) << generated;
        EXPECT_EQ(chip.chip->channel[2].regA0, generated >= applied_after[2] ? 0x33 : 0) << generated;
    }
}

TEST(Queue, WriteAfterAPauseTakesTheCurrentCount) {
    TestChip chip;
    chip.write(0xA0, 0x11);
    // One hundred samples drain the first write and bring the count to 100, well past that write's
    // time plus 2, so the count decides the next write's time.
    chip.render(100);
    chip.write(0xA1, 0x22);  // time 100: applied after the 101st sample
    chip.sample();
    EXPECT_EQ(chip.chip->channel[1].regA0, 0x22);
    chip.write(0xA2, 0x33);  // time max(100 + 2, 101) = 102
    chip.sample();
    EXPECT_EQ(chip.chip->channel[2].regA0, 0);
    chip.sample();
    EXPECT_EQ(chip.chip->channel[2].regA0, 0x33);
}

TEST(Queue, FullQueueAppliesTheOldestAtOnceAndKeepsOrder) {
    TestChip chip;
    // No sample is generated here, so the queue fills with the clock still at 0. Write j carries
    // the low byte of j, which makes the register show which write came last; writes 256 and 1024
    // both carry 0.
    for (int i = 0; i < 1024; ++i) chip.write(0xA0, static_cast<uint8_t>(i + 1));
    EXPECT_EQ(chip.chip->queue_count, 1024u);
    EXPECT_EQ(chip.chip->channel[0].regA0, 0);
    chip.write(0xA0, 0xEE);  // the 1025th: write 1 (time 2) is applied now, the clock moves to 2
    EXPECT_EQ(chip.chip->channel[0].regA0, 1);
    EXPECT_EQ(chip.chip->sample_count, 2u);
    EXPECT_EQ(chip.chip->queue_count, 1024u);
    // Write j has time 2j and the new one 2 * 1025; each lands after the sample with its count.
    chip.sample();  // counter 2
    for (int j = 2; j <= 1024; ++j) {
        chip.sample();
        chip.sample();  // counter 2j
        ASSERT_EQ(chip.chip->channel[0].regA0, j & 0xFF) << j;
    }
    // Counter 2049 is one short of the last write's time, 2 * 1025 = 2050, so the register still
    // holds the low byte of write 1024.
    chip.sample();
    EXPECT_EQ(chip.chip->channel[0].regA0, 0x00);
    chip.sample();
    EXPECT_EQ(chip.chip->channel[0].regA0, 0xEE);
    EXPECT_EQ(chip.chip->queue_count, 0u);
}

TEST(Stream, NativeRatePassesTheChipSamplesUnchanged) {
    // Reference: the chip's own sample step with the writes applied on the queue's schedule.
    TestChip chip;
    auto reference = std::make_unique<OplChip>();
    OPL3_Reset(reference.get(), OPL_NATIVE_RATE);
    struct Write {
        uint16_t reg;
        uint8_t value;
    };
    std::vector<Write> writes;
    OplChip *sink = chip.chip.get();
    dense_stream::program(sink);
    dense_stream::tick(sink, 0);
    // The writes are copied out before the stream consumes them, oldest first, with the index
    // wrapping at the end of the ring. This list is complete only while the program and tick fit
    // the queue, since a full queue would already have applied its oldest entries.
    for (uint32_t i = 0; i < sink->queue_count; ++i) {
        const OplWrite &w = sink->queue[(sink->queue_head + i) % OPL_QUEUE_SIZE];
        writes.push_back({w.reg, w.value});
    }
    auto frames = std::vector<int16_t>(2 * 20000);
    OPL3_GenerateStream(sink, frames.data(), 20000);
    for (uint32_t n = 0; n < 20000; ++n) {
        int16_t expected;
        opl::generate_block(*reference, &expected, 1, nullptr, 0);
        // Entry i of the list has time 2 * (i + 1): n = 2 applies entry 0, n = 4 entry 1. It comes
        // after the sample is computed, so a write is first heard in sample n + 1.
        if (n >= 2 && n % 2 == 0 && n / 2 - 1 < writes.size())
            opl::write_register(*reference, writes[n / 2 - 1].reg, writes[n / 2 - 1].value);
        ASSERT_EQ(frames[2 * n], expected) << n;
        ASSERT_EQ(frames[2 * n + 1], expected) << n;
    }
}

TEST(Stream, CountZeroWritesNothingAndDoesNotClock) {
    for (uint32_t rate : {OPL_NATIVE_RATE, 44100u}) {
        TestChip chip(rate);
        dense_stream::program(chip.chip.get());
        // Rendering first leaves the chip in mid-stream, so the comparison below covers a running
        // clock and used resampler state rather than fresh reset values.
        chip.render(1000);
        auto before = std::make_unique<OplChip>(*chip.chip);
        int16_t frame[2] = {123, 456};
        OPL3_GenerateStream(chip.chip.get(), frame, 0);
        EXPECT_EQ(frame[0], 123);
        EXPECT_EQ(frame[1], 456);
        EXPECT_EQ(std::memcmp(before.get(), chip.chip.get(), sizeof(OplChip)), 0);
    }
}

TEST(Stream, ResampledOutputKeepsPaceWithTheChip) {
    TestChip chip(44100);
    // As many frames as the output rate is one second, which must use up one second of native
    // samples.
    chip.render(44100);
    EXPECT_NEAR(double(chip.chip->sample_count), 49716.0, 1.0);
}

TEST(Stream, RatesOutsideTheRangeAreServedAsItsEnds) {
    struct {
        uint32_t requested, served;
    } cases[] = {{0, 8000}, {1, 8000}, {7999, 8000}, {192001, 192000}, {1000000000, 192000}, {0xFFFFFFFF, 192000}};
    for (auto c : cases) {
        // The reference is rebuilt for each case because rendering advances it; both chips must
        // start from reset for their frames to match.
        TestChip chip(c.requested), reference(c.served);
        dense_stream::program(chip.chip.get());
        dense_stream::program(reference.chip.get());
        EXPECT_EQ(chip.render(2000), reference.render(2000)) << c.requested;
    }
}

TEST(Stream, TwoInstancesAreIdenticalAndIndependent) {
    TestChip a(44100), b(44100), other(44100);
    dense_stream::program(a.chip.get());
    dense_stream::program(b.chip.get());
    for (unsigned tick = 0; tick < 5; ++tick) {
        dense_stream::tick(a.chip.get(), tick);
        dense_stream::tick(b.chip.get(), tick);
        // It runs between the renders of a and b, with its own length, so anything kept outside
        // the instances would reach b but not a and split their outputs.
        other.write(0xB0, 0x31);  // a third instance doing something else in between
        auto left = a.render(4410);
        other.render(1000);
        auto right = b.render(4410);
        ASSERT_EQ(left, right) << tick;
    }
}

}  // namespace
