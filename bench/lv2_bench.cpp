// One host run through the LV2 plug-in's descriptor, as the VST plug-in's
// block benchmark does it: a chord retriggered at frames spread over the
// block, with six notes sounding; and a run with nothing to play.
#include <benchmark/benchmark.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

// Measures the plug-in only through its C descriptor, as a host would. A Run instantiates it,
// connects its own audio, control and event buffers to the ports and starts with an empty event
// sequence. The benchmarks add events before timing starts; nothing clears them between calls, so
// each iteration plays the same block again.
extern "C" const LV2_Descriptor *lv2_descriptor(uint32_t index);

namespace {

LV2_URID mapUri(LV2_URID_Map_Handle, const char *uri) {
    static std::map<std::string, LV2_URID> table;
    // The size is read before the insertion, so the first URI gets 1, the second 2, and 0, LV2's
    // "no URID", is not handed out. A known URI keeps its first number, because emplace leaves an
    // existing entry alone.
    return table.emplace(uri, static_cast<LV2_URID>(table.size() + 1)).first->second;
}

class Run {
public:
    explicit Run(int frames) : left(frames), right(frames), sequenceStorage(1024) {
        const LV2_Feature mapFeature = {LV2_URID__map, &map};
        const LV2_Feature *features[] = {&mapFeature, nullptr};
        instance = descriptor->instantiate(descriptor, 44100.0, "", features);
        descriptor->connect_port(instance, 0, sequence());
        descriptor->connect_port(instance, 1, left.data());
        descriptor->connect_port(instance, 2, right.data());
        for (uint32_t port = 3; port < 8; ++port) descriptor->connect_port(instance, port, &controls[port - 3]);
        descriptor->activate(instance);
        clear();
    }
    ~Run() { descriptor->cleanup(instance); }
    // A copy would clean up the same instance twice, and its ports would still point into the
    // first object's buffers.
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    LV2_Atom_Sequence *sequence() { return reinterpret_cast<LV2_Atom_Sequence *>(sequenceStorage.data()); }
    void clear() {
        sequence()->atom.type = mapUri(nullptr, LV2_ATOM__Sequence);
        // The size counts what follows the atom header, so an empty sequence is 8 bytes, not 0;
        // add finds its end from this.
        sequence()->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence()->body.unit = 0;
        sequence()->body.pad = 0;
    }
    // Appends at the end without sorting or a bounds check: call it in frame order, at most 340
    // times at 24 bytes an event in the 8192-byte storage.
    void add(int64_t frame, unsigned char status, unsigned char key, unsigned char velocity) {
        auto *event = reinterpret_cast<LV2_Atom_Event *>(reinterpret_cast<unsigned char *>(&sequence()->body) +
                                                         sequence()->atom.size);
        event->time.frames = frame;
        event->body.type = mapUri(nullptr, LV2_MIDI__MidiEvent);
        event->body.size = 3;
        const unsigned char bytes[8] = {status, key, velocity};
        // Three bytes are the message; the zeros after them keep the next event on the 8-byte
        // boundary that atom sequences require.
        std::memcpy(event + 1, bytes, sizeof bytes);
        sequence()->atom.size += sizeof(LV2_Atom_Event) + 8;
    }
    // May not exceed the constructor's frame count, which sized the output buffers.
    void run(int frames) { descriptor->run(instance, static_cast<uint32_t>(frames)); }
    const float *output() const { return left.data(); }

private:
    const LV2_Descriptor *descriptor = lv2_descriptor(0);
    LV2_URID_Map map = {nullptr, mapUri};
    LV2_Handle instance;
    float controls[5] = {0.0f, 0.0f, 1.0f, 16.0f, 0.0f};
    std::vector<float> left, right;
    // 64-bit elements give the atoms their alignment.
    std::vector<uint64_t> sequenceStorage;
};

void Lv2Run(benchmark::State &state) {
    const int frames = static_cast<int>(state.range(0));
    Run plugin(frames);
    for (int voice = 0; voice < 6; ++voice) {
        // The note-off comes first at the shared frame, so it ends the previous iteration's note,
        // not the new one. With 64 frames the pairs fall at 0, 10, 21, 32, 42 and 53.
        plugin.add(voice * frames / 6, 0x80 | voice, 60 + 4 * voice, 0);
        plugin.add(voice * frames / 6, 0x90 | voice, 60 + 4 * voice, 100);
    }
    std::int64_t rendered = 0;
    for (auto _ : state) {
        plugin.run(frames);
        benchmark::DoNotOptimize(plugin.output());
        rendered += frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(rendered), benchmark::Counter::kIsRate);
    state.counters["times_real_time"] = benchmark::Counter(double(rendered) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(Lv2Run)->Arg(64)->Arg(512)->Arg(4096);

// After the notes of a reset have died away: the engine rests, the plug-in
// still writes and meters every frame.
void Lv2IdleRun(benchmark::State &state) {
    const int frames = static_cast<int>(state.range(0));
    Run plugin(frames);
    // Rounds up past one second: 512 frames give 87 blocks, 44544 frames.
    for (int block = 0; block < 44100 / frames + 1; ++block) plugin.run(frames);
    std::int64_t rendered = 0;
    for (auto _ : state) {
        plugin.run(frames);
        benchmark::DoNotOptimize(plugin.output());
        rendered += frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(rendered), benchmark::Counter::kIsRate);
}
BENCHMARK(Lv2IdleRun)->Arg(512);

}  // namespace
