// Command-line options of quorbell-render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio_file_writer.h"
#include "command_line.h"

namespace quorbell {

inline constexpr double MaxTailSeconds = 600.0;
// Longer renders need --max-length or --full-length: such a length is usually a fault
// of the file (a stray event hours after the music) rather than music.
inline constexpr double LongRenderSeconds = 2 * 3600.0;
inline constexpr unsigned MaxJobs = 256;

struct RenderOptions : CommonOptions {
    std::vector<std::string> inputs;    // none: the built-in demo song; "-": standard input
    std::string output;                 // "-": standard output; a folder for several inputs
    std::optional<AudioFormat> format;  // none: by the output's name
    uint32_t sampleRate = 44100;
    double maxTailSeconds = 10.0;
    std::optional<double> maxLengthSeconds;
    bool fullLength = false;  // up to the last event of any kind, not the last note
    unsigned jobs = 0;        // 0: one per core
};

// "90", "1:30", "1:02:03" or "45.5" as seconds; none for anything else.
std::optional<double> parseDuration(std::string_view text);

// A command line that cannot be run, with the reason in one line.
struct UsageError {
    std::string message;
};

std::variant<RenderOptions, UsageError> parseRenderOptions(const std::vector<std::string> &arguments);

std::string renderUsage();

}  // namespace quorbell
