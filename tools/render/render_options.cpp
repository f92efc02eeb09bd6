#include "render_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace quorbell {
namespace {

struct KnownOption {
    char shortName;  // 0: long form only
    std::string_view longName;
    bool takesValue;
};

constexpr KnownOption knownOptions[] = {
    {'o', "output", true},   {'r', "rate", true},       {'g', "gain", true}, {0, "drums", true},
    {0, "tail", true},       {0, "bank", true},         {0, "format", true}, {0, "channels", true},
    {0, "max-length", true}, {0, "full-length", false}, {'j', "jobs", true}, {'q', "quiet", false},
    {'h', "help", false},    {0, "version", false},
};

std::optional<double> parseNumber(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string describe(const KnownOption &known) {
    std::string name = "--" + std::string(known.longName);
    if (known.shortName) name = std::string("-") + known.shortName + "/" + name;
    return name;
}

// Stores one option's value; returns an error message, empty on success.
std::string apply(RenderOptions &options, const KnownOption &known, const std::string &value) {
    const std::string_view name = known.longName;
    if (name == "output") {
        if (value.empty()) return "-o/--output needs a file name";
        options.output = value;
    } else if (name == "rate") {
        const auto rate = parseNumber(value);
        if (!rate || *rate != std::floor(*rate) || *rate < MinSampleRate || *rate > MaxSampleRate)
            return "-r/--rate must be a whole number of Hz from " + std::to_string(MinSampleRate) + " to " +
                   std::to_string(MaxSampleRate) + ", not '" + value + "'";
        options.sampleRate = uint32_t(*rate);
    } else if (name == "gain") {
        const auto gain = parseNumber(value);
        if (!gain || *gain < MinGainDecibels || *gain > MaxGainDecibels)
            return "-g/--gain must be a number of dB from -96 to 48, not '" + value + "'";
        options.gainDecibels = *gain;
    } else if (name == "drums") {
        if (value == "10")
            options.drums = DrumChannel::Ten;
        else if (value == "16")
            options.drums = DrumChannel::Sixteen;
        else
            return "--drums must be 10 or 16, not '" + value + "'";
    } else if (name == "tail") {
        const auto tail = parseNumber(value);
        if (!tail || *tail < 0 || *tail > MaxTailSeconds)
            return "--tail must be a number of seconds from 0 to 600, not '" + value + "'";
        options.maxTailSeconds = *tail;
    } else if (name == "bank") {
        if (value.empty()) return "--bank needs a file name";
        options.bank = value;
    } else if (name == "format") {
        const auto format = formatNamed(value);
        if (!format) return "--format must be one of " + writableFormatList() + ", not '" + value + "'";
        options.format = format;
    } else if (name == "channels") {
        const auto channels = parseChannelList(value);
        if (const auto *error = std::get_if<ChannelListError>(&channels)) return "--channels: " + error->message;
        options.channels = std::get<ChannelMask>(channels);
    } else if (name == "max-length") {
        const auto length = parseDuration(value);
        if (!length || *length <= 0)
            return "--max-length must be a length such as 90, 1:30 or 2:00:00, not '" + value + "'";
        options.maxLengthSeconds = length;
    } else if (name == "full-length") {
        options.fullLength = true;
    } else if (name == "jobs") {
        const auto jobs = parseNumber(value);
        if (!jobs || *jobs != std::floor(*jobs) || *jobs < 1 || *jobs > MaxJobs)
            return "-j/--jobs must be a whole number from 1 to " + std::to_string(MaxJobs) + ", not '" + value + "'";
        options.jobs = unsigned(*jobs);
    } else if (name == "quiet") {
        options.quiet = true;
    } else if (name == "help") {
        options.help = true;
    } else if (name == "version") {
        options.version = true;
    }
    return {};
}

}  // namespace

std::optional<double> parseDuration(std::string_view text) {
    double seconds = 0;
    int fields = 0;
    for (;;) {
        const size_t colon = text.find(':');
        const std::string_view field = text.substr(0, colon);
        const auto value = parseNumber(field);
        if (!value || *value < 0 || field.empty() || field[0] == '+' || field[0] == '-') return std::nullopt;
        // Only the last field may have a fraction, and minutes and seconds after a colon stay below 60.
        if (colon != std::string_view::npos && *value != std::floor(*value)) return std::nullopt;
        if (fields > 0 && *value >= 60) return std::nullopt;
        seconds = seconds * 60 + *value;
        if (++fields > 3) return std::nullopt;
        if (colon == std::string_view::npos) return seconds;
        text.remove_prefix(colon + 1);
    }
}

std::variant<RenderOptions, UsageError> parseRenderOptions(const std::vector<std::string> &arguments) {
    RenderOptions options;
    bool outputGiven = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options.inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const KnownOption *known = nullptr;
        std::optional<std::string> value;
        if (argument[1] == '-') {
            const size_t equals = argument.find('=');
            const std::string_view name = std::string_view(argument).substr(2, equals - 2);
            for (const KnownOption &candidate : knownOptions)
                if (candidate.longName == name) known = &candidate;
            if (equals != std::string::npos) value = argument.substr(equals + 1);
        } else {
            for (const KnownOption &candidate : knownOptions)
                if (candidate.shortName == argument[1]) known = &candidate;
            if (argument.size() > 2) value = argument.substr(2);
        }
        if (!known) return UsageError{"unknown option '" + argument + "' (see --help)"};
        if (known->takesValue && !value) {
            if (i + 1 == arguments.size()) return UsageError{describe(*known) + " needs a value"};
            value = arguments[++i];
        } else if (!known->takesValue && value) {
            return UsageError{"option '" + argument + "' takes no value"};
        }
        if (const std::string error = apply(options, *known, value.value_or("")); !error.empty())
            return UsageError{error};
        outputGiven = outputGiven || known->longName == "output";
    }
    if (options.help || options.version) return options;
    if (!outputGiven) return UsageError{"no output file given (-o FILE.wav, or -o - for standard output)"};
    if (std::count(options.inputs.begin(), options.inputs.end(), "-") + (options.bank == "-") > 1)
        return UsageError{"standard input can be read only once"};
    return options;
}

std::string renderUsage() {
    return "Usage: quorbell-render [options] [INPUT.mid] -o OUTPUT.wav\n"
           "       quorbell-render [options] INPUT.mid... -o FOLDER/\n"
           "Renders Standard MIDI Files (.mid, or .rmi RIFF MIDI) through the Quorbell\n"
           "synthesizer to 16-bit stereo audio in the format OUTPUT's ending names (" +
           writableFormatList() +
           ").\n"
           "Without INPUT it renders the built-in demo song; '-' reads standard input.\n"
           "Several inputs go into FOLDER, each under its own name with the format's ending.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE   output file or folder; '-' writes to standard output\n"
           "      --format NAME   audio format whatever the output's name: " +
           writableFormatList() +
           "\n"
           "  -r, --rate HZ       sample rate, 8000 to 192000 (default 44100)\n"
           "  -g, --gain DB       gain in dB applied to the output, -96 to 48 (default 0);\n"
           "                      samples beyond full scale are clipped and counted\n"
           "      --drums 10|16   MIDI channel of the drums in the file (default 10, as in\n"
           "                      General MIDI; the other of the two plays a melodic program)\n"
           "      --tail SECONDS  longest tail after the last event, 0 to 600 (default 10);\n"
           "                      the tail ends earlier once the output is silent\n"
           "      --bank FILE     play with the instruments of an AdLib BNK bank (records\n"
           "                      0-127 the General MIDI programs, 128-174 the drums)\n"
           "      --channels LIST play only these MIDI channels, e.g. 1-10 or 1,3,13-16\n"
           "                      (the file's channels, before --drums applies)\n"
           "      --max-length L  stop after L (90, 1:30, 2:00:00), tail included\n"
           "      --full-length   play to the file's last event, not its last note\n"
           "  -j, --jobs N        songs rendered at once with several inputs (default: cores)\n"
           "  -q, --quiet         no progress bar and no summary\n"
           "  -h, --help          show this help\n"
           "      --version       show the version\n"
           "\n"
           "The render ends when the last note has died away (at most --tail seconds after\n"
           "it); one that would last over 2 hours needs --max-length or --full-length.\n"
           "\n"
           "Exit status: 0 when every output is written, 1 when a render failed, 2 for a\n"
           "bad command line.\n";
}

}  // namespace quorbell
