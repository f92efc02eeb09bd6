// The library's exported entry points; each builds one instance per call.
#include "plugin_entry.h"
#include "quorbell_plugin.h"

#define QUORBELL_STRINGIFY_EXPANDED(x) #x
#define QUORBELL_STRINGIFY(x) QUORBELL_STRINGIFY_EXPANDED(x)

extern "C" {

VST_EXPORT AEffect *VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
    return createPluginRecord(audioMaster, createEffectInstance);
}

VST_EXPORT AEffect *VSTCALLBACK MAIN(audioMasterCallback audioMaster) {
    return createPluginRecord(audioMaster, createEffectInstance);
}

// Legacy hosts look up lower-case "main" when VSTPluginMain is missing. C++
// reserves that name, so the function takes it as its symbol name only
// (with the target's C prefix, "_" on 32-bit Windows).
#if defined(__GNUC__)
VST_EXPORT AEffect *VSTCALLBACK legacyMain(audioMasterCallback audioMaster) __asm__(
    QUORBELL_STRINGIFY(__USER_LABEL_PREFIX__) "main");

AEffect *VSTCALLBACK legacyMain(audioMasterCallback audioMaster) {
    return createPluginRecord(audioMaster, createEffectInstance);
}
#endif

}
