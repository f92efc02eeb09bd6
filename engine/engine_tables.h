// Constant tables of the engine, shared read-only by every record.
#ifndef QUORBELL_ENGINE_TABLES_H
#define QUORBELL_ENGINE_TABLES_H

#include <array>
#include <cstdint>

namespace quorbell {

struct DrumTableRow {
    uint8_t key;
    uint8_t patch;
    uint8_t pitch;
};

// Keys 35 to 81 of the drum channel: the instrument and the key it is played at.
constexpr DrumTableRow drumTable[47] = {
    {35, 128, 47}, {36, 129, 36}, {37, 130, 67}, {38, 131, 60}, {39, 132, 60}, {40, 133, 60}, {41, 143, 48},
    {42, 135, 60}, {43, 143, 52}, {44, 137, 60}, {45, 143, 55}, {46, 139, 60}, {47, 143, 60}, {48, 143, 64},
    {49, 142, 60}, {50, 143, 67}, {51, 144, 60}, {52, 145, 60}, {53, 146, 60}, {54, 147, 60}, {55, 148, 60},
    {56, 160, 48}, {57, 150, 60}, {58, 151, 60}, {59, 152, 60}, {60, 153, 67}, {61, 154, 62}, {62, 155, 67},
    {63, 156, 67}, {64, 157, 60}, {65, 143, 60}, {66, 143, 55}, {67, 160, 53}, {68, 161, 48}, {69, 162, 60},
    {70, 163, 60}, {71, 164, 79}, {72, 165, 79}, {73, 166, 60}, {74, 167, 60}, {75, 168, 91}, {76, 169, 60},
    {77, 170, 53}, {78, 171, 60}, {79, 172, 60}, {80, 173, 79}, {81, 174, 79},
};

// Semitone offset per program: the bank voices these programs an octave or more away
// from their written pitch so that their range fits the chip's eight blocks.
constexpr std::array<int8_t, 128> programTranspose = [] {
    std::array<int8_t, 128> table{};
    constexpr struct {
        uint8_t program;
        int8_t offset;
    } shifted[] = {
        {1, -12},  {2, 12},   {5, 12},   {6, -12},  {9, -24},  {18, -12},  {32, 12},   {33, 12},  {34, 12},  {37, 12},
        {38, 12},  {40, -12}, {41, -12}, {43, 12},  {44, -12}, {45, -12},  {47, 12},   {50, -12}, {54, 12},  {55, 12},
        {58, 12},  {62, 12},  {66, 12},  {67, 12},  {69, 12},  {72, -12},  {74, -12},  {75, -12}, {78, -12}, {79, -12},
        {85, -12}, {86, -19}, {89, -12}, {96, -31}, {97, -12}, {99, 12},   {100, 12},  {101, 12}, {102, 12}, {104, 12},
        {106, 12}, {111, 12}, {116, 12}, {117, 12}, {118, 12}, {124, -24}, {125, -36},
    };
    for (const auto &entry : shifted) table[entry.program] = entry.offset;
    return table;
}();

// Note-on velocity to voice level: the upper half of the level range, silent below 2.
constexpr std::array<uint8_t, 128> velocityLevel = [] {
    std::array<uint8_t, 128> table{};
    for (unsigned velocity = 2; velocity < 128; ++velocity) table[velocity] = uint8_t(64 + velocity / 2);
    return table;
}();

}  // namespace quorbell

#endif
