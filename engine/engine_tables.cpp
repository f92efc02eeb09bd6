// The engine's constant tables as the public interface offers them to tools.
#include "engine_tables.h"
#include "quorbell.h"

extern "C" {

int synthDrumMapEntry(int key, DrumMapEntry *entry) {
    if (entry == nullptr || key < DRUM_KEY_FIRST || key > DRUM_KEY_LAST) return 0;
    const quorbell::DrumTableRow &row = quorbell::drumTable[key - DRUM_KEY_FIRST];
    *entry = DrumMapEntry{row.patch, row.pitch};
    return 1;
}

int synthProgramTranspose(int program) {
    if (program < 0 || size_t(program) >= quorbell::programTranspose.size()) return 0;
    return quorbell::programTranspose[size_t(program)];
}

}  // extern "C"
