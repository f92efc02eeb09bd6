/*
 * Turns argument strings into options and checked values. readOption matches one argument against
 * a table and hands back the option with its value still as text; readSampleRate and
 * readCommonOption then check that text, through the number parsers or the channel list parser,
 * and store the result. Failures come back as a message for the user rather than as exceptions,
 * and a target variable is written after its value has passed the checks.
 */
#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorbell {

std::variant<GivenOption, std::string> readOption(const std::vector<std::string> &arguments, size_t &index,
                                                  std::span<const CommandOption> known) {
    // The argument must satisfy isOption and index must be in range: argument[1] is read below
    // without a check.
    const std::string &argument = arguments[index];
    GivenOption given;
    bool valueGiven = false;
    if (argument[1] == '-') {
        const size_t equals = argument.find('=');
        // "--gain=3" has its '=' at 6, so the name is the 4 characters after the dashes. Without
        // '=' the length stays huge and substr stops at the end of the text.
        const std::string_view name = std::string_view(argument).substr(2, equals - 2);
        for (const CommandOption &candidate : known)
            if (candidate.longName == name) given.option = &candidate;
        // "--bank=" counts as a given, empty value, so the next argument is not swallowed.
        valueGiven = equals != std::string::npos;
        if (valueGiven) given.value = argument.substr(equals + 1);
    } else {
        for (const CommandOption &candidate : known)
            if (candidate.shortName == argument[1]) given.option = &candidate;
        // Whatever follows the letter is its value, so flags cannot be bundled: "-qh" is -q with
        // the value "h" and is refused.
        valueGiven = argument.size() > 2;
        if (valueGiven) given.value = argument.substr(2);
    }
    if (!given.option) return "unknown option '" + argument + "' (see --help)";
    if (given.option->takesValue && !valueGiven) {
        if (index + 1 == arguments.size()) return "option '" + argument + "' needs a value";
        // The next argument is taken even if it begins with a dash, which lets "-g -6" work.
        given.value = arguments[++index];
    } else if (!given.option->takesValue && valueGiven) {
        return "option '" + argument + "' takes no value";
    }
    return given;
}

std::optional<double> parseNumber(std::string_view text) {
    // from_chars refuses a leading plus, so it is dropped here; "+-3" keeps its plus and fails.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing end refuses trailing text such as "3dB"; isfinite is needed because from_chars
    // itself reads "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<uint32_t> parseWholeNumber(std::string_view text, uint32_t low, uint32_t high) {
    const auto value = parseNumber(text);
    // The range test must precede the cast, which is undefined for a double outside uint32_t.
    // "4.8e4" passes as 48000.
    if (!value || *value != std::floor(*value) || *value < low || *value > high) return std::nullopt;
    return uint32_t(*value);
}

std::string readSampleRate(const std::string &value, uint32_t &sampleRate) {
    const auto rate = parseWholeNumber(value, MinSampleRate, MaxSampleRate);
    if (!rate)
        return "-r/--rate must be a whole number of Hz from " + std::to_string(MinSampleRate) + " to " +
               std::to_string(MaxSampleRate) + ", not '" + value + "'";
    sampleRate = *rate;
    return {};
}

bool isCommonOption(std::string_view longName) {
    // Keep these names in step with the branches of readCommonOption.
    constexpr std::string_view names[] = {"gain", "drums", "channels", "bank", "quiet", "help", "version"};
    return std::find(std::begin(names), std::end(names), longName) != std::end(names);
}

// A name with no branch also returns empty, so that result means success just for names
// isCommonOption accepts.
std::string readCommonOption(CommonOptions &options, std::string_view longName, const std::string &value) {
    if (longName == "gain") {
        const auto gain = parseNumber(value);
        if (!gain || *gain < MinGainDecibels || *gain > MaxGainDecibels)
            return "-g/--gain must be a number of dB from -96 to 48, not '" + value + "'";
        options.gainDecibels = *gain;
    } else if (longName == "drums") {
        if (value == "10")
            options.drums = DrumChannel::Ten;
        else if (value == "16")
            options.drums = DrumChannel::Sixteen;
        else
            return "--drums must be 10 or 16, not '" + value + "'";
    } else if (longName == "channels") {
        const auto channels = parseChannelList(value);
        if (const auto *error = std::get_if<ChannelListError>(&channels)) return "--channels: " + error->message;
        options.channels = std::get<ChannelMask>(channels);
    } else if (longName == "bank") {
        if (value.empty()) return "--bank needs a file name";
        options.bank = value;
    } else if (longName == "quiet") {
        options.quiet = true;
    } else if (longName == "help") {
        options.help = true;
    } else if (longName == "version") {
        options.version = true;
    }
    return {};
}

}  // namespace quorbell
