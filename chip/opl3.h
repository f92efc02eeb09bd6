/* Yamaha YMF262 (OPL3) emulator, driven through its OPL2 register set.
 * Plain C interface; all state lives in the caller's OplChip record. */
#ifndef QUORBELL_OPL3_H
#define QUORBELL_OPL3_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QUORBELL_API
#  if defined(_WIN32)
#    define QUORBELL_API __declspec(dllexport)
#  elif defined(__GNUC__)
#    define QUORBELL_API __attribute__((visibility("default")))
#  else
#    define QUORBELL_API
#  endif
#endif

/* The chip's whole state: fixed size, no pointers to the heap. */
typedef struct OplChip {
    uint32_t outputRate;
    uint64_t nativeSamples;
} OplChip;

/* Power-on state, no writes pending; output resampled to sampleRate frames per second. */
QUORBELL_API void OPL3_Reset(OplChip *chip, uint32_t sampleRate);
/* Queue one register write (0x000..0x1FF); applied in order while samples are generated. */
QUORBELL_API void OPL3_WriteRegBuffered(OplChip *chip, uint16_t reg, uint8_t value);
/* Write count stereo frames (left, right interleaved) at the output rate. */
QUORBELL_API void OPL3_GenerateStream(OplChip *chip, int16_t *frames, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
