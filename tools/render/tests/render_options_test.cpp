/*
 * Checks how a list of arguments becomes either RenderOptions or a UsageError, and how a written
 * length becomes seconds. Accepting cases go through parsed(), which unwraps the result and
 * records a test failure on a refusal. Refusing cases call parseRenderOptions() directly and ask
 * only that the result is a UsageError, not what its message says.
 */
#include "render_options.h"

#include <gtest/gtest.h>

namespace quorbell {
namespace {

// ADD_FAILURE() does not stop the test, so a refusal yields default options and the caller's
// remaining expectations still run against them.
RenderOptions parsed(std::vector<std::string> arguments) {
    auto result = parseRenderOptions(arguments);
    if (const auto *error = std::get_if<UsageError>(&result)) ADD_FAILURE() << error->message;
    return std::get_if<RenderOptions>(&result) ? std::get<RenderOptions>(result) : RenderOptions{};
}

TEST(RenderOptions, ReadsEveryOptionInItsShortLongAndAttachedForms) {
    // Only the output is given, so the other expectations pin the defaults. An empty input list is
    // accepted here, while an input without -o is refused further down.
    const RenderOptions defaults = parsed({"-o", "out.wav"});
    EXPECT_TRUE(defaults.inputs.empty());
    EXPECT_EQ(defaults.output, "out.wav");
    EXPECT_EQ(defaults.sampleRate, 44100u);
    EXPECT_EQ(defaults.gainDecibels, 0.0);
    EXPECT_EQ(defaults.drums, DrumChannel::Ten);
    EXPECT_EQ(defaults.maxTailSeconds, 10.0);
    EXPECT_FALSE(defaults.bank);
    EXPECT_FALSE(defaults.quiet);
    EXPECT_FALSE(defaults.format);
    EXPECT_EQ(defaults.channels, AllChannels);
    EXPECT_FALSE(defaults.fullLength);
    EXPECT_FALSE(defaults.maxLengthSeconds);
    EXPECT_EQ(defaults.jobs, 0u);

    // Inputs stand first and last among the options, to show that they may be mixed and keep their
    // order.
    const RenderOptions all =
        parsed({"song.mid", "--output=x.flac", "-r",   "48000",        "-g",     "-6.5", "--drums",
                "16",       "--tail",          "2.5",  "--bank",       "my.bnk", "-q",   "--format",
                "FLAC",     "--channels",      "1-10", "--max-length", "1:30",   "-j",   "3",
                "other.mid"});
    EXPECT_EQ(all.inputs, (std::vector<std::string>{"song.mid", "other.mid"}));
    EXPECT_EQ(all.format, AudioFormat::Flac);
    // Channel 1 is bit 0, so 1-10 sets bits 0 to 9, which is 0x03FF.
    EXPECT_EQ(all.channels, 0x03FF);
    EXPECT_EQ(all.maxLengthSeconds, 90.0);
    EXPECT_EQ(all.jobs, 3u);
    EXPECT_EQ(all.output, "x.flac");
    EXPECT_EQ(all.sampleRate, 48000u);
    EXPECT_EQ(all.gainDecibels, -6.5);
    EXPECT_EQ(all.drums, DrumChannel::Sixteen);
    EXPECT_EQ(all.maxTailSeconds, 2.5);
    EXPECT_EQ(all.bank, "my.bnk");
    EXPECT_TRUE(all.quiet);

    // The later --rate replaces -r8000; both values are the ends of the accepted range. After "--"
    // a leading dash no longer marks an option, so "-odd.mid" is an input and not -o with the
    // value "dd.mid".
    const RenderOptions attached = parsed({"-o-", "-r8000", "-g+3", "--rate=192000", "--", "-odd.mid"});
    EXPECT_EQ(attached.output, "-");
    EXPECT_EQ(attached.sampleRate, 192000u);
    EXPECT_EQ(attached.gainDecibels, 3.0);
    EXPECT_EQ(attached.inputs, std::vector<std::string>{"-odd.mid"});
    EXPECT_EQ(parsed({"-", "-o", "x.wav"}).inputs, std::vector<std::string>{"-"});
    EXPECT_TRUE(parsed({"--full-length", "-o", "x.wav"}).fullLength);

    // Help and version are accepted without the output that a render needs.
    EXPECT_TRUE(parsed({"-h"}).help);
    EXPECT_TRUE(parsed({"--version"}).version);
}

TEST(RenderOptions, RefusesCommandLinesThatCannotRun) {
    // Rows with a valid "-o x.wav" isolate the argument under test. The rates 7999 and 192001 each
    // lie one step outside the range.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"song.mid"},
        {"-", "-", "-o", "x/"},
        {"-", "--bank", "-", "-o", "x.wav"},
        {"-o", "x.wav", "--format", "aiff"},
        {"-o", "x.wav", "--channels", "0"},
        {"-o", "x.wav", "--channels", "1-17"},
        {"-o", "x.wav", "--max-length", "0"},
        {"-o", "x.wav", "--max-length", "1:60"},
        {"-o", "x.wav", "--max-length", "soon"},
        {"-o", "x.wav", "-j", "0"},
        {"-o", "x.wav", "-j", "1.5"},
        {"-o"},
        {"-o", ""},
        {"-o", "x.wav", "-x"},
        {"-o", "x.wav", "--loud"},
        {"-o", "x.wav", "--quiet=yes"},
        {"-o", "x.wav", "-r", "7999"},
        {"-o", "x.wav", "-r", "192001"},
        {"-o", "x.wav", "-r", "44100.5"},
        {"-o", "x.wav", "-r", "fast"},
        {"-o", "x.wav", "-g", "nan"},
        {"-o", "x.wav", "-g", "49"},
        {"-o", "x.wav", "-g", "3dB"},
        {"-o", "x.wav", "--drums", "9"},
        {"-o", "x.wav", "--tail", "-1"},
        {"-o", "x.wav", "--tail", "601"},
        {"-o", "x.wav", "--bank"},
    };
    for (const auto &arguments : cases) {
        // The rows share one expectation, so the joined arguments tell which row failed.
        std::string line;
        for (const auto &argument : arguments) line += argument + " ";
        EXPECT_TRUE(std::holds_alternative<UsageError>(parseRenderOptions(arguments))) << line;
    }
}

TEST(RenderOptions, ReadsLengthsInSecondsMinutesAndHours) {
    EXPECT_EQ(parseDuration("90"), 90.0);
    EXPECT_EQ(parseDuration("45.5"), 45.5);
    EXPECT_EQ(parseDuration("1:30"), 90.0);
    // 1 * 3600 + 2 * 60 + 3.5 = 3723.5.
    EXPECT_EQ(parseDuration("1:02:03.5"), 3723.5);
    // A field after a colon must stay below 60, though a lone number may exceed it, as "90" does.
    // Only the last field may have a fraction, and signs and units are refused.
    for (const char *bad : {"", ":", "1:", "1:2:3:4", "1.5:00", "1:75", "-3", "+3", "3s"})
        EXPECT_FALSE(parseDuration(bad)) << bad;
}

}  // namespace
}  // namespace quorbell
