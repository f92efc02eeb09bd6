// Ranking the bank against the reference: every program against all 128 reference
// programs played at the same notes, every drum against all 47 reference drums.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "note_features.h"
#include "reference.h"

namespace quorbell::voice {

// Runs work(index, worker) for every index below count on up to `threads` threads;
// worker numbers 0..threads-1 let each thread keep its own synthesizer.
void forEachInParallel(size_t count, unsigned threads, const std::function<void(size_t, unsigned)> &work);

// Kick, snare and clap, tom, hi-hat, cymbal and the other percussion.
enum class DrumGroup { Kick, SnareAndClap, Tom, HiHat, Cymbal, Other };
DrumGroup drumGroupOf(int key);
const char *drumGroupName(DrumGroup group);

Features featuresOf(audition::Audition &ours, const audition::Instrument &instrument);
Features featuresOf(ReferenceSynth &reference, const audition::Instrument &instrument,
                    const std::vector<audition::Note> &notes);

// The reference's features for every instrument and register, rendered once.
class ReferenceLibrary {
public:
    // Throws VoiceError when the SoundFont cannot be read.
    ReferenceLibrary(const std::string &soundFontPath, unsigned threads);
    // Program p played at the notes of register r.
    const Features &program(int p, int r) const { return programs_[size_t(r)][size_t(p)]; }
    const Features &drum(int key) const { return drums_[size_t(key - audition::FirstDrumKey)]; }
    // What the instrument is fitted to: its own reference at its own notes.
    const Features &target(const audition::Instrument &instrument) const;

private:
    std::vector<std::vector<Features>> programs_;
    std::vector<Features> drums_;
};

struct Score {
    audition::Instrument instrument;
    double distance = 0;  // to its own reference
    int rank = 0;         // 1: its own reference is the nearest
    audition::Instrument nearest;
};

Score scoreOf(const audition::Instrument &instrument, const Features &ours, const ReferenceLibrary &library);

// Scores the whole bank in General MIDI order (programs, then drum keys 35..81).
std::vector<Score> scoreBank(const std::vector<uint8_t> &bankImage, const ReferenceLibrary &library, unsigned threads);

}  // namespace quorbell::voice
