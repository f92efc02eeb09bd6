#include "plugin_host.h"

#include "plugin_entry.h"
#include "quorbell_plugin.h"

namespace quorbell::host {

namespace {

constexpr int32_t versionQuery = 1;
constexpr int32_t hostSendsEvents = 8;
constexpr int32_t vendorStringQuery = 32;
constexpr int32_t productStringQuery = 33;
constexpr int32_t vendorVersionQuery = 34;
constexpr int32_t hostCanDoQuery = 37;
constexpr size_t hostStringSize = 64;

void copyHostString(void *ptr, const char *text)
{
    if (ptr == nullptr) return;
    char *out = static_cast<char *>(ptr);
    std::strncpy(out, text, hostStringSize - 1);
    out[hostStringSize - 1] = '\0';
}

// Reads a list the plug-in sends as a host does: every entry's header.
long countEvents(const void *list)
{
    if (list == nullptr) return 0;
    const auto *bytes = static_cast<const unsigned char *>(list);
    int32_t count;
    std::memcpy(&count, bytes, sizeof count);
    long events = 0;
    for (int32_t i = 0; i < count; ++i) {
        const unsigned char *event;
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

intptr_t hostCallback(PluginRecord *, int32_t opcode, int32_t, intptr_t, void *ptr, float)
{
    HostBehaviour &host = hostBehaviour();
    if (auto hook = host.onRequest.load()) hook(opcode);
    switch (opcode) {
    case versionQuery:
        return host.version.load();
    case hostSendsEvents:
        host.eventListsReceived.fetch_add(1, std::memory_order_relaxed);
        host.eventsReceived.fetch_add(countEvents(ptr), std::memory_order_relaxed);
        return 1;
    case vendorStringQuery:
        copyHostString(ptr, "Quorbell");
        return 1;
    case productStringQuery:
        copyHostString(ptr, "test host");
        return 1;
    case vendorVersionQuery:
        return 1;
    case hostCanDoQuery: {
        const char *text = static_cast<const char *>(ptr);
        if (text == nullptr) return 0;
        if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
            return host.receivesEvents.load() ? 1 : -1;
        return -1;
    }
    default:
        return 0;
    }
}

}  // namespace

HostBehaviour &hostBehaviour()
{
    static HostBehaviour behaviour;
    return behaviour;
}

PluginRecord *pluginEntryPoint(HostCallback callback)
{
    // The two sides declare the same records and calls, each under its own names.
    auto *record = createPluginRecord(reinterpret_cast<audioMasterCallback>(callback), createEffectInstance);
    return reinterpret_cast<PluginRecord *>(record);
}

PluginInstance::PluginInstance() : record_(pluginEntryPoint(hostCallback))
{
    if (record_ != nullptr) dispatch(OpenRequest);
}

PluginInstance::~PluginInstance()
{
    if (record_ != nullptr) dispatch(CloseRequest);
}

void PluginInstance::start(float sampleRate, int32_t blockSize) const
{
    dispatch(SetSampleRateRequest, 0, 0, nullptr, sampleRate);
    dispatch(SetBlockSizeRequest, 0, blockSize);
    dispatch(MainsChangedRequest, 0, 1);
    dispatch(StartProcessRequest);
}

}  // namespace quorbell::host
