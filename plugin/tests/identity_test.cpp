// Entry points, the record hosts check, identity, capabilities and pins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_host.h"

using namespace host;

namespace {

// Checks what a host learns about the plug-in from its entry points, its record and its answers to
// identity requests, before any audio is rendered. The fixture resets the shared host state, a
// test then adjusts that state where it needs to, and a Plugin built afterwards meets those
// answers. The order matters: the version is consulted during construction and the event
// capabilities at Open. Tables feed the parameterised tests, one row per run.
class Identity : public testing::Test {
protected:
    void SetUp() override { resetState(); }
};

class EntryPoints : public Identity, public testing::WithParamInterface<const char *> {};

TEST_P(EntryPoints, BuildAnInstanceWithTheRecordHostsCheck) {
    ASSERT_NE(library(), nullptr) << "the plug-in library did not load";
    ASSERT_NE(entryPoint(GetParam()), nullptr) << GetParam() << " is not exported";
    Plugin plugin(GetParam());
    Record *record = plugin.record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->magic, 0x56737450);
    EXPECT_EQ(record->numPrograms, 1);
    EXPECT_EQ(record->numParams, 5);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    EXPECT_EQ(record->uniqueID, 0x51524256);
    EXPECT_EQ(record->initialDelay, 0);
    EXPECT_EQ(record->ioRatio, 1.0f);
    EXPECT_EQ(record->hostReserved1, 0);
    EXPECT_EQ(record->hostReserved2, 0);
    EXPECT_NE(record->object, nullptr);
    // Replacing (16), chunks (32), synth (256), double replacing (4096) and
    // the deprecated clip, VU and mono flags (2, 4, 8); no editor.
    EXPECT_EQ(record->flags, 16 | 32 | 256 | 4096 | 2 | 4 | 8);
    ASSERT_NE(record->processReplacing, nullptr);
    ASSERT_NE(record->processDoubleReplacing, nullptr);
    ASSERT_NE(record->process, nullptr);
    // Hosts take equal pointers as a broken replacing call.
    EXPECT_NE(reinterpret_cast<void *>(record->process), reinterpret_cast<void *>(record->processReplacing));
}

TEST_P(EntryPoints, RefuseAHostThatAnswersNoVersion) {
    // The zero has to be in place before the Plugin exists, because the refusal happens during
    // construction and shows as a null record.
    state().version = 0;
    Plugin plugin(GetParam());
    EXPECT_EQ(plugin.record(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Exports, EntryPoints, testing::Values("VSTPluginMain", "main", "MAIN"));

TEST_F(Identity, AnswersNamesVersionAndCategory) {
    Plugin plugin;
    EXPECT_EQ(plugin.text(GetEffectName), "Quorbell");
    EXPECT_EQ(plugin.text(GetVendorString), "Brenvick");
    EXPECT_EQ(plugin.text(GetProductString), "Quorbell VSTi");
    // With no buffer to fill the answer is 0, against 1 for a name written.
    EXPECT_EQ(plugin.dispatch(GetEffectName, 0, 0, nullptr), 0);
    EXPECT_EQ(plugin.dispatch(GetVendorVersion), 1000);
    EXPECT_EQ(plugin.dispatch(GetPlugCategory), 2);
    EXPECT_EQ(plugin.dispatch(GetVstVersion), 2400);
    EXPECT_EQ(plugin.dispatch(Identify), 0x4E764566);
    EXPECT_EQ(plugin.dispatch(GetNumMidiInputChannels), 16);
    EXPECT_EQ(plugin.dispatch(EditGetRect, 0, 0, nullptr), 0);

    char name[64];
    // The '#' fill makes writes visible. "Quorbell" takes bytes 0 to 7, so bytes 8 to 31 must have
    // been zeroed and byte 32 must still hold '#'.
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(plugin.dispatch(GetEffectName, 0, 0, name), 1);
    for (int i = 8; i < 32; ++i) EXPECT_EQ(name[i], '\0') << i;
    EXPECT_EQ(name[32], '#') << "the effect name field is 32 bytes";
}

TEST_F(Identity, OffersMidiOutputOnlyToHostsThatTakeEvents) {
    const struct {
        std::set<std::string> hostCapabilities;
        intptr_t otherAnswer;
        intptr_t outputChannels;
    } cases[] = {
        {{}, 0, 0},
        {{"receiveVstEvents"}, 0, 16},
        {{"receiveVstMidiEvent"}, 0, 16},
        // Any non-zero answer counts as yes, a "no" of -1 included.
        {{}, -1, 16},
    };
    for (const auto &c : cases) {
        // SetUp ran once for the whole loop, so each row resets the shared state itself before
        // putting in its own answers.
        resetState();
        state().capabilities = c.hostCapabilities;
        state().otherCanDoAnswer = c.otherAnswer;
        Plugin plugin;
        // The channel count depends on what the host said at Open, so it is 0 until then even for
        // a row that ends at 16.
        EXPECT_EQ(plugin.dispatch(GetNumMidiOutputChannels), 0) << "before open";
        plugin.dispatch(Open);
        EXPECT_EQ(plugin.dispatch(GetNumMidiOutputChannels), c.outputChannels);
    }
}

// One text with the expected answer: 1 for yes, -1 for a text not offered, 0 for a null pointer.
struct CapabilityCase {
    const char *text;
    intptr_t answer;
};

class Capabilities : public Identity, public testing::WithParamInterface<CapabilityCase> {};

TEST_P(Capabilities, AnswerCanDo) {
    Plugin plugin;
    EXPECT_EQ(plugin.dispatch(CanDo, 0, 0, const_cast<char *>(GetParam().text)), GetParam().answer)
        << (GetParam().text ? GetParam().text : "null");
}

// The Cockos answer arrives zero-extended at pointer width.
constexpr intptr_t cockosYes = static_cast<intptr_t>(uintptr_t{0xBEEF0000u});

// Matching is exact: "bypass" gives 1, while "Bypass" and "bypass " with a trailing space give -1.
// The two Cockos texts need their own value, since a plain 1 would fail here.
INSTANTIATE_TEST_SUITE_P(Texts, Capabilities,
                         testing::Values(CapabilityCase{"sendVstEvents", 1}, CapabilityCase{"sendVstMidiEvent", 1},
                                         CapabilityCase{"receiveVstEvents", 1},
                                         CapabilityCase{"receiveVstMidiEvent", 1},
                                         CapabilityCase{"midiProgramNames", 1}, CapabilityCase{"bypass", 1},
                                         CapabilityCase{"hasCockosExtensions", cockosYes},
                                         CapabilityCase{"hasCockosSampleAccurateAutomation", cockosYes},
                                         CapabilityCase{"Bypass", -1}, CapabilityCase{"bypass ", -1},
                                         CapabilityCase{"receiveVstTimeInfo", -1}, CapabilityCase{"", -1},
                                         CapabilityCase{nullptr, 0}));

// A row with result 0 carries null labels, because the test returns before comparing them.
struct PinCase {
    int32_t opcode;
    int32_t pin;
    intptr_t result;
    const char *label;
    const char *shortLabel;
};

class Pins : public Identity, public testing::WithParamInterface<PinCase> {};

TEST_P(Pins, AreNamedByChannel) {
    Plugin plugin;
    PinProperties pin;
    std::memset(&pin, 0x5A, sizeof pin);
    // The copy of the patterned record tells fields the plug-in wrote from fields it left alone; a
    // zero fill would hide a field wrongly cleared.
    const PinProperties before = pin;
    EXPECT_EQ(plugin.dispatch(GetParam().opcode, GetParam().pin, 0, &pin), GetParam().result);
    if (GetParam().result == 0) {
        EXPECT_EQ(std::memcmp(&pin, &before, sizeof pin), 0) << "a missing pin's record was written";
        return;
    }
    EXPECT_STREQ(pin.label, GetParam().label);
    // The unused tail must be zero too: "Left Input" has 10 characters, so bytes 10 to the end are
    // checked.
    for (std::size_t i = std::strlen(pin.label); i < sizeof pin.label; ++i) ASSERT_EQ(pin.label[i], '\0');
    EXPECT_STREQ(pin.shortLabel, GetParam().shortLabel);
    EXPECT_EQ(pin.flags, 3);
    EXPECT_EQ(pin.arrangementType, before.arrangementType) << "the host's arrangement type is left alone";
    EXPECT_EQ(std::memcmp(pin.future, before.future, sizeof pin.future), 0);
    EXPECT_EQ(plugin.dispatch(GetParam().opcode, GetParam().pin, 0, nullptr), 0);
}

// Pins 0 and 1 exist in each direction. Index 2 is the first one past the end, and -1 would pass a
// check that looked at the upper bound alone.
INSTANTIATE_TEST_SUITE_P(Stereo, Pins,
                         testing::Values(PinCase{GetInputProperties, 0, 1, "Left Input", "InL"},
                                         PinCase{GetInputProperties, 1, 1, "Right Input", "InR"},
                                         PinCase{GetOutputProperties, 0, 1, "Left Output", "OutL"},
                                         PinCase{GetOutputProperties, 1, 1, "Right Output", "OutR"},
                                         PinCase{GetInputProperties, 2, 0, nullptr, nullptr},
                                         PinCase{GetInputProperties, -1, 0, nullptr, nullptr},
                                         PinCase{GetOutputProperties, 2, 0, nullptr, nullptr}));

}  // namespace
