// An LV2 host of the tests' own on lilv: it loads the built bundle, maps
// URIs, gives every port a buffer, writes MIDI atoms at their frames and
// saves and restores state through the plug-in's interface.
#ifndef QUORBELL_LV2_TESTS_LV2_HOST_H
#define QUORBELL_LV2_TESTS_LV2_HOST_H

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lv2host {

constexpr const char *pluginUri = "urn:brenvick:quorbell";

enum Port : std::uint32_t {
    midiIn = 0,
    leftOut = 1,
    rightOut = 2,
    volume = 3,
    transpose = 4,
    sampleAccurate = 5,
    drumChannel = 6,
    vu = 7,
    portCount = 8,
};

// The URIs the host has mapped, numbered from 1.
class UridMap {
public:
    UridMap();
    LV2_URID map(const char *uri);
    LV2_URID_Map *feature() { return &mapFeature; }

private:
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map mapFeature;
};

// One lilv world that holds the build's bundle and nothing else.
class World {
public:
    World();
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;
    const LilvPlugin *plugin() const { return quorbell; }

private:
    LilvWorld *world;
    const LilvPlugin *quorbell = nullptr;
};
World &world();

// The MIDI port's buffer: a sequence of events in frames.
class Sequence {
public:
    explicit Sequence(std::size_t capacityBytes = 1 << 16);
    void clear(LV2_URID sequenceType, LV2_URID frameTime);
    // Appends an event of any type and size; false when it does not fit.
    bool add(std::int64_t frames, LV2_URID type, const void *body, std::uint32_t size);
    LV2_Atom_Sequence *atom() { return reinterpret_cast<LV2_Atom_Sequence *>(storage.data()); }
    std::size_t capacity() const { return storage.size() * sizeof(std::uint64_t); }

private:
    std::vector<std::uint64_t> storage;
};

struct StoredValue {
    std::uint32_t type;
    std::vector<unsigned char> bytes;
};
using StateStore = std::map<LV2_URID, StoredValue>;

class Instance {
public:
    // Instantiates with urid:map unless told not to; handle() is null when
    // the plug-in refused.
    explicit Instance(double rate = 48000.0, bool withMap = true, std::vector<const LV2_Feature *> extra = {});
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    LilvInstance *handle() const { return instance; }
    UridMap &urids() { return map; }
    void setControl(Port port, float value) { controls[port] = value; }
    float control(Port port) const { return controls[port]; }

    // Events for the next run, at frames from its start.
    void midi(std::int64_t frame, std::vector<std::uint8_t> bytes);
    Sequence &events() { return sequence; }
    // Runs frames with the events given since the last run; the outputs
    // hold the run's samples.
    void run(std::uint32_t frames);
    const std::vector<float> &left() const { return outLeft; }
    const std::vector<float> &right() const { return outRight; }

    int save(StateStore &store);
    int restore(const StateStore &store);
    LV2_URID programNameKey() { return map.map("urn:brenvick:quorbell#programName"); }
    LV2_URID channelEnablesKey() { return map.map("urn:brenvick:quorbell#channelEnables"); }

    const void *extensionData(const char *uri) const;

private:
    UridMap map;
    LilvInstance *instance = nullptr;
    float controls[portCount] = {};
    Sequence sequence;
    std::vector<float> outLeft, outRight;
    bool sequenceStarted = false;
};

// The chip's idle output wanders by a few 16-bit steps; sound is well beyond it.
constexpr float idleLevel = 64.0f / 32768.0f;
int firstSound(const std::vector<float> &samples, float threshold = idleLevel);

}  // namespace lv2host

#endif
