/*
 * Drives the LV2 plug-in through lilv as a host would, for the tests that share it. One world,
 * loaded on first use, supplies the description that instances are made from. Each instance owns
 * its URI map, control values and event sequence; messages are gathered first, and a run then
 * connects the buffers and processes them. State passes through the plug-in's own interface to
 * callbacks backed by an in-memory map. Events, features and state must use the same instance's
 * URI map, since the plug-in compares the mapped numbers.
 */
#include "lv2_host.h"

#include <lv2/midi/midi.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lv2host {

namespace {

LV2_URID mapUri(LV2_URID_Map_Handle handle, const char *uri) { return static_cast<UridMap *>(handle)->map(uri); }

// Copies the bytes, because the plug-in's save hands over pointers to its local variables.
LV2_State_Status storeValue(LV2_State_Handle handle, std::uint32_t key, const void *value, std::size_t size,
                            std::uint32_t type, std::uint32_t) {
    auto *store = static_cast<StateStore *>(handle);
    const auto *bytes = static_cast<const unsigned char *>(value);
    (*store)[key] = StoredValue{type, std::vector<unsigned char>(bytes, bytes + size)};
    return LV2_STATE_SUCCESS;
}

// Null means that the property is missing, which the plug-in's restore accepts without an error.
const void *retrieveValue(LV2_State_Handle handle, std::uint32_t key, std::size_t *size, std::uint32_t *type,
                          std::uint32_t *flags) {
    const auto *store = static_cast<const StateStore *>(handle);
    const auto found = store->find(key);
    if (found == store->end()) return nullptr;
    *size = found->second.bytes.size();
    *type = found->second.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    // A value of no bytes still needs an address.
    static const unsigned char nothing = 0;
    return found->second.bytes.empty() ? &nothing : found->second.bytes.data();
}

}  // namespace

// The feature keeps a pointer to this object, so the map must stay at its address while a plug-in
// can call it.
UridMap::UridMap() : mapFeature{this, mapUri} {}

LV2_URID UridMap::map(const char *uri) {
    const auto found = ids.find(uri);
    if (found != ids.end()) return found->second;
    // Zero is no valid URID, so the first URI gets 0 + 1 = 1. Nothing is erased, which keeps the
    // numbers unique.
    const auto id = static_cast<LV2_URID>(ids.size() + 1);
    ids.emplace(uri, id);
    return id;
}

World::World() : world(lilv_world_new()) {
    LilvNode *bundle = lilv_new_file_uri(world, nullptr, QUORBELL_LV2_BUNDLE "/");
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode *uri = lilv_new_uri(world, pluginUri);
    quorbell = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (quorbell == nullptr) throw std::runtime_error("the bundle does not describe the plug-in");
}

World::~World() { lilv_world_free(world); }

World &world() {
    static World shared;
    return shared;
}

// Whole 64-bit words keep the atoms aligned: 10 bytes become (10 + 7) / 8 = 2 words, a capacity of
// 16.
Sequence::Sequence(std::size_t capacityBytes) : storage((capacityBytes + 7) / 8, 0) {}

void Sequence::clear(LV2_URID sequenceType, LV2_URID frameTime) {
    LV2_Atom_Sequence *sequence = atom();
    sequence->atom.type = sequenceType;
    // An atom's size leaves out its own header, so an empty sequence counts its 8-byte body alone.
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->body.unit = frameTime;
    sequence->body.pad = 0;
}

bool Sequence::add(std::int64_t frames, LV2_URID type, const void *body, std::uint32_t size) {
    LV2_Atom_Sequence *sequence = atom();
    const std::size_t used = sizeof(LV2_Atom) + sequence->atom.size;
    // Events start on 8-byte boundaries: a 3-byte note is padded to 8 and takes 24 bytes with its
    // header, while its body size stays 3.
    const std::size_t padded = (size + 7u) & ~std::size_t{7};
    if (used + sizeof(LV2_Atom_Event) + padded > capacity()) return false;
    auto *event = reinterpret_cast<LV2_Atom_Event *>(reinterpret_cast<unsigned char *>(sequence) + used);
    event->time.frames = frames;
    event->body.type = type;
    event->body.size = size;
    if (size > 0) std::memcpy(event + 1, body, size);
    sequence->atom.size += static_cast<std::uint32_t>(sizeof(LV2_Atom_Event) + padded);
    return true;
}

Instance::Instance(double rate, bool withMap, std::vector<const LV2_Feature *> extra) {
    LV2_Feature mapFeature = {LV2_URID__map, map.feature()};
    if (withMap) extra.insert(extra.begin(), &mapFeature);
    // LV2 feature lists end with a null pointer.
    extra.push_back(nullptr);
    instance = lilv_plugin_instantiate(world().plugin(), rate, extra.data());
    if (instance == nullptr) return;
    controls[volume] = 0.0f;
    controls[transpose] = 0.0f;
    controls[sampleAccurate] = 1.0f;
    controls[drumChannel] = 16.0f;
    lilv_instance_activate(instance);
}

Instance::~Instance() {
    if (instance == nullptr) return;
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

void Instance::midi(std::int64_t frame, std::vector<std::uint8_t> bytes) {
    // The first message after a run discards the events already played.
    if (!sequenceStarted) {
        sequence.clear(map.map(LV2_ATOM__Sequence), map.map(LV2_ATOM__frameTime));
        sequenceStarted = true;
    }
    sequence.add(frame, map.map(LV2_MIDI__MidiEvent), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void Instance::run(std::uint32_t frames) {
    if (!sequenceStarted) sequence.clear(map.map(LV2_ATOM__Sequence), map.map(LV2_ATOM__frameTime));
    // The value 5 is far beyond normal output, so frames left unwritten show up. Assigning can
    // move the buffers, hence the ports are connected afterwards.
    outLeft.assign(frames, 5.0f);
    outRight.assign(frames, 5.0f);
    lilv_instance_connect_port(instance, midiIn, sequence.atom());
    lilv_instance_connect_port(instance, leftOut, outLeft.data());
    lilv_instance_connect_port(instance, rightOut, outRight.data());
    // The range includes the meter, an output that the plug-in writes into the same array.
    for (std::uint32_t port = volume; port < portCount; ++port)
        lilv_instance_connect_port(instance, port, &controls[port]);
    lilv_instance_run(instance, frames);
    sequenceStarted = false;
}

const void *Instance::extensionData(const char *uri) const { return lilv_instance_get_extension_data(instance, uri); }

int Instance::save(StateStore &store) {
    const auto *state = static_cast<const LV2_State_Interface *>(extensionData(LV2_STATE__interface));
    return state->save(lilv_instance_get_handle(instance), storeValue, &store, LV2_STATE_IS_POD, nullptr);
}

int Instance::restore(const StateStore &store) {
    const auto *state = static_cast<const LV2_State_Interface *>(extensionData(LV2_STATE__interface));
    return state->restore(lilv_instance_get_handle(instance), retrieveValue, const_cast<StateStore *>(&store),
                          LV2_STATE_IS_POD, nullptr);
}

// The index of the first sample whose magnitude exceeds the threshold, or -1 when there is none.
int firstSound(const std::vector<float> &samples, float threshold) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold) return static_cast<int>(i);
    return -1;
}

}  // namespace lv2host
