/*
 * Connects the C-style plug-in record that a host calls with C++ objects. The constructor fills
 * the record with static entry functions and a pointer back to the instance; each entry recovers
 * the instance from the record and calls the matching virtual method. Control requests go through
 * the dispatcher, where the extended class handles its own opcodes first and hands the others to
 * the base. Calls in the other direction go through one helper that passes the same record to the
 * host callback. Most operations have neutral defaults here, so a derived class overrides just
 * what it supports.
 */
#include "audio_effect.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "field_text.h"

namespace {

// A null record gives a null instance, and every entry below tests for that, so such a call does
// nothing or answers zero.
AudioEffect *instanceOf(AEffect *effect) {
    return effect != nullptr ? static_cast<AudioEffect *>(effect->object) : nullptr;
}

// Host values wider than 32 bits saturate instead of wrapping into a
// plausible small number.
VstInt32 toInt32(VstIntPtr value) {
    // With a 64-bit pointer type, 0x100000005 would turn into 5 if merely cast; here it becomes
    // 2147483647, which a range check can still reject.
    if (value > std::numeric_limits<VstInt32>::max()) return std::numeric_limits<VstInt32>::max();
    if (value < std::numeric_limits<VstInt32>::min()) return std::numeric_limits<VstInt32>::min();
    return static_cast<VstInt32>(value);
}

VstIntPtr toIntPtr(double value) {
    // NaN fails both comparisons below and would reach the cast, where converting it to an integer
    // is undefined.
    if (std::isnan(value)) return 0;
    // The bounds are powers of two, so the comparisons are exact.
    constexpr double limit = static_cast<double>(std::numeric_limits<VstIntPtr>::max() / 2 + 1) * 2.0;
    // For 64 bits the limit is 2^63, one above the largest integer, which a double cannot hold
    // exactly. Hence "at or above" on this side, but strictly "below" on the other: -2^63 itself
    // is a valid result.
    if (value >= limit) return std::numeric_limits<VstIntPtr>::max();
    if (value < -limit) return std::numeric_limits<VstIntPtr>::min();
    return static_cast<VstIntPtr>(value);
}

VstIntPtr VSTCALLBACK dispatchEntry(AEffect *effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void *ptr,
                                    float opt) noexcept {
    // The instance may be gone when the dispatcher returns, since a close request deletes it, so
    // nothing may use it after that call. As in the other entries, noexcept means an exception
    // thrown by a plug-in ends the process instead of unwinding into the host.
    AudioEffect *instance = instanceOf(effect);
    return instance != nullptr ? instance->dispatcher(opcode, index, value, ptr, opt) : 0;
}

// The accumulating and the replacing slot must hold different functions:
// hosts take equal pointers as a broken replacing call and fall back.
void VSTCALLBACK processAccumulatingEntry(AEffect *effect, float **inputs, float **outputs,
                                          VstInt32 sampleFrames) noexcept {
    if (AudioEffect *instance = instanceOf(effect)) instance->process(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processReplacingEntry(AEffect *effect, float **inputs, float **outputs,
                                       VstInt32 sampleFrames) noexcept {
    if (AudioEffect *instance = instanceOf(effect)) instance->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processDoubleReplacingEntry(AEffect *effect, double **inputs, double **outputs,
                                             VstInt32 sampleFrames) noexcept {
    // Samples stay in double precision all the way; nothing here converts them for a plug-in that
    // only handles floats.
    if (AudioEffect *instance = instanceOf(effect)) instance->processDoubleReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK setParameterEntry(AEffect *effect, VstInt32 index, float value) noexcept {
    if (AudioEffect *instance = instanceOf(effect)) instance->setParameter(index, value);
}

float VSTCALLBACK getParameterEntry(AEffect *effect, VstInt32 index) noexcept {
    AudioEffect *instance = instanceOf(effect);
    return instance != nullptr ? instance->getParameter(index) : 0.0f;
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : numPrograms(numPrograms), numParams(numParams), audioMaster(audioMaster) {
    // Must come before the assignments below. Slots and flags that are not set afterwards stay
    // zero, so a new plug-in claims no optional ability until a derived class switches it on.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processAccumulatingEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // One input and two outputs are just the starting layout; a derived class changes it through
    // the protected setters.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // This is the pointer that the entry functions turn back into an instance. It is why the
    // object must stay at one address for as long as the host holds the record.
    cEffect.object = this;
    // Every plug-in that does not call setUniqueID reports this same id.
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
    // The double-precision slot is filled even for plug-ins without that ability; the flag, not
    // the pointer, tells the host whether to use it.
    cEffect.processDoubleReplacing = processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

// Changes only the given bits, so abilities can be switched in any order without disturbing one
// another.
void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// The record's address tells the host which plug-in is calling. Without a callback the answer is
// 0, which the wrappers further down read as "no" or "unknown".
VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void *ptr, float opt) {
    return audioMaster != nullptr ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// Leaves the output buffers as they were. A plug-in that announces double precision has to
// override this.
void AudioEffect::processDoubleReplacing(double **, double **, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }

void AudioEffect::setProgram(VstInt32 program) {
    // A number out of range is ignored and the current program kept. With 4 programs, 0 to 3 are
    // accepted; with none, every number is refused.
    if (program >= 0 && program < numPrograms) curProgram = program;
}

void AudioEffect::setProgramName(char *) {}

void AudioEffect::getProgramName(char *name) {
    // An empty string is still a terminated one, so a host can read its buffer even when the
    // plug-in has no program names.
    if (name != nullptr) *name = '\0';
}

void AudioEffect::getParameterLabel(VstInt32, char *) {}
void AudioEffect::getParameterDisplay(VstInt32, char *) {}
void AudioEffect::getParameterName(VstInt32, char *) {}
// Zero bytes means there is no state to save; the host's data pointer is not written.
VstInt32 AudioEffect::getChunk(void **, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void *, VstInt32, bool) { return 0; }
void AudioEffect::process(float **, float **, VstInt32) {}

// The three text helpers pass the length limit on unchanged to the shared formatters.
void AudioEffect::float2string(float value, char *text, VstInt32 maxLen) { formatFloat(value, text, maxLen); }
void AudioEffect::dB2string(float value, char *text, VstInt32 maxLen) { formatDecibels(value, text, maxLen); }
void AudioEffect::int2string(VstInt32 value, char *text, VstInt32 maxLen) { formatInteger(value, text, maxLen); }

// Each opcode gives its own meaning to the five arguments, so the casts here decide what a plug-in
// receives. Requests without a result answer 0, and so do unknown opcodes.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void *ptr, float opt) {
    switch (opcode) {
    case effOpen: open(); return 0;
    // The order matters: close() runs while the derived object is still whole, then the object is
    // destroyed. The answer is a constant because no member may be read after the delete.
    case effClose:
        close();
        delete this;
        return 1;
    case effSetProgram: setProgram(toInt32(value)); return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName: setProgramName(static_cast<char *>(ptr)); return 0;
    case effGetProgramName: getProgramName(static_cast<char *>(ptr)); return 0;
    case effGetParamLabel: getParameterLabel(index, static_cast<char *>(ptr)); return 0;
    case effGetParamDisplay: getParameterDisplay(index, static_cast<char *>(ptr)); return 0;
    case effGetParamName: getParameterName(index, static_cast<char *>(ptr)); return 0;
    // Scales a level of 1.0 to 32767. The conversion saturates, so an extreme or NaN level from an
    // override still gives a defined integer.
    case effGetVu: return toIntPtr(static_cast<double>(getVu()) * 32767.0);
    // The sample rate arrives in the float argument, whereas the block size below arrives in the
    // integer one.
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(toInt32(value)); return 0;
    // One opcode serves both directions: a nonzero value switches processing on, zero switches it
    // off.
    case effMainsChanged:
        if (value != 0)
            resume();
        else
            suspend();
        return 0;
    // Without an editor the rectangle pointer is left alone and opening fails.
    case effEditGetRect:
    // These share the zero answer, so a plug-in with an editor must handle them in its own
    // dispatcher.
    case effEditOpen:
    case effEditClose:
    case effEditIdle: return 0;
    case effIdentify: return kEffectIdentifier;
    // A nonzero index asks for the current program alone, zero for the whole bank. The result is
    // the size in bytes, with the data's address left in the host's pointer.
    case effGetChunk: return getChunk(static_cast<void **>(ptr), index != 0);
    // The size travels in the integer argument and is saturated rather than wrapped, so an
    // oversized one cannot look small.
    case effSetChunk: return setChunk(ptr, toInt32(value), index != 0);
    default: return 0;
    }
}

// Tries the extended opcodes first. Methods that return bool are turned into 1 or 0, while counts,
// versions and pointer-wide answers pass through as they are.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void *ptr, float opt) {
    switch (opcode) {
    case effProcessEvents: return processEvents(static_cast<VstEvents *>(ptr));
    case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter: return string2parameter(index, static_cast<char *>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
        return getProgramNameIndexed(toInt32(value), index, static_cast<char *>(ptr)) ? 1 : 0;
    case effGetInputProperties: return getInputProperties(index, static_cast<VstPinProperties *>(ptr)) ? 1 : 0;
    case effGetOutputProperties: return getOutputProperties(index, static_cast<VstPinProperties *>(ptr)) ? 1 : 0;
    case effGetPlugCategory: return getPlugCategory();
    case effSetBlockSizeAndSampleRate: setBlockSizeAndSampleRate(toInt32(value), opt); return 0;
    case effSetBypass: return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName: return getEffectName(static_cast<char *>(ptr)) ? 1 : 0;
    case effGetErrorText: return getErrorText(static_cast<char *>(ptr)) ? 1 : 0;
    case effGetVendorString: return getVendorString(static_cast<char *>(ptr)) ? 1 : 0;
    case effGetProductString: return getProductString(static_cast<char *>(ptr)) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    case effCanDo: return canDo(static_cast<char *>(ptr));
    case effGetTailSize: return getGetTailSize();
    case effGetParameterProperties:
        return getParameterProperties(index, static_cast<VstParameterProperties *>(ptr)) ? 1 : 0;
    case effGetVstVersion: return getVstVersion();
    case effGetMidiProgramName: return getMidiProgramName(index, static_cast<MidiProgramName *>(ptr));
    case effGetCurrentMidiProgram: return getCurrentMidiProgram(index, static_cast<MidiProgramName *>(ptr));
    case effGetMidiProgramCategory: return getMidiProgramCategory(index, static_cast<MidiProgramCategory *>(ptr));
    case effHasMidiProgramsChanged: return hasMidiProgramsChanged(index) ? 1 : 0;
    case effGetMidiKeyName: return getMidiKeyName(index, static_cast<MidiKeyName *>(ptr)) ? 1 : 0;
    case effStartProcess: return startProcess();
    case effStopProcess: return stopProcess();
    // Offline hosts expect the count they announced back.
    case effSetTotalSampleToProcess: return value;
    case effSetProcessPrecision: return setProcessPrecision(toInt32(value)) ? 1 : 0;
    case effGetNumMidiInputChannels: return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
    // Deprecated requests that hosts still send, and the ones this layer
    // does not serve (editor keys, speakers, offline, shells), answer 0.
    case effEditDraw:
    // Listing these keeps them from falling through to the base dispatcher, so the answer stays 0
    // whatever the base learns to handle.
    case effEditMouse:
    case effEditKey:
    case effEditTop:
    case effEditSleep:
    case effGetNumProgramCategories:
    case effCopyProgram:
    case effConnectInput:
    case effConnectOutput:
    case effGetCurrentPosition:
    case effGetDestinationBuffer:
    case effOfflineNotify:
    case effOfflinePrepare:
    case effOfflineRun:
    case effProcessVarIo:
    case effSetSpeakerArrangement:
    case effIdle:
    case effGetIcon:
    case effSetViewPosition:
    case effKeysRequired:
    case effEditKeyDown:
    case effEditKeyUp:
    case effSetEditKnobMode:
    case effBeginSetProgram:
    case effEndSetProgram:
    case effGetSpeakerArrangement:
    case effShellGetNextPlugin:
    case effSetPanLaw:
    case effBeginLoadBank:
    case effBeginLoadProgram: return 0;
    // The qualified name calls the base version directly; a plain call would be virtual and come
    // straight back here. A further derived dispatcher should pass on its unknown opcodes in the
    // same way.
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume() {
    // Depends on the synth flag, which the derived class must have set before the host switches it
    // on. An override of resume() has to call this one to keep receiving MIDI.
    if (hasFlag(effFlagsIsSynth)) wantEvents();
}

// The defaults from here on decline: false or 0 tells the host that the feature is absent, and the
// buffers passed in are not written.
bool AudioEffectX::string2parameter(VstInt32, char *) { return false; }
bool AudioEffectX::getParameterProperties(VstInt32, VstParameterProperties *) { return false; }
bool AudioEffectX::getProgramNameIndexed(VstInt32, VstInt32, char *) { return false; }
bool AudioEffectX::getInputProperties(VstInt32, VstPinProperties *) { return false; }
bool AudioEffectX::getOutputProperties(VstInt32, VstPinProperties *) { return false; }
bool AudioEffectX::setBypass(bool) { return false; }
VstInt32 AudioEffectX::processEvents(VstEvents *) { return 0; }
bool AudioEffectX::getEffectName(char *) { return false; }
bool AudioEffectX::getVendorString(char *) { return false; }
bool AudioEffectX::getProductString(char *) { return false; }
VstIntPtr AudioEffectX::vendorSpecific(VstInt32, VstIntPtr, void *, float) { return 0; }
VstIntPtr AudioEffectX::canDo(char *) { return 0; }
VstInt32 AudioEffectX::getMidiProgramName(VstInt32, MidiProgramName *) { return 0; }
// Zero would be a valid program number, so "none" is -1.
VstInt32 AudioEffectX::getCurrentMidiProgram(VstInt32, MidiProgramName *) { return -1; }
VstInt32 AudioEffectX::getMidiProgramCategory(VstInt32, MidiProgramCategory *) { return 0; }
bool AudioEffectX::hasMidiProgramsChanged(VstInt32) { return false; }
bool AudioEffectX::getMidiKeyName(VstInt32, MidiKeyName *) { return false; }

void AudioEffectX::setBlockSizeAndSampleRate(VstInt32 frames, float rate) {
    // Goes through the two virtual setters, so a plug-in that overrides them sees the combined
    // request too. The block size is already new when setSampleRate runs.
    setBlockSize(frames);
    setSampleRate(rate);
}

bool AudioEffectX::getErrorText(char *) { return false; }

// With 3 parameters, indexes 0 to 2 can be automated; with none, no index can.
bool AudioEffectX::canParameterBeAutomated(VstInt32 index) { return index >= 0 && index < numParams; }

bool AudioEffectX::setProcessPrecision(VstInt32 precision) {
    // Single precision is always accepted. Double is accepted only if the plug-in announced it
    // through canDoubleReplacing, and any other value is refused.
    if (precision == kVstProcessPrecision32) return true;
    return precision == kVstProcessPrecision64 && hasFlag(effFlagsCanDoubleReplacing);
}

bool AudioEffectX::canHostDo(const char *text) {
    // The cast only fits the callback's untyped pointer; the text is a question for the host to
    // read. Any nonzero answer counts as yes, a negative one included.
    return callHost(audioMasterCanDo, 0, 0, const_cast<char *>(text), 0.0f) != 0;
}

VstInt32 AudioEffectX::getMasterVersion() {
    VstIntPtr version = callHost(audioMasterVersion, 0, 0, nullptr, 0.0f);
    // A host that reports 0, or a missing callback, is treated as version 1, so callers always get
    // a nonzero number.
    return version != 0 ? toInt32(version) : 1;
}

bool AudioEffectX::getHostVendorString(char *text) {
    // A null buffer is refused before the host is asked, since the host would have nowhere to
    // write. On false, the buffer's content should not be relied on.
    return text != nullptr && callHost(audioMasterGetVendorString, 0, 0, text, 0.0f) != 0;
}

bool AudioEffectX::getHostProductString(char *text) {
    return text != nullptr && callHost(audioMasterGetProductString, 0, 0, text, 0.0f) != 0;
}

VstInt32 AudioEffectX::getHostVendorVersion() {
    // Unlike the master version, 0 is passed on as it is, so it can also mean that there is no
    // host callback.
    return toInt32(callHost(audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f));
}

// The filter travels in the value argument, and the host's answer is ignored.
void AudioEffectX::wantEvents(VstInt32 filter) { callHost(audioMasterWantMidi, 0, filter, nullptr, 0.0f); }

bool AudioEffectX::sendVstEventsToHost(VstEvents *events) {
    // Only an answer of exactly 1 counts as delivered, stricter than the nonzero test in the
    // wrappers above.
    return events != nullptr && callHost(audioMasterProcessEvents, 0, 0, events, 0.0f) == 1;
}
