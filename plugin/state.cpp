// The 64-byte state chunk, the single program and the bypass switch.
#include <bit>
#include <cstring>

#include "quorbell_plugin.h"
#include "text.h"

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
};

constexpr std::size_t programNameSize = 24;

}  // namespace

VstInt32 Quorbell::getChunk(void **data, bool) {
    if (data == nullptr) return 0;
    const VstInt32 marker = chunkSize;
    std::memcpy(chunkImage + sizeMarkerOffset, &marker, sizeof marker);
    getProgramName(reinterpret_cast<char *>(chunkImage + programNameOffset));
    for (VstInt32 i = 0; i < parameterCount; ++i) {
        const float value = getParameter(i);
        std::memcpy(chunkImage + parametersOffset + 4 * i, &value, sizeof value);
    }
    chunkImage[bypassOffset] = bypass;
    std::memcpy(chunkImage + channelsOffset, channelEnabled, sizeof channelEnabled);
    chunkImage[freezeMetersOffset] = freezeMeters;
    chunkImage[hideParametersOffset] = hideParameters;
    *data = chunkImage;
    return chunkSize;
}

VstInt32 Quorbell::setChunk(void *data, VstInt32 byteSize, bool) {
    // A block shorter than a chunk is refused before anything is read from
    // it: the host's memory ends there.
    if (data == nullptr || byteSize < chunkSize) return 0;
    const auto *chunk = static_cast<const unsigned char *>(data);
    VstInt32 marker = 0;
    std::memcpy(&marker, chunk + sizeMarkerOffset, sizeof marker);
    if (marker != chunkSize) return 0;

    // One hold across the whole load, so a render call never plays a half
    // restored state; the steps take the lock again as they go.
    LockHold hold(lock);
    // A name without a terminator inside its field is cut at 23 characters.
    char name[programNameSize];
    std::memcpy(name, chunk + programNameOffset, programNameSize);
    name[programNameSize - 1] = '\0';
    setProgramName(name);
    for (VstInt32 i = 0; i < parameterCount; ++i) {
        float value = 0.0f;
        std::memcpy(&value, chunk + parametersOffset + 4 * i, sizeof value);
        setParameter(i, value);
    }
    setBypass(chunk[bypassOffset] != 0);
    for (int channel = 0; channel < channelCount; ++channel)
        enableChannel(channel, chunk[channelsOffset + channel] != 0);
    setFreezeMeters(chunk[freezeMetersOffset] != 0);
    setHideParameters(chunk[hideParametersOffset] != 0);
    return byteSize;
}

void Quorbell::setProgramName(char *name) {
    if (name == nullptr) return;
    LockHold hold(lock);
    copyText(programName, name, sizeof programName);
}

void Quorbell::getProgramName(char *name) {
    if (name == nullptr) return;
    copyText(name, programName, programNameSize);
}

bool Quorbell::getProgramNameIndexed(VstInt32, VstInt32 index, char *text) {
    if (index != 0 || text == nullptr) return false;
    getProgramName(text);
    return true;
}

VstInt32 Quorbell::getProgram() { return 0; }

void Quorbell::setProgram(VstInt32 program) {
    if (program != 0) return;
    LockHold hold(lock);
    curProgram = 0;
}

bool Quorbell::setBypass(bool onOff) {
    LockHold hold(lock);
    bypass = onOff ? 1 : 0;
    if (onOff) {
        suspend();
        stopProcess();
    } else {
        resume();
        startProcess();
    }
    return true;
}
