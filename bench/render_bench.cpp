// Rendering the demo song through the engine, as quorbell-render does: without the
// output, and whole (level meter and WAV file included).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "audio_file_writer.h"
#include "demo_song.h"
#include "engine_port.h"
#include "midi_file.h"
#include "output_level.h"
#include "song_player.h"

namespace quorbell {
namespace {

// Plays the song through a fresh engine, handing each rendered block to consume; returns
// the frames rendered, or 0 when the engine did not start.
template <typename Consume>
uint64_t playSong(const MidiSong &song, uint32_t sampleRate, std::vector<int16_t> &block, Consume consume) {
    EnginePort engine;
    if (!engine.start(sampleRate)) return 0;
    PlaybackOptions options;
    options.sampleRate = sampleRate;
    SongPlayer player(song, engine, options);
    uint64_t frames = 0;
    while (const size_t rendered = player.render(block)) {
        consume(std::span<int16_t>(block.data(), rendered * 2));
        frames += rendered;
    }
    return frames;
}

void countFrames(benchmark::State &state, uint64_t frames, uint32_t sampleRate) {
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["times_real_time"] = benchmark::Counter(double(frames) / sampleRate, benchmark::Counter::kIsRate);
}

void RenderDemoSong(benchmark::State &state) {
    const uint32_t sampleRate = uint32_t(state.range(0));
    const MidiSong song = std::get<MidiSong>(readMidiFile(demoSongMidiFile()));
    std::vector<int16_t> block(4096 * 2);
    uint64_t frames = 0;
    for (auto _ : state) {
        const uint64_t played = playSong(song, sampleRate, block, [](std::span<int16_t>) {});
        if (played == 0) return state.SkipWithError("the engine did not start");
        frames += played;
        benchmark::DoNotOptimize(block.data());
    }
    countFrames(state, frames, sampleRate);
}
BENCHMARK(RenderDemoSong)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// As quorbell-render renders it to a WAV file, with (1) or without (0, as with -q) the
// level meter of its summary.
void RenderDemoSongToAWavFile(benchmark::State &state) {
    constexpr uint32_t sampleRate = 44100;
    const bool metering = state.range(0) != 0;
    const MidiSong song = std::get<MidiSong>(readMidiFile(demoSongMidiFile()));
    const char *folder = std::getenv("TMPDIR");
    const std::string file = std::string(folder && *folder ? folder : "/tmp") + "/quorbell-render-bench.wav";
    std::vector<int16_t> block(4096 * 2);
    uint64_t frames = 0;
    for (auto _ : state) {
        AudioFileWriter writer(file, sampleRate);
        OutputLevel level(0.0, metering);
        const uint64_t played = playSong(song, sampleRate, block, [&](std::span<int16_t> samples) {
            level.process(samples);
            writer.write(samples);
        });
        if (played == 0) return state.SkipWithError("the engine did not start");
        frames += played;
        writer.commit();
        benchmark::DoNotOptimize(level.peak());
    }
    unlink(file.c_str());
    countFrames(state, frames, sampleRate);
}
BENCHMARK(RenderDemoSongToAWavFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorbell
