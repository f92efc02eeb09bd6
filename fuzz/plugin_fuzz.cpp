// The plug-in through its binary interface, fed what a host legally can: any dispatcher
// request (opcode, index, value, float) with a buffer of the size the interface gives
// for that request, setChunk with any bytes and sizes, event lists of any kinds, sizes,
// offsets and SysEx lengths, parameter calls through the record, and render calls of
// every form in between.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "plugin_host.h"

namespace {

using quorbell::fuzz::FuzzInput;
using namespace quorbell::checks;

void check(bool holds) {
    if (!holds) std::abort();
}

// Buffer sizes the interface gives for the out and in-out records of the requests.
constexpr size_t programNameSize = 24;
constexpr size_t parameterTextSize = 16;  // the instrument's texts; hosts pass 24 to 256
constexpr size_t effectNameSize = 32;
constexpr size_t stringSize = 64;
constexpr size_t pinPropertiesSize = sizeof(host::PinProperties);
constexpr size_t parameterPropertiesSize = sizeof(host::ParameterProperties);
constexpr size_t midiProgramNameSize = sizeof(host::MidiProgramName);
constexpr size_t midiProgramCategorySize = sizeof(host::MidiProgramCategory);
constexpr size_t midiKeyNameSize = sizeof(host::MidiKeyName);
constexpr size_t speakerArrangementSize = 904;
constexpr size_t patchChunkInfoSize = 64;
constexpr size_t reaperTextSize = 256;
constexpr size_t anyRecordSize = 256;

// A heap block of exactly the size, so that the sanitizer sees a write past it.
struct Block {
    explicit Block(size_t size) : bytes(size) {}
    std::vector<unsigned char> bytes;
    void *data() { return bytes.data(); }
};

// memcpy of nothing may not be given a null pointer; empty blocks have one.
void copyBytes(void *destination, const void *source, size_t size) {
    if (size > 0) std::memcpy(destination, source, size);
}

// A NUL-terminated text of some of the input's bytes, in a block of its own length.
Block textBlock(FuzzInput &in, size_t capacity) {
    const auto text = in.bytes(in.byte() % capacity);
    Block block(capacity);
    copyBytes(block.data(), text.data(), text.size());
    block.bytes[text.size()] = 0;
    return block;
}

class PluginFuzzer {
public:
    PluginFuzzer(FuzzInput &in, PluginInstance &plugin) : in_(in), plugin_(plugin) {}

    void run() {
        while (!in_.empty()) {
            switch (in_.byte() % 8) {
            case 0:
            case 1: dispatch(); break;
            case 2: setChunk(); break;
            case 3:
            case 4: processEvents(); break;
            case 5:
            case 6: render(); break;
            case 7: parameterCall(); break;
            }
        }
    }

private:
    int32_t opcodeFrom(uint8_t selector) {
        // Mostly the interface's requests; now and then any number at all.
        return selector < 0xF0 ? selector % 80 : int32_t(in_.u32());
    }

    int32_t smallOrAnyIndex() {
        const uint8_t selector = in_.byte();
        return selector < 0xE0 ? int32_t(selector % 20) - 2 : int32_t(in_.u32());
    }

    void dispatch() {
        const int32_t opcode = opcodeFrom(in_.byte());
        const int32_t index = smallOrAnyIndex();
        const intptr_t value = intptr_t(int32_t(in_.u32()));
        float opt = in_.f32();
        if (opcode == host::SetSampleRate || opcode == 43) opt = hostSampleRate(opt);
        switch (opcode) {
        case host::Close:  // the instance is closed at the end of the input
        case host::SetChunk:
        case host::ProcessEvents: return;
        case host::SetProgramName:
        case host::String2Parameter:  // a null text is the host's probe
        case host::CanDo: {
            if (in_.byte() % 8 == 0) {
                plugin_.dispatch(opcode, index, value, nullptr, opt);
                return;
            }
            Block text = textBlock(in_, stringSize);
            plugin_.dispatch(opcode, index, value, text.data(), opt);
            return;
        }
        case host::GetProgramName:
        case host::GetProgramNameIndexed: withBlock(programNameSize, opcode, index, value, opt); return;
        case host::GetParamLabel:
        case host::GetParamDisplay:
        case host::GetParamName: withBlock(parameterTextSize, opcode, index, value, opt); return;
        case host::EditGetRect:  // an out pointer
        case 14:                 // editor parent window
            withBlock(sizeof(void *), opcode, index, value, opt);
            return;
        case host::GetChunk: getChunk(index); return;
        case host::GetInputProperties:
        case host::GetOutputProperties: withBlock(pinPropertiesSize, opcode, index, value, opt); return;
        case 38:  // the offline requests: arrays of the host's records
        case 39:
        case 40:
        case 41: withBlock(anyRecordSize, opcode, index, value, opt); return;
        case 42: {  // speaker arrangements, the input one passed in value
            Block input(speakerArrangementSize), output(speakerArrangementSize);
            plugin_.dispatch(opcode, index, reinterpret_cast<intptr_t>(input.data()), output.data(), opt);
            return;
        }
        case host::GetEffectName: withBlock(effectNameSize, opcode, index, value, opt); return;
        case host::GetErrorText:
        case host::GetVendorString:
        case host::GetProductString:
        case 70:  // next shell plug-in's name
            withBlock(stringSize, opcode, index, value, opt);
            return;
        case host::VendorSpecific: vendorSpecific(index, value, opt); return;
        case host::GetParameterProperties: {
            Block properties(parameterPropertiesSize);
            plugin_.dispatch(opcode, index, value, properties.data(), opt);
            return;
        }
        case host::GetMidiProgramName:
        case host::GetCurrentMidiProgram:
            withIndexedRecord(midiProgramNameSize, opcode, index, value, opt, false);
            return;
        case host::GetMidiProgramCategory:
            withIndexedRecord(midiProgramCategorySize, opcode, index, value, opt, false);
            return;
        case host::GetMidiKeyName: withIndexedRecord(midiKeyNameSize, opcode, index, value, opt, true); return;
        case 69: {  // speaker arrangements, out pointers in value and ptr
            Block input(sizeof(void *)), output(sizeof(void *));
            plugin_.dispatch(opcode, index, reinterpret_cast<intptr_t>(input.data()), output.data(), opt);
            return;
        }
        case 75:  // bank and program load announcements
        case 76: withBlock(patchChunkInfoSize, opcode, index, value, opt); return;
        default: plugin_.dispatch(opcode, index, value, nullptr, opt); return;
        }
    }

    // Any rate, except that positive rates below 1000 Hz, which no host runs at, are
    // raised to it: the emulation costs the same per second of sound at every rate, so
    // a block at 3 Hz is minutes of sound and the fuzzer would report that as a hang.
    static float hostSampleRate(float rate) { return rate > 0.0f && rate < 1000.0f ? 1000.0f : rate; }

    void withBlock(size_t size, int32_t opcode, int32_t index, intptr_t value, float opt) {
        Block block(size);
        plugin_.dispatch(opcode, index, value, block.data(), opt);
    }

    // MIDI name records: the host sets the index fields it asks about.
    void withIndexedRecord(size_t size, int32_t opcode, int32_t index, intptr_t value, float opt, bool withKey) {
        Block record(size);
        const int32_t asked = smallOrAnyIndex();
        std::memcpy(record.data(), &asked, sizeof asked);
        if (withKey) {
            const int32_t key = int32_t(in_.byte()) - 64 + (in_.byte() == 0xFF ? int32_t(in_.u32()) : 0);
            std::memcpy(record.bytes.data() + 4, &key, sizeof key);
        }
        plugin_.dispatch(opcode, index, value, record.data(), opt);
    }

    void getChunk(int32_t index) {
        void *chunk = nullptr;
        const intptr_t size = plugin_.dispatch(host::GetChunk, index, 0, &chunk);
        check(size == 0 || chunk != nullptr);
        // The host copies the chunk away at once.
        if (size > 0) {
            std::vector<unsigned char> copy(static_cast<size_t>(size));
            copyBytes(copy.data(), chunk, copy.size());
        }
    }

    void setChunk() {
        const uint8_t mode = in_.byte();
        std::vector<unsigned char> bytes;
        if (mode % 2 == 0) {
            // The instance's own chunk with a few bytes changed.
            void *chunk = nullptr;
            const intptr_t size = plugin_.dispatch(host::GetChunk, 0, 0, &chunk);
            if (size > 0) bytes.assign(static_cast<unsigned char *>(chunk), static_cast<unsigned char *>(chunk) + size);
            for (unsigned changes = in_.byte() % 8; changes > 0 && !bytes.empty(); --changes) {
                const size_t offset = in_.byte() % bytes.size();
                bytes[offset] = in_.byte();
            }
            bytes.resize(mode & 0x80 ? bytes.size() : in_.byte() % 128);
        } else {
            const auto raw = in_.bytes(in_.byte());
            bytes.assign(raw.begin(), raw.end());
        }
        Block block(bytes.size());
        copyBytes(block.data(), bytes.data(), bytes.size());
        // The byte count is the block's size: that much the host owns.
        plugin_.dispatch(host::SetChunk, in_.byte() % 2, intptr_t(bytes.size()),
                         bytes.empty() ? nullptr : block.data());
    }

    void vendorSpecific(int32_t, intptr_t value, float opt) {
        const uint8_t selector = in_.byte();
        switch (selector % 10) {
        case 0: {  // display a value of a parameter
            Block text(reaperTextSize);
            plugin_.dispatch(host::VendorSpecific, 7, value, text.data(), opt);
            return;
        }
        case 1: plugin_.dispatch(host::VendorSpecific, 8, value, nullptr, opt); return;
        case 2: {  // copy a text of the host's into a buffer of opt bytes
            Block source = textBlock(in_, stringSize);
            const size_t size = in_.byte();
            Block destination(std::max<size_t>(size, 1));
            plugin_.dispatch(host::VendorSpecific, 23, reinterpret_cast<intptr_t>(source.data()),
                             size == 0 ? nullptr : destination.data(), float(size));
            return;
        }
        case 3: {
            Block name = textBlock(in_, stringSize);
            Block text = textBlock(in_, stringSize);
            plugin_.dispatch(host::VendorSpecific, 24, reinterpret_cast<intptr_t>(name.data()), text.data(), opt);
            return;
        }
        case 4:  // an automation point: the frame offset travels in ptr
            plugin_.dispatch(host::VendorSpecific, 26, value, reinterpret_cast<void *>(intptr_t(int32_t(in_.u32()))),
                             opt);
            return;
        case 5: {  // parse a text, write the value back
            Block text = textBlock(in_, reaperTextSize);
            plugin_.dispatch(host::VendorSpecific, 27, value, text.data(), opt);
            return;
        }
        case 6: {  // instance name: a pointer slot the host reads afterwards
            const char *name = nullptr;
            const intptr_t answer =
                plugin_.dispatch(host::VendorSpecific, 45, in_.byte() % 2 ? 0x50 : value, &name, opt);
            if (answer != 0) check(name != nullptr && std::strlen(name) < 64);
            return;
        }
        case 7: {
            double range[2] = {0.0, 1.0};
            plugin_.dispatch(host::VendorSpecific, int32_t(0xDEADBEF0u), value, range, opt);
            return;
        }
        default: {  // selectors the plug-in does not know
            Block block(anyRecordSize);
            plugin_.dispatch(host::VendorSpecific, int32_t(in_.u32()), value, block.data(), opt);
            return;
        }
        }
    }

    void processEvents() {
        if (in_.byte() == 0xFF) {
            plugin_.dispatch(host::ProcessEvents, 0, 0, nullptr);
            return;
        }
        const size_t count = in_.byte() % 48;
        std::vector<std::unique_ptr<Block>> events;
        std::vector<std::unique_ptr<Block>> dumps;
        EventList list(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t kind = in_.byte();
            if (kind == 0xFF) {
                list.add(nullptr);
                continue;
            }
            switch (kind % 4) {
            case 0:
            case 1: {
                auto block = std::make_unique<Block>(sizeof(host::MidiEvent));
                host::MidiEvent event;
                event.byteSize = in_.byte() == 0 ? int32_t(in_.u32()) : event.byteSize;
                event.deltaFrames = deltaFrames();
                const auto data = in_.bytes(3);
                copyBytes(event.midiData, data.data(), data.size());
                std::memcpy(block->data(), &event, sizeof event);
                list.add(block->data());
                events.push_back(std::move(block));
                break;
            }
            case 2: {
                auto block = std::make_unique<Block>(sizeof(host::SysexEvent));
                const auto bytes = in_.bytes(in_.byte() % 64);
                auto dump = std::make_unique<Block>(bytes.size());
                copyBytes(dump->data(), bytes.data(), bytes.size());
                host::SysexEvent event;
                event.deltaFrames = deltaFrames();
                // A truthful count, or none: zero or negative with a buffer, zero without.
                const uint8_t claim = in_.byte();
                event.dumpBytes = claim < 0xF0 ? int32_t(bytes.size()) : -int32_t(claim & 0x0F);
                event.dump = bytes.empty() ? nullptr : static_cast<const uint8_t *>(dump->data());
                if (event.dump == nullptr) event.dumpBytes = std::min(event.dumpBytes, 0);
                std::memcpy(block->data(), &event, sizeof event);
                list.add(block->data());
                events.push_back(std::move(block));
                dumps.push_back(std::move(dump));
                break;
            }
            case 3: {
                // A parameter event, or a record of any other kind: a 32-byte header and
                // payload. A SysEx record is longer on 64-bit hosts, so that kind comes whole
                // from the case above only.
                auto block = std::make_unique<Block>(32);
                int32_t header[8] = {};
                header[0] = in_.byte() % 2 ? ParameterEventKind : int32_t(in_.u32());
                if (header[0] == SysexEventKind) header[0] = ParameterEventKind;
                header[1] = 32;
                header[2] = deltaFrames();
                header[4] = smallOrAnyIndex();
                const float value = in_.f32();
                std::memcpy(&header[5], &value, sizeof value);
                std::memcpy(block->data(), header, sizeof header);
                list.add(block->data());
                events.push_back(std::move(block));
                break;
            }
            }
        }
        plugin_.dispatch(host::ProcessEvents, 0, 0, list.data());
    }

    int32_t deltaFrames() {
        const uint8_t selector = in_.byte();
        return selector < 0xF0 ? int32_t(selector) * 8 : int32_t(in_.u32());
    }

    // One render call of some form: any frame count the host's buffers hold, channel
    // pointers present or null, separate or in place.
    void render() {
        const uint8_t form = in_.byte();
        const int32_t frames = std::min<int32_t>(in_.u16() % 2049, framesLeft_);
        framesLeft_ -= frames;
        if (form % 3 == 2)
            renderWith<double>(form, frames, plugin_.record()->processDoubleReplacing);
        else
            renderWith<float>(form, frames,
                              form % 3 == 0 ? plugin_.record()->processReplacing : plugin_.record()->process);
    }

    template <typename T, typename Process>
    void renderWith(uint8_t form, int32_t frames, Process process) {
        std::vector<std::unique_ptr<T[]>> owned;
        auto channel = [&](bool present) -> T * {
            if (!present) return nullptr;
            owned.push_back(std::make_unique<T[]>(size_t(frames)));
            for (int32_t i = 0; i < frames; ++i) owned.back()[size_t(i)] = T(std::sin(i * 0.01) * 0.5);
            return owned.back().get();
        };
        const uint8_t layout = in_.byte();
        T *inputs[2] = {channel(layout & 1), channel(layout & 2)};
        T *outputs[2] = {channel(layout & 4), channel(layout & 8)};
        if (layout & 16) {  // in place
            outputs[0] = inputs[0];
            outputs[1] = inputs[1];
        }
        if (layout & 32) outputs[1] = outputs[0];  // both outputs in one buffer
        const bool noInputArray = layout & 64;
        const bool noOutputArray = (layout & 128) && (form & 0x80);
        process(plugin_.record(), noInputArray ? nullptr : inputs, noOutputArray ? nullptr : outputs, frames);
    }

    void parameterCall() {
        const int32_t index = smallOrAnyIndex();
        if (in_.byte() % 2) {
            plugin_.record()->setParameter(plugin_.record(), index, in_.f32());
        } else {
            const float value = plugin_.record()->getParameter(plugin_.record(), index);
            // Transpose is the one value kept in range.
            if (index == 2) check(std::isnan(value) || (value >= 0.0f && value <= 1.0f));
        }
    }

    FuzzInput &in_;
    PluginInstance &plugin_;
    int32_t framesLeft_ = 8192;  // rendering is the slow step
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    hostBehaviour().receivesEvents = in.byte() % 2 == 1;
    PluginInstance plugin;
    check(plugin.valid());
    PluginFuzzer(in, plugin).run();
    return 0;
}
