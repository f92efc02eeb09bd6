/*
 * Turns the render command's argument list into a RenderOptions value or a one-line UsageError,
 * and builds the help text. parseRenderOptions walks the arguments once: words that are not
 * options become inputs, and the others go through readOption, which matches them against
 * knownOptions, and then through apply, which checks the value and stores it. The first bad option
 * ends the walk. Checks that involve more than one option wait until after the loop, so the order
 * of options on the command line does not matter to them.
 */
#include "render_options.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quorbell {
namespace {

// Each entry gives the short letter (0 for none), the long name, and whether a value follows. A
// name listed here also needs handling in isCommonOption or in apply below, because apply returns
// success for a name it does not know and the option would have no effect.
constexpr CommandOption knownOptions[] = {
    {'o', "output", true},   {'r', "rate", true},       {'g', "gain", true}, {0, "drums", true},
    {0, "tail", true},       {0, "bank", true},         {0, "format", true}, {0, "channels", true},
    {0, "max-length", true}, {0, "full-length", false}, {'j', "jobs", true}, {'q', "quiet", false},
    {'h', "help", false},    {0, "version", false},
};

// Stores one option's value; returns an error message, empty on success.
std::string apply(RenderOptions &options, std::string_view name, const std::string &value) {
    // Common options leave here, so the chain below deals with those of this program alone.
    if (isCommonOption(name)) return readCommonOption(options, name, value);
    if (name == "output") {
        if (value.empty()) return "-o/--output needs a file name";
        options.output = value;
    } else if (name == "rate") {
        return readSampleRate(value, options.sampleRate);
    } else if (name == "tail") {
        const auto tail = parseNumber(value);
        // Both ends of the range are accepted. The 600 in the message is plain text, so it has to
        // change together with MaxTailSeconds.
        if (!tail || *tail < 0 || *tail > MaxTailSeconds)
            return "--tail must be a number of seconds from 0 to 600, not '" + value + "'";
        options.maxTailSeconds = *tail;
    } else if (name == "format") {
        const auto format = formatNamed(value);
        if (!format) return "--format must be one of " + writableFormatList() + ", not '" + value + "'";
        options.format = format;
    } else if (name == "max-length") {
        const auto length = parseDuration(value);
        // parseDuration accepts zero, so "0:00" has to be refused here.
        if (!length || *length <= 0)
            return "--max-length must be a length such as 90, 1:30 or 2:00:00, not '" + value + "'";
        options.maxLengthSeconds = length;
    } else if (name == "full-length") {
        options.fullLength = true;
    } else if (name == "jobs") {
        // Zero is refused although the field's default of 0 means one job per core: that default
        // is reached by leaving the option out.
        const auto jobs = parseWholeNumber(value, 1, MaxJobs);
        if (!jobs)
            return "-j/--jobs must be a whole number from 1 to " + std::to_string(MaxJobs) + ", not '" + value + "'";
        options.jobs = *jobs;
    }
    return {};
}

}  // namespace

// Reads the fields from left to right, multiplying the sum so far by 60 before adding the next:
// "1:02:03" gives 1, then 62, then 3723 seconds.
std::optional<double> parseDuration(std::string_view text) {
    double seconds = 0;
    int fields = 0;
    for (;;) {
        const size_t colon = text.find(':');
        const std::string_view field = text.substr(0, colon);
        const auto value = parseNumber(field);
        // The sign is tested as a character because "-0" would pass the test for negative values.
        // The empty test must come before field[0] is read; it also refuses "1:", whose last field
        // is empty.
        if (!value || *value < 0 || field.empty() || field[0] == '+' || field[0] == '-') return std::nullopt;
        // Only the last field may have a fraction, and minutes and seconds after a colon stay below 60.
        if (colon != std::string_view::npos && *value != std::floor(*value)) return std::nullopt;
        // The first field has no upper limit, so "90:00" is 5400 seconds, while "1:60" is refused.
        if (fields > 0 && *value >= 60) return std::nullopt;
        seconds = seconds * 60 + *value;
        // Refuses a fourth field, as in "1:2:3:4".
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
        // After "--" even a word that starts with a dash is an input.
        if (optionsEnded || !isOption(argument)) {
            options.inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const auto given = readOption(arguments, i, knownOptions);
        if (const auto *error = std::get_if<std::string>(&given)) return UsageError{*error};
        const auto &[option, value] = std::get<GivenOption>(given);
        // The long name is passed on whichever spelling was used, so apply needs no knowledge of
        // the short letters.
        if (const std::string error = apply(options, option->longName, value); !error.empty()) return UsageError{error};
        outputGiven = outputGiven || option->longName == "output";
    }
    // Help and version need no output file, so they return before the checks below; a bad option
    // anywhere on the line is still reported first.
    if (options.help || options.version) return options;
    if (!outputGiven) return UsageError{"no output file given (-o FILE.wav, or -o - for standard output)"};
    // The comparison adds 1 when the bank is also "-", so one "-" input together with "--bank -"
    // makes 2 and is refused.
    if (std::count(options.inputs.begin(), options.inputs.end(), "-") + (options.bank == "-") > 1)
        return UsageError{"standard input can be read only once"};
    return options;
}

// The format list is filled in from writableFormatList, but the ranges and defaults are plain text
// and must be kept in step with the constants and the RenderOptions defaults.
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
