// A host for the checks, fuzz targets and benchmarks that drive the plug-in (linked
// into them) as a host does: its entry point, then only the record's dispatcher and
// processing functions, with the records declared from the host's side (host_side.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host_side.h"

namespace quorbell::checks {

// Event kinds by name; the records themselves are in host_side.h.
enum EventKind : int32_t { MidiEventKind = 1, ParameterEventKind = 4, SysexEventKind = 6 };

// The event list a host hands over: a count, a reserved word and as many pointers as
// events, in one block of exactly that size.
class EventList {
public:
    explicit EventList(size_t capacity) : storage_(headerSize + capacity * sizeof(void *)) {}

    void clear() { count_ = 0; }
    void add(const void *event) {
        std::memcpy(storage_.data() + headerSize + count_ * sizeof(void *), &event, sizeof event);
        ++count_;
    }
    // The list as the host passes it; valid until the next add or clear.
    void *data() {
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
host::Record *pluginEntryPoint(host::Callback callback);

// An instance as a host holds it: created, opened, closed on destruction.
class PluginInstance {
public:
    PluginInstance();
    ~PluginInstance();
    PluginInstance(const PluginInstance &) = delete;
    PluginInstance &operator=(const PluginInstance &) = delete;

    bool valid() const { return record_ != nullptr; }
    host::Record *record() const { return record_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr,
                      float opt = 0.0f) const {
        return record_->dispatcher(record_, opcode, index, value, ptr, opt);
    }
    void processReplacing(float **inputs, float **outputs, int32_t frames) const {
        record_->processReplacing(record_, inputs, outputs, frames);
    }
    void processDoubleReplacing(double **inputs, double **outputs, int32_t frames) const {
        record_->processDoubleReplacing(record_, inputs, outputs, frames);
    }

    // Sample rate, block size, switched on: ready to play.
    void start(float sampleRate, int32_t blockSize) const;

private:
    host::Record *record_;
};

}  // namespace quorbell::checks
