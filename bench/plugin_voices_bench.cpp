// A host's block through the plug-in's binary interface with all eleven voices
// sounding: six held melodic notes and the five rhythm voices struck again at the
// start of every block. Time per 512-frame block, and how many times faster than
// real time at 44100 Hz that is.
#include <benchmark/benchmark.h>

#include <vector>

#include "plugin_host.h"
#include "quorbell_plugin.h"

namespace {

using namespace quorbell::checks;

constexpr int32_t blockFrames = 512;
constexpr float sampleRate = 44100.0f;

host::MidiEvent midiEvent(uint8_t status, uint8_t data1, uint8_t data2) {
    host::MidiEvent event;
    event.midiData[0] = status;
    event.midiData[1] = data1;
    event.midiData[2] = data2;
    return event;
}

void PluginElevenVoices(benchmark::State &state) {
    hostBehaviour().receivesEvents = false;
    PluginInstance plugin;
    plugin.start(sampleRate, blockFrames);
    // Held organ and string chords on channels 1 to 6; one drum on each rhythm voice.
    std::vector<host::MidiEvent> chord;
    for (uint8_t channel = 0; channel < 6; ++channel) {
        chord.push_back(midiEvent(0xC0 | channel, channel % 2 ? 48 : 19, 0));
        chord.push_back(midiEvent(0x90 | channel, uint8_t(48 + 5 * channel), 100));
    }
    std::vector<host::MidiEvent> drums;
    for (uint8_t key : {36, 38, 47, 49, 42}) drums.push_back(midiEvent(0x9F, key, 100));
    EventList chordList(chord.size()), drumList(drums.size());
    for (const host::MidiEvent &event : chord) chordList.add(&event);
    for (const host::MidiEvent &event : drums) drumList.add(&event);

    std::vector<float> left(blockFrames), right(blockFrames);
    float *outputs[2] = {left.data(), right.data()};
    plugin.dispatch(host::ProcessEvents, 0, 0, chordList.data());
    plugin.dispatch(host::ProcessEvents, 0, 0, drumList.data());
    plugin.processReplacing(nullptr, outputs, blockFrames);
    auto &instrument = *static_cast<Quorbell *>(static_cast<AudioEffect *>(plugin.record()->object));
    if (instrument.getActiveVoices() != 11) {
        state.SkipWithError("not all eleven voices sound");
        return;
    }
    for (auto _ : state) {
        plugin.dispatch(host::ProcessEvents, 0, 0, drumList.data());
        plugin.processReplacing(nullptr, outputs, blockFrames);
        benchmark::DoNotOptimize(left.data());
    }
    // The share of a block's real-time length is 100 divided by this multiple.
    const double blockSeconds = blockFrames / double(sampleRate);
    state.counters["times_real_time"] =
        benchmark::Counter(double(state.iterations()) * blockSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(PluginElevenVoices)->Unit(benchmark::kMicrosecond);

}  // namespace
