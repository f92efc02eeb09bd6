// Instantiation, the ports and the run call: the controls become parameter
// values, the MIDI atoms become the instrument's messages at their frames.
#include "quorbell_lv2.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "parameters.h"

#define QUORBELL_MIDNAM_UPDATE_URI "http://ardour.org/lv2/midnam#update"

namespace {

// The data of the named feature; a host's list may hold entries without a URI.
const void *featureData(const LV2_Feature *const *features, const char *uri) {
    if (features == nullptr) return nullptr;
    for (const LV2_Feature *const *feature = features; *feature != nullptr; ++feature)
        if ((*feature)->URI != nullptr && std::strcmp((*feature)->URI, uri) == 0) return (*feature)->data;
    return nullptr;
}

bool isServedRate(double rate) { return rate >= lowestSampleRate && rate <= highestSampleRate; }

constexpr std::uint8_t sysexStart = 0xF0;

}  // namespace

float volumeFromDecibels(float decibels) { return decibels <= silentDecibels ? 0.0f : gainFromDecibels(decibels); }

float transposeFromSemitones(float semitones) { return normalisedFromSemitones(std::round(semitones)); }

float drumChannelFromNumber(float channel) {
    if (std::isnan(channel)) return channel;
    // The nearer of the two channels, 10 or 16.
    return channel < 13.0f ? 1.0f : 0.0f;
}

QuorbellLv2::QuorbellLv2(const Urids &urids, const MidnamUpdate *midnamUpdate)
    : urids(urids), midnamUpdate(midnamUpdate) {}

QuorbellLv2 *QuorbellLv2::create(double sampleRate, const LV2_Feature *const *features) {
    if (!isServedRate(sampleRate)) return nullptr;
    const auto *map = static_cast<const LV2_URID_Map *>(featureData(features, LV2_URID__map));
    if (map == nullptr || map->map == nullptr) return nullptr;
    const auto mapped = [map](const char *uri) { return map->map(map->handle, uri); };
    const Urids urids = {
        mapped(LV2_ATOM__Sequence),
        mapped(LV2_ATOM__String),
        mapped(LV2_ATOM__Int),
        mapped(LV2_ATOM__frameTime),
        mapped(LV2_MIDI__MidiEvent),
        mapped(QUORBELL_LV2_URI "#programName"),
        mapped(QUORBELL_LV2_URI "#channelEnables"),
    };
    const auto *update = static_cast<const MidnamUpdate *>(featureData(features, QUORBELL_MIDNAM_UPDATE_URI));
    if (update != nullptr && update->update == nullptr) update = nullptr;
    auto *plugin = new (std::nothrow) QuorbellLv2(urids, update);
    if (plugin == nullptr) return nullptr;
    if (!plugin->instrument.isComplete()) {
        delete plugin;
        return nullptr;
    }
    plugin->instrument.setSampleRate(static_cast<float>(sampleRate));
    return plugin;
}

void QuorbellLv2::connect(std::uint32_t port, void *data) {
    switch (port) {
    case midiInPort: midiIn = static_cast<const LV2_Atom_Sequence *>(data); break;
    case leftOutPort: outputs[0] = static_cast<float *>(data); break;
    case rightOutPort: outputs[1] = static_cast<float *>(data); break;
    case volumePort: volume = static_cast<const float *>(data); break;
    case transposePort: transpose = static_cast<const float *>(data); break;
    case sampleAccuratePort: sampleAccurate = static_cast<const float *>(data); break;
    case drumChannelPort: drumChannel = static_cast<const float *>(data); break;
    case vuPort: vu = static_cast<float *>(data); break;
    default: break;
    }
}

void QuorbellLv2::applyControl(std::int32_t index, float value) {
    // Compared in the instrument's own range, so a NaN or a value beyond it
    // is set once, not on every run: Transpose, timing and the drum channel
    // end the sounding notes when they are set.
    const ParameterInfo &info = parameterInfo(index);
    const float inRange = valueInRange(index, value, info.minimum, info.maximum);
    if (inRange != instrument.parameter(index)) instrument.setParameter(index, inRange);
}

void QuorbellLv2::applyControls() {
    if (volume != nullptr) applyControl(volumeIndex, volumeFromDecibels(*volume));
    if (transpose != nullptr) applyControl(transposeIndex, transposeFromSemitones(*transpose));
    if (sampleAccurate != nullptr) applyControl(pushMidiIndex, *sampleAccurate);
    if (drumChannel != nullptr) {
        const float before = instrument.parameter(drumChannelIndex);
        applyControl(drumChannelIndex, drumChannelFromNumber(*drumChannel));
        // The names of channels 10 and 16 swapped.
        if (midnamUpdate != nullptr && instrument.parameter(drumChannelIndex) != before)
            midnamUpdate->update(midnamUpdate->handle);
    }
}

void QuorbellLv2::takeMidi(const std::uint8_t *bytes, std::uint32_t size, std::int32_t frame) {
    if (size == 0) return;
    const std::uint8_t status = bytes[0];
    if (status == sysexStart) {
        instrument.playSysex(bytes, static_cast<std::int32_t>(std::min<std::uint32_t>(size, INT32_MAX)));
        return;
    }
    // An atom holds one whole message: no running status, and the system
    // messages after SysEx mean nothing to the instrument.
    if (status < 0x80 || status > sysexStart) return;
    const char message[3] = {
        static_cast<char>(status),
        static_cast<char>(size > 1 ? bytes[1] : 0),
        static_cast<char>(size > 2 ? bytes[2] : 0),
    };
    // A message beyond the queue's room is lost, as on the VST side.
    if (instrument.isSampleAccurate())
        instrument.queueMidi(message, frame);
    else
        instrument.playMidi(message);
}

void QuorbellLv2::takeEvents(std::uint32_t frames) {
    if (midiIn == nullptr || midiIn->atom.type != urids.atomSequence) return;
    const std::uint32_t bodySize = midiIn->atom.size;
    if (bodySize < sizeof(LV2_Atom_Sequence_Body)) return;
    // Other time units than frames (or none, which means frames) have no
    // place in this run: such events play at its start.
    const bool inFrames = midiIn->body.unit == 0 || midiIn->body.unit == urids.atomFrameTime;
    const auto *body = reinterpret_cast<const std::uint8_t *>(&midiIn->body);
    const std::int64_t lastFrame = frames > 0 ? static_cast<std::int64_t>(frames) - 1 : 0;
    // Walked by offsets, each event checked to lie inside the sequence before
    // it is read.
    std::size_t offset = sizeof(LV2_Atom_Sequence_Body);
    while (bodySize - offset >= sizeof(LV2_Atom_Event)) {
        const auto *event = reinterpret_cast<const LV2_Atom_Event *>(body + offset);
        const std::uint32_t size = event->body.size;
        if (size > bodySize - offset - sizeof(LV2_Atom_Event)) break;
        if (event->body.type == urids.midiEvent) {
            const std::int64_t frame = inFrames ? std::clamp<std::int64_t>(event->time.frames, 0, lastFrame) : 0;
            takeMidi(reinterpret_cast<const std::uint8_t *>(event + 1), size, static_cast<std::int32_t>(frame));
        }
        const std::size_t next = offset + sizeof(LV2_Atom_Event) + lv2_atom_pad_size(size);
        if (next > bodySize) break;
        offset = next;
    }
}

void QuorbellLv2::run(std::uint32_t frames) {
    // The instrument's setters take its lock; held here for the whole call,
    // they re-enter it instead of waiting. Nothing else takes it while run()
    // may be called, so the try always succeeds.
    LockableObject &lock = instrument.instanceLock();
    const auto count = static_cast<std::int32_t>(std::min<std::uint32_t>(frames, INT32_MAX));
    if (!lock.tryAcquire()) {
        for (float *output : outputs)
            if (output != nullptr) std::fill_n(output, count, 0.0f);
        return;
    }
    applyControls();
    takeEvents(frames);
    const float *const noInputs[2] = {nullptr, nullptr};
    instrument.render(noInputs, outputs, count);
    if (vu != nullptr) *vu = instrument.vu();
    lock.release();
}
