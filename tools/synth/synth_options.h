// Command-line options of quorbell-synth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "channel_list.h"
#include "song_player.h"

namespace quorbell {

inline constexpr uint32_t MinPeriodFrames = 16;
inline constexpr uint32_t MaxPeriodFrames = 8192;
inline constexpr uint32_t MinLiveSampleRate = 8000;
inline constexpr uint32_t MaxLiveSampleRate = 192000;
inline constexpr double MinLiveGainDecibels = -96.0;
inline constexpr double MaxLiveGainDecibels = 48.0;

enum class MidiInputs { Jack, Alsa, Both };

struct SynthOptions {
    std::optional<std::string> alsaDevice;  // none: audio through JACK
    MidiInputs midi = MidiInputs::Both;     // with --alsa-device, always Alsa
    bool midiGiven = false;
    std::vector<std::string> connections;
    bool autoconnect = false;
    uint32_t periodFrames = 0;  // 0: JACK's own, or the ALSA default
    uint32_t sampleRate = 0;    // 0: the ALSA default
    double gainDecibels = 0.0;
    DrumChannel drums = DrumChannel::Ten;
    ChannelMask channels = AllChannels;
    std::optional<std::string> bank;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// A command line that cannot be run, with the reason in one line.
struct SynthUsageError {
    std::string message;
};

std::variant<SynthOptions, SynthUsageError> parseSynthOptions(const std::vector<std::string> &arguments);

std::string synthUsage();

}  // namespace quorbell
