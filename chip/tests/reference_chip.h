// The chip in its plain form, for the tests: one native sample at a time, one function per
// stage in the order of one sample, no blocks, runs or shortcuts. It keeps its state in the
// same OplChip record and shares the register decoding and the write queue's schedule with
// the emulator, so the emulator's fast path must give exactly its words.
#ifndef QUORBELL_CHIP_TESTS_REFERENCE_CHIP_H
#define QUORBELL_CHIP_TESTS_REFERENCE_CHIP_H

#include <cstdint>

#include "opl3.h"

namespace reference {

// One native sample: every slot, the output word, the clocks for the next sample.
int16_t sample(OplChip &chip);

// As OPL3_GenerateStream, with every native sample made by sample() above.
void generate_stream(OplChip &chip, int16_t *frames, uint32_t count);

}  // namespace reference

#endif
