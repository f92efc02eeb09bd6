// What a listener compares between two renditions of an instrument, reduced to
// numbers: how the level moves, how the spectrum moves, the harmonics of a pitched
// note, how noisy it is and where its pitch lies. Levels are read against each
// take's own loudest moment, so a louder rendition is not a different instrument.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "measure.h"

namespace quorbell::voice {

constexpr uint32_t AnalysisRate = 22050;
constexpr size_t SpectrumBands = 16;
constexpr size_t SpectrumFrames = 43;  // 23 ms each: the first second
constexpr size_t HarmonicCount = 10;

struct NoteFeatures {
    double attackSeconds = 0;                       // to within 3 dB of the loudest frame
    std::array<double, 4> levels{};                 // after 0.1, 0.25, 0.5 and 1 s, dB against the loudest frame
    double releaseSeconds = 0;                      // key-off to 30 dB below the level at key-off
    double levelAtKeyOff = 0;                       // dB against the loudest frame
    std::vector<double> bands;                      // frame-major, dB against the loudest frame, floored
    std::array<double, HarmonicCount> harmonics{};  // dB against the strongest, floored (pitched only)
    double flatnessDecibels = 0;                    // spectral flatness of the loudest stretch
    std::optional<double> centsOff;                 // periodicity against the key, when there is one
    bool pitched = false;
};

// One instrument's notes in the order of its note plan.
struct Features {
    std::vector<NoteFeatures> notes;
};

// The notes an instrument is compared on: three keys across its register at two
// velocities for a program, two hits for a drum.
std::vector<audition::Note> notePlan(const audition::Instrument &instrument);
// Which of the three registers (low, middle, high) the program is compared in.
int registerOf(int program);
constexpr int RegisterCount = 3;

// Programs General MIDI voices with a clear pitch; the effects above 119 mostly lack one.
bool isPitched(const audition::Instrument &instrument);

NoteFeatures noteFeatures(const audition::Take &take, bool pitched);
double noteDistance(const NoteFeatures &ours, const NoteFeatures &reference);
// The mean of the note distances; the two must come from the same note plan.
double distance(const Features &ours, const Features &reference);

}  // namespace quorbell::voice
