// What each instrument's name promises a listener, as rules the bank is held to:
// the voicing test checks the built-in bank by them, and the voicing tool keeps a
// refitted instrument within them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "measure.h"

namespace quorbell::audition {

enum class Envelope { Decays, Sustains, Free };

struct ProgramVoicing {
    int first, last;  // programs, 0-based
    Envelope envelope;
    bool pitched;
};

// How long each kind of drum may ring with its key held, and whether it should ring long.
struct DrumKind {
    const char *name;
    std::vector<int> keys;
    double maxRingSeconds;
    bool pitchedByTheMap;
    bool rings;  // cymbals: still sounding after half a second
};

std::span<const ProgramVoicing> programVoicings();
std::span<const DrumKind> drumKinds();
const ProgramVoicing &voicingOf(int program);

// Melodic levels (loudest tenth of a second of key 60 at velocity 100, read at
// 44100 Hz) lie within this band of the bank's median, except the listed programs.
constexpr double LevelBandDecibels = 3;
bool isLevelException(int program);
double melodicLevelDecibels(Audition &audition44100, int program);

// What the instrument does against its rules; empty when it keeps them all. The
// bank-wide level band and kit balance are checked on their own.
std::vector<std::string> voicingFaults(std::span<const uint8_t> bankImage, const Instrument &instrument);

// The kit at velocity 100, the loudest 50 ms of each hit: kicks and acoustic snares
// within 3 dB of each other, hi-hats, clap and side stick 3 to 9 dB below the
// snares, cymbals and toms between the loudest and the quiet group.
struct KitLevel {
    int key;
    double decibels;
};
std::vector<KitLevel> kitLevels(std::span<const uint8_t> bankImage);
std::vector<std::string> kitBalanceFaults(const std::vector<KitLevel> &levels);

}  // namespace quorbell::audition
