// The host's side of the plug-in's binary interface, for tests, fuzz targets and
// benchmarks that drive the plug-in (linked into them) as a host does: its entry point,
// then only the record's dispatcher and processing functions. The records are declared
// here from the host's side, so that a layout mistake in the plug-in's own
// declarations shows up instead of being shared by both sides.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorbell::host {

struct PluginRecord;
using HostCallback = intptr_t (*)(PluginRecord *, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                                  float opt);
using ProcessFloat = void (*)(PluginRecord *, float **inputs, float **outputs, int32_t frames);
using ProcessDouble = void (*)(PluginRecord *, double **inputs, double **outputs, int32_t frames);

struct PluginRecord {
    int32_t magic;
    HostCallback dispatcher;
    ProcessFloat process;
    void (*setParameter)(PluginRecord *, int32_t index, float value);
    float (*getParameter)(PluginRecord *, int32_t index);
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
static_assert(sizeof(PluginRecord) == (sizeof(void *) == 8 ? 192 : 144));

// Dispatcher requests used by name; the fuzz target sends every other number too.
enum Opcode : int32_t {
    OpenRequest = 0,
    CloseRequest = 1,
    GetParameterDisplayRequest = 7,
    SetSampleRateRequest = 10,
    SetBlockSizeRequest = 11,
    MainsChangedRequest = 12,
    GetChunkRequest = 23,
    SetChunkRequest = 24,
    ProcessEventsRequest = 25,
    SetBypassRequest = 44,
    VendorSpecificRequest = 50,
    CanDoRequest = 51,
    StartProcessRequest = 71,
};

enum EventKind : int32_t { MidiEventKind = 1, ParameterEventKind = 4, SysexEventKind = 6 };

struct MidiEvent {
    int32_t type = MidiEventKind;
    int32_t byteSize = sizeof(MidiEvent);
    int32_t deltaFrames = 0;
    int32_t flags = 0;
    int32_t noteLength = 0;
    int32_t noteOffset = 0;
    uint8_t midiData[4] = {};
    int8_t detune = 0;
    uint8_t noteOffVelocity = 0;
    uint8_t reserved1 = 0;
    uint8_t reserved2 = 0;
};
static_assert(sizeof(MidiEvent) == 32);

struct SysexEvent {
    int32_t type = SysexEventKind;
    int32_t byteSize = sizeof(SysexEvent);
    int32_t deltaFrames = 0;
    int32_t flags = 0;
    int32_t dumpBytes = 0;
    intptr_t reserved1 = 0;
    const uint8_t *sysexDump = nullptr;
    intptr_t reserved2 = 0;
};
static_assert(offsetof(SysexEvent, sysexDump) == (sizeof(void *) == 8 ? 32 : 24));

// The event list a host hands over: a count, a reserved word and as many pointers as
// events, in one block of exactly that size.
class EventList {
public:
    explicit EventList(size_t capacity) : storage_(headerSize + capacity * sizeof(void *)) {}

    void clear() { count_ = 0; }
    void add(const void *event)
    {
        std::memcpy(storage_.data() + headerSize + count_ * sizeof(void *), &event, sizeof event);
        ++count_;
    }
    // The list as the host passes it; valid until the next add or clear.
    void *data()
    {
        const int32_t count = int32_t(count_);
        std::memcpy(storage_.data(), &count, sizeof count);
        return storage_.data();
    }

private:
    static constexpr size_t headerSize = 2 * sizeof(intptr_t);
    std::vector<unsigned char> storage_;
    size_t count_ = 0;
};

// What the test host answers the plug-in; the same for every instance of a process.
struct HostBehaviour {
    // Called with every request's opcode before it is answered, on the calling thread.
    std::atomic<void (*)(int32_t opcode)> onRequest{nullptr};
    std::atomic<intptr_t> version{2400};
    std::atomic<bool> receivesEvents{true};
    std::atomic<long> eventListsReceived{0};
    std::atomic<long> eventsReceived{0};
};
HostBehaviour &hostBehaviour();

// What the linked plug-in's exported entry points do: check the host, build one
// instance, hand back its record.
PluginRecord *pluginEntryPoint(HostCallback callback);

// An instance as a host holds it: created, opened, closed on destruction.
class PluginInstance {
public:
    PluginInstance();
    ~PluginInstance();
    PluginInstance(const PluginInstance &) = delete;
    PluginInstance &operator=(const PluginInstance &) = delete;

    bool valid() const { return record_ != nullptr; }
    PluginRecord *record() const { return record_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr,
                      float opt = 0.0f) const
    {
        return record_->dispatcher(record_, opcode, index, value, ptr, opt);
    }
    void processReplacing(float **inputs, float **outputs, int32_t frames) const
    {
        record_->processReplacing(record_, inputs, outputs, frames);
    }
    void processDoubleReplacing(double **inputs, double **outputs, int32_t frames) const
    {
        record_->processDoubleReplacing(record_, inputs, outputs, frames);
    }

    // Sample rate, block size, switched on: ready to play.
    void start(float sampleRate, int32_t blockSize) const;

private:
    PluginRecord *record_;
};

}  // namespace quorbell::host
