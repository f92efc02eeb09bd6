/* The register driver's operations on the engine's record, under the driver's own
 * names. The Windows builds export them; elsewhere they stay inside the library. */
#ifndef QUORBELL_DRIVER_EXPORTS_H
#define QUORBELL_DRIVER_EXPORTS_H

#include "quorbell.h"

#ifdef __cplusplus
extern "C" {
#endif

QUORBELL_API void SndOutput(QUORBELL *q, uint8_t reg, uint8_t value);
QUORBELL_API void SndSAmVibRhythm(QUORBELL *q);
QUORBELL_API void SndSNoteSel(QUORBELL *q);
QUORBELL_API void SndSKslLevel(QUORBELL *q, uint8_t slot);
QUORBELL_API void SndSSlotRegisters(QUORBELL *q, uint8_t slot);
QUORBELL_API void SetSlotParam(QUORBELL *q, uint8_t slot, const OperatorParams *params, uint8_t waveSelect);
QUORBELL_API void SetFreq(QUORBELL *q, uint8_t voice, uint8_t noteIndex, uint8_t keyOn);
QUORBELL_API void ResetChip(QUORBELL *q);
QUORBELL_API void SetVoiceTimbre(QUORBELL *q, uint8_t voice, const OPERATOR *timbre);
QUORBELL_API void SetVoicePitch(QUORBELL *q, uint8_t voice, uint16_t bend);
QUORBELL_API void SetVoiceVolume(QUORBELL *q, uint8_t voice, uint8_t volume);
QUORBELL_API void NoteOn(QUORBELL *q, uint8_t voice, uint8_t note);
QUORBELL_API void NoteOff(QUORBELL *q, uint8_t voice);

#ifdef __cplusplus
}
#endif

#endif
