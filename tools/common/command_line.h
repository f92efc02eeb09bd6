// Command lines as the programs read them: options in their short (-g 3, -g3) and long
// (--gain 3, --gain=3) forms, numbers, and the options more than one program takes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "channel_list.h"
#include "song_player.h"

namespace quorbell {

struct CommandOption {
    char shortName;  // 0: long form only
    std::string_view longName;
    bool takesValue;
};

// An option as given, with its value (empty for one that takes none).
struct GivenOption {
    const CommandOption *option = nullptr;
    std::string value;
};

// An option, or "--", rather than an operand; "-" alone names standard input or output.
constexpr bool isOption(std::string_view argument) { return argument.size() >= 2 && argument[0] == '-'; }

// Reads the option at arguments[index], one of the known ones, with its value attached
// or in the next argument, and leaves index at the last argument it used. Otherwise
// the reason, in one line.
std::variant<GivenOption, std::string> readOption(const std::vector<std::string> &arguments, size_t &index,
                                                  std::span<const CommandOption> known);

// "48000", "-6.5" or "+3" as a number; none for anything else, infinities and NaN included.
std::optional<double> parseNumber(std::string_view text);
// A whole number from low to high; none for anything else.
std::optional<uint32_t> parseWholeNumber(std::string_view text, uint32_t low, uint32_t high);

inline constexpr uint32_t MinSampleRate = 8000;
inline constexpr uint32_t MaxSampleRate = 192000;
inline constexpr double MinGainDecibels = -96.0;
inline constexpr double MaxGainDecibels = 48.0;

// -r/--rate: empty when the value is a sample rate the programs play at, else why not.
std::string readSampleRate(const std::string &value, uint32_t &sampleRate);

// What the programs that play MIDI all take: how they play it (-g/--gain, --drums,
// --channels, --bank) and -q/--quiet, -h/--help and --version.
struct CommonOptions {
    double gainDecibels = 0.0;
    DrumChannel drums = DrumChannel::Ten;
    ChannelMask channels = AllChannels;
    std::optional<std::string> bank;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// The option of that long name is one of those.
bool isCommonOption(std::string_view longName);
// Reads the value of one of those options; empty when it is good, else why not.
std::string readCommonOption(CommonOptions &options, std::string_view longName, const std::string &value);

}  // namespace quorbell
