// The idle path: knowing when only sign words can come out, and restarting the clocks so
// that what follows an idle stretch does not depend on its length.
#include <gtest/gtest.h>

#include <vector>

#include "chip_fixture.h"
#include "dense_stream.h"

namespace {

TEST(Idle, SilentOnlyWithNoWritePendingAndEverySlotAtRest) {
    TestChip chip;
    EXPECT_TRUE(OPL3_IsSilent(chip.chip.get()));
    chip.write(0xA0, 0x40);
    EXPECT_FALSE(OPL3_IsSilent(chip.chip.get()));  // a write is waiting
    chip.settle();
    EXPECT_TRUE(OPL3_IsSilent(chip.chip.get()));
    chip.program_tone(0x200, 4);
    EXPECT_FALSE(OPL3_IsSilent(chip.chip.get()));
    chip.write(0x83, 0x0F);  // fastest release
    chip.write(0xB0, 0x10);  // key off
    chip.settle();
    EXPECT_FALSE(OPL3_IsSilent(chip.chip.get()));  // still releasing
    chip.render(2000);
    EXPECT_TRUE(OPL3_IsSilent(chip.chip.get()));
}

TEST(Idle, KeyedSlotWithoutAttackStepsStaysSilent) {
    TestChip chip;
    chip.write(0x60, 0x00);  // attack rate 0: the modulator never rises
    chip.write(0x63, 0x00);
    chip.write(0xB0, 0x20);
    chip.settle();
    EXPECT_TRUE(OPL3_IsSilent(chip.chip.get()));
    chip.write(0x63, 0x10);  // the carrier can now rise
    chip.settle();
    EXPECT_FALSE(OPL3_IsSilent(chip.chip.get()));
}

// A passage after an idle stretch of the given length and a clock restart.
std::vector<int16_t> passage_after_idle(uint32_t rate, uint32_t idle_frames) {
    TestChip chip(rate);
    chip.write(0xBD, 0xE0);  // deep LFOs and rhythm mode, so that LFOs and noise are heard
    dense_stream::program(chip.chip.get());
    chip.render(3000);
    for (uint16_t reg = 0x80; reg < 0x96; ++reg) chip.write(reg, 0x0F);  // fastest release
    for (uint16_t reg = 0xB0; reg < 0xB9; ++reg) chip.write(reg, 0x00);
    chip.write(0xBD, 0xE0);
    chip.render(idle_frames);
    EXPECT_TRUE(OPL3_IsSilent(chip.chip.get())) << idle_frames;
    OPL3_RestartClocks(chip.chip.get());
    dense_stream::tick(chip.chip.get(), 1);
    chip.write(0xBD, 0xFF);
    return chip.render(6000);
}

TEST(Idle, PassageAfterRestartIsTheSameWhateverTheIdleLength) {
    for (uint32_t rate : {OPL_NATIVE_RATE, 44100u}) {
        auto first = passage_after_idle(rate, 5000), second = passage_after_idle(rate, 12345);
        EXPECT_EQ(first, second) << rate;
        EXPECT_NE(first, std::vector<int16_t>(first.size(), first[0])) << rate;
    }
}

TEST(Idle, RestartKeepsPendingWritesAtTheirDistance) {
    TestChip chip;
    chip.render(777);
    chip.write(0xA0, 0x11);  // due after the sample at counter 777
    OPL3_RestartClocks(chip.chip.get());
    EXPECT_EQ(chip.chip->sample_count, 0u);
    chip.sample();
    EXPECT_EQ(chip.chip->channel[0].regA0, 0x11);
    EXPECT_EQ(chip.chip->queue_count, 0u);
}

}  // namespace
