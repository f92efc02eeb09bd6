// The host's event records and render calls handed to the instrument, with
// MIDI thru back to hosts that take events.
#include <algorithm>
#include <cstring>

#include "quorbell_plugin.h"

namespace {

template <typename Record>
Record copyOfRecord(const VstEvent *event) {
    Record record;
    std::memcpy(&record, event, sizeof record);
    return record;
}

// A host's parameter event carries the index and value after the header.
struct ParameterEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 index;
    float value;
    char zero[8];
};
static_assert(sizeof(ParameterEvent) == sizeof(VstEvent));

void playSysex(Instrument &instrument, const VstEvent *event) {
    // Read through the record's own layout: the byte pointer follows a
    // pointer-width reserved field.
    const auto sysex = copyOfRecord<VstMidiSysexEvent>(event);
    instrument.playSysex(reinterpret_cast<const std::uint8_t *>(sysex.sysexDump), sysex.dumpBytes);
}

}  // namespace

void Quorbell::processEvent(const VstEvent *event) {
    if (event == nullptr) return;
    switch (event->type) {
    case kVstMidiType: instrument.playMidi(copyOfRecord<VstMidiEvent>(event).midiData); break;
    case kVstSysExType: playSysex(instrument, event); break;
    case kVstParameterType: {
        const auto change = copyOfRecord<ParameterEvent>(event);
        setParameter(change.index, change.value);
        break;
    }
    default: break;
    }
}

VstInt32 Quorbell::processEvents(VstEvents *events) {
    // One hold across the list and its thru, so a render call sees all of it or none.
    LockHold hold(instrument.instanceLock());
    if (instrument.isBypassed()) {
        if (events != nullptr && hostInfo.hostReceivesEvents) sendVstEventsToHost(events);
        return 0;
    }
    if (events == nullptr) return 0;
    VstEvent *const *list = events->events;
    const int count = std::max(events->numEvents, 0);
    if (instrument.isSampleAccurate()) {
        const int taken = std::min(count, Instrument::eventCapacity);
        for (int i = 0; i < taken; ++i) {
            const VstEvent *event = list[i];
            if (event == nullptr) continue;
            if (event->type == kVstMidiType) {
                const auto midi = copyOfRecord<VstMidiEvent>(event);
                if (!instrument.queueMidi(midi.midiData, midi.deltaFrames)) break;
            } else if (event->type == kVstSysExType) {
                playSysex(instrument, event);
            }
        }
    } else {
        for (int i = 0; i < count; ++i)
            if (list[i] != nullptr) processEvent(list[i]);
    }
    if (hostInfo.hostReceivesEvents) sendVstEventsToHost(events);
    return 1;
}

template <typename T>
void Quorbell::processTemplate(T **inputs, T **outputs, VstInt32 sampleFrames) {
    // Hosts pass null arrays for a side without channels and null channels
    // for disabled ones.
    const T *const channelsIn[2] = {inputs != nullptr ? inputs[0] : nullptr, inputs != nullptr ? inputs[1] : nullptr};
    T *const channelsOut[2] = {outputs != nullptr ? outputs[0] : nullptr, outputs != nullptr ? outputs[1] : nullptr};
    instrument.render(channelsIn, channelsOut, sampleFrames);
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
