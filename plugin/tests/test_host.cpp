/*
 * Requests go from a Plugin through the instance's own function pointers, and whatever the plug-in
 * asks in return arrives at answerPlugin. That callback records the call in one process-wide host
 * state, runs the test's hook and then answers from the same state. The state has no lock of its
 * own, so a test with a second thread must order its accesses, as HeldLock does with its mutex and
 * condition variable. A Plugin needs a successful entry point call before any request, since
 * requests use the instance without checking it.
 */
#include "test_host.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#    include <windows.h>
#else
#    include <dlfcn.h>
#endif

namespace host {

namespace {

HostState hostState;

// Works in three steps: record, hook, answer. A hook therefore sees the call already counted, can
// change the state the answer is read from, and can block the calling thread before the plug-in
// gets its reply.
intptr_t HOST_CALL answerPlugin(Record *, int32_t opcode, int32_t, intptr_t, void *ptr, float) {
    HostState &s = hostState;
    switch (opcode) {
    case callbackWantMidi: ++s.wantMidiCalls; break;
    case callbackProcessEvents:
        if (ptr != nullptr) {
            s.eventListsReceived.push_back(ptr);
            int32_t count = 0;
            std::memcpy(&count, ptr, sizeof count);
            // The pointers start after two pointer-sized slots, which is byte 16 in a 64-bit build
            // and byte 8 in a 32-bit one.
            auto *const *events = reinterpret_cast<void *const *>(static_cast<char *>(ptr) + 2 * sizeof(void *));
            std::vector<MidiEvent> copies;
            for (int32_t i = 0; i < count; ++i) {
                MidiEvent copy;
                // Events are copied by value so a test can read them after the callback has
                // returned. A null entry still adds a default event, which keeps the positions in
                // step with the list.
                if (events[i] != nullptr) std::memcpy(&copy, events[i], sizeof copy);
                copies.push_back(copy);
            }
            s.midiReceived.push_back(copies);
        }
        break;
    default: break;
    }
    if (s.onCall) s.onCall(opcode);
    switch (opcode) {
    case callbackVersion: return s.version;
    case callbackVendorString: std::strcpy(static_cast<char *>(ptr), "Test Vendor"); return 1;
    case callbackProductString: std::strcpy(static_cast<char *>(ptr), "Test Host"); return 1;
    case callbackVendorVersion: return 4321;
    case callbackCanDo: return s.capabilities.count(static_cast<const char *>(ptr)) != 0 ? 1 : s.otherCanDoAnswer;
    case callbackProcessEvents: return 1;
    default: return 0;
    }
}

}  // namespace

static_assert(offsetof(Record, magic) == 0);

EventList::EventList() : storage(2 * sizeof(void *), 0) {}

// Stores the pointer, not the event, so the event must outlive its use. Growing may move the
// storage, so data() has to be fetched again afterwards. With 8-byte pointers the second event
// makes the list 32 bytes long and its pointer sits at byte 24.
void EventList::add(void *event) {
    const int32_t count = this->count() + 1;
    storage.resize(2 * sizeof(void *) + count * sizeof(void *));
    std::memcpy(storage.data() + 2 * sizeof(void *) + (count - 1) * sizeof(void *), &event, sizeof event);
    std::memcpy(storage.data(), &count, sizeof count);
}

int32_t EventList::count() const {
    int32_t count = 0;
    std::memcpy(&count, storage.data(), sizeof count);
    return count;
}

HostState &state() { return hostState; }

// Replaces the whole state, including the onCall hook.
void resetState() { hostState = HostState{}; }

void *library() {
#ifdef _WIN32
    static void *handle = LoadLibraryA(QUORBELL_PLUGIN_PATH);
#else
    // The static makes this load happen once per process. RTLD_LOCAL keeps the module's symbols
    // from being offered to libraries loaded later, so entry points are looked up through the
    // handle.
    static void *handle = dlopen(QUORBELL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
    return handle;
}

EntryPoint entryPoint(const char *name) {
    void *handle = library();
    if (handle == nullptr) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<EntryPoint>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return reinterpret_cast<EntryPoint>(dlsym(handle, name));
#endif
}

Plugin::Plugin(const char *entryName) {
    EntryPoint entry = entryPoint(entryName);
    if (entry != nullptr) instance = entry(answerPlugin);
}

Plugin::~Plugin() { close(); }

void Plugin::close() {
    if (instance == nullptr) return;
    instance->dispatcher(instance, Close, 0, 0, nullptr, 0.0f);
    // Clearing the pointer keeps the destructor from sending a second Close after an explicit one.
    instance = nullptr;
}

intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt) const {
    return instance->dispatcher(instance, opcode, index, value, ptr, opt);
}

// The buffer starts zeroed, so a request that writes nothing gives an empty string.
std::string Plugin::text(int32_t opcode, int32_t index) const {
    char buffer[256] = {};
    dispatch(opcode, index, 0, buffer);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

intptr_t Plugin::sendMidi(unsigned char status, unsigned char data1, unsigned char data2, int32_t deltaFrames) const {
    MidiEvent event;
    event.deltaFrames = deltaFrames;
    event.midiData[0] = status;
    event.midiData[1] = data1;
    event.midiData[2] = data2;
    EventList list;
    list.add(&event);
    return dispatch(ProcessEvents, 0, 0, list.data());
}

std::vector<unsigned char> Plugin::chunk() const {
    void *data = nullptr;
    const intptr_t size = dispatch(GetChunk, 0, 0, &data);
    if (data == nullptr || size <= 0) return {};
    const auto *bytes = static_cast<const unsigned char *>(data);
    // Returns a copy because a later GetChunk may rewrite the plug-in's buffer.
    return std::vector<unsigned char>(bytes, bytes + size);
}

intptr_t Plugin::setChunk(std::vector<unsigned char> bytes) const {
    return dispatch(SetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
}

HeldLock::HeldLock(int32_t callbackOpcode, std::function<void()> lockedRequest) {
    // The hook must be in place before the thread starts, or the callback could pass by unnoticed.
    // Callbacks with other opcodes return at once.
    state().onCall = [this, callbackOpcode](int32_t opcode) {
        if (opcode != callbackOpcode) return;
        std::unique_lock<std::mutex> guard(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(guard, [this] { return mayLeave; });
    };
    holder = std::thread(std::move(lockedRequest));
    std::unique_lock<std::mutex> guard(mutex);
    // Returns only once the second thread is inside the callback, so the lockedRequest has to make
    // that callback or this wait does not end.
    changed.wait(guard, [this] { return holding; });
}

HeldLock::~HeldLock() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        mayLeave = true;
        changed.notify_all();
    }
    // The thread is still running inside the hook until it is joined, so the hook may be cleared
    // only afterwards.
    holder.join();
    state().onCall = nullptr;
}

std::vector<float> renderLeft(const Plugin &plugin, int frames) {
    StereoBuffers<float> buffers(frames);
    plugin.record()->processReplacing(plugin.record(), buffers.inputs, buffers.outputs, frames);
    return buffers.left;
}

int firstSound(const std::vector<float> &samples, float threshold) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold) return static_cast<int>(i);
    return -1;
}

}  // namespace host
