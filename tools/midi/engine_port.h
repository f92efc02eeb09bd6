// The synthesizer port wired to the Quorbell engine's exported functions.
#pragma once

#include <climits>
#include <cstring>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "quorbell.h"
#include "song_player.h"

namespace quorbell {

// What a bank image holds for the engine: why it cannot be used (fault empty when it
// can), and how many of its instruments would play nothing.
struct BankCheck {
    std::string fault;
    size_t offset = 0;
    unsigned silentInstruments = 0;
};

inline BankCheck checkBank(std::span<const uint8_t> image) {
    static constexpr const char *faults[] = {
        "",
        "shorter than the 28-byte header of a bank",
        "no AdLib bank signature (version 1.0, \"ADLIB-\")",
        "more instruments in use than entries",
        "the table of instrument names runs past the end of the file",
        "the instrument records run past the end of the file",
        "fewer than two instrument records",
        "an instrument's voice number is beyond 10",
    };
    BankCheck check;
    const int fault = synthCheckPatchImage(image.data(), image.size(), &check.offset);
    if (fault != PATCH_IMAGE_TRUSTED) {
        check.fault = fault > 0 && size_t(fault) < std::size(faults) ? faults[fault] : "not a bank this engine takes";
        return check;
    }
    // An operator without attack never sounds, nor one at the lowest level; a record is
    // silent when its carrier is, and in additive mode its modulator too.
    const auto silent = [](const OperatorParams &op) { return op.attackRate == 0 || op.totalLevel == 63; };
    const size_t records = image[16] | image[17] << 8 | image[18] << 16 | size_t(image[19]) << 24;
    const size_t entries = image[10] | image[11] << 8;
    // The General MIDI programs and the drums; the records after them play for nothing.
    const size_t instruments = 128 + DRUM_MAP_SIZE;
    for (size_t i = 0; i < entries && i < instruments && records + sizeof(PatchRecord) * (i + 1) <= image.size(); ++i) {
        PatchRecord record;
        std::memcpy(&record, image.data() + records + sizeof(PatchRecord) * i, sizeof record);
        const OPERATOR &timbre = record.timbre;
        const bool additive = timbre.modulator.fmConnection == 0;
        if (silent(timbre.carrier) && (!additive || silent(timbre.modulator))) ++check.silentInstruments;
    }
    return check;
}

class EnginePort final : public SynthesizerPort {
public:
    EnginePort() : record_(std::make_unique<QUORBELL>()) {}

    // Initialises the engine at the rate; false when it could not load its bank.
    bool start(uint32_t sampleRate) { return synthInit(record_.get(), int32_t(sampleRate)) != 0; }

    // Replaces the instruments with those of a BNK image; false when it is not trustworthy.
    bool loadBank(std::span<const uint8_t> image) {
        return LoadPatchImage(record_.get(), image.data(), image.size()) != 0;
    }

    void sendMessage(uint32_t message) override { synthMidiData(record_.get(), message); }

    void sendSysex(std::span<const uint8_t> message) override {
        if (message.size() <= size_t(INT_MAX)) synthSysexData(record_.get(), message.data(), int(message.size()));
    }

    void generate(std::span<int16_t> frames) override {
        synthGeneratePCM(record_.get(), frames.data(), uint32_t(frames.size() / 2));
    }

    int activeVoiceCount() { return synthActiveVoiceCount(record_.get()); }

    void selectDrumChannel(DrumChannel drums) override {
        synthSetDrumChannel(record_.get(), drums == DrumChannel::Ten ? GENERAL_MIDI_DRUM_CHANNEL : DRUM_CHANNEL);
    }

private:
    std::unique_ptr<QUORBELL> record_;
};

}  // namespace quorbell
