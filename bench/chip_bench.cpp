// Speed of the chip emulator on a dense stream (six melodic and five rhythm voices
// re-keyed every 100 ms) and when idle, natively and resampled to 44100 Hz; with 0, 1, 6
// and 11 voices held; and with 10 or 1,000 notes a second. And the resampler alone, each way
// of taking its sums.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "chip_streams.h"
#include "dense_stream.h"
#include "opl3_functions.h"
#include "resampler.h"

namespace {

constexpr uint32_t ticks_per_run = 10;  // one second of audio

// Native samples per second with every voice re-keyed every 100 ms.
void BM_NativeDense(benchmark::State &state) {
    auto chip = std::make_unique<OplChip>();
    OPL3_Reset(chip.get(), OPL_NATIVE_RATE);
    dense_stream::program(chip.get());
    std::vector<int16_t> frames(2 * dense_stream::native_samples_per_tick);
    unsigned tick = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < ticks_per_run; ++i) {
            dense_stream::tick(chip.get(), tick++);
            OPL3_GenerateStream(chip.get(), frames.data(), dense_stream::native_samples_per_tick);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ticks_per_run * dense_stream::native_samples_per_tick);
}
BENCHMARK(BM_NativeDense)->Unit(benchmark::kMillisecond);

// Native samples per second with the instruments set and every voice released.
void BM_NativeIdle(benchmark::State &state) {
    auto chip = std::make_unique<OplChip>();
    OPL3_Reset(chip.get(), OPL_NATIVE_RATE);
    dense_stream::program(chip.get());
    dense_stream::tick(chip.get(), 0);
    std::vector<int16_t> frames(2 * dense_stream::native_samples_per_tick);
    OPL3_GenerateStream(chip.get(), frames.data(), dense_stream::native_samples_per_tick);
    dense_stream::release_all(chip.get());
    for (int i = 0; i < 100; ++i) OPL3_GenerateStream(chip.get(), frames.data(), dense_stream::native_samples_per_tick);
    for (auto _ : state) {
        for (uint32_t i = 0; i < ticks_per_run; ++i)
            OPL3_GenerateStream(chip.get(), frames.data(), dense_stream::native_samples_per_tick);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ticks_per_run * dense_stream::native_samples_per_tick);
}
BENCHMARK(BM_NativeIdle)->Unit(benchmark::kMillisecond);

// Frames per second at 44100 Hz, resampled, on the dense stream; also as a multiple of real time.
void BM_Resampled44100Dense(benchmark::State &state) {
    constexpr uint32_t frames_per_tick = 4410;
    auto chip = std::make_unique<OplChip>();
    OPL3_Reset(chip.get(), 44100);
    dense_stream::program(chip.get());
    std::vector<int16_t> frames(2 * frames_per_tick);
    unsigned tick = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < ticks_per_run; ++i) {
            dense_stream::tick(chip.get(), tick++);
            OPL3_GenerateStream(chip.get(), frames.data(), frames_per_tick);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    int64_t frames_done = int64_t(state.iterations()) * ticks_per_run * frames_per_tick;
    state.SetItemsProcessed(frames_done);
    state.counters["x_real_time"] = benchmark::Counter(double(frames_done) / 44100, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resampled44100Dense)->Unit(benchmark::kMillisecond);

// Native samples per second with a number of voices held and the others silent.
void BM_NativeHeldVoices(benchmark::State &state) {
    auto chip = std::make_unique<OplChip>();
    OPL3_Reset(chip.get(), OPL_NATIVE_RATE);
    hold_voices(chip.get(), static_cast<int>(state.range(0)));
    std::vector<int16_t> frames(2 * dense_stream::native_samples_per_tick);
    for (auto _ : state) {
        for (uint32_t i = 0; i < ticks_per_run; ++i)
            OPL3_GenerateStream(chip.get(), frames.data(), dense_stream::native_samples_per_tick);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ticks_per_run * dense_stream::native_samples_per_tick);
}
BENCHMARK(BM_NativeHeldVoices)->Arg(0)->Arg(1)->Arg(6)->Arg(11)->Unit(benchmark::kMillisecond);

// Native samples per second with eleven voices held and notes played at a rate on the
// melodic channels in turn, each a key-off, a new pitch and a key-on.
void BM_NativeNotesPerSecond(benchmark::State &state) {
    auto chip = std::make_unique<OplChip>();
    OPL3_Reset(chip.get(), OPL_NATIVE_RATE);
    hold_voices(chip.get(), 11);
    const uint32_t notes_per_second = static_cast<uint32_t>(state.range(0));
    const uint32_t gap = OPL_NATIVE_RATE / notes_per_second;
    std::vector<int16_t> frames(2 * gap);
    unsigned note = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < notes_per_second; ++i, ++note) {
            play_note(chip.get(), note);
            OPL3_GenerateStream(chip.get(), frames.data(), gap);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * notes_per_second * gap);
}
BENCHMARK(BM_NativeNotesPerSecond)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// One second of the dense stream at the native rate, for the resampler alone.
const std::vector<int16_t> &dense_native_second() {
    static const std::vector<int16_t> samples = [] {
        auto chip = std::make_unique<OplChip>();
        OPL3_Reset(chip.get(), OPL_NATIVE_RATE);
        dense_stream::program(chip.get());
        std::vector<int16_t> frames(2 * dense_stream::native_samples_per_tick), mono;
        for (unsigned tick = 0; tick < ticks_per_run; ++tick) {
            dense_stream::tick(chip.get(), tick);
            OPL3_GenerateStream(chip.get(), frames.data(), dense_stream::native_samples_per_tick);
            for (uint32_t i = 0; i < dense_stream::native_samples_per_tick; ++i) mono.push_back(frames[2 * i]);
        }
        return mono;
    }();
    return samples;
}

// Frames per second of the resampler alone at the rate range(0), its sums taken the way
// range(1) (plain, SSE2, AVX2), fed as the chip feeds it: the native samples a call's
// frames need, then the frames.
void BM_Resampler(benchmark::State &state) {
    const uint32_t rate = static_cast<uint32_t>(state.range(0)), sums = static_cast<uint32_t>(state.range(1));
    if (sums > opl::fastest_resampler_sums()) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    const std::vector<int16_t> &native = dense_native_second();
    auto r = std::make_unique<OplResampler>();
    opl::design_resampler(*r, rate);
    r->sums = sums;
    constexpr uint32_t frames_per_call = 512;
    std::vector<int16_t> frames(2 * frames_per_call);
    size_t next = 0;
    for (auto _ : state) {
        for (uint32_t made = 0; made < rate;) {
            uint32_t count = rate - made < frames_per_call ? rate - made : frames_per_call;
            for (uint64_t needed = opl::native_samples_for_frames(*r, count); needed;) {
                uint32_t room;
                int16_t *space = opl::native_sample_space(*r, room);
                uint32_t n = needed < room ? static_cast<uint32_t>(needed) : room;
                for (uint32_t i = 0; i < n; ++i, next = next + 1 == native.size() ? 0 : next + 1)
                    space[i] = native[next];
                opl::native_samples_added(*r, n);
                needed -= n;
            }
            made += opl::resampled_frames(*r, frames.data(), count);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    int64_t frames_done = int64_t(state.iterations()) * rate;
    state.SetItemsProcessed(frames_done);
    state.counters["x_real_time"] = benchmark::Counter(double(frames_done) / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resampler)
    ->ArgsProduct({{44100, 48000, 96000}, {OPL_RESAMPLER_SUMS_PLAIN, OPL_RESAMPLER_SUMS_SSE2, OPL_RESAMPLER_SUMS_AVX2}})
    ->ArgNames({"rate", "sums"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
