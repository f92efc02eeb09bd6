// The built-in bank as a listener hears it: every instrument rendered through the
// engine and held against what its name promises.
#include "voicing_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace quorbell::audition;

// Every fault starts with a line break, so the list begins below googletest's own message; no
// faults give an empty string.
std::string joined(const std::vector<std::string> &faults) {
    std::string text;
    for (const std::string &fault : faults) text += "\n  " + fault;
    return text;
}

}  // namespace

namespace quorbell::audition {
// googletest finds PrintTo through the namespace of the printed type, so it cannot move into the
// unnamed namespace around it.
void PrintTo(const ProgramVoicing &voicing, std::ostream *out) {
    *out << "programs " << voicing.first + 1 << " to " << voicing.last + 1;
}
void PrintTo(const DrumKind &kind, std::ostream *out) { *out << kind.name; }
}  // namespace quorbell::audition

namespace {

class ProgramVoicingTest : public testing::TestWithParam<ProgramVoicing> {};

TEST_P(ProgramVoicingTest, SoundsAtItsKeyAndHoldsOrDiesAwayAsItsNamePromises) {
    for (int program = GetParam().first; program <= GetParam().last; ++program) {
        // The empty span leaves the built-in bank loaded. Faults are collected per program, so one
        // bad program does not hide the others in its group.
        const std::vector<std::string> faults = voicingFaults({}, Instrument::ofProgram(program));
        EXPECT_TRUE(faults.empty()) << joined(faults);
    }
}

INSTANTIATE_TEST_SUITE_P(Bank, ProgramVoicingTest,
                         testing::ValuesIn(programVoicings().begin(), programVoicings().end()),
                         [](const testing::TestParamInfo<ProgramVoicing> &info) {
                             // googletest wants unique names made of letters, digits and
                             // underscores. The group {0, 15} becomes Programs1To16, and the
                             // groups do not overlap.
                             return "Programs" + std::to_string(info.param.first + 1) + "To" +
                                    std::to_string(info.param.last + 1);
                         });

TEST(BankVoicing, MelodicLevelsLieWithinThreeDecibelsOfTheMedian) {
    // melodicLevelDecibels() expects an Audition running at this rate; one instance serves all the
    // programs.
    Audition audition(44100);
    std::vector<std::pair<double, int>> levels;
    for (int program = 0; program < ProgramCount; ++program)
        levels.emplace_back(melodicLevelDecibels(audition, program), program);
    std::vector<std::pair<double, int>> sorted = levels;
    std::ranges::sort(sorted);
    // These indices pick the middle pair of exactly 128 sorted levels and would have to change
    // with the number of programs.
    const double median = (sorted[63].first + sorted[64].first) / 2;
    for (const auto &[level, program] : levels) {
        // Excepted programs skip the check but still count towards the median above.
        if (isLevelException(program)) continue;
        EXPECT_NEAR(level, median, LevelBandDecibels) << Instrument::ofProgram(program).label();
    }
}

class DrumVoicingTest : public testing::TestWithParam<DrumKind> {};

TEST_P(DrumVoicingTest, SoundsAndDiesAwayByItselfAsItsKindNeeds) {
    for (int key : GetParam().keys) {
        const std::vector<std::string> faults = voicingFaults({}, Instrument::ofDrumKey(key));
        EXPECT_TRUE(faults.empty()) << joined(faults);
    }
}

// The kind's name becomes the test name unchanged, so a new entry in the table needs a name
// without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Bank, DrumVoicingTest, testing::ValuesIn(drumKinds().begin(), drumKinds().end()),
                         [](const testing::TestParamInfo<DrumKind> &info) { return std::string(info.param.name); });

TEST(BankVoicing, TheKitIsBalancedAtVelocity100) {
    // kitLevels() measures every drum key first, because the balance rules compare keys with each
    // other and cannot be judged one drum at a time.
    const std::vector<std::string> faults = kitBalanceFaults(kitLevels({}));
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

}  // namespace
