/*
 * Plays the host to a plug-in linked into the same program. pluginEntryPoint builds the plug-in's
 * record with hostCallback as its way back, PluginInstance opens and closes it through the
 * dispatcher, and start brings it to the playing state. Requests from the plug-in arrive in
 * hostCallback, which takes its answers from one HostBehaviour shared by the whole process and
 * adds its counts there. A test therefore sets an answer before it makes the call that asks for
 * it.
 */
#include "plugin_host.h"

#include "plugin_entry.h"
#include "quorbell_plugin.h"

namespace quorbell::checks {

namespace {

constexpr size_t hostStringSize = 64;

// Copies at most 63 characters. strncpy adds no terminator when it cuts a text, so the last byte
// is set by hand.
void copyHostString(void *ptr, const char *text) {
    if (ptr == nullptr) return;
    char *out = static_cast<char *>(ptr);
    std::strncpy(out, text, hostStringSize - 1);
    out[hostStringSize - 1] = '\0';
}

// Reads a list the plug-in sends as a host does: every entry's header.
long countEvents(const void *list) {
    if (list == nullptr) return 0;
    const auto *bytes = static_cast<const unsigned char *>(list);
    int32_t count;
    std::memcpy(&count, bytes, sizeof count);
    long events = 0;
    for (int32_t i = 0; i < count; ++i) {
        const unsigned char *event;
        // The pointers follow the count and the reserved word, which take a pointer's size each:
        // with 8-byte pointers entry 0 lies at byte 16 and entry 2 at byte 32.
        std::memcpy(&event, bytes + 2 * sizeof(intptr_t) + size_t(i) * sizeof event, sizeof event);
        if (event == nullptr) continue;
        // The header is read for real, so that a dangling entry is caught.
        int32_t header[4];
        std::memcpy(header, event, sizeof header);
        volatile int32_t kind = header[0];
        (void)kind;
        ++events;
    }
    return events;
}

intptr_t HOST_CALL hostCallback(host::Record *, int32_t opcode, int32_t, intptr_t, void *ptr, float) {
    HostBehaviour &behaviour = hostBehaviour();
    // The hook is loaded once, so a test that clears it in the meantime cannot turn this into a
    // call through null.
    if (auto hook = behaviour.onRequest.load()) hook(opcode);
    switch (opcode) {
    case host::callbackVersion: return behaviour.version.load();
    case host::callbackProcessEvents:
        behaviour.eventListsReceived.fetch_add(1, std::memory_order_relaxed);
        behaviour.eventsReceived.fetch_add(countEvents(ptr), std::memory_order_relaxed);
        return 1;
    case host::callbackVendorString: copyHostString(ptr, "Quorbell"); return 1;
    case host::callbackProductString: copyHostString(ptr, "test host"); return 1;
    case host::callbackVendorVersion: return 1;
    case host::callbackCanDo: {
        const char *text = static_cast<const char *>(ptr);
        if (text == nullptr) return 0;
        if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
            return behaviour.receivesEvents.load() ? 1 : -1;
        return -1;
    }
    default: return 0;
    }
}

}  // namespace

HostBehaviour &hostBehaviour() {
    static HostBehaviour behaviour;
    return behaviour;
}

host::Record *pluginEntryPoint(host::Callback callback) {
    // The two sides declare the same records and calls, each under its own names.
    auto *record = createPluginRecord(reinterpret_cast<audioMasterCallback>(callback), createEffectInstance);
    return reinterpret_cast<host::Record *>(record);
}

PluginInstance::PluginInstance() : record_(pluginEntryPoint(hostCallback)) {
    if (record_ != nullptr) dispatch(host::Open);
}

PluginInstance::~PluginInstance() {
    if (record_ != nullptr) dispatch(host::Close);
}

void PluginInstance::start(float sampleRate, int32_t blockSize) const {
    dispatch(host::SetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(host::SetBlockSize, 0, blockSize);
    dispatch(host::MainsChanged, 0, 1);
    dispatch(host::StartProcess);
}

}  // namespace quorbell::checks
