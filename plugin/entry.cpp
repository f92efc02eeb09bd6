// The library's exported entry points; each builds one instance per call.
#include "plugin_entry.h"
#include "quorbell_plugin.h"

extern "C" {

VST_EXPORT AEffect *VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) {
    return createPluginRecord(audioMaster, createEffectInstance);
}

VST_EXPORT AEffect *VSTCALLBACK MAIN(audioMasterCallback audioMaster) {
    return createPluginRecord(audioMaster, createEffectInstance);
}

// Legacy hosts look up lower-case "main" when VSTPluginMain is missing. C++
// reserves that name for the program's own entry, so it is given only as a
// symbol: an export alias of VSTPluginMain in Windows images, the symbol name
// of a function of its own in ELF objects.
#if defined(_WIN32) && defined(__GNUC__)
__asm__(".section .drectve\n\t.ascii \" -export:main=VSTPluginMain\"\n\t.text");
#elif defined(__GNUC__)
VST_EXPORT AEffect *VSTCALLBACK legacyMain(audioMasterCallback audioMaster) __asm__("main");

AEffect *VSTCALLBACK legacyMain(audioMasterCallback audioMaster) {
    return createPluginRecord(audioMaster, createEffectInstance);
}
#endif

}
