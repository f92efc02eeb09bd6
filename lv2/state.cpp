// What the VST chunk keeps beyond the control ports: the program name and
// the channel enables, as two properties of the host's state.
#include <lv2/state/state.h>

#include <cstring>

#include "quorbell_lv2.h"

namespace {

constexpr std::uint32_t portableValue = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t,
                      const LV2_Feature *const *) {
    if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
    auto *plugin = static_cast<QuorbellLv2 *>(instance);
    const Urids &urids = plugin->urid();
    const Instrument &instrument = plugin->core();
    char name[Instrument::programNameSize];
    instrument.programName(name);
    std::int32_t enables = 0;
    for (int channel = 0; channel < Instrument::channelCount; ++channel)
        if (instrument.isChannelEnabled(channel)) enables |= 1 << channel;
    const LV2_State_Status named =
        store(handle, urids.programName, name, std::strlen(name) + 1, urids.atomString, portableValue);
    const LV2_State_Status enabled =
        store(handle, urids.channelEnables, &enables, sizeof enables, urids.atomInt, portableValue);
    return named != LV2_STATE_SUCCESS ? named : enabled;
}

// A property of another type or size is refused and changes nothing; one
// that is missing leaves the setting as it is.
LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         std::uint32_t, const LV2_Feature *const *) {
    if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
    auto *plugin = static_cast<QuorbellLv2 *>(instance);
    const Urids &urids = plugin->urid();
    Instrument &instrument = plugin->core();
    LV2_State_Status status = LV2_STATE_SUCCESS;

    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    if (const void *value = retrieve(handle, urids.programName, &size, &type, &flags); value != nullptr) {
        if (type == urids.atomString && size > 0) {
            // The name field's length, terminated whether or not the host's text is.
            char name[Instrument::programNameSize] = {};
            std::memcpy(name, value, std::min(size, sizeof name - 1));
            instrument.setProgramName(name);
        } else {
            status = LV2_STATE_ERR_BAD_TYPE;
        }
    }
    if (const void *value = retrieve(handle, urids.channelEnables, &size, &type, &flags); value != nullptr) {
        if (type == urids.atomInt && size == sizeof(std::int32_t)) {
            std::int32_t enables = 0;
            std::memcpy(&enables, value, sizeof enables);
            for (int channel = 0; channel < Instrument::channelCount; ++channel)
                instrument.enableChannel(channel, ((enables >> channel) & 1) != 0);
        } else {
            status = LV2_STATE_ERR_BAD_TYPE;
        }
    }
    return status;
}

}  // namespace

const LV2_State_Interface quorbellStateInterface = {save, restore};
