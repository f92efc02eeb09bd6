/*
 * Turns the command line into a SynthOptions or the first error found. Each argument is matched
 * against the option table, and its value is stored by apply, which leaves the options shared with
 * other code to readCommonOption. Rules between options are checked after the loop, so the order
 * on the command line does not matter. An empty string means success in the helpers here.
 */
#include "synth_options.h"

#include <string_view>

namespace quorbell {
namespace {

// Each entry holds the short letter, or 0 for none, the long name and whether a value follows. A
// name listed here that neither isCommonOption nor a branch of apply() recognizes would be
// accepted and do nothing.
constexpr CommandOption knownOptions[] = {
    {0, "alsa-device", true}, {0, "midi", true},     {0, "connect", true},  {0, "autoconnect", false},
    {'p', "period", true},    {'r', "rate", true},   {'g', "gain", true},   {0, "drums", true},
    {0, "bank", true},        {0, "channels", true}, {'q', "quiet", false}, {'h', "help", false},
    {0, "version", false},
};

// Stores one option's value; returns an error message, empty on success.
std::string apply(SynthOptions &options, std::string_view name, const std::string &value) {
    // Shared options are taken first, so a branch below with the same name would never be reached.
    if (isCommonOption(name)) return readCommonOption(options, name, value);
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
        // Tells an explicit choice from the default. checkCombination and run() are stricter about
        // a choice the user made.
        options.midiGiven = true;
    } else if (name == "connect") {
        if (value.empty()) return "--connect needs a port, such as 20:0 or a JACK port name";
        // Repeated --connect options add up in the order given, whereas a repeated --period or
        // --midi replaces the earlier value.
        options.connections.push_back(value);
    } else if (name == "autoconnect") {
        options.autoconnect = true;
    } else if (name == "period") {
        const auto frames = parseWholeNumber(value, MinPeriodFrames, MaxPeriodFrames);
        // The limits in the message come from the same constants as the test, so the two cannot
        // disagree.
        if (!frames)
            return "-p/--period must be a whole number of frames from " + std::to_string(MinPeriodFrames) + " to " +
                   std::to_string(MaxPeriodFrames) + ", not '" + value + "'";
        // Zero stays reserved for "not given", which is how run() knows not to ask the JACK server
        // for a size.
        options.periodFrames = *frames;
    } else if (name == "rate") {
        return readSampleRate(value, options.sampleRate);
    }
    return {};
}

// Options that only one of the audio outputs has.
std::string checkCombination(const SynthOptions &options) {
    // Here the presence of a device name is what selects ALSA output; without one the output is
    // JACK.
    if (options.alsaDevice) {
        if (options.autoconnect) return "--autoconnect is for JACK; it cannot go with --alsa-device";
        // The default of both inputs passes, because midiGiven is false; an explicit --midi both
        // or --midi jack is refused.
        if (options.midiGiven && options.midi != MidiInputs::Alsa)
            return "with --alsa-device MIDI comes from the ALSA sequencer only (--midi alsa)";
    } else if (options.sampleRate != 0) {
        // A sampleRate other than 0 means --rate was given, so even a rate equal to the server's
        // is refused.
        return "-r/--rate is for --alsa-device; JACK plays at its server's rate";
    }
    return {};
}

}  // namespace

// Stops at the first error. Help and version are ordinary options here and main looks at them
// after parsing, so a mistake elsewhere on the line is reported instead of the help.
std::variant<SynthOptions, SynthUsageError> parseSynthOptions(const std::vector<std::string> &arguments) {
    SynthOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (!isOption(argument))
            return SynthUsageError{"unexpected argument '" + argument + "'; quorbell-synth plays live MIDI, not files"};
        const auto given = readOption(arguments, i, knownOptions);
        if (const auto *error = std::get_if<std::string>(&given)) return SynthUsageError{*error};
        const auto &[option, value] = std::get<GivenOption>(given);
        // Passing the long name lets -p and --period share one branch.
        if (const std::string error = apply(options, option->longName, value); !error.empty())
            return SynthUsageError{error};
    }
    if (const std::string error = checkCombination(options); !error.empty()) return SynthUsageError{error};
    // Has to follow checkCombination, which would otherwise no longer see a conflicting --midi.
    // After it, run() opens the sequencer and leaves JACK MIDI alone.
    if (options.alsaDevice) options.midi = MidiInputs::Alsa;
    return options;
}

// The period range and the defaults are plain text here, so a change to MinPeriodFrames,
// MaxPeriodFrames or a default must be repeated by hand. The exit statuses likewise restate what
// main and run() return.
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
