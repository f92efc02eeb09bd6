// Test stand-in for the chip emulator: records every queued register write so
// that register sequences can be compared exactly.
#ifndef QUORBELL_CHIP_RECORDER_H
#define QUORBELL_CHIP_RECORDER_H

#include <cstdint>
#include <ostream>
#include <vector>

struct RegisterWrite {
    uint16_t reg;
    uint8_t value;
    bool operator==(const RegisterWrite &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const RegisterWrite &write) {
    const auto flags = out.flags();
    out << std::hex << std::uppercase << "0x" << write.reg << "=0x" << unsigned(write.value);
    out.flags(flags);
    return out;
}

using Writes = std::vector<RegisterWrite>;

struct ChipRecorder {
    Writes writes;                 // queued since the last reset or clear
    unsigned resets = 0;           // OPL3_Reset calls
    uint32_t resetRate = 0;        // sample rate of the last reset
    unsigned generateCalls = 0;    // OPL3_GenerateStream calls
    uint64_t generatedFrames = 0;  // frames asked of OPL3_GenerateStream
    bool silent = false;           // what OPL3_IsSilent answers
    unsigned clockRestarts = 0;    // OPL3_RestartClocks calls
};

ChipRecorder &chipRecorder();
void clearChipRecorder();

// The value the stand-in writes into both samples of frame i of every generated stretch.
int16_t recordedFrameSample(uint32_t i);

#endif
