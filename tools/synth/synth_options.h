// Command-line options of quorbell-synth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "command_line.h"

namespace quorbell {

inline constexpr uint32_t MinPeriodFrames = 16;
inline constexpr uint32_t MaxPeriodFrames = 8192;

enum class MidiInputs { Jack, Alsa, Both };

struct SynthOptions : CommonOptions {
    std::optional<std::string> alsaDevice;  // none: audio through JACK
    MidiInputs midi = MidiInputs::Both;     // with --alsa-device, always Alsa
    bool midiGiven = false;
    std::vector<std::string> connections;
    bool autoconnect = false;
    uint32_t periodFrames = 0;  // 0: JACK's own, or the ALSA default
    uint32_t sampleRate = 0;    // 0: the ALSA default
};

// A command line that cannot be run, with the reason in one line.
struct SynthUsageError {
    std::string message;
};

std::variant<SynthOptions, SynthUsageError> parseSynthOptions(const std::vector<std::string> &arguments);

std::string synthUsage();

}  // namespace quorbell
