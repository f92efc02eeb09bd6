// The features a listener compares, on takes small enough to reason about.
#include "note_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace quorbell;
using namespace quorbell::voice;

// A tone at the key with the given harmonic amplitudes, decaying by decayPerSecond
// (dB) while held, then silence.
audition::Take tone(int key, std::vector<double> harmonics, double decayPerSecond, double gain = 0.3) {
    audition::Take take;
    take.sampleRate = AnalysisRate;
    take.soundingKey = key;
    // The key is held for 1.2 of the take's 1.6 seconds. The resize fills with zeros and the loop
    // below stops at key-off, so the last 0.4 seconds stay silent.
    take.keyOffFrame = size_t(1.2 * AnalysisRate);
    take.samples.resize(size_t(1.6 * AnalysisRate));
    const double hz = audition::keyFrequency(key);
    for (size_t i = 0; i < take.keyOffFrame; ++i) {
        const double t = double(i) / AnalysisRate;
        double sample = 0;
        for (size_t h = 0; h < harmonics.size(); ++h)
            sample += harmonics[h] * std::sin(2 * std::numbers::pi * hz * double(h + 1) * t);
        // Turns decibels into an amplitude factor: at 20 dB a second, half a second gives 10 to
        // the power -0.5, about 0.32.
        take.samples[i] = float(gain * sample * std::pow(10.0, -decayPerSecond * t / 20));
    }
    return take;
}

audition::Take noise(double gain) {
    // A tone without harmonics is a silent take of the right length and key-off, ready to be
    // filled. The fixed seed below makes every call yield the same noise.
    audition::Take take = tone(60, {}, 0);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1, 1);
    for (size_t i = 0; i < take.keyOffFrame; ++i) take.samples[i] = float(gain) * uniform(random);
    return take;
}

TEST(NoteFeatures, ReadTheEnvelopeHarmonicsAndPitchOfATone) {
    const NoteFeatures f = noteFeatures(tone(57, {1.0, 0.5}, 20), true);
    EXPECT_LT(f.attackSeconds, 0.03);
    EXPECT_NEAR(f.levels[2], -10, 1.5);  // 20 dB a second, read after half a second
    EXPECT_NEAR(f.harmonics[0], 0, 0.5);
    // Half the fundamental's amplitude is 20 log10(0.5), about -6 dB.
    EXPECT_NEAR(f.harmonics[1], -6, 1.0);
    // The tone has no fifth harmonic, so its level must sit exactly on the floor of -50.
    EXPECT_EQ(f.harmonics[4], -50);
    ASSERT_TRUE(f.centsOff.has_value());
    EXPECT_NEAR(*f.centsOff, 0, 10);
    EXPECT_LT(f.flatnessDecibels, noteFeatures(noise(0.3), true).flatnessDecibels - 10);
}

TEST(NoteFeatures, DistanceIgnoresLoudnessButHearsTimbreAndEnvelope) {
    // These two differ only in gain, 0.05 against 0.4, which is about 18 dB. The later takes each
    // change one thing from them besides gain: the upper harmonics, or the decay from 6 to 40 dB a
    // second.
    const NoteFeatures soft = noteFeatures(tone(60, {1.0, 0.3}, 6, 0.05), true);
    const NoteFeatures loud = noteFeatures(tone(60, {1.0, 0.3}, 6, 0.4), true);
    const NoteFeatures bright = noteFeatures(tone(60, {1.0, 0.9, 0.8, 0.7, 0.6}, 6), true);
    const NoteFeatures struck = noteFeatures(tone(60, {1.0, 0.3}, 40), true);
    EXPECT_NEAR(noteDistance(soft, loud), 0, 0.05);
    EXPECT_GT(noteDistance(soft, bright), 0.5);
    EXPECT_GT(noteDistance(soft, struck), 0.5);
    // Checks order as well as size: noise must lie farther from the tone than a brighter tone
    // does.
    EXPECT_GT(noteDistance(soft, noteFeatures(noise(0.3), true)), noteDistance(soft, bright));
}

TEST(NotePlan, ProgramsPlayThreeKeysAtTwoVelocitiesAndDrumsTwoHits) {
    const auto bass = notePlan(audition::Instrument::ofProgram(33));
    ASSERT_EQ(bass.size(), 6u);
    EXPECT_EQ(bass[0].key, 36);
    // Six notes are three keys at two velocities. Notes 0 and 3 differ in velocity when the plan
    // runs through its keys before changing velocity.
    EXPECT_NE(bass[0].velocity, bass[3].velocity);
    EXPECT_EQ(notePlan(audition::Instrument::ofProgram(73))[0].key, 60);  // flute: high
    EXPECT_EQ(notePlan(audition::Instrument::ofDrumKey(38)).size(), 2u);
}

}  // namespace
