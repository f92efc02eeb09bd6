// Event intake, MIDI thru and the sample-accurate render loop. The render
// calls only try the lock, allocate nothing and write each output sample
// after reading every input sample of the same frame, so in-place and
// crossed channel buffers come out right.
#include <algorithm>
#include <cstring>

#include "cpu_timer.h"
#include "quorbell_plugin.h"

namespace {

template <typename Record>
Record copyOfRecord(const VstEvent *event) {
    Record record;
    std::memcpy(&record, event, sizeof record);
    return record;
}

}  // namespace

void Quorbell::sendMidi(const char *midiBytes) {
    if (midiBytes == nullptr) return;
    const auto status = static_cast<std::uint8_t>(midiBytes[0]);
    const int channel = status & 0x0F;
    if (channelEnabled[channel] == 0) return;
    int key = static_cast<std::uint8_t>(midiBytes[1]) & 0x7F;
    const bool transposes = transpose >= 1.0f || transpose <= -1.0f;
    const bool keyMessage = status >= 0x80 && status <= 0xAF;
    // Channel index 15 is the engine's percussion channel: its keys pick drums.
    if (transposes && keyMessage && channel != 15) key = std::clamp(key + static_cast<int>(transpose), 0, 127);
    const int data2 = static_cast<std::uint8_t>(midiBytes[2]) & 0x7F;
    synthMidiData(&synth, static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(key) << 8 |
                              static_cast<std::uint32_t>(data2) << 16);
}

void Quorbell::processEvent(const VstEvent *event) {
    if (event == nullptr) return;
    switch (event->type) {
    case kVstMidiType: {
        const auto midi = copyOfRecord<VstMidiEvent>(event);
        sendMidi(midi.midiData);
        break;
    }
    case kVstSysExType: {
        // Read through the record's own layout: the byte pointer follows a
        // pointer-width reserved field.
        const auto sysex = copyOfRecord<VstMidiSysexEvent>(event);
        if (sysex.sysexDump != nullptr && sysex.dumpBytes > 0)
            synthSysexData(&synth, reinterpret_cast<const std::uint8_t *>(sysex.sysexDump), sysex.dumpBytes);
        break;
    }
    case kVstParameterType: {
        const auto change = copyOfRecord<ParameterEvent>(event);
        setParameter(change.index, change.value);
        break;
    }
    default: break;
    }
}

VstInt32 Quorbell::processEvents(VstEvents *events) {
    LockHold hold(lock);
    if (bypass) {
        if (events != nullptr && hostInfo.hostReceivesEvents) sendVstEventsToHost(events);
        return 0;
    }
    if (events == nullptr) return 0;
    VstEvent *const *list = events->events;
    const int count = std::max(events->numEvents, 0);
    if (pushMidi >= 0.5f) {
        const int taken = std::min(count, EventQueue::capacity);
        for (int i = 0; i < taken; ++i) {
            const VstEvent *event = list[i];
            if (event == nullptr) continue;
            if (event->type == kVstMidiType) {
                if (!eventQueue.EnqueueEvent(event)) break;
            } else if (event->type == kVstSysExType) {
                processEvent(event);
            }
        }
    } else {
        for (int i = 0; i < count; ++i)
            if (list[i] != nullptr) processEvent(list[i]);
    }
    if (hostInfo.hostReceivesEvents) sendVstEventsToHost(events);
    return 1;
}

void Quorbell::drainEvents(EventQueue &queue) {
    while (queue.HasEvents()) processEvent(queue.GetNextEvent());
}

template <typename T>
void Quorbell::passThrough(T *const *channelsIn, T *const *channelsOut, VstInt32 sampleFrames) {
    const double startCount = GetCPUTime();
    for (VstInt32 i = 0; i < sampleFrames; ++i) {
        const T left = channelsIn[0] != nullptr ? channelsIn[0][i] : T(0);
        const T right = channelsIn[1] != nullptr ? channelsIn[1][i] : T(0);
        if (channelsOut[0] != nullptr) channelsOut[0][i] = left;
        if (channelsOut[1] != nullptr) channelsOut[1][i] = right;
    }
    calculateCPULoad(startCount, GetCPUTime(), sampleFrames);
}

template <typename T>
void Quorbell::processTemplate(T **inputs, T **outputs, VstInt32 sampleFrames) {
    // Hosts pass null arrays for a side without channels and null channels
    // for disabled ones.
    T *const channelsIn[2] = {inputs != nullptr ? inputs[0] : nullptr, inputs != nullptr ? inputs[1] : nullptr};
    T *const channelsOut[2] = {outputs != nullptr ? outputs[0] : nullptr, outputs != nullptr ? outputs[1] : nullptr};

    if (!lock.tryAcquire()) return;
    if (bypass || renderBuffer == nullptr) {
        passThrough(channelsIn, channelsOut, sampleFrames);
        lock.release();
        return;
    }

    const VstInt32 frames = std::min(sampleFrames, blockSize);
    const double startCount = GetCPUTime();
    if (frames > 0) {
        int position = 0;
        int remaining = frames;
        std::int16_t *write = renderBuffer;
        for (;;) {
            while (eventQueue.HasEvents() && eventQueue.GetEventTime() <= position)
                processEvent(eventQueue.GetNextEvent());
            const int until = eventQueue.GetEventTime() - position;
            if (until <= 0 || until > remaining) {
                synthGeneratePCM(&synth, write, static_cast<std::uint32_t>(remaining));
                break;
            }
            synthGeneratePCM(&synth, write, static_cast<std::uint32_t>(until));
            write += static_cast<std::size_t>(until) * 2;
            remaining -= until;
            position += until;
            if (remaining == 0) break;
        }
    }
    drainEvents(eventQueue);

    // The meter reads only the block's last output values, so they are stored once.
    T finalLeft = 0;
    T finalRight = 0;
    for (VstInt32 i = 0; i < frames; ++i) {
        while (automationQueue.HasEvents() && automationQueue.GetEventTime() <= i)
            processEvent(automationQueue.GetNextEvent());
        const double gain = static_cast<double>(volume) / 32768.0;
        double left = renderBuffer[2 * i] * gain;
        double right = renderBuffer[2 * i + 1] * gain;
        if (channelsIn[0] != nullptr) left += static_cast<double>(channelsIn[0][i]);
        if (channelsIn[1] != nullptr) right += static_cast<double>(channelsIn[1][i]);
        finalLeft = static_cast<T>(left);
        finalRight = static_cast<T>(right);
        if (channelsOut[0] != nullptr) channelsOut[0][i] = finalLeft;
        if (channelsOut[1] != nullptr) channelsOut[1][i] = finalRight;
    }
    if (frames > 0) {
        if (channelsOut[0] != nullptr) lastLeft = static_cast<double>(finalLeft);
        if (channelsOut[1] != nullptr) lastRight = static_cast<double>(finalRight);
    }
    drainEvents(automationQueue);

    calculateCPULoad(startCount, GetCPUTime(), frames);
    lock.release();
}

void Quorbell::processReplacing(float **inputs, float **outputs, VstInt32 sampleFrames) {
    processTemplate(inputs, outputs, sampleFrames);
}

void Quorbell::process(float **inputs, float **outputs, VstInt32 sampleFrames) {
    processTemplate(inputs, outputs, sampleFrames);
}

void Quorbell::processDoubleReplacing(double **inputs, double **outputs, VstInt32 sampleFrames) {
    processTemplate(inputs, outputs, sampleFrames);
}
