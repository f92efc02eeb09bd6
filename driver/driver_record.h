// What the driver works on: its fields, its pitch-bend cache and the chip it drives.
// The engine's record holds the three where its layout puts them (the fields open
// it, the cache follows the drum map, the chip closes it), so the driver needs to
// know nothing else of that record; its tests hold the three on their own.
#pragma once

#include <cstdint>

#include "driver.h"
#include "opl3_functions.h"

// Constant slot tables, shared by every record.
extern "C" {
QUORBELL_API extern const uint8_t offsetSlot[SLOT_COUNT];
QUORBELL_API extern const uint8_t operSlot[SLOT_COUNT];
QUORBELL_API extern const uint8_t slotChannel[SLOT_COUNT];
QUORBELL_API extern const uint8_t voiceSlots[CHANNEL_COUNT][2];
// Rhythm voices 6 to 10: bass drum, snare drum, tom-tom, cymbal, hi-hat.
QUORBELL_API extern const uint8_t rhythmVoiceSlots[5][2];
QUORBELL_API extern const uint8_t rhythmVoiceBit[5];
}

namespace driver {

struct DriverRecord {
    DriverState &state;
    BendCache &bendCache;
    OplChip &chip;
};

// Register primitives.
void SndOutput(const DriverRecord &record, uint8_t reg, uint8_t value);
void SndSAmVibRhythm(const DriverRecord &record);
void SndSNoteSel(const DriverRecord &record);
void SndSKslLevel(const DriverRecord &record, uint8_t slot);
void SndSSlotRegisters(const DriverRecord &record, uint8_t slot);
void SetSlotParam(const DriverRecord &record, uint8_t slot, const OperatorParams *params, uint8_t waveSelect);
void SetFreq(const DriverRecord &record, uint8_t voice, uint8_t noteIndex, uint8_t keyOn);
void ResetChip(const DriverRecord &record);

// Voice operations.
void SetVoiceTimbre(const DriverRecord &record, uint8_t voice, const OPERATOR *timbre);
void SetVoicePitch(const DriverRecord &record, uint8_t voice, uint16_t bend);
void SetVoiceVolume(const DriverRecord &record, uint8_t voice, uint8_t volume);
void NoteOn(const DriverRecord &record, uint8_t voice, uint8_t note);
void NoteOff(const DriverRecord &record, uint8_t voice);

}  // namespace driver
