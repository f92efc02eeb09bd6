/*
 * Measures how close each instrument of the engine's bank comes to a sampled reference. The
 * reference library is built first: it renders the reference programs and drums and keeps only
 * their features, which later calls just read. Bank scoring then gives each worker its own engine,
 * turns an instrument's notes into features, and ranks those against the stored ones by distance.
 * Both stages share one parallel loop, but the reference side divides its work into fixed lanes,
 * while the engine side lets whichever worker is free take the next instrument.
 */
#include "scoring.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace quorbell::voice {

using audition::Audition;
using audition::Instrument;

void forEachInParallel(size_t count, unsigned threads, const std::function<void(size_t, unsigned)> &work) {
    // The thread count is held between 1 and count: 16 threads for 8 items become 8, and a count
    // of 0 leaves one worker that finds nothing to do.
    threads = std::max(1u, std::min<unsigned>(threads, unsigned(std::max<size_t>(1, count))));
    std::atomic<size_t> next{0};
    const auto run = [&](unsigned worker) {
        // The atomic increment hands out each index once, so slow items hold up only their own
        // worker. Which worker gets which index varies from run to run.
        for (size_t index = next++; index < count; index = next++) work(index, worker);
    };
    std::vector<std::thread> pool;
    for (unsigned worker = 1; worker < threads; ++worker) pool.emplace_back(run, worker);
    // The caller works as worker 0, so a single thread starts no pool at all. The joins must come
    // before the return, since the workers hold references to this function's locals.
    run(0);
    for (std::thread &thread : pool) thread.join();
}

DrumGroup drumGroupOf(int key) {
    switch (key) {
    case 35:
    case 36: return DrumGroup::Kick;
    case 37:
    case 38:
    case 39:
    case 40: return DrumGroup::SnareAndClap;
    case 41:
    case 43:
    case 45:
    case 47:
    case 48:
    case 50: return DrumGroup::Tom;
    case 42:
    case 44:
    case 46: return DrumGroup::HiHat;
    case 49:
    case 51:
    case 52:
    case 53:
    case 55:
    case 57:
    case 59: return DrumGroup::Cymbal;
    // Takes keys 54, 56 and 58, which lie between the cymbals, as well as everything below 35 or
    // above 59.
    default: return DrumGroup::Other;
    }
}

const char *drumGroupName(DrumGroup group) {
    switch (group) {
    case DrumGroup::Kick: return "kick";
    case DrumGroup::SnareAndClap: return "snare/clap";
    case DrumGroup::Tom: return "tom";
    case DrumGroup::HiHat: return "hi-hat";
    case DrumGroup::Cymbal: return "cymbal";
    case DrumGroup::Other: return "other";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

Features featuresOf(Audition &ours, const Instrument &instrument) {
    Features features;
    for (const audition::Note &note : notePlan(instrument))
        features.notes.push_back(noteFeatures(ours.render(instrument, note), isPitched(instrument)));
    return features;
}

// The notes come from the caller rather than from the instrument's own plan, so a reference
// program can be played in another program's register.
Features featuresOf(ReferenceSynth &reference, const Instrument &instrument, const std::vector<audition::Note> &notes) {
    Features features;
    for (const audition::Note &note : notes)
        features.notes.push_back(noteFeatures(reference.render(instrument, note), isPitched(instrument)));
    return features;
}

ReferenceLibrary::ReferenceLibrary(const std::string &soundFontPath, unsigned threads) {
    // The synthesizer carries a trace of each take into the next, so every take is
    // made by the same synthesizer after the same takes, whatever the thread count.
    constexpr size_t Lanes = 8;
    std::vector<std::unique_ptr<ReferenceSynth>> synths;
    for (size_t i = 0; i < Lanes; ++i) synths.push_back(std::make_unique<ReferenceSynth>(soundFontPath, AnalysisRate));

    // Register r's notes are those of any program compared in it.
    std::vector<std::vector<audition::Note>> registerNotes(RegisterCount);
    // The first program found in a register supplies its notes. This holds only while notePlan
    // gives the same notes to all programs of one register.
    for (int p = 0; p < audition::ProgramCount; ++p)
        if (registerNotes[size_t(registerOf(p))].empty())
            registerNotes[size_t(registerOf(p))] = notePlan(Instrument::ofProgram(p));
    // Both tables get their full size before the threads start, so each job writes a slot of its
    // own and nothing is reallocated under another lane.
    programs_.assign(RegisterCount, std::vector<Features>(audition::ProgramCount));
    const size_t drumCount = audition::LastDrumKey - audition::FirstDrumKey + 1;
    drums_.resize(drumCount);
    const size_t programJobs = size_t(RegisterCount) * audition::ProgramCount;
    // The parallel items are the lanes, not the jobs, so more than 8 threads bring no gain. The
    // worker number is ignored because a synthesizer belongs to its lane, and a lane is run by one
    // thread.
    forEachInParallel(Lanes, threads, [&](size_t lane, unsigned) {
        ReferenceSynth &synth = *synths[lane];
        // Jobs number the programs register by register, then the drums. With 128 programs, job
        // 130 is program 2 at register 1's notes and falls to lane 2.
        for (size_t job = lane; job < programJobs + drumCount; job += Lanes) {
            if (job < programJobs) {
                const size_t r = job / audition::ProgramCount, p = job % audition::ProgramCount;
                programs_[r][p] = featuresOf(synth, Instrument::ofProgram(int(p)), registerNotes[r]);
            } else {
                const Instrument drum = Instrument::ofDrumKey(audition::FirstDrumKey + int(job - programJobs));
                drums_[job - programJobs] = featuresOf(synth, drum, notePlan(drum));
            }
        }
    });
}

const Features &ReferenceLibrary::target(const Instrument &instrument) const {
    return instrument.isDrum() ? drum(instrument.drumKey) : program(instrument.program, registerOf(instrument.program));
}

// The rank starts at 1 and rises for each other reference that is strictly closer, so ties do not
// count against the instrument. With its own at 2.0 and others at 1.5, 1.8 and 2.0, the rank is 3
// and the nearest is the one at 1.5.
Score scoreOf(const Instrument &instrument, const Features &ours, const ReferenceLibrary &library) {
    Score score{instrument, distance(ours, library.target(instrument)), 1, instrument};
    double nearest = score.distance;
    const int count = instrument.isDrum() ? audition::LastDrumKey - audition::FirstDrumKey + 1 : audition::ProgramCount;
    for (int i = 0; i < count; ++i) {
        const Instrument other =
            instrument.isDrum() ? Instrument::ofDrumKey(audition::FirstDrumKey + i) : Instrument::ofProgram(i);
        if (other.bankOrder() == instrument.bankOrder()) continue;
        // The other program is taken at this instrument's register, not its own, so both sides of
        // the distance were played at the same notes.
        const Features &candidate = other.isDrum() ? library.drum(other.drumKey)
                                                   : library.program(other.program, registerOf(instrument.program));
        const double d = distance(ours, candidate);
        if (d < score.distance) ++score.rank;
        if (d < nearest) {
            nearest = d;
            score.nearest = other;
        }
    }
    return score;
}

std::vector<Score> scoreBank(const std::vector<uint8_t> &bankImage, const ReferenceLibrary &library, unsigned threads) {
    threads = std::max(1u, threads);
    std::vector<std::unique_ptr<Audition>> engines;
    // One engine per worker number, made and loaded before any thread starts, so a rejected bank
    // throws on the caller's thread. An empty image skips loading and scores the engine as
    // constructed.
    for (unsigned i = 0; i < threads; ++i) {
        engines.push_back(std::make_unique<Audition>(AnalysisRate));
        if (!bankImage.empty() && !engines.back()->loadBank(bankImage)) throw VoiceError("the bank fails validation");
    }
    std::vector<Score> scores(audition::InstrumentCount);
    forEachInParallel(scores.size(), threads, [&](size_t index, unsigned worker) {
        const Instrument instrument = Instrument::inBankOrder(int(index));
        // Writing by index keeps the result in bank order, whichever worker finishes first.
        scores[index] = scoreOf(instrument, featuresOf(*engines[worker], instrument), library);
    });
    return scores;
}

}  // namespace quorbell::voice
