// The instrument's parameters as data: names, ranges and defaults, the
// conversions between a host's normalised value and the stored form, and the
// texts shown for them and read back from hosts.
#ifndef QUORBELL_INSTRUMENT_PARAMETERS_H
#define QUORBELL_INSTRUMENT_PARAMETERS_H

#include <cstddef>
#include <cstdint>

enum ParameterIndex : std::int32_t {
    volumeIndex = 0,
    volumeDisplayIndex = 1,
    transposeIndex = 2,
    pushMidiIndex = 3,
    drumChannelIndex = 4,
};
constexpr std::int32_t parameterCount = 5;

struct ParameterInfo {
    const char *name;
    // The range hosts are told; a host without range requests sends 0 to 1.
    float minimum;
    float maximum;
    float defaultValue;  // normalised
    // Two states, on from 0.5: hosts may show it as a switch.
    bool isSwitch;
    // Shown as a short list of texts rather than a number.
    bool isEnum;
    // Normalised steps for hosts that step a control: Transpose's are whole
    // semitones, so hosts need not know its integer range and always send
    // normalised values.
    float step;
    float smallStep;
    float largeStep;
};

// Names, labels and display texts fill 16-byte fields.
constexpr std::size_t parameterTextSize = 16;

bool isParameterIndex(std::intptr_t index);
// The table entry; indices outside the table get Volume's, without a name.
const ParameterInfo &parameterInfo(std::int32_t index);

// On/off and percent/decibel choices: 0.5 and up is on, NaN off.
inline bool isOn(float value) { return value >= 0.5f; }

float semitonesFromNormalised(float value);
// Volume's gain for a level in decibels, as hosts' decibel texts and controls give it.
float gainFromDecibels(float decibels);
float normalisedFromSemitones(float semitones);

// The display text of a parameter given its value in stored form (semitones
// for Transpose) and the volume's display mode; other indices write nothing.
void writeParameterDisplay(std::int32_t index, char *text, float stored, float volumeDisplayMode);
// The unit shown beside the value; nothing for parameters without one.
void writeParameterLabel(std::int32_t index, char *label, float stored, float volumeDisplayMode);
// A host's text as a normalised value, before any range clamp: the number at
// the start of the text in the parameter's displayed unit.
float parseParameterText(std::int32_t index, const char *text, float volumeDisplayMode);

// Clamps into [low, high]; a value that is not a number is the parameter's default.
float valueInRange(std::int32_t index, float value, float low, float high);

#endif
