// The four parameters, their texts and properties, and the Cockos host
// extensions that display, parse, range and automate them.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "quorbell_plugin.h"
#include "text.h"

namespace {

enum ParameterIndex : VstInt32 { volumeIndex = 0, volumeDisplayIndex = 1, transposeIndex = 2, pushMidiIndex = 3 };

constexpr const char *parameterNames[Quorbell::parameterCount] = {"Volume", "VolumeDisplay", "Transpose", "PushMidi"};
// Names, labels and displays are 16-byte fields; the formatters are given
// 15 characters to match.
constexpr std::size_t parameterTextSize = 16;
constexpr VstInt32 formatterMaxLength = 15;
constexpr float maxSemitones = 12.0f;
constexpr float maxVolumeRange = 10.0f;

bool isParameterIndex(VstIntPtr index) {
    return static_cast<std::uintptr_t>(index) < static_cast<std::uintptr_t>(Quorbell::parameterCount);
}

bool isOn(float value) { return value >= 0.5f; }

// Each step is rounded to a float even where the processor keeps more
// precision, so every whole semitone survives a round trip through the host.
float roundedToFloat(float value) {
    volatile float rounded = value;
    return rounded;
}

float semitonesFromNormalised(float value) { return roundedToFloat(roundedToFloat(value * 24.0f) - 12.0f); }

float normalisedFromSemitones(float semitones) { return roundedToFloat(roundedToFloat(semitones + 12.0f) / 24.0f); }

// A number at the start of the text, as the C library reads one (leading
// blanks and a plus sign allowed, 0 when there is none), but with a point
// whatever locale the host has set: the display texts are written that way.
float leadingNumber(const char *text) {
    const char *start = text;
    while (*start == ' ' || (*start >= '\t' && *start <= '\r')) ++start;
    if (*start == '+') ++start;
    const char *end = start + std::strlen(start);
    double value = 0.0;
    const auto result = std::from_chars(start, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond a double: a negative exponent means a tiny number.
        const char *exponent = start;
        while (exponent < result.ptr && *exponent != 'e' && *exponent != 'E') ++exponent;
        const bool tiny = exponent + 1 < result.ptr && exponent[1] == '-';
        value = tiny ? 0.0 : (*start == '-' ? -HUGE_VAL : HUGE_VAL);
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return static_cast<float>(value);
}

// Clamps into [low, high]; a value that is not a number counts as below.
float clampedValue(float value, float low, float high) {
    if (value > high) return high;
    if (!(value >= low)) return low;
    return value;
}

}  // namespace

void Quorbell::setParameter(VstInt32 index, float value) {
    LockHold hold(lock);
    switch (index) {
    case volumeIndex: volume = value; break;
    case volumeDisplayIndex: volumeDisplay = value; break;
    case transposeIndex: {
        float semitones = semitonesFromNormalised(value);
        if (semitones > maxSemitones)
            semitones = maxSemitones;
        else if (semitones < -maxSemitones)
            semitones = -maxSemitones;
        transpose = semitones;
        suspend();
        break;
    }
    case pushMidiIndex:
        pushMidi = value;
        suspend();
        break;
    default: break;
    }
}

float Quorbell::getParameter(VstInt32 index) {
    switch (index) {
    case volumeIndex: return volume;
    case volumeDisplayIndex: return volumeDisplay;
    case transposeIndex: return normalisedFromSemitones(transpose);
    case pushMidiIndex: return pushMidi;
    default: return 0.0f;
    }
}

void Quorbell::getParameterName(VstInt32 index, char *text) {
    if (text == nullptr || !isParameterIndex(index)) return;
    copyText(text, parameterNames[index], parameterTextSize);
}

void Quorbell::getParameterLabel(VstInt32 index, char *label) {
    if (label == nullptr) return;
    if (index == volumeIndex) {
        copyText(label, isOn(volumeDisplay) ? "%" : "dB", parameterTextSize);
    } else if (index == transposeIndex) {
        // The singular goes with exactly the displayed numbers 1 and -1.
        const bool single = std::floor(transpose) == 1.0f || std::ceil(transpose) == -1.0f;
        copyText(label, single ? "Semitone" : "Semitones", parameterTextSize);
    }
}

namespace {

// The display rules for one parameter, given its value in stored form
// (semitones for Transpose) and the volume's display mode.
void writeDisplay(AudioEffect &effect, VstInt32 index, char *text, float stored, float volumeDisplayMode) {
    switch (index) {
    case volumeIndex:
        if (isOn(volumeDisplayMode))
            effect.float2string(stored * 100.0f, text, formatterMaxLength);
        else
            effect.dB2string(stored, text, formatterMaxLength);
        break;
    case volumeDisplayIndex: copyText(text, isOn(stored) ? "%" : "dB", parameterTextSize); break;
    case transposeIndex:
        // A host's value beyond the 32-bit range shows as the range's end.
        if (stored >= 1.0f || stored <= -1.0f)
            effect.int2string(static_cast<VstInt32>(std::clamp<double>(stored, INT32_MIN, INT32_MAX)), text,
                              formatterMaxLength);
        else
            copyText(text, "0", parameterTextSize);
        break;
    case pushMidiIndex: copyText(text, isOn(stored) ? "ON" : "OFF", parameterTextSize); break;
    default: break;
    }
}

}  // namespace

void Quorbell::getParameterDisplay(VstInt32 index, char *text) {
    if (text == nullptr) return;
    const float stored = index == transposeIndex ? static_cast<float>(transpose) : getParameter(index);
    writeDisplay(*this, index, text, stored, volumeDisplay);
}

bool Quorbell::getParameterDisplayValue(VstInt32 index, char *text, float value) {
    if (text == nullptr) return false;
    const float stored = index == transposeIndex ? semitonesFromNormalised(value) : value;
    writeDisplay(*this, index, text, stored, volumeDisplay);
    return true;
}

bool Quorbell::parseParameterText(VstInt32 index, const char *text, float &value) {
    if (text == nullptr) return false;
    value = leadingNumber(text);
    if (index == volumeIndex) {
        if (isOn(volumeDisplay))
            value = value / 100.0f;
        else
            value = static_cast<float>(std::pow(10.0, static_cast<double>(value) / 20.0));
    } else if (index == transposeIndex) {
        value = normalisedFromSemitones(value);
    }
    return true;
}

bool Quorbell::string2parameter(VstInt32 index, char *text) {
    // A null text is the host's probe for whether texts can be parsed.
    if (text == nullptr) return isParameterIndex(index);
    float value = 0.0f;
    parseParameterText(index, text, value);
    setParameter(index, clampedValue(value, 0.0f, 1.0f));
    return true;
}

bool Quorbell::string2parameterReplace(VstInt32 index, char *text) {
    float value = 0.0f;
    if (!parseParameterText(index, text, value)) return false;
    value = clampedValue(value, 0.0f, index == volumeIndex ? maxVolumeRange : 1.0f);
    float2string(value, text, formatterMaxLength);
    return true;
}

bool Quorbell::getParameterProperties(VstInt32 index, VstParameterProperties *properties) {
    if (properties == nullptr) return false;
    getParameterName(index, properties->label);
    std::memset(properties->shortLabel, 0, sizeof properties->shortLabel);
    properties->stepFloat = 0.01f;
    properties->smallStepFloat = 0.001f;
    properties->largeStepFloat = 0.1f;
    properties->displayIndex = static_cast<VstInt16>(index);
    constexpr VstInt32 steppedFloat = kVstParameterUsesFloatStep | kVstParameterSupportsDisplayIndex;
    switch (index) {
    case volumeDisplayIndex:
    case pushMidiIndex: properties->flags = steppedFloat | kVstParameterIsSwitch; break;
    case transposeIndex:
        properties->flags = steppedFloat | kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
        properties->minInteger = -12;
        properties->maxInteger = 12;
        properties->stepInteger = 1;
        properties->largeStepInteger = 2;
        break;
    default: properties->flags = steppedFloat; break;
    }
    return true;
}

bool Quorbell::isEnumParameter(VstInt32 index) {
    return index == volumeDisplayIndex || index == transposeIndex || index == pushMidiIndex;
}

bool Quorbell::automateParameter(VstInt32 index, float value, VstInt32 deltaFrames) {
    ParameterEvent change{};
    change.type = kVstParameterType;
    change.byteSize = sizeof change;
    change.deltaFrames = deltaFrames;
    change.index = index;
    change.value = value;
    // The render call drains this queue under the lock; a host that sends
    // automation from another thread must not overlap it.
    LockHold hold(lock);
    return automationQueue.EnqueueEvent(reinterpret_cast<const VstEvent *>(&change));
}

bool Quorbell::parameterRange(VstInt32 index, double *range) {
    if (range == nullptr) return false;
    if (index == volumeIndex) {
        range[0] = 0.0;
        range[1] = maxVolumeRange;
    }
    return true;
}

bool Quorbell::renamePlug(const char **out, const char *name) {
    if (out == nullptr || name == nullptr) return false;
    *out = name;
    return true;
}

namespace {

constexpr const char *instanceName = "Quorbell";

// The length the host gives as a float, without an undefined conversion.
VstInt32 bufferLength(float opt) {
    if (!(opt >= 1.0f)) return 0;
    if (opt >= 2147483648.0f) return std::numeric_limits<VstInt32>::max();
    return static_cast<VstInt32>(opt);
}

}  // namespace

VstIntPtr Quorbell::vendorSpecific(VstInt32 index, VstIntPtr value, void *ptr, float opt) {
    const auto selector = static_cast<std::uint32_t>(index);
    const bool parameterInRange = isParameterIndex(value);
    const auto parameter = static_cast<VstInt32>(value);
    switch (selector) {
    case kCockosDisplayValue:
        return parameterInRange && getParameterDisplayValue(parameter, static_cast<char *>(ptr), opt) ? kCockosHandled
                                                                                                      : 0;
    case kCockosIsEnumParameter: return parameterInRange && isEnumParameter(parameter) ? kCockosHandled : 0;
    case kCockosCopyText: {
        if (value == 0 || ptr == nullptr) return 0;
        // Without room for the terminator nothing can be written.
        const VstInt32 length = bufferLength(opt);
        if (length < 1) return 0;
        const auto *source = reinterpret_cast<const char *>(value);
        auto *destination = static_cast<char *>(ptr);
        VstInt32 copied = 0;
        while (copied < length - 1 && source[copied] != '\0') {
            destination[copied] = source[copied];
            ++copied;
        }
        destination[copied] = '\0';
        destination[length - 1] = '\0';
        return kCockosNameHandled;
    }
    case kCockosAcceptText: return value != 0 && ptr != nullptr ? kCockosNameHandled : 0;
    case kCockosAutomate:
        return parameterInRange &&
                       automateParameter(parameter, opt, static_cast<VstInt32>(reinterpret_cast<std::intptr_t>(ptr)))
                   ? kCockosHandled
                   : 0;
    case kCockosParseText:
        return parameterInRange && ptr != nullptr && string2parameterReplace(parameter, static_cast<char *>(ptr))
                   ? kCockosHandled
                   : 0;
    case kCockosRename:
        return value == kCockosRenameRequest && ptr != nullptr &&
                       renamePlug(static_cast<const char **>(ptr), instanceName)
                   ? kCockosNameHandled
                   : 0;
    case kCockosParameterRange:
        return ptr != nullptr && parameterInRange && parameterRange(parameter, static_cast<double *>(ptr))
                   ? kCockosHandled
                   : 0;
    default: return 0;
    }
}
