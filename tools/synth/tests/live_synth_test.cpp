/*
 * Checks the live synthesizer sample for sample against an engine that is fed the same messages
 * directly. The fixture renders whole periods into one interleaved buffer and hands over timed
 * messages at their frames, while renderDirectly builds the expected buffer from a fresh engine.
 * Queued messages are pushed before the periods run and are placed by their arrival times, on the
 * same clock as the period starts. The last tests cover message packing and SysEx assembly without
 * a synth.
 */
#include "live_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorbell {
namespace {

constexpr uint32_t Rate = 48000;
constexpr uint32_t Period = 128;
// Integer division drops the fraction: 128 frames at 48000 Hz last 2666.67 microseconds and count
// as 2666.
constexpr uint64_t PeriodMicroseconds = uint64_t(Period) * 1000000 / Rate;
constexpr uint64_t Start = 1000000;

struct TimedMessage {
    uint64_t frame;
    std::vector<uint8_t> bytes;
};

// The engine fed directly, each message at its frame: what the live synth must match.
std::vector<int16_t> renderDirectly(const std::vector<TimedMessage> &messages, uint64_t frames,
                                    DrumChannel drums = DrumChannel::Ten) {
    EnginePort engine;
    EXPECT_TRUE(engine.start(Rate));
    engine.selectDrumChannel(drums);
    std::vector<int16_t> out(frames * 2);
    uint64_t position = 0;
    for (const TimedMessage &message : messages) {
        // Generates up to the message's frame before sending it, so that it sounds from that frame
        // on. The subtraction is unsigned: messages must be in frame order and none later than
        // `frames`, or the length wraps around.
        engine.generate({out.data() + position * 2, (message.frame - position) * 2});
        position = message.frame;
        // SysEx goes in as it is; anything else must be a complete channel message, because the
        // packed word is used without a check.
        if (message.bytes[0] == 0xF0)
            engine.sendSysex(message.bytes);
        else
            engine.sendMessage(*packChannelMessage(message.bytes));
    }
    engine.generate({out.data() + position * 2, (frames - position) * 2});
    return out;
}

class LivePeriods : public ::testing::Test {
protected:
    // Tests also call this themselves after changing settings or between cases, since the engine
    // they compare with is new each time.
    void SetUp() override { ASSERT_TRUE(synth.start(Rate, settings)); }

    // Renders periods, playing the timed messages (frames counted from the first period).
    std::vector<int16_t> play(const std::vector<TimedMessage> &messages, uint32_t periods) {
        std::vector<int16_t> out(size_t(periods) * Period * 2);
        // Carries on across periods, so a message is played once. Messages must be in frame order;
        // those past the last period are not played.
        size_t next = 0;
        for (uint32_t p = 0; p < periods; ++p) {
            PeriodOutput output;
            output.interleaved = out.data() + size_t(p) * Period * 2;
            synth.beginPeriod(output, Period, Start + p * PeriodMicroseconds);
            // The synth takes frames relative to the period: frame 300 falls in the period that
            // begins at 256 and is played at 44.
            for (; next < messages.size() && messages[next].frame < (p + 1) * Period; ++next)
                synth.play(uint32_t(messages[next].frame - p * Period), messages[next].bytes);
            synth.endPeriod();
        }
        return out;
    }

    void queue(uint64_t arrivalMicroseconds, std::vector<uint8_t> bytes) {
        QueuedMidi queued;
        queued.arrivalMicroseconds = arrivalMicroseconds;
        queued.length = uint8_t(bytes.size());
        std::copy(bytes.begin(), bytes.end(), queued.bytes);
        ASSERT_TRUE(synth.queue().push(queued));
    }

    LiveSettings settings;
    LiveSynth synth;
};

TEST_F(LivePeriods, TimedMessagesSoundFromTheirFrameWithinThePeriod) {
    for (const uint64_t frame : {0u, 1u, 77u, 127u, 128u, 300u}) {
        SetUp();
        const std::vector<TimedMessage> messages = {
            {frame, {0xC0, 19}}, {frame, {0x90, 60, 100}}, {frame + 500, {0x80, 60, 0}}};
        EXPECT_EQ(play(messages, 10), renderDirectly(messages, 10 * Period)) << "note at frame " << frame;
    }
}

TEST_F(LivePeriods, QueuedMessagesArePlacedOnePeriodLateByTheirArrival) {
    // Arrivals during the second period land at the same distance into the third.
    queue(Start + PeriodMicroseconds + PeriodMicroseconds / 2, {0x90, 64, 90});
    // The first arrival is 1333 of 2666 microseconds into its period, so frame 64 of 128. This
    // one, a microsecond before the end, must stay on frame 127 and not spill into the next
    // period.
    queue(Start + 2 * PeriodMicroseconds - 1, {0x99, 38, 90});
    const std::vector<int16_t> live = play({}, 8);
    EXPECT_EQ(live,
              renderDirectly({{2 * Period + 64, {0x90, 64, 90}}, {2 * Period + 127, {0x99, 38, 90}}}, 8 * Period));
}

TEST_F(LivePeriods, QueuedMessagesThatArriveLateOrBeforeTheFirstPeriodComeAtTheStart) {
    queue(1, {0x90, 64, 90});  // long before the first period
    const std::vector<int16_t> live = play({}, 4);
    EXPECT_EQ(live, renderDirectly({{0, {0x90, 64, 90}}}, 4 * Period));
}

TEST_F(LivePeriods, ChannelsOutsideTheListAreNotPlayed) {
    // Bit 0 stands for channel 1, so the note on channel 2 (0x91) must leave no trace in the
    // output.
    settings.channels = 0x0001;  // channel 1 only
    SetUp();
    const std::vector<int16_t> live = play({{0, {0x91, 60, 100}}, {10, {0x90, 67, 100}}}, 6);
    EXPECT_EQ(live, renderDirectly({{10, {0x90, 67, 100}}}, 6 * Period));
}

TEST_F(LivePeriods, DrumsFollowTheChosenChannel) {
    for (const DrumChannel drums : {DrumChannel::Ten, DrumChannel::Sixteen}) {
        settings.drums = drums;
        SetUp();
        // Both channels get a note in both rounds, so drums on the wrong channel would show as a
        // difference.
        const std::vector<TimedMessage> messages = {{5, {0x99, 38, 100}}, {9, {0x9F, 36, 100}}};
        EXPECT_EQ(play(messages, 6), renderDirectly(messages, 6 * Period, drums));
    }
    // Drums on 10 are what a General MIDI source means: channel 10's note is a snare drum.
    EXPECT_NE(renderDirectly({{5, {0x99, 38, 100}}}, 1024, DrumChannel::Ten),
              renderDirectly({{5, {0x99, 38, 100}}}, 1024, DrumChannel::Sixteen));
}

TEST_F(LivePeriods, GainScalesAndSaturatesLikeTheRenderer) {
    settings.gainDecibels = 20;
    SetUp();
    const std::vector<TimedMessage> messages = {{0, {0x90, 60, 127}}, {0, {0x90, 64, 127}}, {0, {0x90, 67, 127}}};
    const std::vector<int16_t> live = play(messages, 40);
    const std::vector<int16_t> direct = renderDirectly(messages, 40 * Period);
    bool saturated = false;
    for (size_t i = 0; i < live.size(); ++i) {
        // 20 dB is a factor of 10: a direct sample of 3000 becomes 30000, and one of 4000 is held
        // at 32767.
        const long expected = std::clamp(std::lround(direct[i] * std::pow(10.0, 1.0)), -32768L, 32767L);
        ASSERT_EQ(live[i], expected) << "sample " << i;
        // No multiple of ten equals either limit, so meeting one means the clamp acted. Without it
        // the comparison would say nothing about saturation.
        saturated = saturated || expected == 32767 || expected == -32768;
    }
    EXPECT_TRUE(saturated);
    EXPECT_GT(synth.readMeters().peak, 1.0);
}

TEST_F(LivePeriods, FloatOutputIsTheEngineOutputOverFullScale) {
    std::vector<float> left(Period), right(Period);
    PeriodOutput output{left.data(), right.data(), nullptr};
    synth.beginPeriod(output, Period, Start);
    synth.play(0, std::vector<uint8_t>{0x90, 60, 100});
    synth.endPeriod();
    // This period overwrites the buffers of the first, so the comparison starts at frame 128 of
    // the direct rendering and also shows that a note carries over between periods.
    synth.beginPeriod(output, Period, Start + PeriodMicroseconds);
    synth.endPeriod();
    const std::vector<int16_t> direct = renderDirectly({{0, {0x90, 60, 100}}}, 2 * Period);
    for (uint32_t i = 0; i < Period; ++i) {
        // Dividing a 16-bit sample by a power of two is exact in float, so strict equality holds:
        // 16384 gives 0.5.
        EXPECT_EQ(left[i], direct[(Period + i) * 2] / 32768.0f);
        EXPECT_EQ(right[i], direct[(Period + i) * 2 + 1] / 32768.0f);
    }
    EXPECT_GT(synth.readMeters().voices, 0);
}

TEST_F(LivePeriods, AFloodWaitsInTheQueueAndTheExcessIsCountedAsDropped) {
    QueuedMidi queued;
    // Earlier than the first period, so the whole flood is due at once and only the limit per
    // period holds messages back.
    queued.arrivalMicroseconds = Start - 1;
    queued.length = 3;
    queued.bytes[0] = 0x90;
    queued.bytes[2] = 100;
    size_t accepted = 0;
    for (int i = 0; i < 5000; ++i) {
        queued.bytes[1] = uint8_t(i & 0x7F);
        accepted += synth.queue().push(queued) ? 1 : 0;
    }
    EXPECT_EQ(accepted, LiveMidiQueue::capacity());
    EXPECT_EQ(synth.readMeters().dropped, 5000 - LiveMidiQueue::capacity());
    // Each period takes its share and leaves the rest for the next.
    const std::vector<int16_t> out = play({}, 1);
    size_t left = 0;
    while (synth.queue().front()) {
        synth.queue().pop();
        ++left;
    }
    EXPECT_EQ(left, LiveMidiQueue::capacity() - Period * LiveSynth::MaxQueuedMessagesPerFrame);
}

TEST_F(LivePeriods, SysexOfAnyLengthIsSafe) {
    std::vector<uint8_t> longMessage(100000, 0x11);
    longMessage.front() = 0xF0;
    longMessage.back() = 0xF7;
    // An empty SysEx, one without an end and one of 100000 bytes stand between two notes, so any
    // disturbance of the sound around them shows up.
    const std::vector<TimedMessage> messages = {{0, {0x90, 60, 100}},
                                                {3, {0xF0, 0xF7}},
                                                {4, {0xF0}},
                                                {5, longMessage},
                                                {9, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                                                {20, {0x90, 62, 100}}};
    EXPECT_EQ(play(messages, 4), renderDirectly(messages, 4 * Period));
}

TEST(MidiMessage, PacksCompleteChannelMessagesOnly) {
    // The status is the lowest byte and the data follow upwards: 0x90, 60, 100 gives 0x00643C90.
    // Refused are missing or extra data bytes, a data byte above 127, a message without a status,
    // a system message and an empty one.
    const struct {
        std::vector<uint8_t> bytes;
        std::optional<uint32_t> word;
    } cases[] = {
        {{0x90, 60, 100}, 0x00643C90}, {{0xC5, 7}, 0x000007C5},      {{0xE0, 0x00, 0x40}, 0x004000E0},
        {{0x90, 60}, std::nullopt},    {{0xC5, 7, 1}, std::nullopt}, {{0x90, 0x80, 1}, std::nullopt},
        {{0x3C, 100}, std::nullopt},   {{0xF8}, std::nullopt},       {{}, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(packChannelMessage(c.bytes), c.word);
}

TEST(MidiMessage, AssemblesSysexFromPiecesAndPassesOverLongOnes) {
    SysexAssembler sysex;
    using Result = SysexAssembler::Result;
    const std::vector<uint8_t> gmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_EQ(sysex.add(gmOn), Result::Complete);
    EXPECT_EQ(std::vector<uint8_t>(sysex.message().begin(), sysex.message().end()), gmOn);

    EXPECT_EQ(sysex.add(std::vector<uint8_t>{0xF0, 0x7E, 0x7F}), Result::Incomplete);
    EXPECT_EQ(sysex.add(std::vector<uint8_t>{0x09, 0x01, 0xF7}), Result::Complete);
    EXPECT_EQ(std::vector<uint8_t>(sysex.message().begin(), sysex.message().end()), gmOn);

    // With the next piece this makes 302 bytes, more than the assembler accepts. The answer stays
    // Incomplete until the end byte arrives; TooLong then comes once, and the assembler waits for
    // a new start.
    std::vector<uint8_t> longPiece(300, 0x01);
    longPiece.front() = 0xF0;
    EXPECT_EQ(sysex.add(longPiece), Result::Incomplete);
    EXPECT_EQ(sysex.add(std::vector<uint8_t>{0x01, 0xF7}), Result::TooLong);
    EXPECT_EQ(sysex.add(std::vector<uint8_t>{0x01, 0xF7}), Result::Incomplete) << "a tail without its start";
    EXPECT_EQ(sysex.add({}), Result::Incomplete);
    EXPECT_EQ(sysex.add(gmOn), Result::Complete) << "a new message after a long one";
}

}  // namespace
}  // namespace quorbell
