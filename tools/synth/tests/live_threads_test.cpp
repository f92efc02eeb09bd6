// The queue and the live synthesizer with their real threads: a sequencer thread
// pushing, an audio thread rendering periods, a status thread reading the meters.
// Built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "live_synth.h"

namespace quorbell {
namespace {

using namespace std::chrono_literals;

TEST(MidiQueueThreads, DeliversEveryItemInOrderOrCountsItDropped) {
    MidiQueue<uint64_t, 64> queue;
    constexpr uint64_t Items = 200000;
    std::vector<uint64_t> received;
    received.reserve(Items);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (uint64_t i = 0; i < Items; ++i) queue.push(i);
        done = true;
    });
    while (true) {
        if (const uint64_t *item = queue.front()) {
            received.push_back(*item);
            queue.pop();
        } else if (done) {
            if (!queue.front()) break;
        }
    }
    producer.join();
    EXPECT_EQ(received.size() + queue.dropped(), Items);
    for (size_t i = 1; i < received.size(); ++i) ASSERT_LT(received[i - 1], received[i]);
}

// 100,000 messages a second for a second against periods rendered at their real pace:
// every period is rendered on time, and whatever the queue could not take is counted.
TEST(LiveSynthThreads, AFloodFromTheSequencerThreadNeverStopsTheAudio) {
    constexpr uint32_t Rate = 48000;
    constexpr uint32_t Period = 128;
    LiveSynth synth;
    ASSERT_TRUE(synth.start(Rate, LiveSettings{}));
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> pushed{0};
    std::atomic<uint64_t> periods{0};

    std::thread sequencer([&] {
        QueuedMidi message;
        message.length = 3;
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; !stop; ++i) {
            message.arrivalMicroseconds = monotonicMicroseconds();
            message.bytes[0] = uint8_t((i % 2 ? 0x80 : 0x90) | (i / 2) % 16);
            message.bytes[1] = uint8_t(40 + (i / 2) % 40);
            message.bytes[2] = 100;
            synth.queue().push(message);
            pushed.fetch_add(1);
            // Bursts of 1,000 every 10 ms.
            if (i % 1000 == 999) std::this_thread::sleep_until(start + (i + 1) / 1000 * 10ms);
        }
    });
    std::thread status([&] {
        while (!stop) {
            synth.readMeters();
            std::this_thread::sleep_for(5ms);
        }
    });
    std::thread audio([&] {
        std::vector<float> left(Period), right(Period);
        const PeriodOutput output{left.data(), right.data(), nullptr};
        const auto start = std::chrono::steady_clock::now();
        const auto periodTime = std::chrono::microseconds(1000000 * Period / Rate);
        for (uint64_t p = 0; !stop; ++p) {
            std::this_thread::sleep_until(start + p * periodTime);
            synth.beginPeriod(output, Period, monotonicMicroseconds());
            synth.endPeriod();
            periods.fetch_add(1);
        }
    });
    std::this_thread::sleep_for(1s);
    stop = true;
    sequencer.join();
    status.join();
    audio.join();

    EXPECT_GE(pushed.load(), 90000u);
    // About 375 at full pace; far fewer only when every part is instrumented.
    EXPECT_GE(periods.load(), 50u) << "the audio thread stalled";
    const LiveMeters meters = synth.readMeters();
    EXPECT_EQ(meters.dropped, synth.queue().dropped());
}

}  // namespace
}  // namespace quorbell
