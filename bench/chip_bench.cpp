// Speed of the chip emulator on a dense stream (six melodic and five rhythm voices
// re-keyed every 100 ms) and when idle, natively and resampled to 44100 Hz; with 0, 1, 6
// and 11 voices held; and with 10 or 1,000 notes a second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "chip_streams.h"
#include "dense_stream.h"
#include "opl3_functions.h"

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

}  // namespace
