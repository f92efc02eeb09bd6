// The four parameters through the host's requests: values, texts, parsing,
// properties and the Cockos vendor-specific selectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "test_host.h"

using namespace host;

namespace {

// Drives parameters 0 to 4 through the host's requests and checks both the answers and the value
// left stored. Each test gets its own Plugin from the Parameters fixture, and the derived fixtures
// run one table row per test. Stored values are normalised to 0 to 1, except parameter 0, a gain
// that reaches 10. Two parameters steer the rest: parameter 1 selects decibels or percent for the
// volume texts, and parameter 3 decides whether events act at once or wait for a render, so tests
// that depend on them set them first.
constexpr intptr_t handled = 0xBEEF;
constexpr intptr_t nameHandled = 0xF00D;
constexpr int32_t rangeSelector = static_cast<int32_t>(0xDEADBEF0u);

// Maps -12 to 12 onto 0 to 1: 0 gives 12/24 = 0.5 and 7 gives 19/24.
float normalisedSemitones(int semitones) { return (static_cast<float>(semitones) + 12.0f) / 24.0f; }

class Parameters : public testing::Test {
protected:
    void SetUp() override { resetState(); }
    Plugin plugin;
};

// A 16-byte text field followed by bytes that must stay untouched.
struct TextField {
    char bytes[32];
    TextField() { std::memset(bytes, '#', sizeof bytes); }
    std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
    bool untouched() const { return bytes[0] == '#'; }
    bool sixteenBytes() const {
        // The field must be padded with zeros to its end and not beyond: for "dB", bytes 2 to 15
        // are zero and byte 16 is still '#'.
        for (std::size_t i = std::strlen(bytes); i < 16; ++i)
            if (bytes[i] != '\0') return false;
        return bytes[16] == '#';
    }
};

TEST_F(Parameters, StartAtTheirDefaults) {
    const float defaults[] = {1.0f, 0.0f, 0.5f, 1.0f, 0.0f};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(plugin.getParameter(i), defaults[i]) << i;
    // Indices just outside the range read as 0 rather than failing.
    EXPECT_EQ(plugin.getParameter(5), 0.0f);
    EXPECT_EQ(plugin.getParameter(-1), 0.0f);
}

TEST_F(Parameters, AreNamedInSixteenByteFields) {
    const char *names[] = {"Volume", "VolumeDisplay", "Transpose", "PushMidi", "DrumChannel"};
    for (int32_t i = 0; i < 5; ++i) {
        TextField field;
        plugin.dispatch(GetParamName, i, 0, field.bytes);
        EXPECT_EQ(field.text(), names[i]);
        EXPECT_TRUE(field.sixteenBytes()) << names[i];
    }
    for (int32_t index : {5, -1}) {
        TextField field;
        plugin.dispatch(GetParamName, index, 0, field.bytes);
        EXPECT_TRUE(field.untouched()) << index;
    }
    // There is no expectation on this call; returning from it without writing through null is the
    // check.
    plugin.dispatch(GetParamName, 0, 0, nullptr);
}

struct DisplayCase {
    std::vector<std::pair<int32_t, float>> settings;
    int32_t index;
    const char *display;
    const char *label;  // null: the label is not written
};

class Displays : public Parameters, public testing::WithParamInterface<DisplayCase> {};

TEST_P(Displays, FollowTheStoredValue) {
    for (const auto &[index, value] : GetParam().settings) plugin.setParameter(index, value);
    TextField display;
    plugin.dispatch(GetParamDisplay, GetParam().index, 0, display.bytes);
    EXPECT_EQ(display.text(), GetParam().display);
    EXPECT_TRUE(display.sixteenBytes());
    TextField label;
    plugin.dispatch(GetParamLabel, GetParam().index, 0, label.bytes);
    if (GetParam().label == nullptr)
        EXPECT_TRUE(label.untouched());
    else
        EXPECT_EQ(label.text(), GetParam().label);
}

// A gain of 0.5 is 20 * log10(0.5) = -6.0206 dB, shown as -6.02059 because the text is cut at
// eight characters, not rounded. Transpose shows whole semitones: 0.55 * 24 - 12 = 1.2 shows 1,
// and 0.52 gives 0.48 and shows 0. The label is singular for 1 and -1 only. Parameter 3 turns ON
// at exactly 0.5, and 0.49 is still OFF.
INSTANTIATE_TEST_SUITE_P(
    Texts, Displays,
    testing::Values(DisplayCase{{{0, 0.5f}}, 0, "-6.02059", "dB"},
                    DisplayCase{{{0, 0.5f}, {1, 1.0f}}, 0, "50.00000", "%"}, DisplayCase{{{0, 0.0f}}, 0, "-oo", "dB"},
                    DisplayCase{{{0, 0.25f}}, 0, "-12.0411", "dB"}, DisplayCase{{}, 1, "dB", nullptr},
                    DisplayCase{{{1, 0.5f}}, 1, "%", nullptr}, DisplayCase{{{2, 1.0f}}, 2, "12", "Semitones"},
                    DisplayCase{{{2, 2.0f}}, 2, "12", "Semitones"}, DisplayCase{{{2, 0.0f}}, 2, "-12", "Semitones"},
                    DisplayCase{{{2, 0.55f}}, 2, "1", "Semitone"}, DisplayCase{{{2, 0.45f}}, 2, "-1", "Semitone"},
                    DisplayCase{{{2, 0.52f}}, 2, "0", "Semitones"}, DisplayCase{{}, 3, "ON", nullptr},
                    DisplayCase{{{3, 0.49f}}, 3, "OFF", nullptr}, DisplayCase{{{3, 0.5f}}, 3, "ON", nullptr},
                    DisplayCase{{}, 4, "16", nullptr}, DisplayCase{{{4, 0.7f}}, 4, "10", nullptr}));

TEST_F(Parameters, TransposeClampsAndKeepsEveryWholeSemitone) {
    plugin.setParameter(2, 2.0f);
    EXPECT_EQ(plugin.getParameter(2), 1.0f);
    plugin.setParameter(2, -1.0f);
    EXPECT_EQ(plugin.getParameter(2), 0.0f);
    for (int semitones = -12; semitones <= 12; ++semitones) {
        // The 25 whole steps must survive storing unchanged, so the check is exact; a coarser
        // stored step would make some semitones unreachable.
        plugin.setParameter(2, normalisedSemitones(semitones));
        EXPECT_EQ(plugin.getParameter(2), normalisedSemitones(semitones)) << semitones;
        EXPECT_EQ(plugin.text(GetParamDisplay, 2), std::to_string(semitones));
    }
}

struct ClampCase {
    int32_t index;
    float value;
    float expected;  // normalised, afterwards
};

class ClampedValues : public Parameters, public testing::WithParamInterface<ClampCase> {};

// Whatever the host sends, the value in use lies in the range the plug-in reports,
// and what is not a number is the default.
TEST_P(ClampedValues, StayInTheReportedRange) {
    // A NaN compares false with both bounds, so comparing against them cannot bring it into range
    // and it needs the default instead.
    plugin.setParameter(GetParam().index, GetParam().value);
    EXPECT_EQ(plugin.getParameter(GetParam().index), GetParam().expected);
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Volume ends at 10, so 7.5 passes unchanged and 1e30 stops at 10; the others end at 1. Parameter
// 4 also snaps to an end: 0.6 is stored as 1. The NaN rows expect the defaults 1, 0, 0.5, 1 and 0.
INSTANTIATE_TEST_SUITE_P(Values, ClampedValues,
                         testing::Values(ClampCase{0, 7.5f, 7.5f}, ClampCase{0, 1e30f, 10.0f},
                                         ClampCase{0, infinity, 10.0f}, ClampCase{0, -infinity, 0.0f},
                                         ClampCase{0, -3.0f, 0.0f}, ClampCase{0, notANumber, 1.0f},
                                         ClampCase{1, -3.0f, 0.0f}, ClampCase{1, notANumber, 0.0f},
                                         ClampCase{2, 2.0f, 1.0f}, ClampCase{2, notANumber, 0.5f},
                                         ClampCase{3, 5.0f, 1.0f}, ClampCase{3, notANumber, 1.0f},
                                         ClampCase{4, 0.6f, 1.0f}, ClampCase{4, notANumber, 0.0f}));

enum class Source { HostEvent, Automation, Text, Chunk };

struct SourceCase {
    Source source;
    float value;
    float expected;  // Volume afterwards
};

class VolumeSources : public Parameters, public testing::WithParamInterface<SourceCase> {};

// Each way a value reaches the instrument brings it into range before it is used,
// so a note under the value renders finite samples within the reported gain.
TEST_P(VolumeSources, BringTheValueIntoRange) {
    const SourceCase &c = GetParam();
    plugin.sendMidi(0x90, 60, 100);
    switch (c.source) {
    case Source::HostEvent: {
        plugin.setParameter(3, 0.0f);  // immediate mode applies the host's parameter events
        plugin.sendMidi(0x90, 60, 100);
        ParameterEvent change;
        change.value = c.value;
        EventList list;
        list.add(&change);
        plugin.sendEvents(list);
        break;
    }
    case Source::Automation:
        ASSERT_EQ(plugin.dispatch(VendorSpecific, 26, 0, nullptr, c.value), handled);
        // The automation record is queued, so the value is not in use until something renders.
        renderLeft(plugin, 64);
        break;
    case Source::Text: {
        char text[16];
        // Infinity is printed as "inf" and read as decibels, since parameter 1 is at 0. A typed
        // volume stops at a gain of 1, which is why infinity ends at 1 here and at 10 when it
        // comes as a host event.
        std::snprintf(text, sizeof text, "%g", static_cast<double>(c.value));
        plugin.dispatch(String2Parameter, 0, 0, text);
        break;
    }
    case Source::Chunk: {
        std::vector<unsigned char> chunk = plugin.chunk();
        // The raw bytes at offset 28 hold the volume, and writing them here bypasses the range
        // check of setParameter, so loading has to apply its own. An accepted chunk answers with
        // its size, 64.
        std::memcpy(chunk.data() + 28, &c.value, sizeof c.value);
        ASSERT_EQ(plugin.setChunk(chunk), 64);
        // Sent after the load so that there is a note to render whatever loading did to the
        // earlier one.
        plugin.sendMidi(0x90, 60, 100);
        break;
    }
    }
    EXPECT_EQ(plugin.getParameter(0), c.expected);
    // The gain bounds the samples, so with an expected volume of 0 the output must be silent. A
    // NaN sample fails too, as it is not less than or equal to anything.
    for (float sample : renderLeft(plugin, 1024)) ASSERT_LE(std::fabs(sample), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    EverySource, VolumeSources,
    testing::Values(SourceCase{Source::HostEvent, notANumber, 1.0f}, SourceCase{Source::HostEvent, infinity, 10.0f},
                    SourceCase{Source::Automation, notANumber, 1.0f}, SourceCase{Source::Automation, 1e30f, 10.0f},
                    SourceCase{Source::Text, notANumber, 1.0f}, SourceCase{Source::Text, infinity, 1.0f},
                    SourceCase{Source::Chunk, notANumber, 1.0f}, SourceCase{Source::Chunk, -infinity, 0.0f}));

struct ParseCase {
    float volumeDisplay;
    int32_t index;
    const char *text;
    float expected;  // the parameter afterwards
};

class ParsedTexts : public Parameters, public testing::WithParamInterface<ParseCase> {};

TEST_P(ParsedTexts, SetTheParameter) {
    // The display mode must be set before the text goes in, because it decides how a volume text
    // is read.
    plugin.setParameter(1, GetParam().volumeDisplay);
    EXPECT_EQ(plugin.dispatch(String2Parameter, GetParam().index, 0, const_cast<char *>(GetParam().text)), 1);
    EXPECT_NEAR(plugin.getParameter(GetParam().index), GetParam().expected, 1e-6f) << GetParam().text;
}

// In decibels "-6" is 10^(-6/20) = 0.501187 and "20" stops at a gain of 1; in percent "150" stops
// there too. "abc" reads as 0, which is gain 1 as 0 dB but gain 0 as 0 %. On parameter 4, "10"
// selects 1, while "16" and "12" both give 0.
INSTANTIATE_TEST_SUITE_P(Texts, ParsedTexts,
                         testing::Values(ParseCase{0.0f, 0, "-6", 0.501187f}, ParseCase{0.0f, 0, " -6 dB", 0.501187f},
                                         ParseCase{0.0f, 0, "abc", 1.0f}, ParseCase{0.0f, 0, "20", 1.0f},
                                         ParseCase{1.0f, 0, "150", 1.0f}, ParseCase{1.0f, 0, "abc", 0.0f},
                                         ParseCase{1.0f, 0, "25%", 0.25f}, ParseCase{0.0f, 2, "7", 19.0f / 24.0f},
                                         ParseCase{0.0f, 2, "20", 1.0f}, ParseCase{0.0f, 2, "+3", 15.0f / 24.0f},
                                         ParseCase{0.0f, 3, "0.25", 0.25f}, ParseCase{0.0f, 4, "10", 1.0f},
                                         ParseCase{0.0f, 4, "16", 0.0f}, ParseCase{0.0f, 4, "12", 0.0f},
                                         // A text that reads as not-a-number leaves the default.
                                         ParseCase{1.0f, 0, "nan", 1.0f}, ParseCase{0.0f, 0, "-1e999", 0.0f}));

TEST_F(Parameters, ParsingAnyIndexSucceedsAndANullTextProbes) {
    // With a text, even index 7, which no parameter has, answers 1; the null probe below is
    // stricter and answers 0 for an index out of range.
    EXPECT_EQ(plugin.dispatch(String2Parameter, 7, 0, const_cast<char *>("1")), 1);
    // 0.3 differs from the default, so a probe that stored or reset the volume would show at the
    // end.
    plugin.setParameter(0, 0.3f);
    // A null text asks whether texts can be parsed: yes for each parameter,
    // and nothing changes.
    for (int32_t index = 0; index < 5; ++index) EXPECT_EQ(plugin.dispatch(String2Parameter, index, 0, nullptr), 1);
    EXPECT_EQ(plugin.dispatch(String2Parameter, 5, 0, nullptr), 0);
    EXPECT_EQ(plugin.dispatch(String2Parameter, -1, 0, nullptr), 0);
    EXPECT_EQ(plugin.getParameter(0), 0.3f);
}

// Flags 21 and 20 differ in the lowest bit, which is set for parameters 1, 3 and 4.
struct PropertiesCase {
    int32_t index;
    int32_t flags;
    const char *label;
};

class Properties : public Parameters, public testing::WithParamInterface<PropertiesCase> {};

TEST_P(Properties, DescribeEachParameter) {
    ParameterProperties properties;
    // Two kinds of untouched field are prepared: the category fields get marker values that must
    // survive, and the integer fields start at 0 and must still be 0.
    std::memset(&properties, 0, sizeof properties);
    properties.category = 3;
    properties.numParametersInCategory = 9;
    std::strcpy(properties.categoryLabel, "host");
    EXPECT_EQ(plugin.dispatch(GetParameterProperties, GetParam().index, 0, &properties), 1);
    EXPECT_EQ(properties.flags, GetParam().flags);
    EXPECT_STREQ(properties.label, GetParam().label);
    EXPECT_EQ(properties.displayIndex, GetParam().index);
    // Transpose steps by whole semitones in normalised values: a host that saw an
    // integer range would send -12 to 12 unnormalised.
    const bool semitones = GetParam().index == 2;
    EXPECT_FLOAT_EQ(properties.stepFloat, semitones ? 1.0f / 24.0f : 0.01f);
    EXPECT_FLOAT_EQ(properties.smallStepFloat, semitones ? 1.0f / 24.0f : 0.001f);
    EXPECT_FLOAT_EQ(properties.largeStepFloat, semitones ? 2.0f / 24.0f : 0.1f);
    EXPECT_EQ(properties.category, 3);
    EXPECT_EQ(properties.numParametersInCategory, 9);
    EXPECT_STREQ(properties.categoryLabel, "host");
    EXPECT_EQ(properties.minInteger, 0);
    EXPECT_EQ(properties.maxInteger, 0);
    EXPECT_EQ(properties.stepInteger, 0);
    EXPECT_EQ(properties.largeStepInteger, 0);
}

INSTANTIATE_TEST_SUITE_P(Indices, Properties,
                         testing::Values(PropertiesCase{0, 20, "Volume"}, PropertiesCase{1, 21, "VolumeDisplay"},
                                         PropertiesCase{2, 20, "Transpose"}, PropertiesCase{3, 21, "PushMidi"},
                                         PropertiesCase{4, 21, "DrumChannel"}, PropertiesCase{7, 20, ""}));

TEST_F(Parameters, PropertiesNeedARecord) { EXPECT_EQ(plugin.dispatch(GetParameterProperties, 0, 0, nullptr), 0); }

TEST_F(Parameters, CockosDisplayOfAValueChangesNothing) {
    // The value to show is not clamped as a stored one is: 2.0 for Transpose gives 2 * 24 - 12 =
    // 36, where storing 2.0 would show 12. Values too large for an integer saturate at the 32-bit
    // limits, since converting an out-of-range float to an int is undefined in C++.
    const struct {
        intptr_t parameter;
        float value;
        const char *text;
    } cases[] = {{0, 0.5f, "-6.02059"}, {1, 0.7f, "%"},           {2, 0.55f, "1"},
                 {2, 2.0f, "36"},       {2, 1e30f, "2147483647"}, {2, -1e30f, "-2147483648"},
                 {3, 0.2f, "OFF"}};
    for (const auto &c : cases) {
        TextField field;
        EXPECT_EQ(plugin.dispatch(VendorSpecific, 7, c.parameter, field.bytes, c.value), handled);
        EXPECT_EQ(field.text(), c.text);
    }
    EXPECT_EQ(plugin.getParameter(0), 1.0f);
    EXPECT_EQ(plugin.getParameter(2), 0.5f);
    TextField field;
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 7, 5, field.bytes, 0.5f), 0);
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 7, -1, field.bytes, 0.5f), 0);
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 7, 0, nullptr, 0.5f), 0);
    EXPECT_TRUE(field.untouched());
}

TEST_F(Parameters, CockosEnumerationsAreAllButVolume) {
    const intptr_t expected[] = {0, handled, handled, handled, handled, 0};
    for (intptr_t index = 0; index <= 5; ++index)
        EXPECT_EQ(plugin.dispatch(VendorSpecific, 8, index), expected[index]) << index;
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 8, -1), 0);
}

TEST_F(Parameters, CockosParsingWritesTheValueBackWithoutSetting) {
    // Unlike String2Parameter, this route lets a typed volume reach 10: "20" dB is 10^(20/20) =
    // 10, and "5000" % is 50, limited to 10. The result is cut at eight characters, so 19/24 =
    // 0.7916667 is written as 0.791666.
    const struct {
        float volumeDisplay;
        intptr_t parameter;
        const char *text;
        const char *written;
    } cases[] = {{0.0f, 0, "20", "10.00000"},   {0.0f, 0, "-6", "0.501187"}, {1.0f, 0, "50", "0.500000"},
                 {1.0f, 0, "5000", "10.00000"}, {0.0f, 2, "7", "0.791666"},  {0.0f, 3, "3", "1.000000"},
                 {0.0f, 4, "10", "1.000000"},   {0.0f, 4, "16", "0.000000"}};
    for (const auto &c : cases) {
        plugin.setParameter(1, c.volumeDisplay);
        TextField field;
        // One buffer serves both ways: the text goes in and the value comes back over it.
        std::strcpy(field.bytes, c.text);
        EXPECT_EQ(plugin.dispatch(VendorSpecific, 27, c.parameter, field.bytes), handled);
        EXPECT_EQ(field.text(), c.written) << c.text;
        EXPECT_EQ(plugin.getParameter(0), 1.0f);
        EXPECT_EQ(plugin.getParameter(2), 0.5f);
    }
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 27, 0, nullptr), 0);
    // A string literal must not be written to, so passing one here depends on index 5 being
    // refused before any result is stored.
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 27, 5, const_cast<char *>("1")), 0);
}

TEST_F(Parameters, CockosRangeIsGivenForVolumeOnly) {
    // The array comes in as 0 to 1. Volume widens it to 0 to 10, while for Transpose the call is
    // handled with the values left as they are.
    double range[2] = {0.0, 1.0};
    EXPECT_EQ(plugin.dispatch(VendorSpecific, rangeSelector, 0, range), handled);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 10.0);
    double untouched[2] = {0.0, 1.0};
    EXPECT_EQ(plugin.dispatch(VendorSpecific, rangeSelector, 2, untouched), handled);
    EXPECT_EQ(untouched[1], 1.0);
    EXPECT_EQ(plugin.dispatch(VendorSpecific, rangeSelector, 5, untouched), 0);
    EXPECT_EQ(plugin.dispatch(VendorSpecific, rangeSelector, 0, nullptr), 0);
}

TEST_F(Parameters, CockosInstanceNameAndTextSelectors) {
    const char *name = nullptr;
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 45, 0x50, &name), nameHandled);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Quorbell");
    const char *other = nullptr;
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 45, 0x51, &other), 0);
    EXPECT_EQ(other, nullptr);

    const char *request = "hello";
    // The request pointer travels in the integer argument, the buffer in the pointer argument and
    // the buffer's size in the float.
    const auto requestValue = reinterpret_cast<intptr_t>(request);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 23, requestValue, buffer, 4.0f), nameHandled);
    // A size of 4 leaves room for three characters and the terminator.
    EXPECT_STREQ(buffer, "hel");
    EXPECT_EQ(buffer[4], '#');
    // A claimed length beyond the buffer: the text and its terminator, nothing after.
    for (float length : {8.0f, 1e9f, std::numeric_limits<float>::infinity()}) {
        // The buffer really has 8 bytes while the claimed size may be huge or infinite, so padding
        // up to the claimed size would run past the end. "hello" and its terminator take 6, and
        // bytes 6 and 7 must stay '#'.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(plugin.dispatch(VendorSpecific, 23, requestValue, buffer, length), nameHandled) << length;
        EXPECT_STREQ(buffer, "hello");
        EXPECT_EQ(std::string(buffer + 6, 2), "##") << length;
    }
    // With no room for a terminator nothing is written and nothing claimed.
    for (float length : {0.0f, 0.5f, -3.0f}) {
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(plugin.dispatch(VendorSpecific, 23, requestValue, buffer, length), 0) << length;
        EXPECT_EQ(buffer[0], '#');
    }
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 23, 0, buffer, 4.0f), 0);
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 24, requestValue, buffer), nameHandled);
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 24, 0, buffer), 0);
    // Another vendor's request (a mouse wheel) is not understood.
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 0x73744341, 0x57686565, nullptr, 1.0f), 0);
}

TEST_F(Parameters, CockosAutomationIsQueuedUpToTheQueueSize) {
    // The frame offset, 100, travels in the pointer argument and falls inside the 256 frames
    // rendered next.
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 26, 0, reinterpret_cast<void *>(intptr_t{100}), 0.25f), handled);
    EXPECT_EQ(plugin.getParameter(0), 1.0f) << "applied only when rendered";
    renderLeft(plugin, 256);
    EXPECT_EQ(plugin.getParameter(0), 0.25f);

    // The refused record must not take a place, and the render has emptied the queue, so a full
    // 1024 records fit afterwards.
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 26, 5, nullptr, 0.5f), 0);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(plugin.dispatch(VendorSpecific, 26, 1, nullptr, 0.5f), handled) << i;
    EXPECT_EQ(plugin.dispatch(VendorSpecific, 26, 1, nullptr, 0.5f), 0) << "the 1025th record has no room";
}

}  // namespace
