#include "synth_options.h"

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
    {0, "alsa-device", true}, {0, "midi", true},     {0, "connect", true},  {0, "autoconnect", false},
    {'p', "period", true},    {'r', "rate", true},   {'g', "gain", true},   {0, "drums", true},
    {0, "bank", true},        {0, "channels", true}, {'q', "quiet", false}, {'h', "help", false},
    {0, "version", false},
};

std::optional<double> parseNumber(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<uint32_t> parseWhole(const std::string &text, uint32_t low, uint32_t high) {
    const auto value = parseNumber(text);
    if (!value || *value != std::floor(*value) || *value < low || *value > high) return std::nullopt;
    return uint32_t(*value);
}

// Stores one option's value; returns an error message, empty on success.
std::string apply(SynthOptions &options, const KnownOption &known, const std::string &value) {
    const std::string_view name = known.longName;
    if (name == "alsa-device") {
        if (value.empty()) return "--alsa-device needs a device name such as hw:0 or default";
        options.alsaDevice = value;
    } else if (name == "midi") {
        if (value == "jack")
            options.midi = MidiInputs::Jack;
        else if (value == "alsa")
            options.midi = MidiInputs::Alsa;
        else if (value == "both")
            options.midi = MidiInputs::Both;
        else
            return "--midi must be jack, alsa or both, not '" + value + "'";
        options.midiGiven = true;
    } else if (name == "connect") {
        if (value.empty()) return "--connect needs a port, such as 20:0 or a JACK port name";
        options.connections.push_back(value);
    } else if (name == "autoconnect") {
        options.autoconnect = true;
    } else if (name == "period") {
        const auto frames = parseWhole(value, MinPeriodFrames, MaxPeriodFrames);
        if (!frames)
            return "-p/--period must be a whole number of frames from " + std::to_string(MinPeriodFrames) + " to " +
                   std::to_string(MaxPeriodFrames) + ", not '" + value + "'";
        options.periodFrames = *frames;
    } else if (name == "rate") {
        const auto rate = parseWhole(value, MinLiveSampleRate, MaxLiveSampleRate);
        if (!rate)
            return "-r/--rate must be a whole number of Hz from " + std::to_string(MinLiveSampleRate) + " to " +
                   std::to_string(MaxLiveSampleRate) + ", not '" + value + "'";
        options.sampleRate = *rate;
    } else if (name == "gain") {
        const auto gain = parseNumber(value);
        if (!gain || *gain < MinLiveGainDecibels || *gain > MaxLiveGainDecibels)
            return "-g/--gain must be a number of dB from -96 to 48, not '" + value + "'";
        options.gainDecibels = *gain;
    } else if (name == "drums") {
        if (value == "10")
            options.drums = DrumChannel::Ten;
        else if (value == "16")
            options.drums = DrumChannel::Sixteen;
        else
            return "--drums must be 10 or 16, not '" + value + "'";
    } else if (name == "bank") {
        if (value.empty()) return "--bank needs a file name";
        options.bank = value;
    } else if (name == "channels") {
        const auto channels = parseChannelList(value);
        if (const auto *error = std::get_if<ChannelListError>(&channels)) return "--channels: " + error->message;
        options.channels = std::get<ChannelMask>(channels);
    } else if (name == "quiet") {
        options.quiet = true;
    } else if (name == "help") {
        options.help = true;
    } else if (name == "version") {
        options.version = true;
    }
    return {};
}

// Options that only one of the audio outputs has.
std::string checkCombination(const SynthOptions &options) {
    if (options.alsaDevice) {
        if (options.autoconnect) return "--autoconnect is for JACK; it cannot go with --alsa-device";
        if (options.midiGiven && options.midi != MidiInputs::Alsa)
            return "with --alsa-device MIDI comes from the ALSA sequencer only (--midi alsa)";
    } else if (options.sampleRate != 0) {
        return "-r/--rate is for --alsa-device; JACK plays at its server's rate";
    }
    return {};
}

}  // namespace

std::variant<SynthOptions, SynthUsageError> parseSynthOptions(const std::vector<std::string> &arguments) {
    SynthOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument.size() < 2 || argument[0] != '-')
            return SynthUsageError{"unexpected argument '" + argument + "'; quorbell-synth plays live MIDI, not files"};
        const KnownOption *known = nullptr;
        std::string value;
        bool valueGiven = false;
        if (argument[1] == '-') {
            const size_t equals = argument.find('=');
            const std::string_view name = std::string_view(argument).substr(2, equals - 2);
            for (const KnownOption &candidate : knownOptions)
                if (candidate.longName == name) known = &candidate;
            valueGiven = equals != std::string::npos;
            if (valueGiven) value = argument.substr(equals + 1);
        } else {
            for (const KnownOption &candidate : knownOptions)
                if (candidate.shortName == argument[1]) known = &candidate;
            valueGiven = argument.size() > 2;
            if (valueGiven) value = argument.substr(2);
        }
        if (!known) return SynthUsageError{"unknown option '" + argument + "' (see --help)"};
        if (known->takesValue && !valueGiven) {
            if (i + 1 == arguments.size()) return SynthUsageError{"option '" + argument + "' needs a value"};
            value = arguments[++i];
        } else if (!known->takesValue && valueGiven) {
            return SynthUsageError{"option '" + argument + "' takes no value"};
        }
        if (const std::string error = apply(options, *known, value); !error.empty()) return SynthUsageError{error};
    }
    if (const std::string error = checkCombination(options); !error.empty()) return SynthUsageError{error};
    if (options.alsaDevice) options.midi = MidiInputs::Alsa;
    return options;
}

std::string synthUsage() {
    return "Usage: quorbell-synth [options]\n"
           "Plays General MIDI live through the Quorbell synthesizer: MIDI in from the ALSA\n"
           "sequencer port \"Quorbell\" and from JACK, audio out through JACK or an ALSA device.\n"
           "Stop it with Ctrl-C.\n"
           "\n"
           "Options:\n"
           "      --alsa-device DEV  play through this ALSA device (hw:0, default, ...)\n"
           "                         instead of JACK; MIDI then comes from the sequencer\n"
           "      --midi KIND        MIDI inputs with JACK: jack, alsa or both (default both;\n"
           "                         without an ALSA sequencer, JACK's alone)\n"
           "      --connect PORT     connect a MIDI source at start: an ALSA sequencer port\n"
           "                         (CLIENT:PORT, by number or name) or a JACK MIDI port;\n"
           "                         may be given more than once\n"
           "      --autoconnect      connect the JACK outputs to the system's playback ports\n"
           "  -p, --period FRAMES    frames per period, 16 to 8192: the ALSA device's (default\n"
           "                         256, three to the buffer); with JACK, asks the server\n"
           "  -r, --rate HZ          the ALSA device's sample rate (default 48000, or the\n"
           "                         nearest it has); JACK plays at the server's rate\n"
           "  -g, --gain DB          gain in dB, -96 to 48 (default 0)\n"
           "      --drums 10|16      MIDI channel of the drums (default 10, as in General MIDI)\n"
           "      --bank FILE        play with the instruments of an AdLib BNK bank\n"
           "      --channels LIST    play only these MIDI channels, e.g. 1-9,11 (default 1-16)\n"
           "  -q, --quiet            no status line\n"
           "  -h, --help             show this help\n"
           "      --version          show the version\n"
           "\n"
           "Exit status: 0 after Ctrl-C or SIGTERM, 1 when the audio or MIDI could not be\n"
           "opened or the JACK server went away, 2 for a bad command line.\n";
}

}  // namespace quorbell
