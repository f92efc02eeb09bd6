#include "fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "quorbell.h"
#include "bank.h"
#include "voicing_rules.h"

namespace quorbell::voice {

namespace {

using audition::Audition;
using audition::Instrument;

// Byte positions in a 30-byte record: flag, voice, modulator block, carrier block, waves.
constexpr size_t VoiceByte = 1, ModulatorBlock = 2, CarrierBlock = 15, ModulatorWave = 28, CarrierWave = 29;
enum Parameter : size_t {
    KeyScaleLevel,
    Multiple,
    Feedback,
    AttackRate,
    SustainLevel,
    Sustaining,
    DecayRate,
    ReleaseRate,
    TotalLevel,
    Tremolo,
    Vibrato,
    KeyScaleRate,
    FmConnection
};
constexpr uint8_t ParameterMaximum[13] = {3, 15, 7, 15, 15, 1, 15, 15, 63, 1, 1, 1, 1};

constexpr int FixedRecords[] = {0, 38, 129, 131};
constexpr int BassDrumVoice = 6;
constexpr double LevelToleranceDecibels = 0.75;
constexpr double MaxCentsOff = 50;
constexpr double GroupMargin = 0.2;

struct Field {
    size_t byte;
    uint8_t maximum;
    uint8_t minimum = 0;
};

// A released note has to fall silent: release rates below 4 take longer than five
// seconds to reach silence, and the chip only rests once every slot has. A row that
// starts lower may keep its own rate.
constexpr uint8_t SlowestReleaseRate = 4;

bool isOneSlotRhythmVoice(uint8_t voice) { return voice > BassDrumVoice; }

// Every field that reaches the chip for this record. Drums stay one-shot: a drum
// note-off does nothing, so a sustaining drum would ring until struck again.
std::vector<Field> searchedFields(std::span<const uint8_t, RecordSize> record, bool drum) {
    std::vector<Field> fields;
    const auto releaseFloor = [&](size_t byte) -> uint8_t {
        const bool release = byte == ModulatorBlock + ReleaseRate || byte == CarrierBlock + ReleaseRate;
        return release ? std::min(record[byte], SlowestReleaseRate) : 0;
    };
    const auto block = [&](size_t start, bool modulator) {
        for (size_t p = 0; p < 13; ++p) {
            if ((p == Feedback || p == FmConnection) && !modulator) continue;
            if (p == Sustaining && drum) continue;
            fields.push_back({start + p, ParameterMaximum[p], releaseFloor(start + p)});
        }
    };
    if (isOneSlotRhythmVoice(record[VoiceByte])) {
        // One slot, and its channel's connection register is shared: only the slot's own fields.
        for (size_t p = 0; p < 13; ++p)
            if (p != Feedback && p != FmConnection && !(p == Sustaining && drum))
                fields.push_back({ModulatorBlock + p, ParameterMaximum[p], releaseFloor(ModulatorBlock + p)});
        fields.push_back({ModulatorWave, 3});
        return fields;
    }
    block(ModulatorBlock, true);
    block(CarrierBlock, false);
    fields.push_back({ModulatorWave, 3});
    fields.push_back({CarrierWave, 3});
    return fields;
}

// The slots whose total level sets the record's loudness without changing its
// timbre: the carrier, both slots when they are added, the one slot of a rhythm voice.
std::vector<size_t> loudnessBytes(std::span<const uint8_t, RecordSize> record) {
    if (isOneSlotRhythmVoice(record[VoiceByte])) return {ModulatorBlock + TotalLevel};
    if (record[ModulatorBlock + FmConnection] == 0) return {ModulatorBlock + TotalLevel, CarrierBlock + TotalLevel};
    return {CarrierBlock + TotalLevel};
}

class Evaluator {
public:
    Evaluator(const BankImage &bank, int record, const ReferenceLibrary &library, const FitSettings &settings)
        : bank_(bank),
          record_(record),
          library_(library),
          settings_(settings),
          instruments_(instrumentsOf(record)),
          engine_(AnalysisRate),
          levelEngine_(44100) {}

    // The mean distance over the instruments' notes; once the running sum shows the
    // mean cannot come below `bound`, the rest is not rendered and what is returned
    // is only known to be at least the bound. A drum also pays for every reference
    // drum of another group that lies nearer than its own: a listener names a drum by
    // its kind before anything else.
    double distance(std::span<const uint8_t, RecordSize> values, double bound = HUGE_VAL) {
        ++evaluations;
        load(values);
        size_t count = 0;
        for (const Instrument &instrument : instruments_) count += library_.target(instrument).notes.size();
        double sum = 0, groupPenalty = 0;
        for (const Instrument &instrument : instruments_) {
            const Features &target = library_.target(instrument);
            const std::vector<audition::Note> notes = notePlan(instrument);
            Features ours;
            double own = 0;
            for (size_t i = 0; i < notes.size() && i < target.notes.size(); ++i) {
                ours.notes.push_back(noteFeatures(engine_.render(instrument, notes[i]), isPitched(instrument)));
                const double d = noteDistance(ours.notes.back(), target.notes[i]);
                own += d;
                sum += d;
                if (sum >= bound * double(count)) return sum / double(count);
            }
            if (instrument.isDrum()) groupPenalty += outsideGroupPenalty(instrument, ours, own / double(notes.size()));
        }
        return (sum + groupPenalty) / double(count);
    }

    // How far the nearest reference drum of another group lies inside the drum's own
    // distance, counted per note like the distance itself.
    double outsideGroupPenalty(const Instrument &drum, const Features &ours, double own) const {
        double nearestOutside = HUGE_VAL;
        for (int key = audition::FirstDrumKey; key <= audition::LastDrumKey; ++key)
            if (drumGroupOf(key) != drumGroupOf(drum.drumKey))
                nearestOutside = std::min(nearestOutside, voice::distance(ours, library_.drum(key)));
        return std::max(0.0, own - nearestOutside + GroupMargin) * double(ours.notes.size());
    }

    // Brings the record to its level, then checks it; false when it cannot be made to
    // keep every constraint.
    bool makeFeasible(std::vector<uint8_t> &values, const std::vector<uint8_t> &start) {
        if (!bringToLevel(values)) return false;
        load(values);
        for (const Instrument &instrument : instruments_) {
            if (!audition::voicingFaults(bank_.bytes(), instrument).empty()) return false;
            if (!instrument.isDrum() && isPitched(instrument) && !keepsPitch(instrument, start)) return false;
        }
        return true;
    }

    int evaluations = 0;

private:
    void load(std::span<const uint8_t> values) {
        std::copy(values.begin(), values.end(), bank_.record(record_).begin());
        engine_.loadBank(bank_.bytes());
        levelEngine_.loadBank(bank_.bytes());
    }

    double level() {
        if (!instruments_.front().isDrum())
            return audition::melodicLevelDecibels(levelEngine_, instruments_.front().program);
        double sum = 0;
        for (const Instrument &drum : instruments_)
            sum += audition::loudestStretchDecibels(levelEngine_.render(drum, audition::Note{60, 100, 1.0, 0.0}), 0.05);
        return sum / double(instruments_.size());
    }

    double target() const {
        if (!instruments_.front().isDrum()) return settings_.melodicLevelDecibels;
        double sum = 0;
        for (const Instrument &drum : instruments_) {
            const auto it = settings_.drumLevels.find(drum.drumKey);
            sum += it != settings_.drumLevels.end() ? it->second : 0;
        }
        return sum / double(instruments_.size());
    }

    bool hasTarget() const {
        if (!instruments_.front().isDrum()) return true;
        return std::ranges::all_of(instruments_,
                                   [&](const Instrument &d) { return settings_.drumLevels.contains(d.drumKey); });
    }

    // Level programs whose rule sets them apart keep whatever level they have.
    bool bringToLevel(std::vector<uint8_t> &values) {
        if (!hasTarget() || (!instruments_.front().isDrum() && audition::isLevelException(record_))) return true;
        const std::vector<size_t> bytes =
            loudnessBytes(std::span<const uint8_t, RecordSize>(values.data(), RecordSize));
        for (int attempt = 0; attempt < 6; ++attempt) {
            load(values);
            const double error = target() - level();
            if (std::abs(error) <= LevelToleranceDecibels) return true;
            // A step of total level is 0.75 dB at full volume, a little less at velocity 100.
            const int steps = int(std::lround(error / 0.7));
            if (steps == 0) return true;
            bool moved = false;
            for (size_t byte : bytes) {
                const int level = std::clamp(int(values[byte]) - steps, 0, 63);
                moved = moved || level != values[byte];
                values[byte] = uint8_t(level);
            }
            if (!moved) return false;
        }
        load(values);
        return std::abs(target() - level()) <= 2 * LevelToleranceDecibels;
    }

    // The pitch at the compared keys holds wherever the starting values held it.
    bool keepsPitch(const Instrument &instrument, const std::vector<uint8_t> &start) {
        const Features fitted = featuresOf(engine_, instrument);
        if (startFeatures_.notes.empty()) {
            load(start);
            startFeatures_ = featuresOf(engine_, instrument);
        }
        for (size_t i = 0; i < fitted.notes.size(); ++i) {
            const auto &was = startFeatures_.notes[i].centsOff;
            const auto &now = fitted.notes[i].centsOff;
            if (was && std::abs(*was) <= MaxCentsOff && (!now || std::abs(*now) > MaxCentsOff)) return false;
        }
        return true;
    }

    BankImage bank_;
    int record_;
    const ReferenceLibrary &library_;
    const FitSettings &settings_;
    std::vector<Instrument> instruments_;
    Audition engine_, levelEngine_;
    Features startFeatures_;  // a program's notes as the starting values play them
};

std::span<const uint8_t, RecordSize> view(const std::vector<uint8_t> &values) {
    return std::span<const uint8_t, RecordSize>(values.data(), RecordSize);
}

std::vector<uint8_t> trialValues(uint8_t current, const Field &field, std::mt19937_64 &random) {
    std::vector<uint8_t> values;
    if (field.maximum <= 3) {
        for (uint8_t v = field.minimum; v <= field.maximum; ++v)
            if (v != current) values.push_back(v);
        return values;
    }
    for (int step : {-1, 1, -3, 3}) {
        const int v = int(current) + step;
        if (v >= field.minimum && v <= field.maximum) values.push_back(uint8_t(v));
    }
    const uint8_t far = uint8_t(std::uniform_int_distribution<int>(field.minimum, field.maximum)(random));
    if (std::ranges::find(values, far) == values.end() && far != current) values.push_back(far);
    return values;
}

}  // namespace

bool isFittable(int record) {
    if (std::ranges::find(FixedRecords, record) != std::end(FixedRecords)) return false;
    return record >= 0 && record < int(audition::ProgramCount + DRUM_MAP_SIZE) && !instrumentsOf(record).empty();
}

std::vector<Instrument> instrumentsOf(int record) {
    if (record < audition::ProgramCount) return {Instrument::ofProgram(record)};
    std::vector<Instrument> drums;
    for (int key = DRUM_KEY_FIRST; key <= DRUM_KEY_LAST; ++key) {
        DrumMapEntry entry{};
        if (synthDrumMapEntry(key, &entry) && entry.patch == record) drums.push_back(Instrument::ofDrumKey(key));
    }
    return drums;
}

BankImage::BankImage(std::span<const uint8_t> image) {
    if (image.empty())
        bytes_.assign(bankImage, bankImage + BANK_IMAGE_SIZE);
    else
        bytes_.assign(image.begin(), image.end());
    recordOffset_ = size_t(bytes_[16]) | size_t(bytes_[17]) << 8 | size_t(bytes_[18]) << 16 | size_t(bytes_[19]) << 24;
}

std::span<uint8_t, RecordSize> BankImage::record(int index) {
    return std::span<uint8_t, RecordSize>(bytes_.data() + recordOffset_ + RecordSize * size_t(index), RecordSize);
}

std::span<const uint8_t, RecordSize> BankImage::record(int index) const {
    return std::span<const uint8_t, RecordSize>(bytes_.data() + recordOffset_ + RecordSize * size_t(index), RecordSize);
}

RecordFit fitRecord(const BankImage &bank, int record, const ReferenceLibrary &library, const FitSettings &settings) {
    Evaluator evaluator(bank, record, library, settings);
    std::mt19937_64 random(settings.seed * 0x9E3779B97F4A7C15ull + uint64_t(record));
    const std::vector<uint8_t> start(bank.record(record).begin(), bank.record(record).end());
    const bool drum = record >= audition::ProgramCount;
    const std::vector<Field> fields = searchedFields(view(start), drum);

    RecordFit fit;
    fit.record = record;
    fit.startDistance = evaluator.distance(view(start));
    // The search starts from the row brought to its level, when that keeps the rules.
    std::vector<uint8_t> best = start;
    if (std::vector<uint8_t> levelled = start; evaluator.makeFeasible(levelled, start)) best = levelled;
    double bestDistance = evaluator.distance(view(best));

    for (int restart = 0; restart <= settings.restarts; ++restart) {
        std::vector<uint8_t> current = best;
        if (restart > 0) {
            // A few fields thrown to random values, kept only when the result is feasible.
            bool feasible = false;
            for (int attempt = 0; attempt < 4 && !feasible; ++attempt) {
                current = best;
                for (int i = 0; i < 4; ++i) {
                    const Field &field = fields[std::uniform_int_distribution<size_t>(0, fields.size() - 1)(random)];
                    current[field.byte] =
                        uint8_t(std::uniform_int_distribution<int>(field.minimum, field.maximum)(random));
                }
                feasible = evaluator.makeFeasible(current, start);
            }
            if (!feasible) continue;
        }
        double currentDistance = restart > 0 ? evaluator.distance(view(current)) : bestDistance;
        for (int pass = 0; pass < settings.maxPasses; ++pass) {
            bool improved = false;
            std::vector<Field> order = fields;
            std::shuffle(order.begin(), order.end(), random);
            for (const Field &field : order) {
                for (uint8_t value : trialValues(current[field.byte], field, random)) {
                    std::vector<uint8_t> trial = current;
                    trial[field.byte] = value;
                    const double d = evaluator.distance(view(trial), currentDistance);
                    if (d >= currentDistance - 1e-9) continue;
                    if (!evaluator.makeFeasible(trial, start)) continue;
                    current = trial;
                    currentDistance = evaluator.distance(view(current));
                    improved = true;
                }
            }
            if (!improved) break;
        }
        if (currentDistance < bestDistance) {
            best = current;
            bestDistance = currentDistance;
        }
    }
    fit.fittedDistance = bestDistance;
    fit.evaluations = evaluator.evaluations;
    fit.fitted = best;
    return fit;
}

double medianMelodicLevel(std::span<const uint8_t> image) {
    Audition audition(44100);
    if (!image.empty()) audition.loadBank(image);
    std::vector<double> levels;
    for (int program = 0; program < audition::ProgramCount; ++program)
        levels.push_back(audition::melodicLevelDecibels(audition, program));
    std::ranges::sort(levels);
    return (levels[63] + levels[64]) / 2;
}

std::map<int, double> drumLevelTargets(std::span<const uint8_t> image, const std::string &soundFontPath) {
    constexpr int Kick = 36, Snare = 38;
    const auto ruleWindow = [](int key, double kick, double snare) -> std::pair<double, double> {
        switch (key) {
        case 35: return {kick - 2, kick + 2};
        case 40: return {snare - 2, snare + 2};
        case 37:
        case 39:
        case 42:
        case 44:
        case 46: return {snare - 8, snare - 4};
        }
        if (drumGroupOf(key) == DrumGroup::Tom || drumGroupOf(key) == DrumGroup::Cymbal) return {snare - 3, kick - 1};
        return {snare - 12, kick};
    };
    ReferenceSynth reference(soundFontPath, 44100);
    const auto referenceLevel = [&](int key) {
        return audition::loudestStretchDecibels(
            reference.render(Instrument::ofDrumKey(key), audition::Note{60, 100, 1.0, 0.0}), 0.05);
    };
    const std::vector<audition::KitLevel> ours = audition::kitLevels(image);
    const auto ourLevel = [&](int key) { return ours[size_t(key - audition::FirstDrumKey)].decibels; };
    const double kick = ourLevel(Kick), snare = ourLevel(Snare), referenceSnare = referenceLevel(Snare);
    std::map<int, double> targets;
    for (int key = audition::FirstDrumKey; key <= audition::LastDrumKey; ++key) {
        if (!isFittable(Instrument::ofDrumKey(key).record())) continue;
        const auto [low, high] = ruleWindow(key, kick, snare);
        targets[key] = std::clamp(snare + referenceLevel(key) - referenceSnare, low, high);
    }
    return targets;
}

}  // namespace quorbell::voice
