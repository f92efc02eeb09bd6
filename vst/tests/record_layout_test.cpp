// Every offset that hosts read, on the build's own pointer width.
#include <gtest/gtest.h>

#include <cstddef>

#include "vst2.h"

namespace {

// Takes the 32-bit offset first, then the 64-bit one. Being constexpr, it lets a layout mismatch
// stop the build instead of failing a test run.
constexpr std::size_t at(std::size_t offset32, std::size_t offset64) {
    return sizeof(void *) == 8 ? offset64 : offset32;
}

static_assert(offsetof(AEffect, magic) == 0);
// The 4-byte magic is followed by 4 bytes of padding on 64-bit targets, because the pointer needs
// 8-byte alignment.
static_assert(offsetof(AEffect, dispatcher) == at(4, 8));
static_assert(offsetof(AEffect, process) == at(8, 16));
static_assert(offsetof(AEffect, setParameter) == at(12, 24));
static_assert(offsetof(AEffect, getParameter) == at(16, 32));
static_assert(offsetof(AEffect, numPrograms) == at(20, 40));
static_assert(offsetof(AEffect, numParams) == at(24, 44));
static_assert(offsetof(AEffect, numInputs) == at(28, 48));
static_assert(offsetof(AEffect, numOutputs) == at(32, 52));
static_assert(offsetof(AEffect, flags) == at(36, 56));
// On 64-bit targets flags ends at 60 and the pointer-width field moves up to 64; on 32-bit ones it
// follows directly at 40.
static_assert(offsetof(AEffect, resvd1) == at(40, 64));
static_assert(offsetof(AEffect, resvd2) == at(44, 72));
static_assert(offsetof(AEffect, initialDelay) == at(48, 80));
static_assert(offsetof(AEffect, realQualities) == at(52, 84));
static_assert(offsetof(AEffect, offQualities) == at(56, 88));
static_assert(offsetof(AEffect, ioRatio) == at(60, 92));
// Four 4-byte fields starting at 80 end exactly at 96, so no padding precedes this pointer.
static_assert(offsetof(AEffect, object) == at(64, 96));
static_assert(offsetof(AEffect, user) == at(68, 104));
static_assert(offsetof(AEffect, uniqueID) == at(72, 112));
static_assert(offsetof(AEffect, version) == at(76, 116));
static_assert(offsetof(AEffect, processReplacing) == at(80, 120));
static_assert(offsetof(AEffect, processDoubleReplacing) == at(84, 128));
static_assert(offsetof(AEffect, future) == at(88, 136));
// The last field adds 56 bytes: 88 + 56 = 144 and 136 + 56 = 192.
static_assert(sizeof(AEffect) == at(144, 192));

static_assert(offsetof(VstEvents, reserved) == at(4, 8));
static_assert(offsetof(VstEvents, events) == at(8, 16));
// This record holds no pointers, so one number serves both widths.
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);
static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16);
// dumpBytes ends at 20, which is padded to 24 where pointers take 8 bytes; the later fields shift
// with it.
static_assert(offsetof(VstMidiSysexEvent, resvd1) == at(20, 24));
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == at(24, 32));
static_assert(offsetof(VstMidiSysexEvent, resvd2) == at(28, 40));
static_assert(sizeof(VstMidiSysexEvent) == at(32, 48));

static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstPinProperties) == 128);

// Three floats come first, 3 * 4 = 12, and the 64-byte label then puts flags at 76.
static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, category) == 106);
// Four 16-bit fields fill 104 to 111. The 24-byte label and 16 spare bytes then end at 152.
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(sizeof(VstParameterProperties) == 152);

static_assert(offsetof(MidiProgramName, name) == 4);
static_assert(offsetof(MidiProgramName, midiProgram) == 68);
static_assert(offsetof(MidiProgramName, midiBankMsb) == 69);
static_assert(offsetof(MidiProgramName, midiBankLsb) == 70);
// Three MIDI bytes and one reserved byte fill 68 to 71, keeping this integer aligned without
// hidden padding.
static_assert(offsetof(MidiProgramName, parentCategoryIndex) == 72);
static_assert(offsetof(MidiProgramName, flags) == 76);
// Has no such bytes, so the integer directly follows the name: 4 + 64 = 68.
static_assert(offsetof(MidiProgramCategory, parentCategoryIndex) == 68);
static_assert(offsetof(MidiProgramCategory, flags) == 72);
static_assert(offsetof(MidiKeyName, keyName) == 8);
static_assert(offsetof(MidiKeyName, reserved) == 72);
static_assert(offsetof(MidiKeyName, flags) == 76);

TEST(RecordLayout, MagicAndCodesAreBigEndianFourCharCodes) {
    // The first character lands in the highest byte: 'V' 0x56, 's' 0x73, 't' 0x74, 'P' 0x50. The
    // literals are spelled out so that a change in fourCharCode cannot alter both sides.
    EXPECT_EQ(kEffectMagic, 0x56737450);
    EXPECT_EQ(kEffectIdentifier, 0x4E764566);
    EXPECT_EQ(fourCharCode('Q', 'R', 'B', 'V'), 0x51524256);
}

TEST(RecordLayout, CockosCanDoAnswerIsZeroExtended) {
    // Sign extension would give 0xFFFFFFFFBEEF0000 on 64-bit targets and fail. The unsigned cast
    // also makes the comparison work on 32-bit ones, where the signed value is negative.
    EXPECT_EQ(static_cast<std::uintptr_t>(kCockosCanDoYes), std::uintptr_t{0xBEEF0000u});
}

}  // namespace
