// The engine linked with the real library: notes render into frames.
#include "quorbell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

// Unmangled C linkage lets the linker match the function on the C side, whose answer the last test
// compares with the C++ size.
extern "C" size_t patchRecordSizeSeenFromC(void);

namespace {

// Has to stay even, because renderPhrase starts its second half at sample frameCount, which is
// frame 2205 only when the halves are equal. With 4411, the second call would start one sample too
// far on, swap left and right and run into the guard frame.
constexpr uint32_t frameCount = 4410;

std::vector<int16_t> renderPhrase(QUORBELL *q) {
    // One frame more than is rendered, filled with a marker, so that a write past the end shows
    // up.
    std::vector<int16_t> frames(2 * (frameCount + 1), 0x5A5A);
    synthMidiData(q, 0x90 | 60 << 8 | 100 << 16);  // note on, channel 1, middle C
    synthMidiData(q, 0x9F | 36 << 8 | 100 << 16);  // bass drum on the drum channel
    synthGeneratePCM(q, frames.data(), frameCount / 2);
    synthMidiData(q, 0x80 | 60 << 8);
    synthGeneratePCM(q, frames.data() + frameCount, frameCount - frameCount / 2);
    return frames;
}

TEST(Render, NotesRenderExactlyTheFramesAskedForAndRepeatably) {
    // Two instances, the first rendered to its end before the second starts, so any state they
    // shared would make the phrases differ.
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
    // Two silent renders would pass the comparisons above, so some sound is required. The range
    // stops short of the guard frame, whose marker is itself non-zero.
    EXPECT_TRUE(std::any_of(a.begin(), a.begin() + 2 * frameCount, [](int16_t s) { return s != 0; }));
}

// A drum hit held for noteFrames (0: note-on and note-off on one frame), rendered for
// totalFrames from the note-on.
std::vector<int16_t> renderDrumHit(QUORBELL *q, unsigned key, uint32_t noteFrames, uint32_t totalFrames) {
    // noteFrames may not exceed totalFrames, or the unsigned subtraction for the second call
    // wraps. With 0, the first call renders nothing and note-off follows note-on on the same
    // frame.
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
        // Begins empty for each key, so the zero-length note becomes the reference for the
        // 44-frame and one-second notes of the same drum.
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

// Packs a message with the status in the low byte, then key, then velocity: channel 15, key 49,
// velocity 100 gives 0x64319F. Nothing is masked, so channel must be 0 to 15 and key and velocity
// 0 to 127.
uint32_t noteOn(unsigned channel, unsigned key, unsigned velocity = 100) {
    return 0x90 | channel | key << 8 | velocity << 16;
}
uint32_t noteOff(unsigned channel, unsigned key) { return 0x80 | channel | key << 8; }
// Programs count from 0 here, so 67 selects the one listed as 68.
uint32_t programChange(unsigned channel, unsigned program) { return 0xC0 | channel | program << 8; }

// Renders frames in calls of the given sizes, over and over.
std::vector<int16_t> renderInCalls(QUORBELL *q, uint32_t frames, std::initializer_list<uint32_t> callSizes) {
    std::vector<int16_t> out(2 * size_t(frames));
    uint32_t done = 0;
    while (done < frames) {
        // The list is run through to its end even once done reaches frames; the calls left over
        // then ask for 0 frames. At least one size must be non-zero, or the outer loop never ends.
        for (uint32_t size : callSizes) {
            const uint32_t n = std::min(size, frames - done);
            synthGeneratePCM(q, out.data() + 2 * done, n);
            done += n;
        }
    }
    return out;
}

bool allZero(const std::vector<int16_t> &frames) {
    return std::all_of(frames.begin(), frames.end(), [](int16_t s) { return s == 0; });
}

TEST(Render, AFreshOrResetInstanceGivesExactZerosWithoutClockingTheChip) {
    const uint8_t gmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    auto q = std::make_unique<QUORBELL>();
    for (int32_t rate : {8000, 44100, 48000, 192000}) {
        ASSERT_EQ(synthInit(q.get(), rate), 1);
        EXPECT_TRUE(allZero(renderInCalls(q.get(), uint32_t(rate) / 2, {1, 100, 511, 4096}))) << rate;
        synthReset(q.get());
        synthSysexData(q.get(), gmSystemOn, sizeof gmSystemOn);
        // None of these messages starts a note: all notes off, a pitch bend fully down, a program
        // change.
        synthMidiData(q.get(), 0xB0 | 123 << 8);
        synthMidiData(q.get(), 0xE3);
        synthMidiData(q.get(), programChange(3, 40));
        synthAllNotesOff(q.get());
        ASSERT_EQ(synthSetDrumChannel(q.get(), GENERAL_MIDI_DRUM_CHANNEL), 1);
        EXPECT_TRUE(allZero(renderInCalls(q.get(), uint32_t(rate) / 2, {512}))) << rate;
        // Zeros could also come from a running chip with silent voices; the count tells the two
        // apart.
        EXPECT_EQ(q->chip.sample_count, 0u) << rate;
    }
}

// Crash cymbal 1 (drum key 49), then programs 68 (Baritone Sax) and 21 (Reed Organ),
// whose words carry the most DC, Lead 8, the slow bass drum and a distortion guitar.
TEST(Render, HeldNotesCarryNoDc) {
    constexpr uint32_t rate = 44100;
    struct Case {
        int program;  // -1: a drum
        unsigned key;
    };
    const Case cases[] = {{-1, 49}, {67, 60}, {20, 60}, {87, 60}, {-1, 36}, {30, 48}};
    auto q = std::make_unique<QUORBELL>();
    for (const Case &c : cases) {
        ASSERT_EQ(synthInit(q.get(), int32_t(rate)), 1);
        if (c.program >= 0) {
            synthMidiData(q.get(), programChange(0, unsigned(c.program)));
            synthMidiData(q.get(), noteOn(0, c.key));
        } else {
            synthMidiData(q.get(), noteOn(DRUM_CHANNEL, c.key));
        }
        // Two and a half seconds in stereo. The first half second is left out of the sum, since
        // the high-pass lets the onset of a DC level through before taking it out.
        std::vector<int16_t> frames(2 * 5 * rate / 2);
        synthGeneratePCM(q.get(), frames.data(), 5 * rate / 2);
        for (unsigned channel = 0; channel < 2; ++channel) {
            double sum = 0;
            for (uint32_t i = rate / 2; i < 5 * rate / 2; ++i) sum += frames[2 * i + channel];
            // The mean over two seconds, as a fraction of full scale; the limit is about 3.3
            // sample steps.
            EXPECT_LT(std::abs(sum / (2 * rate) / 32768), 1e-4) << "program " << c.program << ", key " << c.key;
        }
    }
}

// A chord, a cymbal, a snare and a hi-hat; the chord let go after holdFrames.
void playPhrase(QUORBELL *q, uint32_t holdFrames = 13230) {
    synthMidiData(q, programChange(0, 48));  // strings, with vibrato
    for (unsigned key : {60u, 64u, 67u}) synthMidiData(q, noteOn(0, key));
    synthMidiData(q, noteOn(DRUM_CHANNEL, 49));
    synthMidiData(q, noteOn(DRUM_CHANNEL, 38));
    synthMidiData(q, noteOn(DRUM_CHANNEL, 42));
    // The held part is rendered only to move the instance on, and is thrown away. Callers compare
    // what comes after the note-offs, which take effect in their next render.
    std::vector<int16_t> held(2 * size_t(holdFrames));
    synthGeneratePCM(q, held.data(), holdFrames);
    for (unsigned key : {60u, 64u, 67u}) synthMidiData(q, noteOff(0, key));
}

TEST(Render, TheOutputIsExactlyZeroOnceNotesHaveDiedAway) {
    auto q = std::make_unique<QUORBELL>();
    ASSERT_EQ(synthInit(q.get(), 44100), 1);
    playPhrase(q.get());
    const std::vector<int16_t> tail = renderInCalls(q.get(), 12 * 44100, {512});
    const auto lastSound = std::find_if(tail.rbegin(), tail.rend(), [](int16_t s) { return s != 0; });
    ASSERT_NE(lastSound, tail.rend());
    // Counting back from the end, rend minus lastSound is the number of samples up to and
    // including the last non-zero one; 705600 samples would be 352800 frames, or 8 s.
    EXPECT_LT((tail.rend() - lastSound) / 2, 10 * 44100) << "the crash cymbal rings longest, about 8 s";
    const uint64_t clock = q->chip.sample_count;
    EXPECT_TRUE(allZero(renderInCalls(q.get(), 44100, {1000})));
    EXPECT_EQ(q->chip.sample_count, clock) << "a silent chip is not clocked";
}

TEST(Render, HowCallsAreSplitDoesNotChangeTheOutput) {
    std::vector<int16_t> first;
    // One call for the whole tail against uneven sizes that add up to 4776, so the call boundaries
    // fall at many different places.
    for (const auto calls : {std::initializer_list<uint32_t>{5 * 44100}, {1, 255, 256, 257, 4000, 7}}) {
        auto q = std::make_unique<QUORBELL>();
        ASSERT_EQ(synthInit(q.get(), 44100), 1);
        playPhrase(q.get());
        const std::vector<int16_t> frames = renderInCalls(q.get(), 5 * 44100, calls);
        if (first.empty())
            first = frames;
        else
            EXPECT_EQ(frames, first);
    }
}

// The phrase again after the first has died away and the instance sat idle: tremolo,
// vibrato, the envelope clock and the noise start again as after a reset each time,
// however long the chip ran before and however long it rested.
TEST(Render, APassageAfterAnyIdleStretchRendersTheSame) {
    struct Case {
        uint32_t holdFrames, idleFrames;
    };
    const Case cases[] = {{13230, 10 * 44100}, {13230 + 777, 10 * 44100 + 1234}, {30000, 13 * 44100 + 99}};
    std::vector<int16_t> first;
    for (const Case &c : cases) {
        auto q = std::make_unique<QUORBELL>();
        ASSERT_EQ(synthInit(q.get(), 44100), 1);
        playPhrase(q.get(), c.holdFrames);
        synthMidiData(q.get(), noteOn(DRUM_CHANNEL, 49));  // the cymbal again, so that it dies later
        // The remainder gives each case its own call size: 1, 235 and 400 frames. Adding 1 matters
        // for 441000, whose remainder of 0 would keep renderInCalls looping for ever.
        renderInCalls(q.get(), c.idleFrames, {c.idleFrames % 1000 + 1});
        // The default hold in each case, so the passages differ only in what went before.
        playPhrase(q.get());
        const std::vector<int16_t> passage = renderInCalls(q.get(), 44100, {512});
        if (first.empty())
            first = passage;
        else
            EXPECT_EQ(passage, first) << c.holdFrames << " held, " << c.idleFrames << " idle";
    }
}

// Equal sizes show that C and C++ agree on how much room a record takes.
TEST(Render, HeadersCompileAsC) { EXPECT_EQ(patchRecordSizeSeenFromC(), sizeof(PatchRecord)); }

}  // namespace
