// Construction, the host's lifecycle requests, channel enables, the error
// text, the VU value and the render load.
#include <cstring>
#include <new>

#include "field_text.h"
#include "quorbell_plugin.h"

namespace {

// Builds the instance, passes lifecycle requests to the instrument and keeps hostInfo, the record
// of what the host said about itself. createEffectInstance constructs and checks an instance; open
// later fills hostInfo and close clears it. Sample rate and block size are given to both the base
// class and the instrument, so both are changed under the instance lock. Most other methods simply
// forward.
constexpr VstInt32 uniqueId = fourCharCode('Q', 'R', 'B', 'V');

}  // namespace

// Bases are built before members, so the instrument can already be given this object as its
// notification target. hostInfo is not zeroed until the body runs, so nothing reached from the
// instrument's constructor may read it.
Quorbell::Quorbell(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, parameterCount), instrument(this) {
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
    std::memset(&hostInfo, 0, sizeof hostInfo);
}

Quorbell::~Quorbell() = default;

AudioEffect *createEffectInstance(audioMasterCallback audioMaster) {
    auto *instance = new (std::nothrow) Quorbell(audioMaster);
    // Nothrow new yields null when memory runs out, so the pointer is tested before isComplete. An
    // incomplete instance is deleted here because the caller gets null and could not free it.
    if (instance != nullptr && !instance->isComplete()) {
        delete instance;
        return nullptr;
    }
    return instance;
}

void Quorbell::initializeSettings(bool suspendAfterwards) { instrument.initializeSettings(suspendAfterwards); }

void Quorbell::open() {
    getHostVendorString(hostInfo.hostVendor);
    // Forcing the last byte to zero keeps a name that fills all 64 bytes inside its field, cut to
    // 63 characters.
    hostInfo.hostVendor[sizeof hostInfo.hostVendor - 1] = '\0';
    getHostProductString(hostInfo.hostProduct);
    hostInfo.hostProduct[sizeof hostInfo.hostProduct - 1] = '\0';
    hostInfo.hostVendorVersion = getHostVendorVersion();
    hostInfo.hostVstVersion = getMasterVersion();
    hostInfo.hostReceivesEvents = canHostDo("receiveVstEvents") || canHostDo("receiveVstMidiEvent") ? 1 : 0;
}

void Quorbell::close() { std::memset(&hostInfo, 0, sizeof hostInfo); }

void Quorbell::suspend() { instrument.suspend(); }

// The base's resume is not called here but from switchingOn.
void Quorbell::resume() { instrument.resume(); }

// The base tells the host the instrument wants MIDI on every switch-on.
void Quorbell::switchingOn() { AudioEffectX::resume(); }

void Quorbell::setSampleRate(float rate) {
    // One hold covers both updates, so another holder of the lock cannot find the base and the
    // instrument with different rates.
    LockHold hold(instrument.instanceLock());
    AudioEffectX::setSampleRate(rate);
    instrument.setSampleRate(rate);
}

void Quorbell::setBlockSize(VstInt32 frames) {
    LockHold hold(instrument.instanceLock());
    AudioEffectX::setBlockSize(frames);
    instrument.setBlockSize(frames);
}

void Quorbell::setBlockSizeAndSampleRate(VstInt32 frames, float rate) {
    setBlockSize(frames);
    setSampleRate(rate);
}

void Quorbell::hardReset() { instrument.hardReset(); }

VstInt32 Quorbell::startProcess() { return instrument.zeroRenderBuffer(); }

VstInt32 Quorbell::stopProcess() { return instrument.zeroRenderBuffer(); }

void Quorbell::enableChannel(int channel, bool enabled) { instrument.enableChannel(channel, enabled); }

bool Quorbell::isChannelEnabled(int channel) { return instrument.isChannelEnabled(channel); }

void Quorbell::setFreezeMeters(bool state) { instrument.setFreezeMeters(state); }

bool Quorbell::getFreezeMeters() { return instrument.freezesMeters(); }

void Quorbell::setHideParameters(bool state) { instrument.setHideParameters(state); }

bool Quorbell::getHideParameters() { return instrument.hidesParameters(); }

int Quorbell::getActiveVoices() { return instrument.activeVoices(); }

bool Quorbell::getBypass() { return instrument.isBypassed(); }

HostInfo *Quorbell::getHostInfo() { return &hostInfo; }

double Quorbell::getCPULoad() { return instrument.cpuLoad(); }

bool Quorbell::getErrorText(char *text) {
    const char *message = instrument.errorText();
    if (text == nullptr || message == nullptr) return false;
    // The request carries no buffer size, so the host's buffer must have room for the whole
    // message and the terminator counted by the added one.
    std::memcpy(text, message, std::strlen(message) + 1);
    return true;
}

float Quorbell::getVu() { return instrument.vu(); }
