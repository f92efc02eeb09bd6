// Rendering the demo song through the engine, as quorbell-render does without the file.
#include <benchmark/benchmark.h>

#include <vector>

#include "demo_song.h"
#include "engine_port.h"
#include "midi_file.h"
#include "song_player.h"

namespace quorbell {
namespace {

void RenderDemoSong(benchmark::State &state) {
    const uint32_t sampleRate = uint32_t(state.range(0));
    const MidiSong song = std::get<MidiSong>(readMidiFile(demoSongMidiFile()));
    std::vector<int16_t> block(4096 * 2);
    uint64_t frames = 0;
    for (auto _ : state) {
        EnginePort engine;
        if (!engine.start(sampleRate)) {
            state.SkipWithError("the engine did not start");
            return;
        }
        PlaybackOptions options;
        options.sampleRate = sampleRate;
        SongPlayer player(song, engine, options);
        while (const size_t rendered = player.render(block)) frames += rendered;
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["times_real_time"] = benchmark::Counter(double(frames) / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(RenderDemoSong)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorbell
