// General MIDI engine: channel messages and GM System On become voice
// operations of the register driver; all state lives in the caller's record.
#include "bank.h"
#include "driver_exports.h"
#include "opl3_functions.h"
#include "quorbell.h"
#include "output_stage.h"
#include "engine_tables.h"

#include <cstddef>
#include <cstring>

namespace {

using quorbell::drumTable;
using quorbell::programTranspose;
using quorbell::velocityLevel;

constexpr unsigned recordSize = sizeof(PatchRecord);
constexpr unsigned highestVoiceNum = VOICE_COUNT - 1;
constexpr uint16_t bendCentre = 8192;
constexpr uint8_t drumChannelResetProgram = 129;
constexpr uint8_t fullLevel = 127;
// The chip is asked whether it still sounds after every run of this many frames.
constexpr uint32_t soundingRunFrames = 256;
// Frames per run while taking silent writes, and runs enough for a full write queue
// (two native samples a write) at the highest rate.
constexpr uint32_t silentWriteFrames = 64;
constexpr unsigned silentWriteRuns = 2 * OPL_QUEUE_SIZE / 16 + 1;

static_assert(sizeof(OperatorParams) == 13, "an operator block is 13 bytes of the bank record");
static_assert(sizeof(OPERATOR) == 28, "a timbre is the last 28 bytes of the bank record");
static_assert(sizeof(PatchRecord) == 30, "a patch is a byte-for-byte copy of a 30-byte bank record");
static_assert(sizeof(DrumMapEntry) == 2, "a drum map entry is two bytes");
static_assert(offsetof(QUORBELL, driver) == 0, "the driver fields open the record");
static_assert(offsetof(QUORBELL, chip) > offsetof(QUORBELL, drumChannel), "the chip's state closes the record");

unsigned voicesInUse(const QUORBELL *q) { return q->driver.rhythmMode != 0 ? VOICE_COUNT : CHANNEL_COUNT; }

// In rhythm mode voices 6 to 10 belong to the percussive patches that name them.
unsigned allocationRange(const QUORBELL *q) { return q->driver.rhythmMode != 0 ? 6 : CHANNEL_COUNT; }

void takeStamp(QUORBELL *q, VoiceEntry &voice) { voice.stamp = q->stampCounter++; }

uint8_t transposedKey(const QUORBELL *q, unsigned channel, uint8_t key) {
    const unsigned program = q->channels[channel].program;
    if (program >= programTranspose.size()) return key;
    const int shifted = key + programTranspose[program];
    // An offset that would leave the key range is dropped, not clamped.
    return (shifted >= 0 && shifted <= 127) ? uint8_t(shifted) : key;
}

uint32_t readLittleEndian32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t readLittleEndian16(const uint8_t *bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// File offset of the instrument records, header bytes 16 to 19.
size_t recordOffsetOf(const uint8_t *image) { return readLittleEndian32(image + 16); }

// Instrument records that lie wholly inside the image, at most limit and at most the
// record's patch table.
size_t loadableRecordCount(const uint8_t *image, size_t size, size_t limit) {
    if (size < 20) return 0;
    const size_t recordOffset = recordOffsetOf(image);
    if (recordOffset > size) return 0;
    size_t count = (size - recordOffset) / recordSize;
    if (count > limit) count = limit;
    if (count > PATCH_COUNT) count = PATCH_COUNT;
    return count;
}

void copyPatchRecords(QUORBELL *q, const uint8_t *image, size_t count) {
    const uint8_t *records = image + recordOffsetOf(image);
    for (size_t i = 0; i < count; ++i) std::memcpy(&q->patches[i], records + recordSize * i, recordSize);
}

void loadDrumMap(QUORBELL *q) {
    for (const auto &row : drumTable) {
        if (row.key < DRUM_KEY_FIRST || row.key > DRUM_KEY_LAST) continue;
        q->drumMap[row.key - DRUM_KEY_FIRST] = DrumMapEntry{row.patch, row.pitch};
    }
}

void resetChannel(QUORBELL *q, unsigned channel) {
    q->channels[channel].bend = bendCentre;
    q->channels[channel].program = channel == DRUM_CHANNEL ? drumChannelResetProgram : 0;
}

void resetChannels(QUORBELL *q) {
    for (unsigned c = 0; c < MIDI_CHANNELS; ++c) resetChannel(q, c);
    q->bendCache = BendCache{0, 0, nullptr};  // a null row marks the cache empty
}

// The engine's channel for a caller's channel index: with drums on General MIDI's
// channel the tenth and the sixteenth trade places.
unsigned engineChannel(const QUORBELL *q, unsigned channel) {
    if (q->drumChannel != GENERAL_MIDI_DRUM_CHANNEL) return channel;
    if (channel == GENERAL_MIDI_DRUM_CHANNEL) return DRUM_CHANNEL;
    if (channel == DRUM_CHANNEL) return GENERAL_MIDI_DRUM_CHANNEL;
    return channel;
}

// ResetChip brings every slot back to full volume, so that is the level each voice
// now has; remembering an older level would let the next note skip its volume.
void levelsFollowChipReset(QUORBELL *q) {
    for (VoiceEntry &voice : q->voices) voice.level = fullLevel;
}

unsigned allocateVoice(QUORBELL *q) {
    const unsigned range = allocationRange(q);
    for (unsigned v = 0; v < range; ++v)
        if (!q->voices[v].active) return v;
    unsigned oldest = 0;
    for (unsigned v = 1; v < range; ++v)
        if (q->voices[v].stamp < q->voices[oldest].stamp) oldest = v;
    NoteOff(q, uint8_t(oldest));
    return oldest;
}

// Releases every sounding voice, those playing key 0 included.
void releaseAllVoices(QUORBELL *q) {
    for (unsigned v = 0; v < voicesInUse(q); ++v) {
        if (!q->voices[v].active) continue;
        NoteOff(q, uint8_t(v));
        q->voices[v].active = 0;
    }
}

// Drums are one-shot sounds, as General MIDI has them: a drum note-off does nothing,
// so a hit sounds its whole envelope however long its note, until it is struck again,
// all notes are released or a melodic note takes its voice.
void midiNoteOff(QUORBELL *q, uint8_t channel, uint8_t key) {
    if (channel == DRUM_CHANNEL) return;
    const uint8_t played = transposedKey(q, channel, key);
    for (unsigned v = 0; v < voicesInUse(q); ++v) {
        VoiceEntry &voice = q->voices[v];
        if (!voice.active || voice.key != played || voice.channel != channel) continue;
        takeStamp(q, voice);
        NoteOff(q, uint8_t(v));
        voice.active = 0;
        return;
    }
}

// The chip is asked whether it still sounds at fixed distances from its waking, so
// that how a caller splits its requests into calls does not change the output.
void wakeChip(QUORBELL *q) {
    if (!q->chipResting) return;
    q->chipResting = 0;
    q->framesToSilenceCheck = soundingRunFrames;
}

// Volume, pitch and key-on of a note whose voice and timbre are settled.
void startVoice(QUORBELL *q, unsigned v, uint8_t level, unsigned channel, uint8_t key) {
    wakeChip(q);  // the only writes that can make a resting chip sound
    VoiceEntry &voice = q->voices[v];
    if (level != voice.level) {
        SetVoiceVolume(q, uint8_t(v), level);
        voice.level = level;
    }
    SetVoicePitch(q, uint8_t(v), q->channels[channel].bend);
    NoteOn(q, uint8_t(v), key);
}

// Gives a fresh voice a patch: percussive patches own their fixed voice, others are allocated.
unsigned takeVoiceForPatch(QUORBELL *q, unsigned patch, unsigned channel, uint8_t key) {
    const PatchRecord &record = q->patches[patch];
    unsigned v;
    if (record.percussive) {
        v = record.voiceNum;
        q->voices[v].stamp = patch;
    } else {
        v = allocateVoice(q);
        takeStamp(q, q->voices[v]);
    }
    VoiceEntry &voice = q->voices[v];
    voice.active = 1;
    voice.key = key;
    voice.channel = uint8_t(channel);
    SetVoiceTimbre(q, uint8_t(v), &record.timbre);
    return v;
}

void melodicNoteOn(QUORBELL *q, unsigned channel, uint8_t key, uint8_t velocity) {
    const uint8_t level = velocityLevel[velocity];
    const uint8_t played = transposedKey(q, channel, key);
    const unsigned program = q->channels[channel].program;
    for (unsigned v = 0; v < voicesInUse(q); ++v) {
        VoiceEntry &voice = q->voices[v];
        if (!voice.active || voice.key != played || voice.channel != channel) continue;
        // Retrigger: the voice keeps its timbre.
        takeStamp(q, voice);
        NoteOff(q, uint8_t(v));
        startVoice(q, v, level, channel, played);
        return;
    }
    const unsigned v = takeVoiceForPatch(q, program, channel, played);
    startVoice(q, v, level, channel, played);
}

void drumNoteOn(QUORBELL *q, uint8_t key, uint8_t velocity) {
    const uint8_t level = velocityLevel[velocity];
    if (key < DRUM_KEY_FIRST || key > DRUM_KEY_LAST) return;
    const DrumMapEntry entry = q->drumMap[key - DRUM_KEY_FIRST];
    q->channels[DRUM_CHANNEL].program = entry.patch;
    // A new hit cuts the drum still keyed on the patch's voice.
    const unsigned fixedVoice = q->patches[entry.patch].voiceNum;
    if (q->voices[fixedVoice].active) NoteOff(q, uint8_t(fixedVoice));
    const unsigned v = takeVoiceForPatch(q, entry.patch, DRUM_CHANNEL, entry.pitch);
    startVoice(q, v, level, DRUM_CHANNEL, entry.pitch);
}

void programChange(QUORBELL *q, unsigned channel, uint8_t program) {
    if (channel == DRUM_CHANNEL) return;
    for (unsigned v = 0; v < voicesInUse(q); ++v) {
        VoiceEntry &voice = q->voices[v];
        if (!voice.active || voice.channel != channel) continue;
        NoteOff(q, uint8_t(v));
        voice.active = 0;
    }
    q->channels[channel].program = program;
}

void pitchBend(QUORBELL *q, unsigned channel, uint16_t bend) {
    for (unsigned v = 0; v < voicesInUse(q); ++v)
        if (q->voices[v].active && q->voices[v].channel == channel) SetVoicePitch(q, uint8_t(v), bend);
    q->channels[channel].bend = bend;
}

// A resting chip is not clocked, so the writes of an engine call that cannot start a
// sound (key-offs, pitch changes, the chip reset) would wait. They are taken at once,
// their output being sign words only, and the clocks start again: the chip still rests
// as after a reset, and what plays next does not depend on them.
void takeSilentWrites(QUORBELL *q) {
    if (!q->chipResting || OPL3_IsSilent(&q->chip)) return;
    int16_t discarded[2 * silentWriteFrames];
    for (unsigned run = 0; run < silentWriteRuns && !OPL3_IsSilent(&q->chip); ++run)
        OPL3_GenerateStream(&q->chip, discarded, silentWriteFrames);
    if (OPL3_IsSilent(&q->chip))
        OPL3_RestartClocks(&q->chip);
    else
        wakeChip(q);
}

void startResting(QUORBELL *q) {
    OPL3_RestartClocks(&q->chip);
    quorbell::chipStops(q->output);
    q->chipResting = 1;
}

}  // namespace

extern "C" {

int LoadPatchData(QUORBELL *q) {
    const size_t count = loadableRecordCount(bankImage, sizeof bankImage, PATCH_COUNT);
    if (count < 2) return 0;
    copyPatchRecords(q, bankImage, count);
    loadDrumMap(q);
    return 1;
}

int synthCheckPatchImage(const uint8_t *image, size_t size, size_t *offset) {
    const auto fault = [offset](PatchImageFault which, size_t at) {
        if (offset) *offset = at;
        return int(which);
    };
    if (image == nullptr || size < 28) return fault(PATCH_IMAGE_TOO_SHORT, size);
    if (image[0] != 1 || image[1] != 0 || std::memcmp(image + 2, "ADLIB-", 6) != 0)
        return fault(PATCH_IMAGE_NOT_ADLIB, 0);
    const uint64_t usedEntries = readLittleEndian16(image + 8);
    const uint64_t entries = readLittleEndian16(image + 10);
    const uint64_t nameOffset = readLittleEndian32(image + 12);
    const uint64_t recordOffset = recordOffsetOf(image);
    if (usedEntries > entries) return fault(PATCH_IMAGE_MORE_USED_ENTRIES, 8);
    if (nameOffset + 12 * entries > size) return fault(PATCH_IMAGE_NAMES_OUTSIDE, 12);
    if (recordOffset + uint64_t(recordSize) * entries > size) return fault(PATCH_IMAGE_RECORDS_OUTSIDE, 16);
    const size_t count = loadableRecordCount(image, size, entries);
    if (count < 2) return fault(PATCH_IMAGE_TOO_FEW_RECORDS, 10);
    // The engine indexes its voice table with every record's voice number.
    for (size_t i = 0; i < count; ++i) {
        const size_t voiceNumber = size_t(recordOffset) + recordSize * i + 1;
        if (image[voiceNumber] > highestVoiceNum) return fault(PATCH_IMAGE_BAD_VOICE_NUMBER, voiceNumber);
    }
    return fault(PATCH_IMAGE_TRUSTED, 0);
}

int LoadPatchImage(QUORBELL *q, const uint8_t *image, size_t size) {
    if (synthCheckPatchImage(image, size, nullptr) != PATCH_IMAGE_TRUSTED) return 0;
    copyPatchRecords(q, image, loadableRecordCount(image, size, readLittleEndian16(image + 10)));
    return 1;
}

int synthInit(QUORBELL *q, int32_t sampleRate) {
    std::memset(q, 0, sizeof *q);
    q->drumChannel = DRUM_CHANNEL;
    quorbell::startOutputStage(q->output, sampleRate);
    OPL3_Reset(&q->chip, uint32_t(sampleRate));
    q->chipResting = 1;
    if (!LoadPatchData(q)) return 0;
    ResetChip(q);
    levelsFollowChipReset(q);
    resetChannels(q);
    takeSilentWrites(q);
    return 1;
}

void synthGeneratePCM(QUORBELL *q, int16_t *frames, uint32_t count) {
    // Writes that came past the engine's own calls, straight to the driver or the chip,
    // wake it too.
    if (count > 0 && q->chipResting && !OPL3_IsSilent(&q->chip)) wakeChip(q);
    while (count > 0) {
        if (!q->chipResting && q->framesToSilenceCheck == 0) {
            if (OPL3_IsSilent(&q->chip))
                startResting(q);
            else
                q->framesToSilenceCheck = soundingRunFrames;
        }
        if (q->chipResting) {
            quorbell::restingFrames(q->output, frames, count);
            return;
        }
        const uint32_t run = count < q->framesToSilenceCheck ? count : q->framesToSilenceCheck;
        OPL3_GenerateStream(&q->chip, frames, run);
        quorbell::highPassChipFrames(q->output, frames, run);
        q->framesToSilenceCheck -= run;
        frames += 2 * run;
        count -= run;
    }
}

int synthActiveVoiceCount(QUORBELL *q) {
    int count = 0;
    for (unsigned v = 0; v < voicesInUse(q); ++v) count += q->voices[v].active ? 1 : 0;
    return count;
}

int synthCurrentProgram(QUORBELL *q, int channel) {
    const unsigned c = engineChannel(q, unsigned(channel) & 15);
    return c == DRUM_CHANNEL ? 0 : q->channels[c].program;
}

int synthSetDrumChannel(QUORBELL *q, int channel) {
    if (channel != DRUM_CHANNEL && channel != GENERAL_MIDI_DRUM_CHANNEL) return 0;
    if (channel == q->drumChannel) return 1;
    // Notes keep the engine channel they started on; once the caller's channels move,
    // their note-offs could no longer reach them.
    releaseAllVoices(q);
    q->drumChannel = uint8_t(channel);
    // Neither channel carries over what the other was set to in its other role.
    resetChannel(q, GENERAL_MIDI_DRUM_CHANNEL);
    resetChannel(q, DRUM_CHANNEL);
    takeSilentWrites(q);
    return 1;
}

void synthMidiData(QUORBELL *q, uint32_t message) {
    const unsigned status = message & 0xFF;
    const unsigned channel = engineChannel(q, status & 15);
    const uint8_t data1 = (message >> 8) & 0x7F;
    const uint8_t data2 = (message >> 16) & 0x7F;
    switch (status & 0xF0) {
    case 0x80: midiNoteOff(q, uint8_t(channel), data1); break;
    case 0x90:
        if (data2 == 0)
            midiNoteOff(q, uint8_t(channel), data1);
        else if (channel == DRUM_CHANNEL)
            drumNoteOn(q, data1, data2);
        else
            melodicNoteOn(q, channel, data1, data2);
        break;
    case 0xB0:
        // All notes off and the channel-mode messages that imply it.
        if (data1 >= 123) releaseAllVoices(q);
        break;
    case 0xC0: programChange(q, channel, data1); break;
    case 0xE0: pitchBend(q, channel, uint16_t(data1 | data2 << 7)); break;
    default: break;
    }
    takeSilentWrites(q);
}

void synthSysexData(QUORBELL *q, const uint8_t *data, int length) {
    static constexpr uint8_t gmSystemOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    if (data == nullptr || length != int(sizeof gmSystemOn)) return;
    if (std::memcmp(data, gmSystemOn, sizeof gmSystemOn) != 0) return;
    synthReset(q);
}

void synthAllNotesOff(QUORBELL *q) {
    releaseAllVoices(q);
    takeSilentWrites(q);
}

void synthReset(QUORBELL *q) {
    releaseAllVoices(q);
    ResetChip(q);
    levelsFollowChipReset(q);
    resetChannels(q);
    takeSilentWrites(q);
}

}  // extern "C"
