/*
 * Renders audio period by period, stopping at each MIDI message so that it takes effect at its own
 * frame. Two streams meet in advanceTo: messages handed to play() with a frame, and queued ones
 * whose frame is worked out from their arrival time. position_ marks how far the period is
 * rendered and just moves forward until endPeriod. Meter figures gather during the period and pass
 * through atomics to readMeters. start() must have succeeded first, because the period arithmetic
 * divides by sampleRate_.
 */
#include "live_synth.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorbell {
namespace {

// Bounds the stack buffer in renderTo to 512 samples, whatever the period's length.
constexpr uint32_t ChunkFrames = 256;

uint64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// Rounds before clamping, so a loud sample sticks at the limit instead of wrapping: 20000 at +6 dB
// is about 39905 and becomes 32767.
int16_t saturate(double value) { return int16_t(std::clamp(std::lround(value), long(INT16_MIN), long(INT16_MAX))); }

}  // namespace

uint64_t monotonicMicroseconds() { return monotonicNanoseconds() / 1000; }

bool LiveSynth::start(uint32_t sampleRate, const LiveSettings &settings) {
    if (!engine_.start(sampleRate)) return false;
    engine_.selectDrumChannel(settings.drums);
    sampleRate_ = sampleRate;
    channels_ = settings.channels;
    gain_ = std::pow(10.0, settings.gainDecibels / 20.0);
    unityGain_ = settings.gainDecibels == 0.0;
    return true;
}

void LiveSynth::beginPeriod(const PeriodOutput &output, uint32_t frames, uint64_t startMicroseconds) {
    renderStartNanoseconds_ = monotonicNanoseconds();
    output_ = output;
    frames_ = frames;
    position_ = 0;
    peakSample_ = 0;
    // Before the first period, pretend one of the same length came before it.
    const uint64_t periodMicroseconds = uint64_t(frames) * 1000000u / sampleRate_;
    // A start time that has not moved past the last one also takes the fallback, and the inner min
    // keeps the subtraction from wrapping below zero.
    previousPeriodStart_ = periodStart_ != 0 && periodStart_ < startMicroseconds
                               ? periodStart_
                               : startMicroseconds - std::min(startMicroseconds, periodMicroseconds);
    periodStart_ = startMicroseconds;
    queuedBudget_ = frames * MaxQueuedMessagesPerFrame;
}

// With periods starting at 10000 and 15333 and 256 frames, an arrival at 12000 gives 2000 * 256 /
// 5333 = frame 96. Messages left over from before the previous period go to frame 0.
uint32_t LiveSynth::queuedFrame(uint64_t arrivalMicroseconds) const {
    const uint64_t span = periodStart_ - previousPeriodStart_;
    if (arrivalMicroseconds <= previousPeriodStart_ || span == 0 || frames_ == 0) return 0;
    const uint64_t frame = (arrivalMicroseconds - previousPeriodStart_) * frames_ / span;
    return uint32_t(std::min<uint64_t>(frame, frames_ - 1));
}

void LiveSynth::play(uint32_t frame, std::span<const uint8_t> bytes) {
    // A frame already passed renders nothing and the message applies at once, so callers must keep
    // frame order. Queued messages due at the same frame go first.
    advanceTo(std::min(frame, frames_));
    apply(bytes);
}

void LiveSynth::endPeriod() {
    advanceTo(frames_);
    voices_.store(engine_.activeVoiceCount(), std::memory_order_relaxed);
    int seen = peak_.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the comparison is repeated if a reader has just reset the
    // peak.
    while (peakSample_ > seen && !peak_.compare_exchange_weak(seen, peakSample_, std::memory_order_relaxed)) {}
    busyNanoseconds_.fetch_add(monotonicNanoseconds() - renderStartNanoseconds_, std::memory_order_relaxed);
    periodNanoseconds_.fetch_add(uint64_t(frames_) * 1000000000u / sampleRate_, std::memory_order_relaxed);
}

// Renders up to the frame, applying on the way every queued message placed before it.
void LiveSynth::advanceTo(uint32_t frame) {
    while (queuedBudget_ > 0) {
        const QueuedMidi *next = queue_.front();
        // A message that arrived after this period began waits for the next one.
        if (next == nullptr || next->arrivalMicroseconds >= periodStart_) break;
        // Never earlier than position_, since rendered frames cannot be revisited.
        const uint32_t at = std::max(position_, queuedFrame(next->arrivalMicroseconds));
        if (at > frame) break;
        renderTo(at);
        apply({next->bytes, next->length});
        // Popped after use: next points into the queue's slot, which the producer may overwrite
        // once it is released.
        queue_.pop();
        --queuedBudget_;
    }
    renderTo(frame);
}

void LiveSynth::apply(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    if (bytes[0] == 0xF0) {
        engine_.sendSysex(bytes);
        return;
    }
    const std::optional<uint32_t> message = packChannelMessage(bytes);
    // The low four bits of the status are the channel. System-exclusive messages, sent above,
    // bypass this filter.
    if (message && hasChannel(channels_, *message & 0x0F)) engine_.sendMessage(*message);
}

void LiveSynth::renderTo(uint32_t frame) {
    int16_t chunk[ChunkFrames * 2];
    while (position_ < frame) {
        const uint32_t count = std::min(frame - position_, ChunkFrames);
        engine_.generate({chunk, count * 2});
        for (uint32_t i = 0; i < count * 2; ++i) peakSample_ = std::max(peakSample_, std::abs(int(chunk[i])));
        if (output_.interleaved != nullptr) {
            int16_t *out = output_.interleaved + size_t(position_) * 2;
            if (unityGain_)
                std::copy_n(chunk, count * 2, out);
            else
                for (uint32_t i = 0; i < count * 2; ++i) out[i] = saturate(chunk[i] * gain_);
        }
        // Floats are scaled but not clamped, so a gain above 0 dB can exceed 1.0. A caller that
        // sets left must set right too.
        if (output_.left != nullptr) {
            const float scale = float(gain_ / 32768.0);
            for (uint32_t i = 0; i < count; ++i) {
                output_.left[position_ + i] = float(chunk[2 * i]) * scale;
                output_.right[position_ + i] = float(chunk[2 * i + 1]) * scale;
            }
        }
        position_ += count;
    }
}

LiveMeters LiveSynth::readMeters() {
    LiveMeters meters;
    meters.voices = voices_.load(std::memory_order_relaxed);
    // Reading resets peak and load, so two readers would split them between themselves. The peak
    // was taken before the gain, which is applied here.
    meters.peak = peak_.exchange(0, std::memory_order_relaxed) * gain_ / 32768.0;
    const uint64_t busy = busyNanoseconds_.exchange(0, std::memory_order_relaxed);
    const uint64_t period = periodNanoseconds_.exchange(0, std::memory_order_relaxed);
    meters.load = period > 0 ? double(busy) / double(period) : 0.0;
    meters.xruns = xruns_.load(std::memory_order_relaxed);
    meters.dropped = queue_.dropped() + droppedBeforeQueue_.load(std::memory_order_relaxed);
    return meters;
}

}  // namespace quorbell
