// The built-in bank as a listener hears it: every instrument rendered through the
// engine and held against what its name promises.
#include "measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace quorbell::audition;

constexpr uint32_t Rate = 22050;
constexpr Note HeldNote{60, 100, 1.05, 0.0};
constexpr Note HeldDrum{60, 100, 1.7, 0.0};
constexpr int RangeKeys[] = {24, 36, 60, 84, 96};  // C1, C2, C4, C6, C7
constexpr int LowestPitchCheckedKey = 36, HighestPitchCheckedKey = 84;
constexpr double MaxCentsOff = 50;
// Sustaining sounds hold within 6 dB of their loudest moment after a second;
// struck ones have fallen by more than that.
constexpr double SustainFloorDecibels = -6, DecayCeilingDecibels = -6;
constexpr double LevelBandDecibels = 3;

enum class Envelope { Decays, Sustains, Free };

struct Voicing {
    int first, last;  // programs, 0-based
    Envelope envelope;
    bool pitched;
};

// What each stretch of the General MIDI programs promises.
constexpr Voicing ProgramVoicings[] = {
    {0, 15, Envelope::Decays, true},       // pianos, chromatic percussion
    {16, 23, Envelope::Sustains, true},    // organs
    {24, 39, Envelope::Decays, true},      // guitars, basses
    {40, 44, Envelope::Sustains, true},    // bowed strings
    {45, 47, Envelope::Decays, true},      // pizzicato, harp, timpani
    {48, 54, Envelope::Sustains, true},    // ensembles
    {55, 55, Envelope::Decays, true},      // orchestra hit
    {56, 95, Envelope::Sustains, true},    // brass, reeds, pipes, leads, pads
    {96, 96, Envelope::Free, true},        // rain
    {97, 97, Envelope::Sustains, true},    // soundtrack
    {98, 98, Envelope::Decays, true},      // crystal
    {99, 103, Envelope::Sustains, true},   // atmosphere .. sci-fi
    {104, 108, Envelope::Decays, true},    // plucked ethnic strings, kalimba
    {109, 111, Envelope::Sustains, true},  // bag pipe, fiddle, shanai
    {112, 118, Envelope::Decays, true},    // percussive
    {119, 119, Envelope::Free, false},     // reverse cymbal
    {120, 120, Envelope::Decays, false},   // guitar fret noise
    {121, 122, Envelope::Free, false},     // breath noise, seashore
    {123, 123, Envelope::Free, false},     // bird tweet, high above its key
    {124, 124, Envelope::Sustains, true},  // telephone ring
    {125, 126, Envelope::Free, false},     // helicopter, applause
    {127, 127, Envelope::Decays, false},   // gunshot
};

void PrintTo(const Voicing &voicing, std::ostream *out) {
    *out << "programs " << voicing.first + 1 << " to " << voicing.last + 1;
}

// Programs whose level a listener expects away from the others: Synth Bass 1, whose
// record the bank holds byte for byte, and the faint one-shot Guitar Fret Noise.
constexpr int LevelExceptions[] = {38, 120};

bool isLevelException(int program) { return std::ranges::find(LevelExceptions, program) != std::end(LevelExceptions); }

std::string describe(const Instrument &instrument, int key) {
    return instrument.label() + " at key " + std::to_string(key);
}

void expectSoundsAtItsKey(const Instrument &instrument, int key, const Measurement &m) {
    ASSERT_TRUE(m.centsOff.has_value()) << describe(instrument, key) << ": no clear pitch";
    EXPECT_LE(std::abs(*m.centsOff), MaxCentsOff)
        << describe(instrument, key) << ": " << *m.fundamentalHz << " Hz for " << m.intendedHz << " Hz";
}

// The engine plays MIDI notes 12 to 107; a transposition beyond them cannot land on the key.
bool playsWithinTheEnginesRange(const Instrument &instrument, int key) {
    const int played = instrument.playedKey(key);
    return played >= 12 && played <= 107;
}

class ProgramVoicingTest : public testing::TestWithParam<Voicing> {};

TEST_P(ProgramVoicingTest, SoundsAtItsKeyAndHoldsOrDiesAwayAsItsNamePromises) {
    const Voicing &voicing = GetParam();
    Audition audition(Rate);
    for (int program = voicing.first; program <= voicing.last; ++program) {
        const Instrument instrument = Instrument::ofProgram(program);
        const Measurement held = measure(audition.render(instrument, HeldNote));
        ASSERT_FALSE(held.silent) << describe(instrument, 60);
        if (voicing.envelope == Envelope::Sustains) {
            EXPECT_GE(held.levelAt1sDecibels, SustainFloorDecibels) << describe(instrument, 60) << " does not sustain";
        }
        if (voicing.envelope == Envelope::Decays) {
            EXPECT_LE(held.levelAt1sDecibels, DecayCeilingDecibels) << describe(instrument, 60) << " does not decay";
        }

        for (int key : RangeKeys) {
            const Measurement m = measure(audition.render(instrument, Note{key, 127, 0.25, 0.0}));
            EXPECT_FALSE(m.silent) << describe(instrument, key);
            EXPECT_FALSE(m.clipped) << describe(instrument, key);
            if (voicing.pitched && key >= LowestPitchCheckedKey && key <= HighestPitchCheckedKey &&
                playsWithinTheEnginesRange(instrument, key))
                expectSoundsAtItsKey(instrument, key, m);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bank, ProgramVoicingTest, testing::ValuesIn(ProgramVoicings),
                         [](const testing::TestParamInfo<Voicing> &info) {
                             return "Programs" + std::to_string(info.param.first + 1) + "To" +
                                    std::to_string(info.param.last + 1);
                         });

// Levels are read at the rate the instrument usually plays at: bright timbres keep
// the energy a lower rate would filter away.
TEST(BankVoicing, MelodicLevelsLieWithinThreeDecibelsOfTheMedian) {
    Audition audition(44100);
    std::vector<std::pair<double, int>> levels;
    for (int program = 0; program < ProgramCount; ++program)
        levels.emplace_back(
            measure(audition.render(Instrument::ofProgram(program), Note{60, 100, 0.5, 0.0})).rmsDecibels, program);
    std::vector<std::pair<double, int>> sorted = levels;
    std::ranges::sort(sorted);
    const double median = (sorted[63].first + sorted[64].first) / 2;
    for (const auto &[level, program] : levels) {
        if (isLevelException(program)) continue;
        EXPECT_NEAR(level, median, LevelBandDecibels) << Instrument::ofProgram(program).label();
    }
}

// Brightness as the names promise: the spectral centroid over the fundamental for
// programs, in hertz for drums, read at the usual playing rate.
struct Brightness {
    const char *what;
    std::vector<Instrument> instruments;
    double atLeast, atMost;
    bool inHertz;
};

std::vector<Instrument> programs(std::initializer_list<int> numbers) {
    std::vector<Instrument> instruments;
    for (int number : numbers) instruments.push_back(Instrument::ofProgram(number - 1));
    return instruments;
}

std::vector<Instrument> drumKeys(std::initializer_list<int> keys) {
    std::vector<Instrument> instruments;
    for (int key : keys) instruments.push_back(Instrument::ofDrumKey(key));
    return instruments;
}

constexpr double Unbounded = 1e9;

// Program numbers count from 1 here, as General MIDI lists them.
const Brightness BrightnessRules[] = {
    {"flute and ocarina nearly pure", programs({74, 80}), 0, 1.5, false},
    {"brass rich", programs({57, 58, 59, 60, 62, 63, 64}), 2.5, Unbounded, false},
    {"reeds rich", programs({65, 66, 67, 68, 69, 70, 71, 72}), 2.5, Unbounded, false},
    {"distortion guitar and saw lead bright", programs({31, 82}), 3.5, Unbounded, false},
    {"kicks low", drumKeys({35, 36}), 0, 200, true},
    {"snares noisy", drumKeys({38, 39, 40}), 3000, Unbounded, true},
    {"hi-hats and cymbals high", drumKeys({42, 44, 46, 49, 51, 52, 55, 57, 59}), 4000, Unbounded, true},
};

TEST(BankVoicing, BrightnessFollowsTheInstrument) {
    Audition audition(44100);
    for (const Brightness &rule : BrightnessRules) {
        for (const Instrument &instrument : rule.instruments) {
            const Measurement m = measure(audition.render(instrument, Note{60, 100, 0.4, 0.0}));
            const double brightness = rule.inHertz ? m.centroidHz : m.centroidRatio;
            EXPECT_GE(brightness, rule.atLeast) << rule.what << ": " << instrument.label();
            EXPECT_LE(brightness, rule.atMost) << rule.what << ": " << instrument.label();
        }
    }
}

// How long each kind of drum may ring with its key held, and whether it should ring long.
struct DrumKind {
    const char *name;
    std::vector<int> keys;
    double maxRingSeconds;
    bool pitchedByTheMap;
    bool rings;  // cymbals: still sounding after half a second
};

const DrumKind DrumKinds[] = {
    {"BassDrums", {35, 36}, 0.6, false, false},
    {"Snares", {37, 38, 39, 40}, 0.6, false, false},
    {"TomsAndTimbales", {41, 43, 45, 47, 48, 50, 65, 66}, 1.2, true, false},
    {"ClosedHiHats", {42, 44}, 0.3, false, false},
    {"OpenHiHat", {46}, 1.2, false, false},
    {"Cymbals", {49, 51, 52, 55, 57, 59}, HeldDrum.holdSeconds, false, true},
    {"RideBellAndShortPercussion",
     {53, 54, 56, 60, 61, 62, 63, 64, 67, 68, 69, 70, 73, 75, 76, 77, 78, 80},
     0.8,
     false,
     false},
    {"LongPercussion", {58, 71, 72, 74, 79, 81}, 1.5, false, false},
};

void PrintTo(const DrumKind &kind, std::ostream *out) { *out << kind.name; }

// Bass Drum 1 is one of the records the bank must hold byte for byte; held, its
// slow decay lets it hum on.
bool isFixedRecord(int record) { return record == 129; }

class DrumVoicingTest : public testing::TestWithParam<DrumKind> {};

TEST_P(DrumVoicingTest, SoundsAndDiesAwayByItselfAsItsKindNeeds) {
    const DrumKind &kind = GetParam();
    Audition audition(Rate);
    for (int key : kind.keys) {
        const Instrument instrument = Instrument::ofDrumKey(key);
        const Measurement m = measure(audition.render(instrument, HeldDrum));
        ASSERT_FALSE(m.silent) << instrument.label();
        EXPECT_FALSE(m.clipped) << instrument.label();
        if (!isFixedRecord(instrument.record())) {
            EXPECT_LE(m.ringSeconds, kind.maxRingSeconds) << instrument.label() << " rings too long";
        }
        if (kind.rings) {
            EXPECT_GE(m.levelAt500msDecibels, -20) << instrument.label() << " is too short for a cymbal";
            EXPECT_LE(m.levelAt1sDecibels, DecayCeilingDecibels) << instrument.label() << " does not die away";
        }
        if (kind.pitchedByTheMap) expectSoundsAtItsKey(instrument, key, m);
    }
}

INSTANTIATE_TEST_SUITE_P(Bank, DrumVoicingTest, testing::ValuesIn(DrumKinds),
                         [](const testing::TestParamInfo<DrumKind> &info) { return std::string(info.param.name); });

}  // namespace
