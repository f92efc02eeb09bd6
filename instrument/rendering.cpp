// MIDI intake and the sample-accurate render loop. The render calls only try
// the lock, allocate nothing and write each output sample after reading
// every input sample of the same frame, so in-place and crossed channel
// buffers come out right.
#include <algorithm>
#include <cstring>

#include "cpu_timer.h"
#include "instrument.h"

namespace {

constexpr std::int32_t midiEventType = 1;
constexpr std::int32_t parameterEventType = 4;
// Where a queued MIDI message keeps its three bytes, as MIDI event records do.
constexpr std::size_t midiBytesOffset = 8;

}  // namespace

bool Instrument::queueMidi(const char *midiBytes, std::int32_t deltaFrames) {
    if (midiBytes == nullptr) return false;
    QueuedEvent event{};
    event.type = midiEventType;
    event.byteSize = sizeof event;
    event.deltaFrames = deltaFrames;
    std::memcpy(event.data + midiBytesOffset, midiBytes, 3);
    LockHold hold(lock);
    return eventQueue.EnqueueEvent(&event);
}

void Instrument::playMidi(const char *midiBytes) {
    if (midiBytes == nullptr) return;
    LockHold hold(lock);
    const auto status = static_cast<std::uint8_t>(midiBytes[0]);
    const int channel = status & 0x0F;
    if (channelEnabled[channel] == 0) return;
    int key = static_cast<std::uint8_t>(midiBytes[1]) & 0x7F;
    const bool transposes = transpose >= 1.0f || transpose <= -1.0f;
    const bool keyMessage = status >= 0x80 && status <= 0xAF;
    // On the drum channel keys pick drums, so they stay as they are. The
    // engine itself swaps channels 10 and 16 when drums are on 10, so the
    // enables above keep the host's channel numbers.
    if (transposes && keyMessage && channel != hostDrumChannel())
        key = std::clamp(key + static_cast<int>(transpose), 0, 127);
    const int data2 = static_cast<std::uint8_t>(midiBytes[2]) & 0x7F;
    synthMidiData(&synth, static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(key) << 8 |
                              static_cast<std::uint32_t>(data2) << 16);
    if ((status & 0xF0) == 0xC0) publishPrograms();
}

void Instrument::playSysex(const std::uint8_t *bytes, std::int32_t count) {
    if (bytes == nullptr || count <= 0) return;
    LockHold hold(lock);
    synthSysexData(&synth, bytes, count);
    publishPrograms();
}

void Instrument::playQueued(const QueuedEvent *event) {
    if (event == nullptr) return;
    if (event->type == midiEventType) {
        playMidi(event->data + midiBytesOffset);
    } else if (event->type == parameterEventType) {
        std::int32_t index = 0;
        float value = 0.0f;
        std::memcpy(&index, event->data, sizeof index);
        std::memcpy(&value, event->data + sizeof index, sizeof value);
        setParameter(index, value);
    }
}

void Instrument::drain(EventQueue &queue) {
    while (queue.HasEvents()) playQueued(queue.GetNextEvent());
}

template <typename T>
void Instrument::passThrough(const T *const inputs[2], T *const outputs[2], std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i) {
        const T left = inputs[0] != nullptr ? inputs[0][i] : T(0);
        const T right = inputs[1] != nullptr ? inputs[1][i] : T(0);
        if (outputs[0] != nullptr) outputs[0][i] = left;
        if (outputs[1] != nullptr) outputs[1][i] = right;
    }
}

template <typename T>
void Instrument::renderPiece(const T *const inputs[2], T *const outputs[2], std::int32_t start, std::int32_t frames,
                             bool last) {
    std::int32_t position = start;
    std::int32_t remaining = frames;
    std::int16_t *write = renderBuffer;
    while (remaining > 0) {
        while (eventQueue.HasEvents() && eventQueue.GetEventTime() <= position) playQueued(eventQueue.GetNextEvent());
        const std::int32_t until = eventQueue.GetEventTime() - position;
        const std::int32_t run = until <= 0 || until > remaining ? remaining : until;
        synthGeneratePCM(&synth, write, static_cast<std::uint32_t>(run));
        write += static_cast<std::size_t>(run) * 2;
        remaining -= run;
        position += run;
    }
    // Events at or beyond the call's end take effect from the next call.
    if (last) drain(eventQueue);

    // The meter reads only the last output values, so they are stored once.
    T finalLeft = 0;
    T finalRight = 0;
    // Volume changes at an automation record's frame; a change from another
    // thread is taken at the next piece.
    double gain = static_cast<double>(volume) / 32768.0;
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::int32_t frame = start + i;
        if (automationQueue.HasEvents() && automationQueue.GetEventTime() <= frame) {
            while (automationQueue.HasEvents() && automationQueue.GetEventTime() <= frame)
                playQueued(automationQueue.GetNextEvent());
            gain = static_cast<double>(volume) / 32768.0;
        }
        double left = renderBuffer[2 * i] * gain;
        double right = renderBuffer[2 * i + 1] * gain;
        if (inputs[0] != nullptr) left += static_cast<double>(inputs[0][frame]);
        if (inputs[1] != nullptr) right += static_cast<double>(inputs[1][frame]);
        finalLeft = static_cast<T>(left);
        finalRight = static_cast<T>(right);
        if (outputs[0] != nullptr) outputs[0][frame] = finalLeft;
        if (outputs[1] != nullptr) outputs[1][frame] = finalRight;
    }
    if (frames > 0) {
        if (outputs[0] != nullptr) lastLeft = static_cast<double>(finalLeft);
        if (outputs[1] != nullptr) lastRight = static_cast<double>(finalRight);
    }
}

template <typename T>
void Instrument::renderBlock(const T *const inputs[2], T *const outputs[2], std::int32_t frames) {
    // A host plays whatever its buffers hold, so a block that cannot be
    // rendered while another thread changes settings is the inputs alone.
    // Queued events wait for the next call.
    if (!lock.tryAcquire()) {
        passThrough(inputs, outputs, frames);
        unrendered = unrendered + 1;
        return;
    }
    const double startCount = GetCPUTime();
    if (bypass || renderBuffer == nullptr) {
        passThrough(inputs, outputs, frames);
    } else {
        // A call longer than the render buffer is played in pieces of it, with
        // event offsets counted from the start of the call.
        for (std::int64_t start = 0; start < frames; start += blockFrames) {
            const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(blockFrames, frames - start));
            renderPiece(inputs, outputs, static_cast<std::int32_t>(start), piece, start + piece == frames);
        }
        drain(eventQueue);
        drain(automationQueue);
    }
    measureLoad(startCount, GetCPUTime(), frames);
    lock.release();
}

void Instrument::render(const float *const inputs[2], float *const outputs[2], std::int32_t frames) {
    renderBlock(inputs, outputs, frames);
}

void Instrument::render(const double *const inputs[2], double *const outputs[2], std::int32_t frames) {
    renderBlock(inputs, outputs, frames);
}
