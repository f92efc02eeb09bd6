// What every exported entry point does: check the host, build one instance,
// hand back its record.
#ifndef QUORBELL_VST_PLUGIN_ENTRY_H
#define QUORBELL_VST_PLUGIN_ENTRY_H

#include "audio_effect.h"

using EffectFactory = AudioEffect *(*)(audioMasterCallback audioMaster);

// Asks the host for its version with a null record; a host that answers 0,
// or a factory that yields nothing, gets a null record (no instance).
AEffect *createPluginRecord(audioMasterCallback audioMaster, EffectFactory createEffect);

// The module the plug-in was loaded from, as the platform's load
// notification reports it (the instance handle of a Windows DLL); null where
// the platform sends none.
void setPluginModule(void *module);
void *getPluginModule();

#endif
