/* Quorbell synth engine: General MIDI on an emulated OPL3 in rhythm mode.
 * All state lives in one caller-owned QUORBELL record; nothing allocates. */
#ifndef QUORBELL_ENGINE_H
#define QUORBELL_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "driver.h"
#include "opl3.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PATCH_COUNT = 180,
    DRUM_KEY_FIRST = 35,
    DRUM_KEY_LAST = 81,
    DRUM_MAP_SIZE = 47,
    MIDI_CHANNELS = 16,
    DRUM_CHANNEL = 15,
    BANK_IMAGE_SIZE = 8092
};

/* A byte-for-byte copy of one 30-byte BNK instrument record. */
typedef struct PatchRecord {
    uint8_t percussive;
    uint8_t voiceNum;
    OPERATOR timbre;
} PatchRecord;

typedef struct DrumMapEntry {
    uint8_t patch;
    uint8_t pitch;
} DrumMapEntry;

typedef struct VoiceEntry {
    uint8_t active;
    uint8_t key;
    uint8_t channel;
    uint8_t level;
    uint32_t stamp;
} VoiceEntry;

typedef struct ChannelState {
    uint8_t program;
    uint16_t bend;
} ChannelState;

typedef struct QUORBELL {
    DriverState driver;
    PatchRecord patches[PATCH_COUNT];
    DrumMapEntry drumMap[DRUM_MAP_SIZE];
    BendCache bendCache;
    VoiceEntry voices[VOICE_COUNT];
    uint32_t stampCounter;
    ChannelState channels[MIDI_CHANNELS];
    OplChip chip;
} QUORBELL;

/* The built-in bank: a complete AdLib BNK file image. */
QUORBELL_API extern const uint8_t bankImage[BANK_IMAGE_SIZE];

/* 1 when ready, 0 when the bank could not be loaded. */
QUORBELL_API int synthInit(QUORBELL *q, int32_t sampleRate);
/* Render count frames of interleaved 16-bit stereo (left, right). */
QUORBELL_API void synthGeneratePCM(QUORBELL *q, int16_t *frames, uint32_t count);
QUORBELL_API int synthActiveVoiceCount(QUORBELL *q);
QUORBELL_API int synthCurrentProgram(QUORBELL *q, int channel);
/* Channel message packed as status | data1 << 8 | data2 << 16. */
QUORBELL_API void synthMidiData(QUORBELL *q, uint32_t message);
QUORBELL_API void synthSysexData(QUORBELL *q, const uint8_t *data, int length);
QUORBELL_API void synthAllNotesOff(QUORBELL *q);
QUORBELL_API void synthReset(QUORBELL *q);

/* Loads the built-in bank and drum map into the record: 1 loaded, 0 failed. */
QUORBELL_API int LoadPatchData(QUORBELL *q);
/* Loads the instruments of a BNK image from memory by the same rules (records by
 * index, at most PATCH_COUNT, drum map unchanged). Returns 0 and changes nothing for
 * an image it cannot trust: signature "ADLIB-" and version 1.0, name and instrument
 * tables inside the image, at least two records, every loaded voice number 0..10. */
QUORBELL_API int LoadPatchImage(QUORBELL *q, const uint8_t *image, size_t size);

#ifdef __cplusplus
}
#endif

#endif
