/*
 * Renders audio one period at a time and writes it to an ALSA device from a dedicated thread.
 * open() agrees the format with the device and sizes the shared period buffer, so it must succeed
 * before start(). The thread then has the synth fill that buffer and waits until the device has
 * taken it, which makes the device set the pace. A lasting device error ends the thread and is
 * left for the owner to read; close() joins the thread before it releases the device.
 */
#include "alsa_playback.h"

#include <alsa/asoundlib.h>

#include "thread_priority.h"

namespace quorbell {
namespace {

// Limits one wait for room, so that write() looks at stopping_ again even if the device takes
// nothing.
constexpr int WaitMilliseconds = 200;

}  // namespace

AlsaPlayback::~AlsaPlayback() { close(); }

std::string AlsaPlayback::open(const std::string &device, uint32_t sampleRate, uint32_t periodFrames) {
    // Nonblocking mode makes a full buffer return -EAGAIN, which lets write() do its own bounded
    // waiting.
    int error = snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        pcm_ = nullptr;
        return "cannot open ALSA device '" + device + "': " + snd_strerror(error);
    }
    snd_pcm_hw_params_t *hardware = nullptr;
    snd_pcm_hw_params_alloca(&hardware);
    unsigned rate = sampleRate != 0 ? sampleRate : DefaultSampleRate;
    snd_pcm_uframes_t period = periodFrames != 0 ? periodFrames : DefaultPeriodFrames;
    // With the defaults this asks for 3 * 256 = 768 frames, 16 ms at 48000 Hz.
    snd_pcm_uframes_t buffer = period * Periods;
    const char *step = nullptr;
    // Each call narrows what the earlier ones left possible, and the first failure skips the rest.
    // The "near" calls overwrite rate, period and buffer with values the device can do.
    if ((error = snd_pcm_hw_params_any(pcm_, hardware)) < 0)
        step = "read its settings";
    else if ((error = snd_pcm_hw_params_set_access(pcm_, hardware, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        step = "write interleaved frames";
    else if ((error = snd_pcm_hw_params_set_format(pcm_, hardware, SND_PCM_FORMAT_S16)) < 0)
        step = "play 16-bit samples";
    else if ((error = snd_pcm_hw_params_set_channels(pcm_, hardware, 2)) < 0)
        step = "play two channels";
    else if ((error = snd_pcm_hw_params_set_rate_near(pcm_, hardware, &rate, nullptr)) < 0)
        step = "set the sample rate";
    else if ((error = snd_pcm_hw_params_set_period_size_near(pcm_, hardware, &period, nullptr)) < 0)
        step = "set the period size";
    else if ((error = snd_pcm_hw_params_set_buffer_size_near(pcm_, hardware, &buffer)) < 0)
        step = "set the buffer size";
    else if ((error = snd_pcm_hw_params(pcm_, hardware)) < 0)
        step = "take the settings";
    if (step != nullptr) {
        const std::string reason = "ALSA device '" + device + "' cannot " + step + ": " + snd_strerror(error);
        close();
        return reason;
    }
    snd_pcm_hw_params_get_period_size(hardware, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hardware, &buffer);
    // Playing starts once the buffer is full; the thread wakes for each free period.
    snd_pcm_sw_params_t *software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    snd_pcm_sw_params_current(pcm_, software);
    // With 256-frame periods and a 768-frame buffer, the third period written starts the device.
    // The same threshold applies again after an underrun has been recovered.
    snd_pcm_sw_params_set_start_threshold(pcm_, software, buffer);
    snd_pcm_sw_params_set_avail_min(pcm_, software, period);
    if ((error = snd_pcm_sw_params(pcm_, software)) < 0) {
        const std::string reason = "ALSA device '" + device + "' refuses its start settings: " + snd_strerror(error);
        close();
        return reason;
    }
    sampleRate_ = rate;
    periodFrames_ = uint32_t(period);
    bufferFrames_ = uint32_t(buffer);
    // Two samples per frame. The render thread keeps a pointer into this vector, so it must not be
    // resized while the thread runs.
    period_.assign(size_t(periodFrames_) * 2, 0);
    return {};
}

std::string AlsaPlayback::start(LiveSynth &synth) {
    // The thread uses the synth through this pointer, so the synth must outlive it. The stop flag
    // is cleared before the thread exists, or a restart could end at once.
    synth_ = &synth;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return requestRealTimePriority(thread_, AudioThreadPriority);
}

// Can be called repeatedly, and also from a failed open(), when there is no thread to join. The
// join comes first because the thread still uses pcm_.
void AlsaPlayback::close() {
    if (thread_.joinable()) {
        stopping_ = true;
        thread_.join();
    }
    if (pcm_ != nullptr) {
        // Dropping discards the frames still buffered instead of waiting for them to play.
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
    pcm_ = nullptr;
}

void AlsaPlayback::run() {
    PeriodOutput output;
    output.interleaved = period_.data();
    while (!stopping_.load(std::memory_order_relaxed)) {
        synth_->beginPeriod(output, periodFrames_, monotonicMicroseconds());
        synth_->endPeriod();
        if (!write(period_.data(), periodFrames_)) {
            // The release pairs with the acquire in failed(), so whoever sees true also sees the
            // text write() stored in failure_.
            failed_.store(true, std::memory_order_release);
            return;
        }
    }
}

// Writes one period, waiting for room in the buffer; false once the device has failed.
bool AlsaPlayback::write(const int16_t *frames, uint32_t count) {
    // The device may take part of a period: if it takes 100 of 256 frames, the pointer moves 200
    // samples and 156 frames remain. A stop leaves the loop with true, so it does not count as a
    // failure.
    while (count > 0 && !stopping_.load(std::memory_order_relaxed)) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, frames, count);
        if (written >= 0) {
            frames += written * 2;
            count -= uint32_t(written);
            continue;
        }
        if (written == -EAGAIN) {
            snd_pcm_wait(pcm_, WaitMilliseconds);
            continue;
        }
        if (written == -EPIPE) synth_->countXrun();
        // Underruns and suspends recover; anything else ends the playing.
        const int error = snd_pcm_recover(pcm_, int(written), 1);
        if (error < 0) {
            failure_ = std::string("the ALSA device failed: ") + snd_strerror(error);
            return false;
        }
    }
    return true;
}

}  // namespace quorbell
