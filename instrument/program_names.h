// The General MIDI names hosts list per channel: 128 programs in 17
// categories on melodic channels, one kit on the drum channel.
#ifndef QUORBELL_INSTRUMENT_PROGRAM_NAMES_H
#define QUORBELL_INSTRUMENT_PROGRAM_NAMES_H

#include <cstdint>

constexpr int programCount = 128;

struct ProgramEntry {
    const char *name;
    int midiProgram;
    int category;
};

bool isProgram(std::int32_t program);
// How many programs and categories a channel lists.
int programCountOn(bool drumChannel);
int categoryCountOn(bool drumChannel);
// The entry a channel lists at a program number from 0 to 127; the drum
// channel answers with its one kit for every number.
ProgramEntry programEntryOn(bool drumChannel, std::int32_t program);
// The category's name, or null beyond the channel's list; the drum channel
// has one category whatever the number.
const char *categoryNameOn(bool drumChannel, std::int32_t category);

#endif
