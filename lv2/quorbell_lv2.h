// The Quorbell instrument as an LV2 plug-in: the ports, the host's features
// and the run call translated into the instrument's requests.
#ifndef QUORBELL_LV2_QUORBELL_LV2_H
#define QUORBELL_LV2_QUORBELL_LV2_H

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>

#include "instrument.h"

#define QUORBELL_LV2_URI "urn:brenvick:quorbell"

// The port indices of the plug-in's description, in its order.
enum PortIndex : std::uint32_t {
    midiInPort = 0,
    leftOutPort = 1,
    rightOutPort = 2,
    volumePort = 3,
    transposePort = 4,
    sampleAccuratePort = 5,
    drumChannelPort = 6,
    vuPort = 7,
};
constexpr std::uint32_t portCount = 8;

// The rates the engine's output stage is built for.
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 192000.0;
// Volume at this level or below is silence, as a gain of 0 is on the VST side.
constexpr float silentDecibels = -90.0f;

// The Volume, Transpose and drum channel controls as the instrument's
// normalised parameter values, before its own range checks; the timing
// toggle is one already.
float volumeFromDecibels(float decibels);
float transposeFromSemitones(float semitones);
float drumChannelFromNumber(float channel);

struct Urids {
    LV2_URID atomSequence;
    LV2_URID atomString;
    LV2_URID atomInt;
    LV2_URID atomFrameTime;
    LV2_URID midiEvent;
    LV2_URID programName;
    LV2_URID channelEnables;
};

// The host's midnam update callback, when it offers one.
struct MidnamUpdate {
    void *handle;
    void (*update)(void *handle);
};

class QuorbellLv2 {
public:
    // Null when the host lacks urid:map, the rate is not one the engine
    // serves or the instrument could not allocate.
    static QuorbellLv2 *create(double sampleRate, const LV2_Feature *const *features);

    void connect(std::uint32_t port, void *data);
    void activate() { instrument.resume(); }
    void deactivate() { instrument.suspend(); }
    void run(std::uint32_t frames);

    Instrument &core() { return instrument; }
    const Urids &urid() const { return urids; }
    // The document of program names per channel, allocated with malloc.
    char *midnam() const;
    char *midnamModel() const;

private:
    explicit QuorbellLv2(const Urids &urids, const MidnamUpdate *midnamUpdate);
    void applyControl(std::int32_t index, float value);
    void applyControls();
    void takeEvents(std::uint32_t frames);
    void takeMidi(const std::uint8_t *bytes, std::uint32_t size, std::int32_t frame);

    Instrument instrument;
    Urids urids;
    const MidnamUpdate *midnamUpdate;
    const LV2_Atom_Sequence *midiIn = nullptr;
    float *outputs[2] = {nullptr, nullptr};
    const float *volume = nullptr;
    const float *transpose = nullptr;
    const float *sampleAccurate = nullptr;
    const float *drumChannel = nullptr;
    float *vu = nullptr;
};

// Saves and restores what the control ports do not keep.
extern const LV2_State_Interface quorbellStateInterface;

#endif
