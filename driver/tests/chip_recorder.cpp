/*
 * Defines the emulator's functions so that they count calls and log register writes in one static
 * recorder, shared by all chips of the process, which tests read and clear.
 */
#include "chip_recorder.h"

#include "opl3_functions.h"

#include <cstring>

ChipRecorder &chipRecorder() {
    static ChipRecorder recorder;
    return recorder;
}

void clearChipRecorder() { chipRecorder() = ChipRecorder{}; }

int16_t recordedFrameSample(uint32_t i) { return int16_t(1 + i % 1000); }

extern "C" {

void OPL3_Reset(OplChip *chip, uint32_t sampleRate) {
    std::memset(chip, 0, sizeof *chip);
    ChipRecorder &recorder = chipRecorder();
    recorder.writes.clear();  // a reset chip has no writes pending
    ++recorder.resets;
    recorder.resetRate = sampleRate;
}

void OPL3_WriteRegBuffered(OplChip *, uint16_t reg, uint8_t value) { chipRecorder().writes.push_back({reg, value}); }

void OPL3_GenerateStream(OplChip *, int16_t *frames, uint32_t count) {
    ChipRecorder &recorder = chipRecorder();
    ++recorder.generateCalls;
    recorder.generatedFrames += count;
    // Both channels get the same value; frame 999 holds 1000 and frame 1000 starts again at 1, so
    // no sample is 0.
    for (uint32_t i = 0; i < count; ++i) frames[2 * i] = frames[2 * i + 1] = recordedFrameSample(i);
}

int OPL3_IsSilent(const OplChip *) { return chipRecorder().silent ? 1 : 0; }

void OPL3_RestartClocks(OplChip *) { ++chipRecorder().clockRestarts; }

}  // extern "C"
