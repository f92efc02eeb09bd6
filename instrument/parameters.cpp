#include "parameters.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "field_text.h"

namespace {

// The formatters write their text into the 16-byte fields through byte 15.
constexpr std::int32_t formatterMaxLength = 15;

constexpr float semitoneStep = 1.0f / 24.0f;

constexpr ParameterInfo parameters[parameterCount] = {
    {"Volume", 0.0f, 10.0f, 1.0f, false, false, 0.01f, 0.001f, 0.1f},
    {"VolumeDisplay", 0.0f, 1.0f, 0.0f, true, true, 0.01f, 0.001f, 0.1f},
    {"Transpose", 0.0f, 1.0f, 0.5f, false, true, semitoneStep, semitoneStep, 2.0f * semitoneStep},
    {"PushMidi", 0.0f, 1.0f, 1.0f, true, true, 0.01f, 0.001f, 0.1f},
    // Off: drums on MIDI channel 16, the engine's own; on: on channel 10, as
    // General MIDI files and drum tracks have them.
    {"DrumChannel", 0.0f, 1.0f, 0.0f, true, true, 0.01f, 0.001f, 0.1f},
};
constexpr ParameterInfo unnamedParameter = {nullptr, 0.0f, 1.0f, 0.0f, false, false, 0.01f, 0.001f, 0.1f};

// Each step is rounded to a float even where the processor keeps more
// precision, so every whole semitone survives a round trip through the host.
float roundedToFloat(float value) {
    volatile float rounded = value;
    return rounded;
}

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

}  // namespace

bool isParameterIndex(std::intptr_t index) {
    return static_cast<std::uintptr_t>(index) < static_cast<std::uintptr_t>(parameterCount);
}

const ParameterInfo &parameterInfo(std::int32_t index) {
    return isParameterIndex(index) ? parameters[index] : unnamedParameter;
}

float semitonesFromNormalised(float value) { return roundedToFloat(roundedToFloat(value * 24.0f) - 12.0f); }

float normalisedFromSemitones(float semitones) { return roundedToFloat(roundedToFloat(semitones + 12.0f) / 24.0f); }

float gainFromDecibels(float decibels) {
    return static_cast<float>(std::pow(10.0, static_cast<double>(decibels) / 20.0));
}

void writeParameterDisplay(std::int32_t index, char *text, float stored, float volumeDisplayMode) {
    if (text == nullptr) return;
    switch (index) {
    case volumeIndex:
        if (isOn(volumeDisplayMode))
            formatFloat(stored * 100.0f, text, formatterMaxLength);
        else
            formatDecibels(stored, text, formatterMaxLength);
        break;
    case volumeDisplayIndex: copyText(text, isOn(stored) ? "%" : "dB", parameterTextSize); break;
    case transposeIndex:
        // A host's value beyond the 32-bit range shows as the range's end.
        if (stored >= 1.0f || stored <= -1.0f)
            formatInteger(static_cast<std::int32_t>(std::clamp<double>(stored, INT32_MIN, INT32_MAX)), text,
                          formatterMaxLength);
        else
            copyText(text, "0", parameterTextSize);
        break;
    case pushMidiIndex: copyText(text, isOn(stored) ? "ON" : "OFF", parameterTextSize); break;
    case drumChannelIndex: copyText(text, isOn(stored) ? "10" : "16", parameterTextSize); break;
    default: break;
    }
}

void writeParameterLabel(std::int32_t index, char *label, float stored, float volumeDisplayMode) {
    if (label == nullptr) return;
    if (index == volumeIndex) {
        copyText(label, isOn(volumeDisplayMode) ? "%" : "dB", parameterTextSize);
    } else if (index == transposeIndex) {
        // The display truncates, so "1 Semitone" covers 1 up to 2, and its mirror below.
        const bool single = std::floor(stored) == 1.0f || std::ceil(stored) == -1.0f;
        copyText(label, single ? "Semitone" : "Semitones", parameterTextSize);
    }
}

float parseParameterText(std::int32_t index, const char *text, float volumeDisplayMode) {
    float value = leadingNumber(text);
    if (index == volumeIndex) {
        if (isOn(volumeDisplayMode))
            value = value / 100.0f;
        else
            value = gainFromDecibels(value);
    } else if (index == transposeIndex) {
        value = normalisedFromSemitones(value);
    } else if (index == drumChannelIndex) {
        // Only the channel shown for on selects it; anything else is the default.
        value = value == 10.0f ? 1.0f : 0.0f;
    }
    return value;
}

float valueInRange(std::int32_t index, float value, float low, float high) {
    if (std::isnan(value)) return parameterInfo(index).defaultValue;
    return std::clamp(value, low, high);
}
