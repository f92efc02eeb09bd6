/*
 * Keeps one module pointer for the whole process and builds plug-in records, questioning the host
 * before the factory runs so a refused host costs no instance.
 */
#include "plugin_entry.h"

namespace {

void *pluginModule = nullptr;

}  // namespace

void setPluginModule(void *module) { pluginModule = module; }

void *getPluginModule() { return pluginModule; }

AEffect *createPluginRecord(audioMasterCallback audioMaster, EffectFactory createEffect) {
    if (audioMaster == nullptr || createEffect == nullptr) return nullptr;
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect *effect = createEffect(audioMaster);
    return effect != nullptr ? effect->getAeffect() : nullptr;
}
