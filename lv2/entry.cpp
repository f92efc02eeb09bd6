// The descriptor hosts find through lv2_descriptor, and the interfaces it
// offers beside the core ones: state and MIDI names.
#include <lv2/state/state.h>

#include <cstdlib>
#include <cstring>

#include "quorbell_lv2.h"

#define QUORBELL_MIDNAM_INTERFACE_URI "http://ardour.org/lv2/midnam#interface"

namespace {

// The MIDI names interface as hosts that read it call it.
struct MidnamInterface {
    // Hosts call these by position, so the order and signatures must stay as they are.
    char *(*midnam)(LV2_Handle instance);
    char *(*model)(LV2_Handle instance);
    void (*free)(char *text);
};

// Valid only because instantiate hands out a QuorbellLv2 pointer as the handle; a void pointer
// must be cast back to the type it came from.
QuorbellLv2 *plugin(LV2_Handle instance) { return static_cast<QuorbellLv2 *>(instance); }

// A null result tells the host that instantiation failed, for example on an unserved sample rate
// or without the URID map feature.
LV2_Handle instantiate(const LV2_Descriptor *, double rate, const char *, const LV2_Feature *const *features) {
    return QuorbellLv2::create(rate, features);
}

void connectPort(LV2_Handle instance, std::uint32_t port, void *data) { plugin(instance)->connect(port, data); }

void activate(LV2_Handle instance) { plugin(instance)->activate(); }

void run(LV2_Handle instance, std::uint32_t frames) { plugin(instance)->run(frames); }

void deactivate(LV2_Handle instance) { plugin(instance)->deactivate(); }

void cleanup(LV2_Handle instance) { delete plugin(instance); }

char *midnam(LV2_Handle instance) { return plugin(instance)->midnam(); }

char *midnamModel(LV2_Handle instance) { return plugin(instance)->midnamModel(); }

// The texts come from std::malloc in copyForHost, so they must go back through std::free, not
// delete.
void freeText(char *text) { std::free(text); }

const MidnamInterface midnamInterface = {midnam, midnamModel, freeText};

// The returned tables are static, so they outlive every instance. An unknown URI gets null, which
// tells the host the interface is not offered.
const void *extensionData(const char *uri) {
    if (uri == nullptr) return nullptr;
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &quorbellStateInterface;
    if (std::strcmp(uri, QUORBELL_MIDNAM_INTERFACE_URI) == 0) return &midnamInterface;
    return nullptr;
}

const LV2_Descriptor descriptor = {
    QUORBELL_LV2_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

// Hosts count up from 0 until they get null, so index 1 ends the list.
LV2_SYMBOL_EXPORT const LV2_Descriptor *lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
