// The VST 2.4 binary interface seen from the host's side, for the project's own
// test hosts. It is declared here apart from the plug-in's declarations, so a layout
// or request-number mistake there fails a test instead of being shared by both sides.
#ifndef QUORBELL_HOST_HOST_SIDE_H
#define QUORBELL_HOST_HOST_SIDE_H

#include <cstddef>
#include <cstdint>

// 32-bit Windows hosts call every function of the interface with cdecl.
#if defined(_WIN32) && !defined(_WIN64)
#    define HOST_CALL __cdecl
#else
#    define HOST_CALL
#endif

namespace host {

// True in a 64-bit build, where pointers and intptr_t take 8 bytes instead of 4; the layout
// asserts below use it to choose between the two expected values.
constexpr bool wide = sizeof(void *) == 8;

struct Record;
using Callback = intptr_t(HOST_CALL *)(Record *, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);
using ProcessFloat = void(HOST_CALL *)(Record *, float **inputs, float **outputs, int32_t frames);
using ProcessDouble = void(HOST_CALL *)(Record *, double **inputs, double **outputs, int32_t frames);
using SetParameter = void(HOST_CALL *)(Record *, int32_t index, float value);
using GetParameter = float(HOST_CALL *)(Record *, int32_t index);
using EntryPoint = Record *(HOST_CALL *)(Callback);

// The plug-in fills this record and the host calls through it, passing the record itself as the
// first argument. Member order and widths are the binary contract, so nothing may be inserted,
// reordered or resized.
struct Record {
    int32_t magic;
    Callback dispatcher;
    // Adds its output to what the buffers already hold, whereas processReplacing overwrites them.
    ProcessFloat process;
    SetParameter setParameter;
    GetParameter getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t hostReserved1;
    intptr_t hostReserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void *object;
    void *user;
    int32_t uniqueID;
    int32_t version;
    ProcessFloat processReplacing;
    ProcessDouble processDoubleReplacing;
    // Pads the record to its agreed size: in a 64-bit build the last pointer ends at byte 136, and
    // 136 + 56 = 192.
    char future[56];
};
// These offsets include alignment padding. In a 64-bit build flags ends at byte 60, and
// hostReserved1 moves up to 64 because an 8-byte integer needs that boundary; with 4-byte pointers
// it follows directly at 40.
static_assert(sizeof(Record) == (wide ? 192 : 144));
static_assert(offsetof(Record, flags) == (wide ? 56 : 36));
static_assert(offsetof(Record, hostReserved1) == (wide ? 64 : 40));
static_assert(offsetof(Record, object) == (wide ? 96 : 64));
static_assert(offsetof(Record, uniqueID) == (wide ? 112 : 72));
static_assert(offsetof(Record, processReplacing) == (wide ? 120 : 80));
static_assert(offsetof(Record, processDoubleReplacing) == (wide ? 128 : 84));

struct MidiEvent {
    int32_t type = 1;
    int32_t byteSize = 32;
    // Counted from the start of the block that is rendered next, not from the start of playback.
    int32_t deltaFrames = 0;
    int32_t flags = 0;
    int32_t noteLength = 0;
    int32_t noteOffset = 0;
    unsigned char midiData[4] = {};
    char detune = 0;
    char noteOffVelocity = 0;
    char reserved1 = 0;
    char reserved2 = 0;
};
static_assert(sizeof(MidiEvent) == 32);

struct SysexEvent {
    int32_t type = 6;
    // Taken from sizeof because the pointers make the size differ: 48 bytes in a 64-bit build, 32
    // in a 32-bit one.
    int32_t byteSize = sizeof(SysexEvent);
    int32_t deltaFrames = 0;
    int32_t flags = 0;
    int32_t dumpBytes = 0;
    intptr_t reserved1 = 0;
    // Only the address travels with the event, so the dumpBytes bytes behind it must stay valid
    // while the plug-in handles the call.
    const unsigned char *dump = nullptr;
    intptr_t reserved2 = 0;
};
static_assert(offsetof(SysexEvent, dump) == (wide ? 32 : 24));

// An event of the plug-in's own kind 4: a parameter change at a frame.
struct ParameterEvent {
    int32_t type = 4;
    int32_t byteSize = 32;
    int32_t deltaFrames = 0;
    int32_t flags = 0;
    int32_t index = 0;
    float value = 0.0f;
    // Index and value end at byte 24; these eight bytes bring the event to the 32 that byteSize
    // states.
    char zero[8] = {};
};
static_assert(sizeof(ParameterEvent) == 32);

struct PinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};
static_assert(sizeof(PinProperties) == 128);

struct ParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};
static_assert(sizeof(ParameterProperties) == 152 && offsetof(ParameterProperties, displayIndex) == 104);

// The caller sets thisProgramIndex and sends the MIDI channel as the request's index. The answer
// is the number of programs on that channel: index 40 on a melodic channel yields Violin and 128.
struct MidiProgramName {
    int32_t thisProgramIndex;
    char name[64];
    // Explicitly signed, since plain char is unsigned on some platforms and -1 would read back as
    // 255.
    signed char midiProgram;
    signed char midiBankMsb;
    signed char midiBankLsb;
    char reserved;
    int32_t parentCategoryIndex;
    int32_t flags;
};
static_assert(sizeof(MidiProgramName) == 80);

struct MidiProgramCategory {
    int32_t thisCategoryIndex;
    char name[64];
    int32_t parentCategoryIndex;
    int32_t flags;
};
static_assert(sizeof(MidiProgramCategory) == 76);

struct MidiKeyName {
    int32_t thisProgramIndex;
    int32_t thisKeyNumber;
    char keyName[64];
    int32_t reserved;
    int32_t flags;
};
static_assert(sizeof(MidiKeyName) == 80);

// Request numbers, from the host's side.
enum Request : int32_t {
    Open = 0,
    Close = 1,
    SetProgram = 2,
    GetProgram = 3,
    SetProgramName = 4,
    GetProgramName = 5,
    GetParamLabel = 6,
    GetParamDisplay = 7,
    GetParamName = 8,
    GetVu = 9,
    SetSampleRate = 10,
    SetBlockSize = 11,
    // The value argument carries the state: 1 switches processing on, 0 switches it off.
    MainsChanged = 12,
    EditGetRect = 13,
    Identify = 22,
    // The plug-in stores the address of its own data through ptr and returns the byte count. The
    // host copies the bytes before it sends further requests.
    GetChunk = 23,
    // Here the host owns the bytes: ptr points to them and value gives their count.
    SetChunk = 24,
    ProcessEvents = 25,
    CanBeAutomated = 26,
    String2Parameter = 27,
    GetProgramNameIndexed = 29,
    GetInputProperties = 33,
    GetOutputProperties = 34,
    GetPlugCategory = 35,
    SetBlockSizeAndSampleRate = 43,
    SetBypass = 44,
    GetEffectName = 45,
    GetErrorText = 46,
    GetVendorString = 47,
    GetProductString = 48,
    GetVendorVersion = 49,
    VendorSpecific = 50,
    // The capability is named by a string in ptr; 1 means yes, -1 means no and 0 means unknown.
    CanDo = 51,
    GetParameterProperties = 56,
    GetVstVersion = 58,
    GetMidiProgramName = 62,
    GetCurrentMidiProgram = 63,
    GetMidiProgramCategory = 64,
    HasMidiProgramsChanged = 65,
    GetMidiKeyName = 66,
    StartProcess = 71,
    StopProcess = 72,
    GetNumMidiInputChannels = 78,
    GetNumMidiOutputChannels = 79,
};

// Requests in the other direction, from plug-in to host, with a numbering of their own: 8 means
// events here but GetParamName in Request.
constexpr int32_t callbackVersion = 1;
constexpr int32_t callbackWantMidi = 6;
constexpr int32_t callbackProcessEvents = 8;
constexpr int32_t callbackVendorString = 32;
constexpr int32_t callbackProductString = 33;
constexpr int32_t callbackVendorVersion = 34;
constexpr int32_t callbackCanDo = 37;

enum Flag : int32_t {
    HasEditor = 1 << 0,
    CanReplacing = 1 << 4,
    ProgramChunks = 1 << 5,
    IsSynth = 1 << 8,
    CanDoubleReplacing = 1 << 12,
};

// Puts the first character in the highest byte, so "VstP" becomes 0x56737450. The uint8_t casts
// prevent sign extension, and the array length of 5 admits only four characters plus the
// terminator.
constexpr int32_t fourChars(const char (&code)[5]) {
    return int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                   uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}

}  // namespace host

#endif
