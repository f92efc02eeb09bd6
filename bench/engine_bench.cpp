// The engine rendering a dense General MIDI stream at 44100 Hz in 512-frame blocks:
// frames per second and the multiple of real time; and the cost of a 512-frame block
// with nothing sounding, which should stay under 2 % of a dense one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dense_midi_stream.h"
#include "quorbell.h"

namespace {

using quorbell::testing::denseStreamBlock;
using quorbell::testing::denseStreamMaxMessages;

constexpr int32_t sampleRate = 44100;
constexpr uint32_t blockFrames = 512;
constexpr unsigned blocksPerRun = 86;  // about one second

void EngineDenseStream(benchmark::State &state) {
    auto q = std::make_unique<QUORBELL>();
    if (!synthInit(q.get(), sampleRate)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::vector<int16_t> frames(2 * blockFrames);
    uint32_t messages[denseStreamMaxMessages];
    unsigned block = 0;
    for (auto _ : state) {
        for (unsigned i = 0; i < blocksPerRun; ++i, ++block) {
            const size_t count = denseStreamBlock(block, messages);
            for (size_t m = 0; m < count; ++m) synthMidiData(q.get(), messages[m]);
            synthGeneratePCM(q.get(), frames.data(), blockFrames);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    const double rendered = double(state.iterations()) * blocksPerRun * blockFrames;
    state.counters["frames_per_second"] = benchmark::Counter(rendered, benchmark::Counter::kIsRate);
    state.counters["times_real_time"] = benchmark::Counter(rendered / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(EngineDenseStream)->Unit(benchmark::kMillisecond);

// One block of 512 frames a run, against EngineDenseStream's 86: the share is this
// time over a 86th of that one.
void EngineIdleBlock(benchmark::State &state) {
    auto q = std::make_unique<QUORBELL>();
    if (!synthInit(q.get(), sampleRate)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    // Something played and died away (the piano's release lasts about half a minute),
    // and the host goes on asking for blocks.
    synthMidiData(q.get(), 0x90 | 60 << 8 | 100 << 16);
    synthMidiData(q.get(), 0x80 | 60 << 8);
    std::vector<int16_t> frames(2 * blockFrames);
    for (unsigned i = 0; i < 100 * blocksPerRun && !q->chipResting; ++i)
        synthGeneratePCM(q.get(), frames.data(), blockFrames);
    if (!q->chipResting) {
        state.SkipWithError("the note did not die away");
        return;
    }
    for (auto _ : state) {
        synthGeneratePCM(q.get(), frames.data(), blockFrames);
        benchmark::DoNotOptimize(frames.data());
    }
}
BENCHMARK(EngineIdleBlock)->Unit(benchmark::kNanosecond);

}  // namespace
