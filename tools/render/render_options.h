// Command-line options of quorbell-render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "song_player.h"

namespace quorbell {

inline constexpr uint32_t MinSampleRate = 8000;
inline constexpr uint32_t MaxSampleRate = 192000;
inline constexpr double MinGainDecibels = -96.0;
inline constexpr double MaxGainDecibels = 48.0;
inline constexpr double MaxTailSeconds = 600.0;

struct RenderOptions {
    std::optional<std::string> input;  // none: the built-in demo song
    std::string output;                // "-": WAV on standard output
    uint32_t sampleRate = 44100;
    double gainDecibels = 0.0;
    DrumChannel drums = DrumChannel::Ten;
    double maxTailSeconds = 10.0;
    std::optional<std::string> bank;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// A command line that cannot be run, with the reason in one line.
struct UsageError {
    std::string message;
};

std::variant<RenderOptions, UsageError> parseRenderOptions(const std::vector<std::string> &arguments);

std::string renderUsage();

}  // namespace quorbell
