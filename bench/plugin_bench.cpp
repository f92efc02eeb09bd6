// One host block through the plug-in: the events of the block, then the
// render call, with six notes sounding; and a block with nothing to play.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "quorbell_plugin.h"

namespace {

VstIntPtr VSTCALLBACK silentHost(AEffect *, VstInt32 opcode, VstInt32, VstIntPtr, void *, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

VstMidiEvent midiEvent(unsigned char status, unsigned char data1, unsigned char data2, VstInt32 deltaFrames) {
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof event;
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    return event;
}

template <typename T>
void PluginBlock(benchmark::State &state) {
    const int frames = static_cast<int>(state.range(0));
    auto quorbell = std::make_unique<Quorbell>(silentHost);
    quorbell->setBlockSize(frames);
    quorbell->resume();
    // Each block retriggers a chord at frame offsets spread over the block.
    std::vector<VstMidiEvent> events;
    for (int voice = 0; voice < 6; ++voice) {
        events.push_back(midiEvent(0x80 | voice, 60 + 4 * voice, 0, voice * frames / 6));
        events.push_back(midiEvent(0x90 | voice, 60 + 4 * voice, 100, voice * frames / 6));
    }
    std::vector<unsigned char> listStorage(sizeof(VstEvents) + events.size() * sizeof(VstEvent *));
    auto *list = reinterpret_cast<VstEvents *>(listStorage.data());
    list->numEvents = static_cast<VstInt32>(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) list->events[i] = reinterpret_cast<VstEvent *>(&events[i]);
    std::vector<T> left(frames), right(frames);
    T *outputs[2] = {left.data(), right.data()};
    std::int64_t rendered = 0;
    for (auto _ : state) {
        quorbell->processEvents(list);
        if constexpr (sizeof(T) == sizeof(float))
            quorbell->processReplacing(nullptr, outputs, frames);
        else
            quorbell->processDoubleReplacing(nullptr, outputs, frames);
        benchmark::DoNotOptimize(left.data());
        rendered += frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(rendered), benchmark::Counter::kIsRate);
    state.counters["times_real_time"] = benchmark::Counter(double(rendered) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(PluginBlock<float>)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(PluginBlock<double>)->Arg(512);

// A block with nothing to play, after the notes of a reset have died away: the
// engine rests, the plug-in still mixes and meters every frame.
void PluginIdleBlock(benchmark::State &state) {
    const int frames = static_cast<int>(state.range(0));
    auto quorbell = std::make_unique<Quorbell>(silentHost);
    quorbell->setBlockSize(frames);
    quorbell->resume();
    std::vector<float> left(frames), right(frames);
    float *outputs[2] = {left.data(), right.data()};
    for (int block = 0; block < 44100 / frames + 1; ++block) quorbell->processReplacing(nullptr, outputs, frames);
    std::int64_t rendered = 0;
    for (auto _ : state) {
        quorbell->processReplacing(nullptr, outputs, frames);
        benchmark::DoNotOptimize(left.data());
        rendered += frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(rendered), benchmark::Counter::kIsRate);
}
BENCHMARK(PluginIdleBlock)->Arg(512);

}  // namespace
