#include "plugin_host.h"

#include <dlfcn.h>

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

intptr_t hostCallback(PluginRecord *, int32_t opcode, int32_t, intptr_t, void *ptr, float)
{
    HostBehaviour &host = hostBehaviour();
    switch (opcode) {
    case versionQuery:
        return host.version.load();
    case hostSendsEvents:
        host.eventListsReceived.fetch_add(1, std::memory_order_relaxed);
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

PluginLibrary::PluginLibrary(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *reason = dlerror();
        error_ = reason != nullptr ? reason : "cannot load " + path;
        return;
    }
    entry_ = reinterpret_cast<EntryPoint>(dlsym(handle, "VSTPluginMain"));
    if (entry_ == nullptr) error_ = path + " has no VSTPluginMain";
}

PluginRecord *PluginLibrary::createInstance() const { return entry_ != nullptr ? entry_(hostCallback) : nullptr; }

PluginInstance::PluginInstance(const PluginLibrary &library) : record_(library.createInstance())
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
