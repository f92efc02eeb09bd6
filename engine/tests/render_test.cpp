// The engine linked with the real library: notes render into frames.
#include "quorbell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

extern "C" size_t patchRecordSizeSeenFromC(void);

namespace {

constexpr uint32_t frameCount = 4410;

std::vector<int16_t> renderPhrase(QUORBELL *q) {
    std::vector<int16_t> frames(2 * (frameCount + 1), 0x5A5A);
    synthMidiData(q, 0x649000 | 60 << 8);  // note on, channel 1, middle C
    synthMidiData(q, 0x649F00 | 36 << 8);  // bass drum on the drum channel
    synthGeneratePCM(q, frames.data(), frameCount / 2);
    synthMidiData(q, 0x008000 | 60 << 8);
    synthGeneratePCM(q, frames.data() + frameCount, frameCount - frameCount / 2);
    return frames;
}

TEST(Render, NotesRenderExactlyTheFramesAskedForAndRepeatably) {
    auto first = std::make_unique<QUORBELL>();
    auto second = std::make_unique<QUORBELL>();
    ASSERT_EQ(synthInit(first.get(), 44100), 1);
    ASSERT_EQ(synthInit(second.get(), 44100), 1);
    const std::vector<int16_t> a = renderPhrase(first.get());
    const std::vector<int16_t> b = renderPhrase(second.get());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[2 * frameCount], 0x5A5A);
    EXPECT_EQ(a[2 * frameCount + 1], 0x5A5A);
    for (uint32_t i = 0; i < frameCount; ++i) ASSERT_EQ(a[2 * i], a[2 * i + 1]) << "left and right at frame " << i;
    EXPECT_TRUE(std::any_of(a.begin(), a.begin() + 2 * frameCount, [](int16_t s) { return s != 0; }));
}

// A drum hit held for noteFrames (0: note-on and note-off on one frame), rendered for
// totalFrames from the note-on.
std::vector<int16_t> renderDrumHit(QUORBELL *q, unsigned key, uint32_t noteFrames, uint32_t totalFrames) {
    std::vector<int16_t> frames(2 * totalFrames);
    synthMidiData(q, 0x9F | key << 8 | 100 << 16);
    synthGeneratePCM(q, frames.data(), noteFrames);
    synthMidiData(q, 0x8F | key << 8);
    synthGeneratePCM(q, frames.data() + 2 * noteFrames, totalFrames - noteFrames);
    return frames;
}

TEST(Render, EveryDrumSoundsTheSameHowEverLongItsNote) {
    constexpr uint32_t rate = 44100;
    const uint32_t noteLengths[] = {0, rate / 1000, rate};
    constexpr uint32_t totalFrames = rate + rate / 10;
    auto q = std::make_unique<QUORBELL>();
    for (unsigned key = DRUM_KEY_FIRST; key <= DRUM_KEY_LAST; ++key) {
        std::vector<int16_t> first;
        for (const uint32_t noteFrames : noteLengths) {
            ASSERT_EQ(synthInit(q.get(), int32_t(rate)), 1);
            const std::vector<int16_t> frames = renderDrumHit(q.get(), key, noteFrames, totalFrames);
            if (first.empty())
                first = frames;
            else
                ASSERT_EQ(frames, first) << "drum key " << key << ", note of " << noteFrames << " frames";
        }
    }
}

TEST(Render, HeadersCompileAsC) { EXPECT_EQ(patchRecordSizeSeenFromC(), sizeof(PatchRecord)); }

}  // namespace
