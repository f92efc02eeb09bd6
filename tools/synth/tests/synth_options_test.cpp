/*
 * Runs the command line parser on argument lists and checks either the options it returns or the
 * exact text of its refusal. The parser's result holds one or the other, and two helpers unwrap
 * it: parsed for lines that must be accepted, refusal for lines that must not.
 */
#include "synth_options.h"

#include <gtest/gtest.h>

namespace quorbell {
namespace {

// A refusal is recorded as a failure with the parser's message, and default options are returned
// so that the calling test can still run to its end.
SynthOptions parsed(const std::vector<std::string> &arguments) {
    const auto result = parseSynthOptions(arguments);
    if (const auto *error = std::get_if<SynthUsageError>(&result)) ADD_FAILURE() << error->message;
    return std::holds_alternative<SynthOptions>(result) ? std::get<SynthOptions>(result) : SynthOptions{};
}

// An accepted line gives an empty string, which matches none of the expected messages, so wrongly
// accepted arguments fail their case.
std::string refusal(const std::vector<std::string> &arguments) {
    const auto result = parseSynthOptions(arguments);
    return std::holds_alternative<SynthUsageError>(result) ? std::get<SynthUsageError>(result).message : "";
}

TEST(SynthOptions, DefaultsPlayJackWithBothMidiInputs) {
    const SynthOptions options = parsed({});
    EXPECT_FALSE(options.alsaDevice);
    EXPECT_EQ(options.midi, MidiInputs::Both);
    EXPECT_EQ(options.drums, DrumChannel::Ten);
    EXPECT_EQ(options.channels, AllChannels);
    EXPECT_EQ(options.periodFrames, 0u);
    EXPECT_FALSE(options.autoconnect);
}

TEST(SynthOptions, ReadsEveryOption) {
    // Values are given both as a separate argument and after an equals sign, and a repeated
    // --connect adds to the list in order. The gain shows that a value may begin with a dash.
    const SynthOptions jack =
        parsed({"--midi", "jack", "--connect", "20:0", "--connect=a2j:x", "--autoconnect", "-p", "64", "-g", "-6.5",
                "--drums", "16", "--bank", "b.bnk", "--channels", "1-9,11", "-q"});
    EXPECT_EQ(jack.midi, MidiInputs::Jack);
    EXPECT_EQ(jack.connections, (std::vector<std::string>{"20:0", "a2j:x"}));
    EXPECT_TRUE(jack.autoconnect);
    EXPECT_EQ(jack.periodFrames, 64u);
    EXPECT_EQ(jack.gainDecibels, -6.5);
    EXPECT_EQ(jack.drums, DrumChannel::Sixteen);
    EXPECT_EQ(jack.bank, "b.bnk");
    // Channel n is bit n - 1: channels 1-9 give 0x01FF and channel 11 adds 0x0400.
    EXPECT_EQ(jack.channels, 0x05FF);
    EXPECT_TRUE(jack.quiet);

    const SynthOptions alsa = parsed({"--alsa-device", "hw:0", "-r", "44100", "--period=512"});
    EXPECT_EQ(alsa.alsaDevice, "hw:0");
    // Not asked for on this line: naming an ALSA device turns the default of both inputs into ALSA
    // alone.
    EXPECT_EQ(alsa.midi, MidiInputs::Alsa);
    EXPECT_EQ(alsa.sampleRate, 44100u);
    EXPECT_EQ(alsa.periodFrames, 512u);
}

TEST(SynthOptions, RefusesWhatCannotBePlayed) {
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"song.mid"}, "unexpected argument 'song.mid'; quorbell-synth plays live MIDI, not files"},
        {{"--loud"}, "unknown option '--loud' (see --help)"},
        {{"--drums", "9"}, "--drums must be 10 or 16, not '9'"},
        {{"--period", "8"}, "-p/--period must be a whole number of frames from 16 to 8192, not '8'"},
        {{"-p", "100.5"}, "-p/--period must be a whole number of frames from 16 to 8192, not '100.5'"},
        {{"-g", "60"}, "-g/--gain must be a number of dB from -96 to 48, not '60'"},
        {{"--midi", "usb"}, "--midi must be jack, alsa or both, not 'usb'"},
        {{"--channels", "0-3"}, "--channels: '0-3' in '0-3' is not a channel 1-16 or a range of them such as 1-9"},
        {{"--bank"}, "option '--bank' needs a value"},
        {{"--autoconnect=yes"}, "option '--autoconnect=yes' takes no value"},
        {{"--alsa-device", "hw:0", "--autoconnect"}, "--autoconnect is for JACK; it cannot go with --alsa-device"},
        {{"--alsa-device", "hw:0", "--midi", "jack"},
         "with --alsa-device MIDI comes from the ALSA sequencer only (--midi alsa)"},
        {{"-r", "48000"}, "-r/--rate is for --alsa-device; JACK plays at its server's rate"},
    };
    // The last three cases use options that are valid by themselves and are refused for their
    // combination, or for lacking --alsa-device.
    for (const auto &c : cases) EXPECT_EQ(refusal(c.arguments), c.message);
}

}  // namespace
}  // namespace quorbell
