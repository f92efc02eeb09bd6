// Silent stand-in until the emulator lands: keeps the interface and the frame count.
#include "opl3.h"

#include <cstring>

extern "C" {

void OPL3_Reset(OplChip *chip, uint32_t sampleRate) {
    std::memset(chip, 0, sizeof *chip);
    chip->outputRate = sampleRate;
}

void OPL3_WriteRegBuffered(OplChip *, uint16_t, uint8_t) {}

void OPL3_GenerateStream(OplChip *chip, int16_t *frames, uint32_t count) {
    std::memset(frames, 0, sizeof(int16_t) * 2 * count);
    chip->nativeSamples += count;
}

}
