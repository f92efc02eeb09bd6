// The LV2 plug-in through its descriptor as a host calls it: the fuzzer's bytes
// choose the rate, the control values, MIDI atoms and other atoms of any size
// (some with sizes that overrun the sequence), state of any type and size, and
// runs of any length.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_input.h"

// Takes one plug-in instance per input through instantiate, port connection, activate, a loop of
// operations, then deactivate and cleanup. Each pass of the loop spends a byte to choose between
// changing a control, a state restore followed by a save, or building an event sequence and
// running a block on it. The ports stay connected to the same buffers throughout, so a changed
// control or rebuilt sequence is in place for the next run. Nothing is asserted about the output,
// so trouble shows only as a crash, hang or sanitizer report.
extern "C" const LV2_Descriptor *lv2_descriptor(uint32_t index);

namespace {

using quorbell::fuzz::FuzzInput;

std::map<std::string, LV2_URID> &uris() {
    static std::map<std::string, LV2_URID> table;
    return table;
}

// Ids start at 1, which leaves 0 to mean no type. The handle is ignored and the table outlives
// each input, so the plug-in and the harness get the same id for the same URI.
LV2_URID mapUri(LV2_URID_Map_Handle, const char *uri) {
    auto &table = uris();
    const auto found = table.find(uri);
    if (found != table.end()) return found->second;
    const auto id = static_cast<LV2_URID>(table.size() + 1);
    table.emplace(uri, id);
    return id;
}

struct StateValue {
    LV2_URID key;
    LV2_URID type;
    std::vector<uint8_t> bytes;
};

// The handle is the vector given to restore. With duplicate keys the first entry wins; for an
// absent key the out parameters are left untouched.
const void *retrieve(LV2_State_Handle handle, uint32_t key, size_t *size, uint32_t *type, uint32_t *flags) {
    const auto *values = static_cast<const std::vector<StateValue> *>(handle);
    for (const StateValue &value : *values) {
        if (value.key != key) continue;
        *size = value.bytes.size();
        *type = value.type;
        *flags = LV2_STATE_IS_POD;
        // An empty vector's data() may be null, which would read as a missing key, so a present
        // value of size 0 gets a real address.
        static const uint8_t nothing = 0;
        return value.bytes.empty() ? &nothing : value.bytes.data();
    }
    return nullptr;
}

LV2_State_Status store(LV2_State_Handle, uint32_t, const void *, size_t, uint32_t, uint32_t) {
    return LV2_STATE_SUCCESS;
}

constexpr uint32_t maxFrames = 4096;
// Covers the whole sequence, its atom header included.
constexpr size_t sequenceBytes = 1 << 14;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput input(data, size);
    const LV2_Descriptor *descriptor = lv2_descriptor(0);
    LV2_URID_Map map = {nullptr, mapUri};
    const LV2_Feature mapFeature = {LV2_URID__map, &map};
    const LV2_Feature *features[] = {&mapFeature, nullptr};
    static const double rates[] = {44100.0, 48000.0, 8000.0, 192000.0, 0.0, -1.0, 1e9};
    const double rate = rates[input.byte() % (sizeof rates / sizeof rates[0])];
    LV2_Handle instance = descriptor->instantiate(descriptor, rate, "", features);
    if (instance == nullptr) return 0;
    const auto *state = static_cast<const LV2_State_Interface *>(descriptor->extension_data(LV2_STATE__interface));

    // Eight-byte aligned, as hosts give atom buffers.
    std::vector<uint64_t> sequenceStorage(sequenceBytes / 8);
    auto *sequence = reinterpret_cast<LV2_Atom_Sequence *>(sequenceStorage.data());
    std::vector<float> left(maxFrames), right(maxFrames);
    float controls[5] = {0.0f, 0.0f, 1.0f, 16.0f, 0.0f};
    descriptor->connect_port(instance, 0, sequence);
    descriptor->connect_port(instance, 1, left.data());
    descriptor->connect_port(instance, 2, right.data());
    // Ports 3 to 7 map to controls[0] to controls[4].
    for (uint32_t port = 3; port < 8; ++port) descriptor->connect_port(instance, port, &controls[port - 3]);
    descriptor->activate(instance);

    const LV2_URID types[] = {mapUri(nullptr, LV2_MIDI__MidiEvent), mapUri(nullptr, LV2_ATOM__Int),
                              mapUri(nullptr, LV2_ATOM__String), 0};
    const LV2_URID keys[] = {mapUri(nullptr, "urn:brenvick:quorbell#programName"),
                             mapUri(nullptr, "urn:brenvick:quorbell#channelEnables")};
    while (!input.empty()) {
        switch (input.byte() % 4) {
        // The right side of an assignment is evaluated first, so the four value bytes precede the
        // index byte in the input. Any bit pattern can result, NaN and infinities included.
        case 0: controls[input.byte() % 4] = input.f32(); break;
        case 1: {
            std::vector<StateValue> values;
            for (int i = input.byte() % 3; i > 0; --i) {
                StateValue value{keys[input.byte() % 2], types[input.byte() % 4], {}};
                const auto bytes = input.bytes(input.byte());
                value.bytes.assign(bytes.begin(), bytes.end());
                values.push_back(std::move(value));
            }
            state->restore(instance, retrieve, &values, 0, nullptr);
            state->save(instance, store, nullptr, 0, nullptr);
            break;
        }
        default: {
            // A sequence of events, then possibly a claimed size beyond its content.
            sequence->atom.type = input.byte() % 8 == 0 ? types[1] : mapUri(nullptr, LV2_ATOM__Sequence);
            sequence->body.unit = input.byte() % 8 == 0 ? mapUri(nullptr, LV2_ATOM__beatTime) : 0;
            sequence->body.pad = 0;
            // Counts from the start of the body, as atom.size does, so the LV2_Atom header is left
            // out.
            size_t used = sizeof(LV2_Atom_Sequence_Body);
            for (int events = input.byte() % 16; events > 0; --events) {
                const auto bytes = input.bytes(input.byte() % 64);
                // Events start on 8-byte boundaries: 5 payload bytes take 8, while body.size still
                // says 5.
                const size_t padded = (bytes.size() + 7) & ~size_t{7};
                if (sizeof(LV2_Atom) + used + sizeof(LV2_Atom_Event) + padded > sequenceBytes) break;
                auto *event = reinterpret_cast<LV2_Atom_Event *>(reinterpret_cast<uint8_t *>(&sequence->body) + used);
                // Signed, so times may be negative, out of order or past the block's end.
                event->time.frames = static_cast<int16_t>(input.u16());
                event->body.type = types[input.byte() % 4];
                event->body.size = static_cast<uint32_t>(bytes.size());
                if (!bytes.empty()) std::memcpy(event + 1, bytes.data(), bytes.size());
                used += sizeof(LV2_Atom_Event) + padded;
            }
            sequence->atom.size = static_cast<uint32_t>(used);
            if (input.byte() % 16 == 0) {
                // The last event, or the sequence itself, claims more than there is.
                const uint32_t claimed = input.u32();
                // True once used exceeds 24, for instance one event with 1 payload byte (8 + 16 +
                // 8 = 32). sequence + 1 is the first event's address. Otherwise the sequence's own
                // size changes, to at most 16375, which stays inside the storage.
                if (used > sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event))
                    reinterpret_cast<LV2_Atom_Event *>(sequence + 1)->body.size = claimed;
                else
                    sequence->atom.size = claimed % (sequenceBytes - sizeof(LV2_Atom));
            }
            // Zero frames is allowed, and the upper limit is the length of the left and right
            // buffers.
            descriptor->run(instance, input.u16() % (maxFrames + 1));
            break;
        }
        }
    }
    descriptor->deactivate(instance);
    descriptor->cleanup(instance);
    return 0;
}
