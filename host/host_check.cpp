// A minimal VST 2.4 host that loads the plug-in library, plays a fixed event script
// through it and checks every answer on the way; it stops with a message and exit
// code 1 at the first wrong one. The same source builds for Linux (dlopen) and for
// Windows (LoadLibrary), so the audio of every build can be compared byte for byte.
//
// The host declares the binary records itself, from the host's side of the interface:
// a layout mistake in the plug-in's own declarations shows up here instead of being
// shared by both sides.
//
//   quorbell-host-check PLUGIN-LIBRARY AUDIO-FILE   plays the script, writes the audio
//                                                   as 32-bit floats, left and right
//   quorbell-host-check --compare AUDIO-A AUDIO-B   compares two such files
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host_side.h"

#ifdef _WIN32
#    include <windows.h>
#else
#    include <dlfcn.h>
#endif

namespace {

using namespace host;

// The event list: a count, a reserved word, then as many event pointers as the count.
constexpr int maxEventsPerBlock = 16;
struct EventList {
    int32_t numEvents;
    intptr_t reserved;
    MidiEvent *events[maxEventsPerBlock];
};
static_assert(offsetof(EventList, events) == (wide ? 16 : 8));

enum Parameter : int32_t { Volume = 0, Transpose = 2, DrumChannel = 4 };

constexpr float sampleRate = 44100.0f;
constexpr int32_t blockFrames = 512;
constexpr int blockCount = 350;  // about four seconds
constexpr int volumeBlock = 120;
constexpr int chunkBlock = 200;
constexpr int drumChannelBlock = 250;
constexpr float scriptVolume = 0.6f;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "host check failed: %s\n", what.c_str());
    std::exit(1);
}

void expect(bool ok, const std::string &what) {
    if (!ok) fail(what);
}

// What the plug-in asked of the host.
struct HostLog {
    int wantMidiRequests = 0;
    int eventsPassedBack = 0;
    const EventList *lastListSent = nullptr;
    bool probeLockOnNextThru = false;
} hostLog;

// Runs while the plug-in passes MIDI thru, which it does holding its instance lock:
// the holding thread takes the lock again, a render call from another thread cannot
// render and passes its inputs through.
void probeInstanceLock(Record *plugin) {
    expect(plugin != nullptr, "MIDI thru came without the plug-in's record");
    plugin->dispatcher(plugin, SetProgram, 0, 0, nullptr, 0.0f);  // takes the lock once more
    std::vector<float> input(blockFrames, 0.25f), left(blockFrames, 99.0f), right(blockFrames, 99.0f);
    float *inputs[2] = {input.data(), input.data()};
    float *outputs[2] = {left.data(), right.data()};
    std::thread renderer([&] { plugin->processReplacing(plugin, inputs, outputs, blockFrames); });
    renderer.join();
    expect(left == input && right == input, "another thread rendered while the instance was locked");
}

intptr_t HOST_CALL answerPlugin(Record *plugin, int32_t opcode, int32_t, intptr_t, void *ptr, float) {
    switch (opcode) {
    case callbackVersion: return 2400;
    case callbackWantMidi: ++hostLog.wantMidiRequests; return 1;
    case callbackProcessEvents:
        // MIDI thru must hand back the very list the host passed in.
        expect(ptr == hostLog.lastListSent, "MIDI thru passed back a list other than the host's");
        ++hostLog.eventsPassedBack;
        if (hostLog.probeLockOnNextThru) {
            hostLog.probeLockOnNextThru = false;
            probeInstanceLock(plugin);
        }
        return 1;
    case callbackCanDo: return ptr && std::strcmp(static_cast<const char *>(ptr), "receiveVstEvents") == 0 ? 1 : 0;
    default: return 0;
    }
}

intptr_t HOST_CALL refuseEveryVersion(Record *, int32_t, int32_t, intptr_t, void *, float) { return 0; }

class Library {
public:
    explicit Library(const char *path) {
#ifdef _WIN32
        handle_ = LoadLibraryA(path);
#else
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
        expect(handle_ != nullptr, std::string("cannot load ") + path);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    ~Library() {
#ifdef _WIN32
        if (!FreeLibrary(handle_)) fail("the plug-in library could not be unloaded");
#else
        if (dlclose(handle_) != 0) fail("the plug-in library could not be unloaded");
#endif
    }
    EntryPoint entry(const char *name) const {
#ifdef _WIN32
        // Through the generic function type: GetProcAddress's own type has no parameters.
        auto symbol = reinterpret_cast<void (*)()>(GetProcAddress(handle_, name));
#else
        void *symbol = dlsym(handle_, name);
#endif
        expect(symbol != nullptr, std::string("the library exports no ") + name);
        return reinterpret_cast<EntryPoint>(symbol);
    }

private:
#ifdef _WIN32
    HMODULE handle_;
#else
    void *handle_;
#endif
};

intptr_t dispatch(Record *plugin, Request request, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr,
                  float opt = 0.0f) {
    return plugin->dispatcher(plugin, request, index, value, ptr, opt);
}

std::string textAnswer(Record *plugin, Request request, int32_t index = 0) {
    char text[256] = {};
    dispatch(plugin, request, index, 0, text);
    return std::string(text, strnlen(text, sizeof text));
}

void checkRecord(const Record *plugin) {
    expect(plugin->magic == fourChars("VstP"), "wrong magic in the plug-in record");
    expect(plugin->uniqueID == fourChars("QRBV"), "wrong unique ID");
    expect(plugin->numPrograms == 1 && plugin->numParams == 5, "wrong program or parameter count");
    expect(plugin->numInputs == 2 && plugin->numOutputs == 2, "wrong channel counts");
    constexpr int32_t required = CanReplacing | ProgramChunks | IsSynth | CanDoubleReplacing;
    expect((plugin->flags & required) == required, "flags lack replacing, chunks, synth or double replacing");
    expect((plugin->flags & HasEditor) == 0, "the record claims an editor");
    expect(plugin->hostReserved1 == 0 && plugin->hostReserved2 == 0, "the host's reserved fields are not zero");
    expect(plugin->object != nullptr, "the record has no instance pointer");
    expect(plugin->dispatcher && plugin->setParameter && plugin->getParameter, "a function of the record is null");
    expect(plugin->processReplacing && plugin->processDoubleReplacing, "a render function is null");
    // Hosts take equal pointers for an accumulating-only plug-in.
    expect(plugin->process != plugin->processReplacing, "process and processReplacing are the same function");
}

// Each entry point refuses a host without a version and builds a working instance otherwise.
void checkEntryPoint(const Library &library, const char *name) {
    EntryPoint entry = library.entry(name);
    expect(entry(refuseEveryVersion) == nullptr, std::string(name) + " accepted a host that gave no version");
    Record *plugin = entry(answerPlugin);
    expect(plugin != nullptr, std::string(name) + " gave no instance");
    checkRecord(plugin);
    dispatch(plugin, Close);
}

void checkIdentity(Record *plugin) {
    expect(dispatch(plugin, GetVstVersion) == 2400, "VST version is not 2400");
    expect(dispatch(plugin, GetPlugCategory) == 2, "category is not synth");
    expect(textAnswer(plugin, GetEffectName) == "Quorbell", "wrong effect name");
    expect(dispatch(plugin, CanDo, 0, 0, const_cast<char *>("receiveVstMidiEvent")) == 1, "cannot receive MIDI events");
    expect(dispatch(plugin, CanDo, 0, 0, const_cast<char *>("noSuchCapability")) == -1, "claims an unknown capability");
    expect(dispatch(plugin, GetNumMidiOutputChannels) == 16, "no MIDI output to a host that takes events");
}

// Every whole semitone survives the float conversions to the normalised value and back.
void checkTransposeRoundTrip(Record *plugin) {
    for (int semitones = -12; semitones <= 12; ++semitones) {
        const float normalised = float(semitones + 12) / 24.0f;
        plugin->setParameter(plugin, Transpose, normalised);
        const std::string shown = textAnswer(plugin, GetParamDisplay, Transpose);
        expect(shown == std::to_string(semitones), "transpose " + std::to_string(semitones) + " is shown as " + shown);
        const float read = plugin->getParameter(plugin, Transpose);
        plugin->setParameter(plugin, Transpose, read);
        expect(plugin->getParameter(plugin, Transpose) == read,
               "transpose " + std::to_string(semitones) + " changes when written back");
    }
    plugin->setParameter(plugin, Transpose, 0.5f);
}

// Saves the state, changes it, restores it: the restored state saves to the same bytes.
void checkChunkRoundTrip(Record *plugin) {
    void *data = nullptr;
    expect(dispatch(plugin, GetChunk, 0, 0, &data) == 64 && data != nullptr, "the state chunk is not 64 bytes");
    unsigned char saved[64];
    std::memcpy(saved, data, sizeof saved);
    int32_t marker;
    float volume;
    std::memcpy(&marker, saved, 4);
    std::memcpy(&volume, saved + 28, 4);
    expect(marker == 64, "the chunk's size marker is not 64");
    expect(std::strncmp(reinterpret_cast<const char *>(saved + 4), "Default", 24) == 0,
           "the chunk's program name is not Default");
    expect(volume == scriptVolume, "the chunk does not hold the volume");

    plugin->setParameter(plugin, Volume, 0.25f);
    expect(dispatch(plugin, SetChunk, 0, sizeof saved, saved) == 64, "the chunk was not taken back");
    expect(plugin->getParameter(plugin, Volume) == scriptVolume, "the restored chunk did not restore the volume");
    expect(dispatch(plugin, GetChunk, 0, 0, &data) == 64 && std::memcmp(data, saved, sizeof saved) == 0,
           "the restored state saves to other bytes");
}

// Drums move to channel 10: the parameter, its texts, its chunk byte and the names.
void checkDrumChannel(Record *plugin) {
    expect(textAnswer(plugin, GetParamName, DrumChannel) == "DrumChannel", "the fifth parameter is not DrumChannel");
    expect(textAnswer(plugin, GetParamDisplay, DrumChannel) == "16", "drums do not start on channel 16");
    plugin->setParameter(plugin, DrumChannel, 1.0f);
    expect(textAnswer(plugin, GetParamDisplay, DrumChannel) == "10", "drums did not move to channel 10");
    void *data = nullptr;
    expect(dispatch(plugin, GetChunk, 0, 0, &data) == 64 && data != nullptr, "the state chunk is not 64 bytes");
    unsigned char saved[64];
    std::memcpy(saved, data, sizeof saved);
    expect(saved[63] == 1, "the chunk does not say drums are on channel 10");
    unsigned char older[64];
    std::memcpy(older, saved, sizeof older);
    older[63] = 0;
    expect(dispatch(plugin, SetChunk, 0, sizeof older, older) == 64, "a chunk with drums on 16 was not taken");
    expect(plugin->getParameter(plugin, DrumChannel) == 0.0f, "a chunk with zero in its last byte left drums on 10");
    expect(dispatch(plugin, SetChunk, 0, sizeof saved, saved) == 64, "the chunk was not taken back");
    expect(plugin->getParameter(plugin, DrumChannel) == 1.0f, "the chunk did not put drums back on 10");
    MidiProgramName name{};
    expect(dispatch(plugin, GetMidiProgramName, 9, 0, &name) == 1 && std::strcmp(name.name, "Standard") == 0,
           "channel 10 does not list the drum kit");
    name.thisProgramIndex = 40;
    expect(dispatch(plugin, GetMidiProgramName, 15, 0, &name) == 128 && std::strcmp(name.name, "Violin") == 0,
           "channel 16 does not list the melodic programs");
}

struct ScriptEvent {
    int block;
    int32_t frame;
    uint8_t status, data1, data2;
};

// Channel 1 piano, channel 2 strings, channel 3 a chord, channel 16 drums, then drums
// on channel 10 and a melody on channel 16; in block order.
// Offsets cover the first frame, the last frame and two events at one frame.
constexpr ScriptEvent script[] = {
    {0, 100, 0x90, 60, 100},  {0, 300, 0x9F, 36, 110}, {10, 0, 0xC1, 40, 0},      {10, 17, 0x91, 67, 90},
    {20, 511, 0x9F, 38, 100}, {30, 200, 0x9F, 42, 90}, {30, 201, 0xE0, 0, 80},    {40, 5, 0x80, 60, 0},
    {40, 255, 0x92, 64, 80},  {40, 255, 0x92, 67, 80}, {60, 64, 0x9F, 46, 100},   {60, 128, 0x9F, 49, 100},
    {60, 192, 0x9F, 45, 100}, {80, 50, 0x81, 67, 0},   {80, 50, 0x82, 64, 0},     {80, 51, 0x82, 67, 0},
    {90, 0, 0xE0, 0, 64},     {100, 0, 0x90, 72, 120}, {130, 400, 0x80, 72, 0},   {140, 10, 0x9F, 36, 127},
    {201, 3, 0x90, 48, 100},  {201, 3, 0x9F, 38, 100}, {240, 90, 0xC0, 19, 0},    {240, 91, 0x90, 55, 100},
    {251, 0, 0x99, 36, 110},  {251, 0, 0x99, 42, 90},  {260, 100, 0x99, 38, 100}, {261, 0, 0x90, 55, 100},
    {280, 480, 0x9F, 42, 80}, {300, 0, 0x80, 48, 0},   {300, 1, 0x80, 55, 0},     {320, 256, 0x9F, 51, 90},
};

float peak(const std::vector<float> &audio, size_t firstFrame, size_t frameCount) {
    float result = 0.0f;
    for (size_t i = firstFrame * 2; i < (firstFrame + frameCount) * 2 && i < audio.size(); ++i)
        result = std::fmax(result, std::fabs(audio[i]));
    return result;
}

// Plays the script; returns the interleaved output of both channels.
std::vector<float> playScript(Record *plugin) {
    std::vector<float> inLeft(blockFrames), inRight(blockFrames), outLeft(blockFrames), outRight(blockFrames);
    float *inputs[2] = {inLeft.data(), inRight.data()};
    float *outputs[2] = {outLeft.data(), outRight.data()};
    std::vector<float> audio;
    audio.reserve(size_t(blockCount) * blockFrames * 2);
    MidiEvent events[maxEventsPerBlock];
    EventList list{};
    size_t next = 0;

    for (int block = 0; block < blockCount; ++block) {
        if (block == volumeBlock) {
            plugin->setParameter(plugin, Volume, scriptVolume);
            expect(plugin->getParameter(plugin, Volume) == scriptVolume, "the volume was not set");
        }
        if (block == chunkBlock) checkChunkRoundTrip(plugin);
        if (block == drumChannelBlock) checkDrumChannel(plugin);

        list.numEvents = 0;
        for (; next < std::size(script) && script[next].block == block; ++next) {
            expect(list.numEvents < maxEventsPerBlock, "too many script events in one block");
            MidiEvent &event = events[list.numEvents];
            event = MidiEvent{1, sizeof(MidiEvent), script[next].frame, 0, 0, 0, {}, 0, 0, 0, 0};
            event.midiData[0] = script[next].status;
            event.midiData[1] = script[next].data1;
            event.midiData[2] = script[next].data2;
            list.events[list.numEvents++] = &event;
        }
        if (list.numEvents > 0) {
            hostLog.lastListSent = &list;
            hostLog.probeLockOnNextThru = block == 0;
            const int passedBack = hostLog.eventsPassedBack;
            expect(dispatch(plugin, ProcessEvents, 0, 0, &list) == 1, "the events were refused");
            expect(hostLog.eventsPassedBack == passedBack + 1, "the events were not passed on as MIDI thru");
        }

        // A sentinel shows an output sample that was left unwritten.
        std::fill(outLeft.begin(), outLeft.end(), 99.0f);
        std::fill(outRight.begin(), outRight.end(), 99.0f);
        plugin->processReplacing(plugin, inputs, outputs, blockFrames);
        for (int32_t i = 0; i < blockFrames; ++i) {
            expect(outLeft[i] == outRight[i], "left and right differ in block " + std::to_string(block));
            expect(std::fabs(outLeft[i]) <= 1.0f, "output sample out of range in block " + std::to_string(block));
            audio.push_back(outLeft[i]);
            audio.push_back(outRight[i]);
        }
    }
    expect(next == std::size(script), "script events left unsent");

    // The first note starts at frame 100 of the first block: silence before it, sound after it.
    expect(peak(audio, 0, 100) == 0.0f, "sound before the first note");
    expect(peak(audio, 100, 4 * blockFrames) > 0.01f, "the first note is not heard");
    expect(peak(audio, size_t(chunkBlock + 1) * blockFrames, 8 * blockFrames) > 0.01f,
           "no sound after the state was restored");
    expect(peak(audio, size_t(drumChannelBlock + 1) * blockFrames, 8 * blockFrames) > 0.01f,
           "the drums on channel 10 are not heard");
    return audio;
}

void writeAudio(const char *path, const std::vector<float> &audio) {
    FILE *file = std::fopen(path, "wb");
    expect(file != nullptr, std::string("cannot write ") + path);
    const bool written = std::fwrite(audio.data(), sizeof(float), audio.size(), file) == audio.size();
    expect(std::fclose(file) == 0 && written, std::string("cannot write ") + path);
}

int playAndCheck(const char *libraryPath, const char *audioPath) {
    std::vector<float> audio;
    {
        Library library(libraryPath);
        checkEntryPoint(library, "VSTPluginMain");
        checkEntryPoint(library, "main");
        checkEntryPoint(library, "MAIN");

        Record *plugin = library.entry("VSTPluginMain")(answerPlugin);
        expect(plugin != nullptr, "no instance");
        dispatch(plugin, Open);
        dispatch(plugin, SetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch(plugin, SetBlockSize, 0, blockFrames);
        checkIdentity(plugin);
        checkTransposeRoundTrip(plugin);
        dispatch(plugin, MainsChanged, 0, 1);
        expect(hostLog.wantMidiRequests > 0, "switching on did not ask the host for MIDI");
        audio = playScript(plugin);
        dispatch(plugin, MainsChanged, 0, 0);
        dispatch(plugin, Close);
    }
    writeAudio(audioPath, audio);
    std::printf("host check passed: %d blocks of %d frames, %zu bytes of audio in %s\n", blockCount, blockFrames,
                audio.size() * sizeof(float), audioPath);
    return 0;
}

std::vector<float> readAudio(const char *path) {
    FILE *file = std::fopen(path, "rb");
    expect(file != nullptr, std::string("cannot read ") + path);
    std::vector<float> audio;
    float chunk[4096];
    size_t count;
    while ((count = std::fread(chunk, sizeof(float), std::size(chunk), file)) > 0)
        audio.insert(audio.end(), chunk, chunk + count);
    std::fclose(file);
    return audio;
}

// Distance in representable floats; both values are finite.
int64_t floatSteps(float a, float b) {
    auto ordered = [](float f) {
        int32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits < 0 ? int64_t(INT32_MIN) - bits : int64_t(bits);
    };
    return std::llabs(ordered(a) - ordered(b));
}

// Identical files pass; otherwise the differences are reported, and they pass only
// when no sample is more than one float step away.
int compareAudio(const char *pathA, const char *pathB) {
    const std::vector<float> a = readAudio(pathA), b = readAudio(pathB);
    expect(!a.empty() && a.size() == b.size(), "the audio files differ in length");
    size_t differing = 0;
    int64_t widest = 0;
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) == 0) continue;
        expect(std::isfinite(a[i]) && std::isfinite(b[i]), "a sample is not a finite number");
        ++differing;
        widest = std::max(widest, floatSteps(a[i], b[i]));
        largest = std::fmax(largest, std::fabs(a[i] - b[i]));
    }
    if (differing == 0) {
        std::printf("audio identical: %s and %s, %zu samples\n", pathA, pathB, a.size());
        return 0;
    }
    std::printf("audio differs: %zu of %zu samples, at most %lld float steps (%g)\n", differing, a.size(),
                static_cast<long long>(widest), double(largest));
    return widest <= 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) return compareAudio(argv[2], argv[3]);
    if (argc == 3) return playAndCheck(argv[1], argv[2]);
    std::fprintf(stderr, "usage: %s PLUGIN-LIBRARY AUDIO-FILE\n       %s --compare AUDIO-A AUDIO-B\n", argv[0],
                 argv[0]);
    return 2;
}
