// The dense stream as a host hands it over: per block, its MIDI events spread over the
// block's frames, every sixteenth block a GM System On, and a parameter event (volume
// 0.8, which only immediate mode acts on).
#pragma once

#include "dense_midi_stream.h"
#include "plugin_host.h"

namespace quorbell::testing {

class DenseStreamEvents {
public:
    explicit DenseStreamEvents(int32_t blockFrames) : blockFrames_(blockFrames) {}

    // The list for block number `block`; valid until the next call.
    void *forBlock(unsigned block) {
        static const uint8_t gmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
        uint32_t messages[denseStreamMaxMessages];
        const size_t count = denseStreamBlock(block, messages);
        list_.clear();
        for (size_t i = 0; i < count; ++i) {
            midi_[i] = host::MidiEvent{};
            midi_[i].deltaFrames = int32_t(i * size_t(blockFrames_) / count);
            for (int byte = 0; byte < 3; ++byte) midi_[i].midiData[byte] = uint8_t(messages[i] >> (8 * byte));
            list_.add(&midi_[i]);
        }
        if (block % 16 == 0) {
            sysex_.dump = gmSystemOn;
            sysex_.dumpBytes = sizeof gmSystemOn;
            list_.add(&sysex_);
        }
        parameter_.value = 0.8f;
        list_.add(&parameter_);
        return list_.data();
    }

private:
    int32_t blockFrames_;
    host::MidiEvent midi_[denseStreamMaxMessages];
    host::SysexEvent sysex_;
    host::ParameterEvent parameter_;
    checks::EventList list_{denseStreamMaxMessages + 2};
};

}  // namespace quorbell::testing
