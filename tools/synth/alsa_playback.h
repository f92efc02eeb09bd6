// Audio out straight to an ALSA PCM device, rendered by a thread of our own at
// real-time priority where allowed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "live_synth.h"

typedef struct _snd_pcm snd_pcm_t;

namespace quorbell {

class AlsaPlayback {
public:
    static constexpr uint32_t DefaultPeriodFrames = 256;
    static constexpr uint32_t DefaultSampleRate = 48000;
    static constexpr uint32_t Periods = 3;

    AlsaPlayback() = default;
    AlsaPlayback(const AlsaPlayback &) = delete;
    AlsaPlayback &operator=(const AlsaPlayback &) = delete;
    ~AlsaPlayback();

    // Opens the device for 16-bit stereo at the rate and period size nearest those
    // asked for (0: the defaults); empty on success, else the reason.
    std::string open(const std::string &device, uint32_t sampleRate, uint32_t periodFrames);
    uint32_t sampleRate() const { return sampleRate_; }
    uint32_t periodFrames() const { return periodFrames_; }
    // Frames between the render and the device's output: the whole buffer.
    uint32_t outputLatencyFrames() const { return bufferFrames_; }

    // Starts the render thread; returns why it runs without real-time priority, empty
    // when it has it.
    std::string start(LiveSynth &synth);
    // Set, with the reason, once the device has failed for good.
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    const std::string &failure() const { return failure_; }
    void close();

private:
    void run();
    bool write(const int16_t *frames, uint32_t count);

    snd_pcm_t *pcm_ = nullptr;
    uint32_t sampleRate_ = 0;
    uint32_t periodFrames_ = 0;
    uint32_t bufferFrames_ = 0;
    std::vector<int16_t> period_;
    LiveSynth *synth_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::string failure_;
};

}  // namespace quorbell
