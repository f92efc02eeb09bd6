/* The Quorbell engine plays General MIDI on an emulated OPL3 in rhythm mode. The
 * caller owns each QUORBELL record and every call works on that record alone, so
 * records never share state and the engine has nothing to allocate. */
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
    /* The engine's own drum channel, the sixteenth. */
    DRUM_CHANNEL = 15,
    /* General MIDI's drum channel, the tenth, which synthSetDrumChannel can select. */
    GENERAL_MIDI_DRUM_CHANNEL = 9,
    BANK_IMAGE_SIZE = 8092
};

/* One instrument exactly as a BNK file stores it, 30 bytes, so loading a bank is a copy. */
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

/* The output stage's high-pass: two first-order sections per channel (left, right). Each
 * section keeps a follower, its input's low-pass, and gives the input less the follower.
 * Levels are in 2^-secondShift of a sample step. */
typedef struct OutputStage {
    int32_t firstFollower[2];  /* follows the chip's samples */
    int32_t secondFollower[2]; /* follows the first section's output */
    int32_t lastInput[2];      /* the chip's last sample, as a level */
    uint8_t firstShift;        /* a section's pole is 1 - 2^-shift */
    uint8_t secondShift;
    uint8_t unused[2];
} OutputStage;

typedef struct QUORBELL {
    DriverState driver;
    PatchRecord patches[PATCH_COUNT];
    DrumMapEntry drumMap[DRUM_MAP_SIZE];
    BendCache bendCache;
    VoiceEntry voices[VOICE_COUNT];
    uint32_t stampCounter;
    ChannelState channels[MIDI_CHANNELS];
    /* The caller's MIDI channel index that plays drums: DRUM_CHANNEL or
     * GENERAL_MIDI_DRUM_CHANNEL. The other of the two reaches channels[GENERAL_MIDI_DRUM_CHANNEL];
     * channels[DRUM_CHANNEL] always holds the drum channel's state. */
    uint8_t drumChannel;
    /* 1 while no slot sounds: the chip is not clocked, and its free-running state is as
     * after reset, with no write pending. */
    uint8_t chipResting;
    /* While it sounds: frames to render before asking the chip whether it still does. */
    uint32_t framesToSilenceCheck;
    OutputStage output;
    OplChip chip;
} QUORBELL;

/* Clears the record, starts the chip at sampleRate and loads the built-in bank;
 * returns 1, or 0 if the bank did not load. */
QUORBELL_API int synthInit(QUORBELL *q, int32_t sampleRate);
/* Render count frames of interleaved 16-bit stereo (left, right): the chip's output
 * with its DC removed (a second-order high-pass at a few hertz), and exact zeros once no
 * slot sounds and the high-pass has died away. */
QUORBELL_API void synthGeneratePCM(QUORBELL *q, int16_t *frames, uint32_t count);
QUORBELL_API int synthActiveVoiceCount(QUORBELL *q);
/* Program of a MIDI channel (low four bits); 0 for the drum channel. */
QUORBELL_API int synthCurrentProgram(QUORBELL *q, int channel);
/* Selects the MIDI channel index that plays drums: 15 (the default after synthInit) or
 * 9 (General MIDI's channel 10), the other of the two becoming melodic. Returns 1, or 0
 * for any other channel, changing nothing. A change releases all notes, and the two
 * channels start again from their defaults (no bend; program 0 on the melodic one).
 * synthReset and GM System On keep the selection. */
QUORBELL_API int synthSetDrumChannel(QUORBELL *q, int channel);
/* Channel message packed as status | data1 << 8 | data2 << 16. */
QUORBELL_API void synthMidiData(QUORBELL *q, uint32_t message);
QUORBELL_API void synthSysexData(QUORBELL *q, const uint8_t *data, int length);
QUORBELL_API void synthAllNotesOff(QUORBELL *q);
QUORBELL_API void synthReset(QUORBELL *q);

/* Puts the built-in instruments and drum map into the record; returns 1, or 0 with the
 * record unchanged if the image held fewer than two whole records. */
QUORBELL_API int LoadPatchData(QUORBELL *q);
/* Loads the instruments of a BNK image from memory by the same rules (records by
 * index, at most PATCH_COUNT, drum map unchanged). Returns 0 and changes nothing for
 * an image it cannot trust: signature "ADLIB-" and version 1.0, name and instrument
 * tables inside the image, at least two records, every loaded voice number 0..10. */
QUORBELL_API int LoadPatchImage(QUORBELL *q, const uint8_t *image, size_t size);

/* The check of LoadPatchImage that an image fails first, or PATCH_IMAGE_TRUSTED. */
typedef enum PatchImageFault {
    PATCH_IMAGE_TRUSTED = 0,
    PATCH_IMAGE_TOO_SHORT,         /* shorter than the 28-byte header */
    PATCH_IMAGE_NOT_ADLIB,         /* no version 1.0 and "ADLIB-" signature */
    PATCH_IMAGE_MORE_USED_ENTRIES, /* more entries in use than entries */
    PATCH_IMAGE_NAMES_OUTSIDE,     /* the name table runs past the end */
    PATCH_IMAGE_RECORDS_OUTSIDE,   /* the instrument records run past the end */
    PATCH_IMAGE_TOO_FEW_RECORDS,   /* fewer than two instrument records */
    PATCH_IMAGE_BAD_VOICE_NUMBER   /* a record's voice number beyond 10 */
} PatchImageFault;
/* Returns the fault and, when offset is not null, stores the byte offset it lies at. */
QUORBELL_API int synthCheckPatchImage(const uint8_t *image, size_t size, size_t *offset);

/* The built-in tables, read-only, for tools that describe what the engine plays.
 * The General MIDI name of a used record of the built-in bank (0..174), "" for any other. */
QUORBELL_API const char *synthBankRecordName(int record);
/* The built-in drum map's entry for a drum key, DRUM_KEY_FIRST..DRUM_KEY_LAST: 1 and the
 * entry written, or 0 and nothing written for any other key or a null entry. */
QUORBELL_API int synthDrumMapEntry(int key, DrumMapEntry *entry);
/* The semitones the engine adds to a program's keys (0 for programs outside 0..127). */
QUORBELL_API int synthProgramTranspose(int program);

#ifdef __cplusplus
}
#endif

#endif
