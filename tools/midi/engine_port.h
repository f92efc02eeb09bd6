// The synthesizer port wired to the Quorbell engine's exported functions.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <span>

#include "quorbell.h"
#include "song_player.h"

namespace quorbell {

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
