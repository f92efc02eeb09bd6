// The library's exported entry points; each builds one instance per call.
#include "plugin_entry.h"
#include "quorbell_plugin.h"

#if defined(_WIN32)
#    ifndef NOMINMAX
#        define NOMINMAX
#    endif
#    define WIN32_LEAN_AND_MEAN
#    include <windows.h>

// The load notification only remembers the module handle.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) setPluginModule(instance);
    return TRUE;
}
#endif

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
