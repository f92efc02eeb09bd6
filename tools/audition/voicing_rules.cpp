#include "voicing_rules.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace quorbell::audition {

namespace {

constexpr uint32_t Rate = 22050;
constexpr Note HeldNote{60, 100, 1.05, 0.0};
constexpr Note HeldDrum{60, 100, 1.7, 0.0};
constexpr int RangeKeys[] = {24, 36, 60, 84, 96};  // C1, C2, C4, C6, C7
constexpr int LowestPitchCheckedKey = 36, HighestPitchCheckedKey = 84;
constexpr double MaxCentsOff = 50;
// Sustaining sounds hold within 6 dB of their loudest moment after a second;
// struck ones have fallen by more than that.
constexpr double SustainFloorDecibels = -6, DecayCeilingDecibels = -6;

// What each stretch of the General MIDI programs promises.
constexpr ProgramVoicing ProgramVoicings[] = {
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

// Programs whose level a listener expects away from the others: Synth Bass 1, whose
// record the bank holds byte for byte, and the faint one-shot Guitar Fret Noise.
constexpr int LevelExceptions[] = {38, 120};

// Bass Drum 1 is one of the records the bank must hold byte for byte; held, its
// slow decay lets it hum on.
bool isFixedRecord(int record) { return record == 129; }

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

std::string describe(const Instrument &instrument, int key) {
    return instrument.label() + " at key " + std::to_string(key);
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

void checkPitch(const Instrument &instrument, int key, const Measurement &m, std::vector<std::string> &faults) {
    if (!m.centsOff)
        faults.push_back(describe(instrument, key) + ": no clear pitch");
    else if (std::abs(*m.centsOff) > MaxCentsOff)
        faults.push_back(describe(instrument, key) + ": " + number(*m.fundamentalHz) + " Hz for " +
                         number(m.intendedHz) + " Hz");
}

// The engine plays MIDI notes 12 to 107; a transposition beyond them cannot land on the key.
bool playsWithinTheEnginesRange(const Instrument &instrument, int key) {
    const int played = instrument.playedKey(key);
    return played >= 12 && played <= 107;
}

void startWith(Audition &audition, std::span<const uint8_t> bankImage) {
    if (!bankImage.empty()) audition.loadBank(bankImage);
}

void checkProgram(std::span<const uint8_t> bankImage, const Instrument &instrument, std::vector<std::string> &faults) {
    const ProgramVoicing &voicing = voicingOf(instrument.program);
    Audition audition(Rate);
    startWith(audition, bankImage);
    const Measurement held = measure(audition.render(instrument, HeldNote));
    if (held.silent) {
        faults.push_back(describe(instrument, 60) + " is silent");
        return;
    }
    if (voicing.envelope == Envelope::Sustains && held.levelAt1sDecibels < SustainFloorDecibels)
        faults.push_back(describe(instrument, 60) + " does not sustain");
    if (voicing.envelope == Envelope::Decays && held.levelAt1sDecibels > DecayCeilingDecibels)
        faults.push_back(describe(instrument, 60) + " does not decay");
    for (int key : RangeKeys) {
        const Measurement m = measure(audition.render(instrument, Note{key, 127, 0.25, 0.0}));
        if (m.silent) faults.push_back(describe(instrument, key) + " is silent");
        if (m.clipped) faults.push_back(describe(instrument, key) + " clips");
        if (voicing.pitched && key >= LowestPitchCheckedKey && key <= HighestPitchCheckedKey &&
            playsWithinTheEnginesRange(instrument, key))
            checkPitch(instrument, key, m, faults);
    }
}

void checkDrum(std::span<const uint8_t> bankImage, const Instrument &instrument, std::vector<std::string> &faults) {
    const auto kind = std::ranges::find_if(
        DrumKinds, [&](const DrumKind &k) { return std::ranges::find(k.keys, instrument.drumKey) != k.keys.end(); });
    if (kind == std::end(DrumKinds)) return;
    Audition audition(Rate);
    startWith(audition, bankImage);
    const Measurement m = measure(audition.render(instrument, HeldDrum));
    if (m.silent) {
        faults.push_back(instrument.label() + " is silent");
        return;
    }
    if (m.clipped) faults.push_back(instrument.label() + " clips");
    if (!isFixedRecord(instrument.record()) && m.ringSeconds > kind->maxRingSeconds)
        faults.push_back(instrument.label() + " rings too long");
    if (kind->rings) {
        if (m.levelAt500msDecibels < -20) faults.push_back(instrument.label() + " is too short for a cymbal");
        if (m.levelAt1sDecibels > DecayCeilingDecibels) faults.push_back(instrument.label() + " does not die away");
    }
    if (kind->pitchedByTheMap) checkPitch(instrument, instrument.drumKey, m, faults);
}

void checkBrightness(std::span<const uint8_t> bankImage, const Instrument &instrument,
                     std::vector<std::string> &faults) {
    for (const Brightness &rule : BrightnessRules) {
        if (std::ranges::find_if(rule.instruments, [&](const Instrument &i) {
                return i.bankOrder() == instrument.bankOrder();
            }) == rule.instruments.end())
            continue;
        Audition audition(44100);
        startWith(audition, bankImage);
        const Measurement m = measure(audition.render(instrument, Note{60, 100, 0.4, 0.0}));
        const double brightness = rule.inHertz ? m.centroidHz : m.centroidRatio;
        if (brightness < rule.atLeast || brightness > rule.atMost)
            faults.push_back(std::string(rule.what) + ": " + instrument.label() + " measures " + number(brightness));
    }
}

constexpr int Kicks[] = {35, 36}, Snares[] = {38, 40}, QuietGroup[] = {37, 39, 42, 44, 46};
constexpr int TomsAndCymbals[] = {41, 43, 45, 47, 48, 50, 49, 51, 52, 55, 57, 59};
constexpr int AcousticSnare = 38;
constexpr double PairBandDecibels = 3, QuietLeast = 3, QuietMost = 9;

}  // namespace

std::span<const ProgramVoicing> programVoicings() { return ProgramVoicings; }
std::span<const DrumKind> drumKinds() { return DrumKinds; }

const ProgramVoicing &voicingOf(int program) {
    for (const ProgramVoicing &v : ProgramVoicings)
        if (program >= v.first && program <= v.last) return v;
    return ProgramVoicings[0];
}

bool isLevelException(int program) { return std::ranges::find(LevelExceptions, program) != std::end(LevelExceptions); }

// Levels are read at the rate the instrument usually plays at: bright timbres keep
// the energy a lower rate would filter away.
double melodicLevelDecibels(Audition &audition44100, int program) {
    return measure(audition44100.render(Instrument::ofProgram(program), Note{60, 100, 0.5, 0.0})).rmsDecibels;
}

std::vector<std::string> voicingFaults(std::span<const uint8_t> bankImage, const Instrument &instrument) {
    std::vector<std::string> faults;
    if (instrument.isDrum())
        checkDrum(bankImage, instrument, faults);
    else
        checkProgram(bankImage, instrument, faults);
    checkBrightness(bankImage, instrument, faults);
    return faults;
}

std::vector<KitLevel> kitLevels(std::span<const uint8_t> bankImage) {
    Audition audition(44100);
    startWith(audition, bankImage);
    std::vector<KitLevel> levels;
    for (int key = FirstDrumKey; key <= LastDrumKey; ++key)
        levels.push_back(
            {key, loudestStretchDecibels(audition.render(Instrument::ofDrumKey(key), Note{60, 100, 1.0, 0.0}), 0.05)});
    return levels;
}

// Bass Drum 1 and Acoustic Snare are records the bank holds byte for byte, and
// those two records alone set how far the kick stands above the snare; the rest of
// the kit is balanced around them.
std::vector<std::string> kitBalanceFaults(const std::vector<KitLevel> &levels) {
    const auto level = [&](int key) {
        const auto it = std::ranges::find_if(levels, [&](const KitLevel &l) { return l.key == key; });
        return it != levels.end() ? it->decibels : -120.0;
    };
    const auto label = [](int key) { return Instrument::ofDrumKey(key).label(); };
    std::vector<std::string> faults;
    for (const auto *pair : {Kicks, Snares})
        if (std::abs(level(pair[0]) - level(pair[1])) > PairBandDecibels)
            faults.push_back(label(pair[0]) + " and " + label(pair[1]) + " lie " +
                             number(std::abs(level(pair[0]) - level(pair[1]))) + " dB apart");
    const double snare = level(AcousticSnare);
    double quietest = snare, loudest = std::max(level(Kicks[0]), level(Kicks[1]));
    for (int key : QuietGroup) {
        const double below = snare - level(key);
        if (below < QuietLeast || below > QuietMost)
            faults.push_back(label(key) + " lies " + number(below) + " dB below the snare, not 3 to 9");
        quietest = std::min(quietest, level(key));
    }
    for (int key : TomsAndCymbals)
        if (level(key) < quietest || level(key) > loudest)
            faults.push_back(label(key) + " at " + number(level(key)) + " dB is not between the hi-hats (" +
                             number(quietest) + ") and the kick (" + number(loudest) + ")");
    return faults;
}

}  // namespace quorbell::audition
