// The search for a record's operator values that bring its instruments nearer to
// their references, under the constraints the bank is held to.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "scoring.h"

namespace quorbell::voice {

constexpr size_t RecordSize = 30;

// The records a fit may change: every used one except the four the bank holds byte
// for byte and the drum records no key of the drum map plays.
bool isFittable(int record);
// The instruments a record sounds as: its program, or every drum key mapped to it.
std::vector<audition::Instrument> instrumentsOf(int record);

// A bank image under change; starts as a copy of the given image, or of the built-in
// bank when that is empty.
class BankImage {
public:
    explicit BankImage(std::span<const uint8_t> image);
    std::span<uint8_t, RecordSize> record(int index);
    std::span<const uint8_t, RecordSize> record(int index) const;
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t recordOffset_ = 0;
};

struct FitSettings {
    uint64_t seed = 1;
    int restarts = 1;  // searches from a perturbed best after the first one
    int maxPasses = 4;
    double melodicLevelDecibels = 0;   // where a fitted program's level is brought
    std::map<int, double> drumLevels;  // drum key to the loudest 50 ms it is brought to
};

struct RecordFit {
    int record = 0;
    double startDistance = 0, fittedDistance = 0;
    int evaluations = 0;
    std::vector<uint8_t> fitted;  // the record's 30 bytes
};

// Searches the record's fields by coordinate descent with seeded restarts. The same
// image, record and settings give the same result on any machine.
RecordFit fitRecord(const BankImage &bank, int record, const ReferenceLibrary &library, const FitSettings &settings);

// The median melodic level of a bank, as the voicing rules read it.
double medianMelodicLevel(std::span<const uint8_t> image);
// Kit levels brought to the reference's balance around the acoustic snare, within
// the kit rules; keys whose records are fixed keep their level.
std::map<int, double> drumLevelTargets(std::span<const uint8_t> image, const std::string &soundFontPath);

}  // namespace quorbell::voice
