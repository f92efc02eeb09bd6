// Register driver: keeps a shadow of every slot and composes the chip's
// register values from it; every write is only queued with the emulator.
#include "driver_record.h"

#include <cstdint>

extern "C" {

// Register offset of each slot within a register group. The offsets skip two addresses after every
// six slots, so slot 6 sits at 0x08 and its level register is 0x48, not 0x46.
const uint8_t offsetSlot[SLOT_COUNT] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                        0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
// 0 marks a modulator slot and 1 a carrier slot. They alternate in threes, which is why a
// channel's carrier lies three slots above its modulator.
const uint8_t operSlot[SLOT_COUNT] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
const uint8_t slotChannel[SLOT_COUNT] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
// Modulator slot first, carrier slot second; the voice operations rely on this order.
const uint8_t voiceSlots[CHANNEL_COUNT][2] = {{0, 3},  {1, 4},   {2, 5},   {6, 9},  {7, 10},
                                              {8, 11}, {12, 15}, {13, 16}, {14, 17}};
// Indexed by voice minus 6. Code that finds NO_SLOT possible reads element 0 alone, and the bass
// drum is handled through voiceSlots instead.
const uint8_t rhythmVoiceSlots[5][2] = {{12, 15}, {16, NO_SLOT}, {14, NO_SLOT}, {17, NO_SLOT}, {13, NO_SLOT}};
// Key bits in the low five bits of register 0xBD, in the same voice order as rhythmVoiceSlots.
const uint8_t rhythmVoiceBit[5] = {0x10, 0x08, 0x04, 0x02, 0x01};

}  // extern "C"

namespace driver {

namespace {

// These three numbers serve both as voice numbers and as channel numbers, so they can be passed
// straight to SetFreq.
constexpr unsigned bassDrum = 6;
constexpr unsigned snareDrum = 7;
constexpr unsigned tomTom = 8;
constexpr unsigned highestNoteIndex = NOTE_INDEX_COUNT - 1;
// The tom-tom tunes the snare-drum/hi-hat channel this many semitones above itself.
constexpr unsigned snareAboveTom = 7;

// Callers index the rhythm tables with voice - bassDrum once this holds, so the lower bound keeps
// that subtraction from wrapping and the upper bound keeps it below 5.
bool isRhythmVoice(const DriverState &d, unsigned voice) {
    return d.rhythmMode != 0 && voice >= bassDrum && voice < VOICE_COUNT;
}

// Voices outside the set in use would index past the slot tables.
bool isVoiceInUse(const DriverState &d, unsigned voice) {
    return voice < (d.rhythmMode != 0 ? unsigned(VOICE_COUNT) : unsigned(CHANNEL_COUNT));
}

// Depths, mode and drum keys share one register, so a change to any of them has to resend the
// others from the shadow. Rhythm mode with the tom-tom keyed gives 0x20 | 0x04 = 0x24.
uint8_t rhythmRegisterValue(const DriverState &d) {
    return uint8_t((d.tremoloDepth ? 0x80 : 0) | (d.vibratoDepth ? 0x40 : 0) | (d.rhythmMode ? 0x20 : 0) |
                   (d.rhythmKeyBits & 0x1F));
}

uint8_t noteSelectValue(const DriverState &d) { return d.noteSplitSelect ? 0x40 : 0x00; }

// Scales the slot's total level by its volume; 127 and 254 round to the nearest step.
uint8_t levelValue(const DriverState &d, unsigned slot) {
    // The chip's level is an attenuation, 0 being loudest, so it is turned into a loudness before
    // scaling and back afterwards. Level 10 at volume 64: loudness 53, (2 * 53 * 64 + 127) / 254 =
    // 27, level 63 - 27 = 36. A volume up to 127 keeps the result within 0 to 63.
    const OperatorParams &p = d.slotParams[slot].params;
    const int loudness = 63 - (p.totalLevel & 63);
    const int scaled = (2 * loudness * d.slotVolume[slot] + 127) / 254;
    const int level = 63 - scaled;
    return uint8_t((level | (p.keyScaleLevel << 6)) & 0xFF);
}

// The connection bit is inverted: the chip takes 1 for additive output, while a nonzero
// fmConnection means frequency modulation. Feedback 5 with fmConnection 0 gives 0x0B.
uint8_t connectionValue(const OperatorParams &p) {
    return uint8_t(((p.feedback << 1) | (p.fmConnection == 0 ? 1 : 0)) & 0xFF);
}

// The attack rate is shifted unmasked and loses its high bits in the cast, so 0x1A with decay 0x12
// gives 0xA2.
uint8_t attackDecayValue(const OperatorParams &p) {
    return uint8_t(((p.attackRate << 4) | (p.decayRate & 0x0F)) & 0xFF);
}

uint8_t sustainReleaseValue(const OperatorParams &p) {
    return uint8_t(((p.sustainLevel << 4) | (p.releaseRate & 0x0F)) & 0xFF);
}

uint8_t characterValue(const OperatorParams &p) {
    return uint8_t((p.tremolo ? 0x80 : 0) | (p.vibrato ? 0x40 : 0) | (p.sustaining ? 0x20 : 0) |
                   (p.keyScaleRate ? 0x10 : 0) | (p.multiple & 0x0F));
}

// The shadow keeps its wave select while the feature is disabled, so resending the slot after
// enabling it is enough to bring the wave back.
uint8_t waveSelectValue(const DriverState &d, unsigned slot) {
    return d.waveSelectEnable ? uint8_t(d.slotParams[slot].waveSelect & 3) : 0;
}

void frequencyWrite(const DriverRecord &record, unsigned voice, unsigned noteIndex, bool keyOn) {
    DriverState &d = record.state;
    // Signed 64-bit arithmetic lets a downward bend go below zero and be clamped, where unsigned
    // arithmetic would wrap to a huge index.
    int64_t index = int64_t(noteIndex) + d.voiceBendSemitones[voice];
    if (index < 0) index = 0;
    if (index > int64_t(highestNoteIndex)) index = highestNoteIndex;
    // A record the reset has not reached yet plays from row 0 instead of a null row.
    const uint16_t *row = d.voiceFnumRow[voice] ? d.voiceFnumRow[voice] : d.fnumTable[0];
    // Note index 48 without bend reads 343 (0x157) in block 4: 0xA0 gets 0x57 and, keyed, 0xB0
    // gets 0x01 | 0x10 | 0x20 = 0x31. Key, block and the top two number bits share that second
    // register, so keying on or off has to resend the pitch.
    const unsigned fnum = row[d.noteSemitone[index]];
    SndOutput(record, uint8_t(0xA0 + voice), uint8_t(fnum & 0xFF));
    SndOutput(record, uint8_t(0xB0 + voice),
              uint8_t(((fnum >> 8) & 3) | (d.noteBlock[index] << 2) | (keyOn ? 0x20 : 0)));
}

// Every semitone is 106/100 of the one before; row r raises the octave by r/25 semitone.
void buildFnumTable(uint16_t (&table)[FNUM_ROWS][SEMITONES]) {
    for (uint32_t row = 0; row < FNUM_ROWS; ++row) {
        const uint32_t a = 520880000u + 1250112u * row;
        const uint32_t m = a / 250000u;
        // The value is kept at eight times the frequency number, and the product stays below 2^32
        // up to the last row. Row 0: m = 2083, v = 2745, and (2745 + 4) >> 3 = 343.
        uint32_t v = m * 147456u / 111875u;
        table[row][0] = uint16_t((v + 4) >> 3);
        for (unsigned column = 1; column < SEMITONES; ++column) {
            // The next column grows from the eightfold value, not from the rounded table entry, so
            // rounding errors do not build up as fast: 2745 becomes 2909, which is stored as 364.
            v = v * 106u / 100u;
            table[row][column] = uint16_t((v + 4) >> 3);
        }
    }
}

// Floor division, also for negative bends.
int32_t floorDivide(int32_t value, int32_t divisor) {
    // C++ division truncates towards zero, so a negative value with a remainder needs one less: -1
    // / 25 is 0 but must be -1 here. The divisor has to be positive.
    const int32_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

// The register number is eight bits wide, so the driver addresses registers 0x00 to 0xFF.
void SndOutput(const DriverRecord &record, uint8_t reg, uint8_t value) {
    OPL3_WriteRegBuffered(&record.chip, reg, value);
}

void SndSAmVibRhythm(const DriverRecord &record) { SndOutput(record, 0xBD, rhythmRegisterValue(record.state)); }

void SndSNoteSel(const DriverRecord &record) { SndOutput(record, 0x08, noteSelectValue(record.state)); }

void SndSKslLevel(const DriverRecord &record, uint8_t slot) {
    if (slot >= SLOT_COUNT) return;
    SndOutput(record, uint8_t(0x40 + offsetSlot[slot]), levelValue(record.state, slot));
}

// Sends eight registers for a modulator slot and seven for a carrier slot. The level goes through
// the slot's stored volume, so loading a timbre does not bring back full loudness.
void SndSSlotRegisters(const DriverRecord &record, uint8_t slot) {
    if (slot >= SLOT_COUNT) return;
    const DriverState &d = record.state;
    const OperatorParams &p = d.slotParams[slot].params;
    const uint8_t offset = offsetSlot[slot];
    SndSAmVibRhythm(record);
    SndSNoteSel(record);
    SndSKslLevel(record, slot);
    // The channel's connection and feedback come from its modulator slot only.
    if (operSlot[slot] == 0) SndOutput(record, uint8_t(0xC0 + slotChannel[slot]), connectionValue(p));
    SndOutput(record, uint8_t(0x60 + offset), attackDecayValue(p));
    SndOutput(record, uint8_t(0x80 + offset), sustainReleaseValue(p));
    SndOutput(record, uint8_t(0x20 + offset), characterValue(p));
    SndOutput(record, uint8_t(0xE0 + offset), waveSelectValue(d, slot));
}

// The parameters are copied into the shadow before sending, because the register functions read
// the shadow and not the argument.
void SetSlotParam(const DriverRecord &record, uint8_t slot, const OperatorParams *params, uint8_t waveSelect) {
    if (slot >= SLOT_COUNT || params == nullptr) return;
    SlotParams &shadow = record.state.slotParams[slot];
    shadow.params = *params;
    shadow.waveSelect = uint8_t(waveSelect & 3);
    SndSSlotRegisters(record, slot);
}

// Stores the note as given, before bend and clamping, so that a later SetVoicePitch can work out
// the pitch afresh from the original note.
void SetFreq(const DriverRecord &record, uint8_t voice, uint8_t noteIndex, uint8_t keyOn) {
    if (voice >= VOICE_COUNT) return;
    DriverState &d = record.state;
    d.voiceKeyDown[voice] = keyOn;
    d.voiceLastNote[voice] = noteIndex;
    frequencyWrite(record, voice, noteIndex, keyOn != 0);
}

// Rebuilds the shared tables and default state while leaving slotParams and the bend cache
// untouched. The steps depend on order: SetFreq below reads the frequency table, the row pointers
// and the note maps, so all of these are filled first.
void ResetChip(const DriverRecord &record) {
    DriverState &d = record.state;
    d.tremoloDepth = 0;
    d.vibratoDepth = 0;
    d.noteSplitSelect = 0;
    // Rhythm mode and key bits still hold their former values here, so on a zeroed record this
    // sends 0x00.
    SndSAmVibRhythm(record);
    SndSNoteSel(record);
    for (uint8_t &volume : d.slotVolume) volume = 127;
    buildFnumTable(d.fnumTable);
    for (unsigned voice = 0; voice < VOICE_COUNT; ++voice) {
        // The row pointers lead into this very record's table; a bytewise copy of the record would
        // still point into the original.
        d.voiceFnumRow[voice] = d.fnumTable[0];
        d.voiceBendSemitones[voice] = 0;
    }
    for (unsigned index = 0; index < NOTE_INDEX_COUNT; ++index) {
        d.noteBlock[index] = uint8_t(index / SEMITONES);
        d.noteSemitone[index] = uint8_t(index % SEMITONES);
    }
    for (unsigned channel = 0; channel < CHANNEL_COUNT; ++channel) {
        SndOutput(record, uint8_t(0xA0 + channel), 0);
        SndOutput(record, uint8_t(0xB0 + channel), 0);
    }
    // Resting pitches of the tom-tom/cymbal and snare-drum/hi-hat channels.
    SetFreq(record, tomTom, 24, 0);
    // Index 31 is block 2, semitone 7, seven semitones above the tom-tom's 24, the same distance
    // NoteOn keeps.
    SetFreq(record, snareDrum, 31, 0);
    d.rhythmMode = 1;
    d.rhythmKeyBits = 0;
    // 25 steps make a semitone, so 50 steps bend by two semitones either way.
    d.bendRangeSteps = 50;
    for (unsigned slot = 0; slot < SLOT_COUNT; ++slot) SndOutput(record, uint8_t(0xE0 + offsetSlot[slot]), 0);
    // Bit 5 of register 0x01 lets the OPL2 wave selects through.
    d.waveSelectEnable = 0x20;
    SndOutput(record, 0x01, 0x20);
}

void SetVoiceTimbre(const DriverRecord &record, uint8_t voice, const OPERATOR *timbre) {
    const DriverState &d = record.state;
    if (timbre == nullptr || !isVoiceInUse(d, voice)) return;
    if (isRhythmVoice(d, voice) && voice != bassDrum) {
        // The one-slot rhythm instruments take only the modulator half.
        SetSlotParam(record, rhythmVoiceSlots[voice - bassDrum][0], &timbre->modulator, timbre->modulatorWave);
        return;
    }
    // The modulator goes first because it carries the channel's connection and feedback; together
    // the two slots take 15 writes.
    SetSlotParam(record, voiceSlots[voice][0], &timbre->modulator, timbre->modulatorWave);
    SetSlotParam(record, voiceSlots[voice][1], &timbre->carrier, timbre->carrierWave);
}

void SetVoicePitch(const DriverRecord &record, uint8_t voice, uint16_t bend) {
    DriverState &d = record.state;
    // Only the bass drum has a channel pitch of its own among the rhythm voices.
    if (!isVoiceInUse(d, voice) || (isRhythmVoice(d, voice) && voice != bassDrum)) return;
    if (bend > 16383) bend = 16383;
    // A bend of 8192 is the centre. With a range of 50, bend 0 gives step -50, 8191 gives -1 and
    // 16383 gives 49, one step short of two full semitones.
    const int64_t scaled = (int64_t(bend) - 8192) * d.bendRangeSteps;
    const int32_t step = int32_t(scaled >> 13);  // rounds towards minus infinity
    BendCache &cache = record.bendCache;
    // All voices share this single entry. The step alone cannot mark it empty, since every value,
    // 0 included, is a possible step; the null row does that.
    if (cache.bendCacheRow != nullptr && cache.bendCacheStep == step) {
        d.voiceBendSemitones[voice] = cache.bendCacheSemitones;
        d.voiceFnumRow[voice] = cache.bendCacheRow;
    } else {
        const int32_t semitones = floorDivide(step, FNUM_ROWS);
        // Flooring keeps the row within 0 to 24: step -1 becomes one semitone down plus row 24.
        const int32_t row = step - FNUM_ROWS * semitones;
        d.voiceBendSemitones[voice] = semitones;
        d.voiceFnumRow[voice] = d.fnumTable[row];
        cache.bendCacheStep = step;
        cache.bendCacheSemitones = semitones;
        cache.bendCacheRow = d.fnumTable[row];
    }
    // Resending the last note with its present key state bends a held note at once and leaves a
    // released one off.
    frequencyWrite(record, voice, d.voiceLastNote[voice], d.voiceKeyDown[voice] != 0);
}

void SetVoiceVolume(const DriverRecord &record, uint8_t voice, uint8_t volume) {
    DriverState &d = record.state;
    if (!isVoiceInUse(d, voice)) return;
    if (volume > 127) volume = 127;
    if (isRhythmVoice(d, voice) && voice != bassDrum) {
        const uint8_t slot = rhythmVoiceSlots[voice - bassDrum][0];
        d.slotVolume[slot] = volume;
        SndSKslLevel(record, slot);
        return;
    }
    const uint8_t modulator = voiceSlots[voice][0];
    const uint8_t carrier = voiceSlots[voice][1];
    // The choice below reads the modulator's shadow, so the timbre has to be loaded before its
    // volume is set.
    d.slotVolume[carrier] = volume;
    SndSKslLevel(record, carrier);
    // With frequency modulation the modulator sets the timbre's depth, not its loudness.
    if (d.slotParams[modulator].params.fmConnection == 0) {
        d.slotVolume[modulator] = volume;
        SndSKslLevel(record, modulator);
    }
}

void NoteOn(const DriverRecord &record, uint8_t voice, uint8_t note) {
    DriverState &d = record.state;
    if (!isVoiceInUse(d, voice)) return;
    // Note 60 becomes index 48, which is block 4, semitone 0; notes below 12 share index 0.
    const uint8_t noteIndex = note >= 12 ? uint8_t(note - 12) : 0;
    if (!isRhythmVoice(d, voice)) {
        SetFreq(record, voice, noteIndex, 1);
        return;
    }
    // Rhythm voices are keyed in register 0xBD; their channels only carry the pitch.
    if (voice == bassDrum) {
        SetFreq(record, bassDrum, noteIndex, 0);
    } else if (voice == tomTom) {
        SetFreq(record, tomTom, noteIndex, 0);
        // The sum is at most 115 + 7 = 122 and fits the byte; frequencyWrite clamps it to 95.
        SetFreq(record, snareDrum, uint8_t(noteIndex + snareAboveTom), 0);
    }
    // Snare drum, cymbal and hi-hat reach this point without a pitch write, so their note number
    // has no effect.
    d.rhythmKeyBits |= rhythmVoiceBit[voice - bassDrum];
    SndSAmVibRhythm(record);
}

void NoteOff(const DriverRecord &record, uint8_t voice) {
    DriverState &d = record.state;
    if (!isVoiceInUse(d, voice)) return;
    if (isRhythmVoice(d, voice)) {
        d.rhythmKeyBits &= uint8_t(~rhythmVoiceBit[voice - bassDrum]);
        SndSAmVibRhythm(record);
        return;
    }
    d.voiceKeyDown[voice] = 0;
    // The same pitch is sent with the key bit clear, so the note fades out at its own pitch.
    frequencyWrite(record, voice, d.voiceLastNote[voice], false);
}

}  // namespace driver
