// Drum groups and the ranking rule.
#include "scoring.h"

#include <gtest/gtest.h>

namespace {

using namespace quorbell::voice;

TEST(DrumGroups, EveryKeyHasTheGroupItsNameSays) {
    const struct {
        DrumGroup group;
        std::vector<int> keys;
    } groups[] = {
        {DrumGroup::Kick, {35, 36}},
        {DrumGroup::SnareAndClap, {37, 38, 39, 40}},
        {DrumGroup::Tom, {41, 43, 45, 47, 48, 50}},
        {DrumGroup::HiHat, {42, 44, 46}},
        {DrumGroup::Cymbal, {49, 51, 52, 53, 55, 57, 59}},
        {DrumGroup::Other, {54, 56, 58, 60, 64, 65, 66, 75, 81}},
    };
    for (const auto &g : groups)
        for (int key : g.keys) EXPECT_EQ(drumGroupOf(key), g.group) << "key " << key;
}

TEST(Parallel, EveryIndexRunsOnceWhateverTheThreadCount) {
    // With 64 threads there are more workers than the 50 indexes, so the helper has to cope with
    // workers that get nothing to do.
    for (unsigned threads : {1u, 3u, 64u}) {
        std::vector<int> runs(50, 0);
        forEachInParallel(runs.size(), threads, [&](size_t index, unsigned worker) {
            EXPECT_LT(worker, threads);
            // Different indexes touch different elements, so the plain increment needs no lock as
            // long as no index is handed out twice.
            ++runs[index];
        });
        // Counting elements equal to 1 catches both faults at once: a skipped index stays at 0 and
        // a repeated one reaches 2.
        EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), 50);
    }
}

}  // namespace
