// The driver's operations on the engine's record: each call hands the driver the
// three parts of the record it works on.
#include "driver_exports.h"
#include "driver_record.h"

namespace {

// The initialisers follow the order in which DriverRecord takes its parts. q is dereferenced here,
// so it must not be null.
driver::DriverRecord driverOf(QUORBELL *q) { return {q->driver, q->bendCache, q->chip}; }

}  // namespace

extern "C" {

void SndOutput(QUORBELL *q, uint8_t reg, uint8_t value) { driver::SndOutput(driverOf(q), reg, value); }
void SndSAmVibRhythm(QUORBELL *q) { driver::SndSAmVibRhythm(driverOf(q)); }
void SndSNoteSel(QUORBELL *q) { driver::SndSNoteSel(driverOf(q)); }
void SndSKslLevel(QUORBELL *q, uint8_t slot) { driver::SndSKslLevel(driverOf(q), slot); }
void SndSSlotRegisters(QUORBELL *q, uint8_t slot) { driver::SndSSlotRegisters(driverOf(q), slot); }
void SetSlotParam(QUORBELL *q, uint8_t slot, const OperatorParams *params, uint8_t waveSelect) {
    driver::SetSlotParam(driverOf(q), slot, params, waveSelect);
}
void SetFreq(QUORBELL *q, uint8_t voice, uint8_t noteIndex, uint8_t keyOn) {
    driver::SetFreq(driverOf(q), voice, noteIndex, keyOn);
}
void ResetChip(QUORBELL *q) { driver::ResetChip(driverOf(q)); }
// The engine passes a pointer into its own patch table, and sets the timbre before volume, pitch
// and key-on.
void SetVoiceTimbre(QUORBELL *q, uint8_t voice, const OPERATOR *timbre) {
    driver::SetVoiceTimbre(driverOf(q), voice, timbre);
}
// The engine passes a 14-bit bend: data bytes 0 and 64 give 0 | 64 << 7 = 8192, the centre.
void SetVoicePitch(QUORBELL *q, uint8_t voice, uint16_t bend) { driver::SetVoicePitch(driverOf(q), voice, bend); }
// The level startVoice compares against is not updated here, so the caller must store it.
void SetVoiceVolume(QUORBELL *q, uint8_t voice, uint8_t volume) { driver::SetVoiceVolume(driverOf(q), voice, volume); }
void NoteOn(QUORBELL *q, uint8_t voice, uint8_t note) { driver::NoteOn(driverOf(q), voice, note); }
// The voice's active flag stays set; callers clear it unless they reuse the voice at once.
void NoteOff(QUORBELL *q, uint8_t voice) { driver::NoteOff(driverOf(q), voice); }

}  // extern "C"
