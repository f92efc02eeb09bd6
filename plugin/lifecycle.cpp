// Construction, the host's lifecycle requests, channel enables, the error
// text, the VU value and the render-load measurement.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "cpu_timer.h"
#include "quorbell_plugin.h"
#include "text.h"

namespace {

constexpr VstInt32 uniqueId = fourCharCode('Q', 'R', 'B', 'V');

// The engine takes whole frames per second; a host rate that is not a number
// or beyond 32 bits must not reach an undefined conversion.
int32_t truncatedRate(float rate) {
    if (std::isnan(rate)) return 0;
    if (rate >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (rate <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rate);
}

std::int16_t *allocateRenderBuffer(VstInt32 frames) {
    if (frames <= 0 || frames > Quorbell::maxBlockFrames) return nullptr;
    return new (std::nothrow) std::int16_t[static_cast<std::size_t>(frames) * 2]();
}

}  // namespace

Quorbell::Quorbell(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, parameterCount) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(uniqueId);
    setInitialDelay(0);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
    isSynth(true);
    hasVu(true);
    hasClip(true);
    canMono(true);
    renderBuffer = nullptr;
    initializeSettings(false);
    std::memset(chunkImage, 0, sizeof chunkImage);
    std::memset(&hostInfo, 0, sizeof hostInfo);
    lastLeft = 0.0;
    lastRight = 0.0;
    cpuLoad = 0.0;
    std::memset(currentPrograms, 0, sizeof currentPrograms);
    initSynth();
    initBuffer();
}

Quorbell::~Quorbell() {
    clearSynth();
    clearBuffer();
}

AudioEffect *createEffectInstance(audioMasterCallback audioMaster) {
    auto *instance = new (std::nothrow) Quorbell(audioMaster);
    if (instance != nullptr && !instance->isComplete()) {
        delete instance;
        return nullptr;
    }
    return instance;
}

void Quorbell::initializeSettings(bool suspendAfterwards) {
    LockHold hold(lock);
    copyText(programName, "Default", sizeof programName);
    volume = 1.0f;
    volumeDisplay = 0.0f;
    transpose = 0.0f;
    pushMidi = 1.0f;
    bypass = 0;
    std::memset(channelEnabled, 1, sizeof channelEnabled);
    freezeMeters = 0;
    hideParameters = 0;
    if (suspendAfterwards) suspend();
}

void Quorbell::open() {
    getHostVendorString(hostInfo.hostVendor);
    hostInfo.hostVendor[sizeof hostInfo.hostVendor - 1] = '\0';
    getHostProductString(hostInfo.hostProduct);
    hostInfo.hostProduct[sizeof hostInfo.hostProduct - 1] = '\0';
    hostInfo.hostVendorVersion = getHostVendorVersion();
    hostInfo.hostVstVersion = getMasterVersion();
    hostInfo.hostReceivesEvents = canHostDo("receiveVstEvents") || canHostDo("receiveVstMidiEvent") ? 1 : 0;
}

void Quorbell::close() { std::memset(&hostInfo, 0, sizeof hostInfo); }

void Quorbell::suspend() {
    LockHold hold(lock);
    eventQueue.Flush(true);
    automationQueue.Flush(true);
    synthAllNotesOff(&synth);
}

void Quorbell::resume() {
    LockHold hold(lock);
    AudioEffectX::resume();
    synthReset(&synth);
}

void Quorbell::setSampleRate(float rate) {
    LockHold hold(lock);
    AudioEffectX::setSampleRate(rate);
    synthInit(&synth, truncatedRate(rate));
}

void Quorbell::setBlockSize(VstInt32 frames) {
    LockHold hold(lock);
    clearBuffer();
    AudioEffectX::setBlockSize(frames);
    initBuffer();
}

void Quorbell::setBlockSizeAndSampleRate(VstInt32 frames, float rate) {
    setBlockSize(frames);
    setSampleRate(rate);
}

void Quorbell::initSynth() { synthInit(&synth, truncatedRate(sampleRate)); }

void Quorbell::initBuffer() { renderBuffer = allocateRenderBuffer(blockSize); }

void Quorbell::clearSynth() {}

void Quorbell::clearBuffer() {
    if (renderBuffer == nullptr) return;
    std::memset(renderBuffer, 0, static_cast<std::size_t>(blockSize) * 2 * sizeof *renderBuffer);
    delete[] renderBuffer;
    renderBuffer = nullptr;
}

void Quorbell::hardReset() {
    LockHold hold(lock);
    clearSynth();
    clearBuffer();
    initSynth();
    initBuffer();
}

VstInt32 Quorbell::startProcess() { return zeroRenderBuffer(); }

VstInt32 Quorbell::stopProcess() { return zeroRenderBuffer(); }

VstInt32 Quorbell::zeroRenderBuffer() {
    LockHold hold(lock);
    if (renderBuffer == nullptr) return 0;
    std::memset(renderBuffer, 0, static_cast<std::size_t>(blockSize) * 2 * sizeof *renderBuffer);
    return 1;
}

void Quorbell::enableChannel(int channel, bool enabled) {
    LockHold hold(lock);
    const int index = channel & 15;
    if (channelEnabled[index] == 1 && !enabled) {
        // Sent while the channel still passes: sustain off, all notes off,
        // reset controllers, pitch bend centred.
        const char status = static_cast<char>(0xB0 + index);
        const char messages[4][3] = {
            {status, 64, 0},
            {status, 123, 0},
            {status, 121, 0},
            {static_cast<char>(0xE0 + index), 0, 64},
        };
        for (const auto &message : messages) sendMidi(message);
    }
    channelEnabled[index] = enabled ? 1 : 0;
}

bool Quorbell::isChannelEnabled(int channel) { return channelEnabled[channel & 15] != 0; }

void Quorbell::setFreezeMeters(bool state) {
    LockHold hold(lock);
    freezeMeters = state ? 1 : 0;
}

bool Quorbell::getFreezeMeters() { return freezeMeters != 0; }

void Quorbell::setHideParameters(bool state) {
    LockHold hold(lock);
    hideParameters = state ? 1 : 0;
}

bool Quorbell::getHideParameters() { return hideParameters != 0; }

int Quorbell::getActiveVoices() { return synthActiveVoiceCount(&synth); }

bool Quorbell::getBypass() { return bypass != 0; }

HostInfo *Quorbell::getHostInfo() { return &hostInfo; }

double Quorbell::getCPULoad() { return cpuLoad; }

bool Quorbell::getErrorText(char *text) {
    if (text == nullptr || renderBuffer != nullptr) return false;
    static constexpr char message[] = "Error initializing buffer.\n";
    static_assert(sizeof message == 28);
    std::memcpy(text, message, sizeof message);
    return true;
}

float Quorbell::getVu() {
    if (bypass) return 0.0f;
    return static_cast<float>(std::fabs((lastLeft + lastRight) * 0.5));
}

void Quorbell::calculateCPULoad(double startCount, double endCount, VstInt32 frames) {
    // No frames, no real-time length to compare with: the last load stands.
    if (frames <= 0) return;
    const double seconds = (endCount - startCount) / GetCPUFrequency();
    cpuLoad = seconds / (frames * (1.0 / sampleRate)) * 100.0;
}
