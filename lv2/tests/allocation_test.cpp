// The run call allocates nothing, whatever the MIDI port carries and however
// the controls move. The allocation functions of this test binary count what
// the calling thread allocates, the loaded module's calls included.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>

#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "lv2_host.h"

namespace {

using quorbell::testing::AllocationCount;

TEST(Lv2AudioPath, RunAllocatesNothing) {
    std::unique_ptr<lv2host::Instance> plugin;
    {
        AllocationCount setUp;
        plugin = std::make_unique<lv2host::Instance>();
        ASSERT_NE(plugin->handle(), nullptr);
        EXPECT_GT(setUp.allocations(), 0) << "the count sees the plug-in's own allocations";
    }
    const LV2_URID midi = plugin->urids().map(LV2_MIDI__MidiEvent);
    const LV2_URID sequence = plugin->urids().map(LV2_ATOM__Sequence);
    const LV2_URID frameTime = plugin->urids().map(LV2_ATOM__frameTime);
    static const std::uint8_t gmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const auto playBlock = [&](unsigned block) {
        lv2host::Sequence &events = plugin->events();
        events.clear(sequence, frameTime);
        for (unsigned i = 0; i < 64; ++i) {
            const std::uint8_t note[3] = {static_cast<std::uint8_t>((i % 2 ? 0x80 : 0x90) + i % 16),
                                          static_cast<std::uint8_t>(36 + (block + i) % 60), 100};
            events.add(i * 8, midi, note, 3);
        }
        if (block % 10 == 0) events.add(500, midi, gmSystemOn, sizeof gmSystemOn);
        plugin->setControl(lv2host::transpose, static_cast<float>(block % 25) - 12.0f);
        plugin->setControl(lv2host::sampleAccurate, block % 3 == 0 ? 0.0f : 1.0f);
        plugin->setControl(lv2host::drumChannel, block % 7 == 0 ? 10.0f : 16.0f);
        plugin->setControl(lv2host::volume, static_cast<float>(block % 30) - 20.0f);
        // The host's buffers stay where they are; only the sequence is rewritten.
        lilv_instance_run(plugin->handle(), 512);
    };
    plugin->run(512);
    for (unsigned block = 0; block < 8; ++block) playBlock(block);

    AllocationCount count;
    for (unsigned block = 8; block < 208; ++block) playBlock(block);
    EXPECT_EQ(count.allocations(), 0);
    EXPECT_EQ(count.releases(), 0);
}

}  // namespace
