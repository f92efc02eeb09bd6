// The engine fed any mix of channel messages, system-exclusive buffers of any length,
// resets, rendering, re-initialisation, drum channel choices and bank images, with its
// record's invariants checked after every step.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine_record.h"
#include "fuzz_input.h"
#include "bank.h"

namespace {

using quorbell::fuzz::freshEngineRecord;
using quorbell::fuzz::FuzzInput;

void check(bool holds) {
    if (!holds) std::abort();
}

void checkInvariants(QUORBELL *q) {
    const int active = synthActiveVoiceCount(q);
    check(active >= 0 && active <= VOICE_COUNT);
    for (unsigned c = 0; c < MIDI_CHANNELS; ++c) {
        check(q->channels[c].bend <= 16383);
        if (c != DRUM_CHANNEL) check(q->channels[c].program < 128);
        const int program = synthCurrentProgram(q, int(c));
        check(program >= 0 && program < 128);
    }
    for (const PatchRecord &patch : q->patches) check(patch.voiceNum < VOICE_COUNT);
    for (const DrumMapEntry &entry : q->drumMap) check(entry.patch < PATCH_COUNT);
    for (const VoiceEntry &voice : q->voices) check(voice.channel < MIDI_CHANNELS);
    check(q->drumChannel == DRUM_CHANNEL || q->drumChannel == GENERAL_MIDI_DRUM_CHANNEL);
}

// Frames a call may ask for: a fifth of a second at most, so that a tiny output rate
// does not turn one call into minutes of emulation.
uint32_t frameLimit(int32_t sampleRate) {
    const uint32_t fifth = sampleRate > 0 ? uint32_t(sampleRate) / 5 : 0;
    return std::clamp<uint32_t>(fifth, 1, 2048);
}

void renderFrames(QUORBELL *q, uint32_t count) {
    // Exactly count frames, so that a write past them is caught.
    std::vector<int16_t> frames(2 * size_t(count));
    synthGeneratePCM(q, count == 0 ? nullptr : frames.data(), count);
}

void sendSysex(QUORBELL *q, FuzzInput &in) {
    const int16_t claimed = int16_t(in.u16());
    const size_t wanted = claimed > 0 ? size_t(claimed) : 0;
    const auto bytes = in.bytes(wanted);
    std::vector<uint8_t> message(bytes.begin(), bytes.end());
    // A truthful caller: the length never exceeds the buffer, but may be zero or negative.
    const int length = claimed > 0 ? int(message.size()) : claimed;
    synthSysexData(q, message.empty() ? nullptr : message.data(), length);
}

// The built-in bank with some bytes replaced, cut to some length.
void loadBank(QUORBELL *q, FuzzInput &in) {
    std::vector<uint8_t> image(bankImage, bankImage + BANK_IMAGE_SIZE);
    const unsigned changes = in.byte() % 16;
    for (unsigned i = 0; i < changes; ++i) {
        const uint16_t offset = in.u16() % BANK_IMAGE_SIZE;
        image[offset] = in.byte();
    }
    image.resize(in.u16() % (BANK_IMAGE_SIZE + 1));
    image.shrink_to_fit();
    LoadPatchImage(q, image.empty() ? nullptr : image.data(), image.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto q = freshEngineRecord();
    int32_t sampleRate = 44100;
    // Rendering is the slow step: a budget per input keeps the fuzzer on the logic.
    uint32_t framesLeft = 4096;
    FuzzInput in(data, size);
    while (!in.empty()) {
        switch (in.byte() % 16) {
        default: synthMidiData(q.get(), in.u32()); break;
        case 6:
        case 7: sendSysex(q.get(), in); break;
        case 8: synthReset(q.get()); break;
        case 9:
        case 10: {
            const uint32_t count = std::min(framesLeft, in.u16() % (frameLimit(sampleRate) + 1));
            renderFrames(q.get(), count);
            framesLeft -= count;
            break;
        }
        case 11: synthAllNotesOff(q.get()); break;
        case 12: loadBank(q.get(), in); break;
        case 13:
            sampleRate = int32_t(in.u32());
            synthInit(q.get(), sampleRate);
            break;
        case 14: {
            const int channel = int(int8_t(in.byte()));
            const int accepted = synthSetDrumChannel(q.get(), channel);
            check(accepted == (channel == DRUM_CHANNEL || channel == GENERAL_MIDI_DRUM_CHANNEL));
            break;
        }
        }
        checkInvariants(q.get());
    }
    return 0;
}
