// quorbell-synth's audio callback with all eleven voices sounding: six held melodic
// notes and the five rhythm voices struck again at the start of every period. Time
// per 128-frame period at 48000 Hz, and that time as a share of the period's length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "live_synth.h"

namespace {

using namespace quorbell;

constexpr uint32_t periodFrames = 128;
constexpr uint32_t sampleRate = 48000;

void SynthPeriodElevenVoices(benchmark::State &state) {
    LiveSynth synth;
    if (!synth.start(sampleRate, LiveSettings{})) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::vector<float> left(periodFrames), right(periodFrames);
    const PeriodOutput output{left.data(), right.data(), nullptr};
    const uint64_t periodMicroseconds = uint64_t(periodFrames) * 1000000 / sampleRate;
    uint64_t start = 1000000;
    auto period = [&](bool chord) {
        synth.beginPeriod(output, periodFrames, start += periodMicroseconds);
        // Held organ and string chords on channels 1 to 6; one drum on each rhythm voice
        // (General MIDI channel 10).
        for (uint8_t channel = 0; chord && channel < 6; ++channel) {
            synth.play(0, std::vector<uint8_t>{uint8_t(0xC0 | channel), uint8_t(channel % 2 ? 48 : 19)});
            synth.play(0, std::vector<uint8_t>{uint8_t(0x90 | channel), uint8_t(48 + 5 * channel), 100});
        }
        for (const uint8_t key : {36, 38, 47, 49, 42}) {
            const uint8_t drum[3] = {0x99, key, 100};
            synth.play(0, drum);
        }
        synth.endPeriod();
    };
    period(true);
    if (synth.readMeters().voices != 11) {
        state.SkipWithError("not all eleven voices sound");
        return;
    }
    for (auto _ : state) {
        period(false);
        benchmark::DoNotOptimize(left.data());
    }
    const double periodSeconds = periodFrames / double(sampleRate);
    state.counters["share_of_period"] = benchmark::Counter(double(state.iterations()) * periodSeconds,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SynthPeriodElevenVoices)->Unit(benchmark::kMicrosecond);

}  // namespace
