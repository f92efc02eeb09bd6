/* OPL register driver: the types of its fields and the timbre record it takes, as the
 * engine's record embeds them. Its operations and slot tables are the library's own
 * (driver_record.h). */
#ifndef QUORBELL_DRIVER_H
#define QUORBELL_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SLOT_COUNT = 18,
    CHANNEL_COUNT = 9,
    VOICE_COUNT = 11,
    NOTE_INDEX_COUNT = 96,
    FNUM_ROWS = 25,
    SEMITONES = 12,
    NO_SLOT = 0xFF /* second slot of a single-slot rhythm voice */
};

/* One operator's parameters, in the order of the bank's instrument record. */
typedef struct OperatorParams {
    uint8_t keyScaleLevel;
    uint8_t multiple;
    uint8_t feedback;
    uint8_t attackRate;
    uint8_t sustainLevel;
    uint8_t sustaining;
    uint8_t decayRate;
    uint8_t releaseRate;
    uint8_t totalLevel;
    uint8_t tremolo;
    uint8_t vibrato;
    uint8_t keyScaleRate;
    uint8_t fmConnection;
} OperatorParams;

/* A timbre as SetVoiceTimbre takes it: the last 28 bytes of a bank record. */
typedef struct OPERATOR {
    OperatorParams modulator;
    OperatorParams carrier;
    uint8_t modulatorWave;
    uint8_t carrierWave;
} OPERATOR;

/* The shadow of one slot: its operator parameters and wave select. */
typedef struct SlotParams {
    OperatorParams params;
    uint8_t waveSelect;
} SlotParams;

/* The driver's fields; they open the engine's record. */
typedef struct DriverState {
    uint8_t slotVolume[SLOT_COUNT];
    uint8_t rhythmKeyBits;
    uint8_t tremoloDepth;
    uint8_t vibratoDepth;
    uint8_t noteSplitSelect;
    uint8_t waveSelectEnable;
    int32_t rhythmMode;
    int32_t bendRangeSteps;
    uint16_t fnumTable[FNUM_ROWS][SEMITONES];
    const uint16_t *voiceFnumRow[VOICE_COUNT];
    int32_t voiceBendSemitones[VOICE_COUNT];
    uint8_t noteBlock[NOTE_INDEX_COUNT];
    uint8_t noteSemitone[NOTE_INDEX_COUNT];
    uint8_t voiceLastNote[VOICE_COUNT];
    uint8_t voiceKeyDown[VOICE_COUNT];
    SlotParams slotParams[SLOT_COUNT];
} DriverState;

/* The pitch-bend cache of SetVoicePitch; bendCacheRow is null while empty. */
typedef struct BendCache {
    int32_t bendCacheStep;
    int32_t bendCacheSemitones;
    const uint16_t *bendCacheRow;
} BendCache;

#ifdef __cplusplus
}
#endif

#endif
