// The parameter values, the 64-byte state chunk, the program name and the
// bypass switch.
#include <bit>
#include <cstring>

#include "field_text.h"
#include "instrument.h"

static_assert(std::endian::native == std::endian::little, "the chunk's numbers are stored little-endian");

namespace {

enum ChunkOffset : int {
    sizeMarkerOffset = 0,
    programNameOffset = 4,
    parametersOffset = 28,
    bypassOffset = 44,
    channelsOffset = 45,
    freezeMetersOffset = 61,
    hideParametersOffset = 62,
    // 0 drums on channel 16, 1 on channel 10; older chunks hold 0 there.
    drumChannelOffset = 63,
};
// The parameters stored as floats; DrumChannel has a byte of its own.
constexpr std::int32_t chunkFloatCount = 4;

// The parameter event's payload: the index, then the value.
constexpr std::int32_t parameterEventType = 4;

}  // namespace

float Instrument::parameter(std::int32_t index) const {
    switch (index) {
    case volumeIndex: return volume;
    case volumeDisplayIndex: return volumeDisplay;
    case transposeIndex: return normalisedFromSemitones(transpose);
    case pushMidiIndex: return pushMidi;
    case drumChannelIndex: return drumChannel;
    default: return 0.0f;
    }
}

void Instrument::setParameter(std::int32_t index, float value) {
    if (!isParameterIndex(index)) return;
    // Whatever the source, the value in use lies in the range hosts are told,
    // so no NaN or infinity reaches the mix.
    const ParameterInfo &info = parameterInfo(index);
    value = valueInRange(index, value, info.minimum, info.maximum);
    switch (index) {
    // The render reads these frame by frame; they need no lock, so changing
    // them never costs a block.
    case volumeIndex: volume = value; return;
    case volumeDisplayIndex: volumeDisplay = value; return;
    default: break;
    }
    LockHold hold(lock);
    switch (index) {
    case transposeIndex: transpose = semitonesFromNormalised(value); break;
    case pushMidiIndex: pushMidi = value; break;
    case drumChannelIndex: selectDrumChannel(isOn(value)); break;
    default: break;
    }
    // Queued events and sounding notes belong to the old setting.
    suspend();
}

void Instrument::parameterName(std::int32_t index, char *text) const {
    if (text == nullptr || !isParameterIndex(index)) return;
    copyText(text, parameterInfo(index).name, parameterTextSize);
}

void Instrument::parameterLabel(std::int32_t index, char *label) const {
    writeParameterLabel(index, label, transpose, volumeDisplay);
}

void Instrument::parameterDisplay(std::int32_t index, char *text) const {
    const float stored = index == transposeIndex ? static_cast<float>(transpose) : parameter(index);
    writeParameterDisplay(index, text, stored, volumeDisplay);
}

bool Instrument::parameterDisplayValue(std::int32_t index, char *text, float value) const {
    if (text == nullptr) return false;
    const float stored = index == transposeIndex ? semitonesFromNormalised(value) : value;
    writeParameterDisplay(index, text, stored, volumeDisplay);
    return true;
}

void Instrument::setParameterFromText(std::int32_t index, const char *text) {
    if (text == nullptr) return;
    // Hosts without range requests send 0 to 1, and texts are held to the same.
    setParameter(index, valueInRange(index, ::parseParameterText(index, text, volumeDisplay), 0.0f, 1.0f));
}

bool Instrument::parseParameterText(std::int32_t index, char *text) const {
    if (text == nullptr) return false;
    const ParameterInfo &info = parameterInfo(index);
    const float value =
        valueInRange(index, ::parseParameterText(index, text, volumeDisplay), info.minimum, info.maximum);
    formatFloat(value, text, static_cast<std::int32_t>(parameterTextSize - 1));
    return true;
}

bool Instrument::automateParameter(std::int32_t index, float value, std::int32_t deltaFrames) {
    QueuedEvent change{};
    change.type = parameterEventType;
    change.byteSize = sizeof change;
    change.deltaFrames = deltaFrames;
    std::memcpy(change.data, &index, sizeof index);
    std::memcpy(change.data + sizeof index, &value, sizeof value);
    // The render call drains this queue under the lock; a host that sends
    // automation from another thread must not overlap it.
    LockHold hold(lock);
    return automationQueue.EnqueueEvent(&change);
}

const unsigned char *Instrument::saveChunk() {
    const std::int32_t marker = chunkSize;
    std::memcpy(chunkImage + sizeMarkerOffset, &marker, sizeof marker);
    programName(reinterpret_cast<char *>(chunkImage + programNameOffset));
    for (std::int32_t i = 0; i < chunkFloatCount; ++i) {
        const float value = parameter(i);
        std::memcpy(chunkImage + parametersOffset + 4 * i, &value, sizeof value);
    }
    chunkImage[drumChannelOffset] = isOn(drumChannel) ? 1 : 0;
    chunkImage[bypassOffset] = bypass;
    std::memcpy(chunkImage + channelsOffset, channelEnabled, sizeof channelEnabled);
    chunkImage[freezeMetersOffset] = freezeMeters;
    chunkImage[hideParametersOffset] = hideParameters;
    return chunkImage;
}

bool Instrument::loadChunk(const void *data, std::int32_t byteSize) {
    // A block shorter than a chunk is refused before anything is read from
    // it: the host's memory ends there.
    if (data == nullptr || byteSize < chunkSize) return false;
    const auto *chunk = static_cast<const unsigned char *>(data);
    std::int32_t marker = 0;
    std::memcpy(&marker, chunk + sizeMarkerOffset, sizeof marker);
    if (marker != chunkSize) return false;

    // One hold across the whole load, so a render call never plays a half
    // restored state; the steps take the lock again as they go.
    LockHold hold(lock);
    // A name without a terminator inside its field is cut at 23 characters.
    char loadedName[programNameSize];
    std::memcpy(loadedName, chunk + programNameOffset, programNameSize);
    loadedName[programNameSize - 1] = '\0';
    setProgramName(loadedName);
    for (std::int32_t i = 0; i < chunkFloatCount; ++i) {
        float value = 0.0f;
        std::memcpy(&value, chunk + parametersOffset + 4 * i, sizeof value);
        setParameter(i, value);
    }
    setParameter(drumChannelIndex, chunk[drumChannelOffset] != 0 ? 1.0f : 0.0f);
    setBypass(chunk[bypassOffset] != 0);
    for (int channel = 0; channel < channelCount; ++channel)
        enableChannel(channel, chunk[channelsOffset + channel] != 0);
    setFreezeMeters(chunk[freezeMetersOffset] != 0);
    setHideParameters(chunk[hideParametersOffset] != 0);
    return true;
}

void Instrument::setProgramName(const char *newName) {
    if (newName == nullptr) return;
    LockHold hold(lock);
    copyText(name, newName, sizeof name);
}

void Instrument::programName(char *text) const {
    if (text == nullptr) return;
    copyText(text, name, programNameSize);
}

void Instrument::setBypass(bool onOff) {
    LockHold hold(lock);
    bypass = onOff ? 1 : 0;
    if (onOff) {
        suspend();
        zeroRenderBuffer();
    } else {
        resume();
        zeroRenderBuffer();
    }
}
