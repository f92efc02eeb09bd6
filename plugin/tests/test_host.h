// A VST 2.4 host of the tests' own: it loads the built plug-in library with
// the platform loader, finds an entry point and drives the instance only
// through the binary interface. The records are declared here from the
// host's side, so a layout or request-number mistake in the plug-in's own
// declarations fails a test instead of being shared by both sides.
#ifndef QUORBELL_PLUGIN_TESTS_TEST_HOST_H
#define QUORBELL_PLUGIN_TESTS_TEST_HOST_H

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// 32-bit Windows hosts call every function of the interface with cdecl.
#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CALL __cdecl
#else
#define HOST_CALL
#endif

namespace host {

constexpr bool wide = sizeof(void *) == 8;

struct Record;
using Callback = intptr_t(HOST_CALL *)(Record *, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                                      float opt);
using ProcessFloat = void(HOST_CALL *)(Record *, float **inputs, float **outputs, int32_t frames);
using ProcessDouble = void(HOST_CALL *)(Record *, double **inputs, double **outputs, int32_t frames);
using SetParameter = void(HOST_CALL *)(Record *, int32_t index, float value);
using GetParameter = float(HOST_CALL *)(Record *, int32_t index);
using EntryPoint = Record *(HOST_CALL *)(Callback);

struct Record {
    int32_t magic;
    Callback dispatcher;
    ProcessFloat process;
    SetParameter setParameter;
    GetParameter getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t hostReserved1;
    intptr_t hostReserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void *object;
    void *user;
    int32_t uniqueID;
    int32_t version;
    ProcessFloat processReplacing;
    ProcessDouble processDoubleReplacing;
    char future[56];
};
static_assert(sizeof(Record) == (wide ? 192 : 144));
static_assert(offsetof(Record, flags) == (wide ? 56 : 36));
static_assert(offsetof(Record, hostReserved1) == (wide ? 64 : 40));
static_assert(offsetof(Record, object) == (wide ? 96 : 64));
static_assert(offsetof(Record, uniqueID) == (wide ? 112 : 72));
static_assert(offsetof(Record, processReplacing) == (wide ? 120 : 80));
static_assert(offsetof(Record, processDoubleReplacing) == (wide ? 128 : 84));

struct MidiEvent {
    int32_t type = 1;
    int32_t byteSize = 32;
    int32_t deltaFrames = 0;
    int32_t flags = 0;
    int32_t noteLength = 0;
    int32_t noteOffset = 0;
    unsigned char midiData[4] = {};
    char detune = 0;
    char noteOffVelocity = 0;
    char reserved1 = 0;
    char reserved2 = 0;
};
static_assert(sizeof(MidiEvent) == 32);

struct SysexEvent {
    int32_t type = 6;
    int32_t byteSize = sizeof(SysexEvent);
    int32_t deltaFrames = 0;
    int32_t flags = 0;
    int32_t dumpBytes = 0;
    intptr_t reserved1 = 0;
    const unsigned char *dump = nullptr;
    intptr_t reserved2 = 0;
};
static_assert(offsetof(SysexEvent, dump) == (wide ? 32 : 24));

// An event of the plug-in's own kind 4: a parameter change at a frame.
struct ParameterEvent {
    int32_t type = 4;
    int32_t byteSize = 32;
    int32_t deltaFrames = 0;
    int32_t flags = 0;
    int32_t index = 0;
    float value = 0.0f;
    char zero[8] = {};
};
static_assert(sizeof(ParameterEvent) == 32);

// The host's list: a count, a reserved word and as many pointers as needed.
struct EventList {
    std::vector<unsigned char> storage;
    void add(void *event);
    void *data() { return storage.data(); }
    int32_t count() const;
    EventList();
};

struct PinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};
static_assert(sizeof(PinProperties) == 128);

struct ParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};
static_assert(sizeof(ParameterProperties) == 152 && offsetof(ParameterProperties, displayIndex) == 104);

struct MidiProgramName {
    int32_t thisProgramIndex;
    char name[64];
    signed char midiProgram;
    signed char midiBankMsb;
    signed char midiBankLsb;
    char reserved;
    int32_t parentCategoryIndex;
    int32_t flags;
};
static_assert(sizeof(MidiProgramName) == 80);

struct MidiProgramCategory {
    int32_t thisCategoryIndex;
    char name[64];
    int32_t parentCategoryIndex;
    int32_t flags;
};
static_assert(sizeof(MidiProgramCategory) == 76);

struct MidiKeyName {
    int32_t thisProgramIndex;
    int32_t thisKeyNumber;
    char keyName[64];
    int32_t reserved;
    int32_t flags;
};
static_assert(sizeof(MidiKeyName) == 80);

// Request numbers, from the host's side.
enum Request : int32_t {
    Open = 0,
    Close = 1,
    SetProgram = 2,
    GetProgram = 3,
    SetProgramName = 4,
    GetProgramName = 5,
    GetParamLabel = 6,
    GetParamDisplay = 7,
    GetParamName = 8,
    GetVu = 9,
    SetSampleRate = 10,
    SetBlockSize = 11,
    MainsChanged = 12,
    EditGetRect = 13,
    Identify = 22,
    GetChunk = 23,
    SetChunk = 24,
    ProcessEvents = 25,
    CanBeAutomated = 26,
    String2Parameter = 27,
    GetProgramNameIndexed = 29,
    GetInputProperties = 33,
    GetOutputProperties = 34,
    GetPlugCategory = 35,
    SetBlockSizeAndSampleRate = 43,
    SetBypass = 44,
    GetEffectName = 45,
    GetErrorText = 46,
    GetVendorString = 47,
    GetProductString = 48,
    GetVendorVersion = 49,
    VendorSpecific = 50,
    CanDo = 51,
    GetParameterProperties = 56,
    GetVstVersion = 58,
    GetMidiProgramName = 62,
    GetCurrentMidiProgram = 63,
    GetMidiProgramCategory = 64,
    HasMidiProgramsChanged = 65,
    GetMidiKeyName = 66,
    StartProcess = 71,
    StopProcess = 72,
    GetNumMidiInputChannels = 78,
    GetNumMidiOutputChannels = 79,
};

constexpr int32_t callbackVersion = 1;
constexpr int32_t callbackWantMidi = 6;
constexpr int32_t callbackProcessEvents = 8;
constexpr int32_t callbackVendorString = 32;
constexpr int32_t callbackProductString = 33;
constexpr int32_t callbackVendorVersion = 34;
constexpr int32_t callbackCanDo = 37;

// What the host answers and what it was told; one host per test process.
struct HostState {
    intptr_t version = 2400;
    std::set<std::string> capabilities;  // canDo texts answered 1
    intptr_t otherCanDoAnswer = 0;        // the answer to every other text
    std::vector<void *> eventListsReceived;
    std::vector<std::vector<MidiEvent>> midiReceived;
    int wantMidiCalls = 0;
    // Called on every callback after it is recorded (before answering).
    std::function<void(int32_t opcode)> onCall;
};

HostState &state();
void resetState();

// The module's path, compiled in by the build.
void *library();
EntryPoint entryPoint(const char *name);

class Plugin {
public:
    // Creates an instance through the named entry point; record() is null
    // when the plug-in refused.
    explicit Plugin(const char *entryName = "VSTPluginMain");
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    Record *record() const { return instance; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr,
                      float opt = 0.0f) const;
    void close();

    void setParameter(int32_t index, float value) const { instance->setParameter(instance, index, value); }
    float getParameter(int32_t index) const { return instance->getParameter(instance, index); }
    std::string text(int32_t opcode, int32_t index = 0) const;
    intptr_t sendEvents(EventList &list) const { return dispatch(ProcessEvents, 0, 0, list.data()); }
    intptr_t sendMidi(unsigned char status, unsigned char data1, unsigned char data2, int32_t deltaFrames = 0) const;
    std::vector<unsigned char> chunk() const;
    intptr_t setChunk(std::vector<unsigned char> bytes) const;

private:
    Record *instance = nullptr;
};

// Keeps the instance lock held by a second thread: the thread makes a
// request that calls the host back while holding the lock, and the host's
// callback waits there until this object goes.
class HeldLock {
public:
    HeldLock(int32_t callbackOpcode, std::function<void()> lockedRequest);
    ~HeldLock();
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool mayLeave = false;
    std::thread holder;
};

// Two channels of T for each side of a render call.
template <typename T>
struct StereoBuffers {
    std::vector<T> left, right, inLeft, inRight;
    T *inputs[2];
    T *outputs[2];
    explicit StereoBuffers(int frames, T outputFill = T(0), T inputFill = T(0))
        : left(frames, outputFill), right(frames, outputFill), inLeft(frames, inputFill), inRight(frames, inputFill),
          inputs{inLeft.data(), inRight.data()}, outputs{left.data(), right.data()} {}
};

// Renders frames through processReplacing with silent inputs; left channel.
std::vector<float> renderLeft(const Plugin &plugin, int frames);
// The idle chip is not exactly silent: its output wanders by up to about ten
// 16-bit steps after a reset. Sound is anything well beyond that.
constexpr float idleLevel = 64.0f / 32768.0f;
// Index of the first sample whose magnitude exceeds the threshold, or -1.
int firstSound(const std::vector<float> &samples, float threshold = idleLevel);
// Largest distance of any sample from the value.
template <typename T>
double largestDeviation(const std::vector<T> &samples, double value) {
    double largest = 0.0;
    for (T sample : samples) {
        const double deviation = static_cast<double>(sample) > value ? static_cast<double>(sample) - value
                                                                     : value - static_cast<double>(sample);
        if (deviation > largest) largest = deviation;
    }
    return largest;
}

}  // namespace host

#endif
