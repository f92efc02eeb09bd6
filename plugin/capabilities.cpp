// What the host learns by asking: capabilities, audio pins, names, version
// and category.
#include <cstring>

#include "quorbell_plugin.h"
#include "field_text.h"

namespace {

// Answers the host's questions mostly from fixed tables. canDo searches the capability table by
// text, while the pin requests choose a row by the current pin count and hand it to writePin,
// which copies it into the host's record. The name requests share writeName, and both writers
// refuse a null destination before copying. The number of MIDI outputs depends on hostInfo
// instead, which open fills and close clears, so that answer can change during the instance's
// life.
struct Capability {
    const char *text;
    VstIntPtr answer;
};

constexpr Capability capabilities[] = {
    {"sendVstEvents", 1},
    {"sendVstMidiEvent", 1},
    {"receiveVstEvents", 1},
    {"receiveVstMidiEvent", 1},
    {"midiProgramNames", 1},
    {"bypass", 1},
    {"hasCockosExtensions", kCockosCanDoYes},
    {"hasCockosSampleAccurateAutomation", kCockosCanDoYes},
};

struct PinNames {
    const char *label;
    const char *shortLabel;
    VstInt32 flags;
};

constexpr PinNames monoInput = {"Mono Input", "InM", kVstPinIsActive};
constexpr PinNames stereoInputs[2] = {{"Left Input", "InL", kVstPinIsActive | kVstPinIsStereo},
                                      {"Right Input", "InR", kVstPinIsActive | kVstPinIsStereo}};
constexpr PinNames monoOutput = {"Mono Output", "OutM", kVstPinIsActive};
constexpr PinNames stereoOutputs[2] = {{"Left Output", "OutL", kVstPinIsActive | kVstPinIsStereo},
                                       {"Right Output", "OutR", kVstPinIsActive | kVstPinIsStereo}};

// The pin's names for an instance with pinCount pins, or null when the pin
// does not exist.
const PinNames *pinNames(VstInt32 pinCount, VstInt32 index, const PinNames &mono, const PinNames (&stereo)[2]) {
    // The index is checked before it reaches the array: with two pins, index 1 gives the right one
    // and index 2 gives null. A count other than one or two gives null for any index.
    if (pinCount == 1 && index == 0) return &mono;
    if (pinCount == 2 && (index == 0 || index == 1)) return &stereo[index];
    return nullptr;
}

bool writePin(const PinNames *names, VstPinProperties *properties) {
    if (properties == nullptr || names == nullptr) return false;
    copyText(properties->label, names->label, sizeof properties->label);
    properties->flags = names->flags;
    copyText(properties->shortLabel, names->shortLabel, sizeof properties->shortLabel);
    return true;
}

// The destination arrives as a bare pointer, so sizeof cannot measure it as writePin does; callers
// pass the limit for their own field.
bool writeName(char *text, const char *name, std::size_t fieldSize) {
    if (text == nullptr) return false;
    copyText(text, name, fieldSize);
    return true;
}

}  // namespace

VstIntPtr Quorbell::canDo(char *text) {
    if (text == nullptr) return 0;
    for (const Capability &capability : capabilities)
        if (std::strcmp(text, capability.text) == 0) return capability.answer;
    // Minus one is a definite no, for a text missing from the table; zero, given for a null text,
    // means "don't know".
    return -1;
}

bool Quorbell::getInputProperties(VstInt32 index, VstPinProperties *properties) {
    return writePin(pinNames(getNumInputs(), index, monoInput, stereoInputs), properties);
}

bool Quorbell::getOutputProperties(VstInt32 index, VstPinProperties *properties) {
    return writePin(pinNames(getNumOutputs(), index, monoOutput, stereoOutputs), properties);
}

bool Quorbell::getEffectName(char *name) { return writeName(name, "Quorbell", kVstMaxEffectNameLen); }

bool Quorbell::getVendorString(char *text) { return writeName(text, "Brenvick", kVstMaxVendorStrLen); }

bool Quorbell::getProductString(char *text) { return writeName(text, "Quorbell VSTi", kVstMaxProductStrLen); }

VstInt32 Quorbell::getVendorVersion() { return 1000; }

VstInt32 Quorbell::getPlugCategory() { return kPlugCategSynth; }

VstInt32 Quorbell::getNumMidiInputChannels() { return channelCount; }

VstInt32 Quorbell::getNumMidiOutputChannels() { return hostInfo.hostReceivesEvents ? channelCount : 0; }
