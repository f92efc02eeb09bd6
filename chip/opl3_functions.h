/* The chip emulator's calls. They are the library's own: programs reach the chip
 * through the engine, so that none of these names can clash with theirs. */
#ifndef QUORBELL_OPL3_FUNCTIONS_H
#define QUORBELL_OPL3_FUNCTIONS_H

#include "opl3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Power-on state, no writes pending; output resampled to sampleRate frames per second
 * (8000..192000; a rate outside that range is served as the nearest end of it). */
QUORBELL_API void OPL3_Reset(OplChip *chip, uint32_t sampleRate);
/* Queue one register write (0x000..0x1FF); applied in order while samples are generated. */
QUORBELL_API void OPL3_WriteRegBuffered(OplChip *chip, uint16_t reg, uint8_t value);
/* Write count stereo frames (left, right interleaved) at the output rate. */
QUORBELL_API void OPL3_GenerateStream(OplChip *chip, int16_t *frames, uint32_t count);
/* Nonzero when no write is pending and every slot is fully attenuated and stays so:
 * from here on only sign words can come out until the next write. */
QUORBELL_API int OPL3_IsSilent(const OplChip *chip);
/* Put the free-running state (LFO positions, envelope counter, noise generator, phases,
 * feedback history, the queue's and the resampler's clocks) back as right after OPL3_Reset,
 * keeping every register and the settings made from them: what follows then renders the
 * same after any idle stretch. Pending writes keep their distance from the clock. */
QUORBELL_API void OPL3_RestartClocks(OplChip *chip);

#ifdef __cplusplus
}
#endif

#endif
