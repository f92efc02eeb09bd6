// The engine as the audio thread plays it: one period at a time, with each MIDI
// message applied at its frame within the period.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "channel_list.h"
#include "engine_port.h"
#include "midi_message.h"
#include "midi_queue.h"
#include "song_player.h"

namespace quorbell {

// One message from the sequencer thread, stamped when it arrived.
struct QueuedMidi {
    uint64_t arrivalMicroseconds = 0;
    uint8_t length = 0;
    uint8_t bytes[SysexAssembler::Capacity]{};
};

inline constexpr size_t MidiQueueCapacity = 4096;
using LiveMidiQueue = MidiQueue<QueuedMidi, MidiQueueCapacity>;

struct LiveSettings {
    double gainDecibels = 0.0;
    DrumChannel drums = DrumChannel::Ten;
    ChannelMask channels = AllChannels;
};

// Where a period goes: two float buffers (JACK) or interleaved 16-bit frames (ALSA).
struct PeriodOutput {
    float *left = nullptr;
    float *right = nullptr;
    int16_t *interleaved = nullptr;
};

// What the status line shows; peak and load cover the time since the last reading.
struct LiveMeters {
    int voices = 0;
    double peak = 0.0;  // 1.0 is full scale
    double load = 0.0;  // share of the audio periods spent rendering
    uint64_t xruns = 0;
    uint64_t dropped = 0;  // queue full, input overrun, SysEx too long to carry
};

class LiveSynth {
public:
    // Messages from the queue applied in one period at most, per frame, so that a
    // flood backs up into the queue (and is dropped there) instead of overrunning
    // the period.
    static constexpr uint32_t MaxQueuedMessagesPerFrame = 4;

    // Not real-time: starts the engine at the rate; false when it could not load its bank.
    bool start(uint32_t sampleRate, const LiveSettings &settings);
    // Not real-time: false, changing nothing, for a bank the engine cannot trust.
    bool loadBank(std::span<const uint8_t> image) { return engine_.loadBank(image); }

    // The sequencer thread's end of the queue, and its count of messages lost before
    // they reached the queue.
    LiveMidiQueue &queue() { return queue_; }
    void countDropped() { droppedBeforeQueue_.fetch_add(1, std::memory_order_relaxed); }
    void countXrun() { xruns_.fetch_add(1, std::memory_order_relaxed); }

    // Audio thread, once per period: begin, play the period's own timed messages in
    // order, end. Queued messages that arrived during the previous period are placed
    // at the same distance into this one, so they are late by one period, evenly.
    void beginPeriod(const PeriodOutput &output, uint32_t frames, uint64_t startMicroseconds);
    void play(uint32_t frame, std::span<const uint8_t> bytes);
    void endPeriod();

    // Any thread.
    LiveMeters readMeters();
    uint32_t sampleRate() const { return sampleRate_; }

private:
    void advanceTo(uint32_t frame);
    void renderTo(uint32_t frame);
    void apply(std::span<const uint8_t> bytes);
    uint32_t queuedFrame(uint64_t arrivalMicroseconds) const;

    EnginePort engine_;
    LiveMidiQueue queue_;
    uint32_t sampleRate_ = 0;
    ChannelMask channels_ = AllChannels;
    double gain_ = 1.0;
    bool unityGain_ = true;

    // The period being rendered.
    PeriodOutput output_;
    uint32_t frames_ = 0;
    uint32_t position_ = 0;
    uint64_t periodStart_ = 0;
    uint64_t previousPeriodStart_ = 0;
    uint32_t queuedBudget_ = 0;
    int peakSample_ = 0;
    uint64_t renderStartNanoseconds_ = 0;

    std::atomic<int> voices_{0};
    std::atomic<int> peak_{0};  // largest sample magnitude before the gain
    std::atomic<uint64_t> busyNanoseconds_{0};
    std::atomic<uint64_t> periodNanoseconds_{0};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<uint64_t> droppedBeforeQueue_{0};
};

// Microseconds of the monotonic clock.
uint64_t monotonicMicroseconds();

}  // namespace quorbell
