// Texts handed to hosts: fixed-size fields and the number formats hosts show.
#ifndef QUORBELL_VST_TEXT_H
#define QUORBELL_VST_TEXT_H

#include <cstddef>

#include "vst2.h"

// Writes at most fieldSize - 1 characters of source into a field of fieldSize
// bytes and zero-fills the rest, so the host always finds a terminator inside
// the field. A null source writes an empty field; a null field writes nothing.
void copyText(char *field, const char *source, std::size_t fieldSize);

// The number formats below each write their text followed by zero bytes
// through byte maxLen (maxLen + 1 bytes in all), cutting the text at maxLen
// characters. A negative maxLen or a null text writes nothing.

// Eight characters: sign, integer digits, a point and truncated fraction
// digits (50 -> "50.00000"). Values above 99999999, below -9999999 or not a
// number leave the text unchanged.
void formatFloat(float value, char *text, VstInt32 maxLen);
// "-oo" for a gain of 0 or less, else the gain in decibels as formatFloat.
void formatDecibels(float gain, char *text, VstInt32 maxLen);
// A minus sign for a negative number, then the decimal digits.
void formatInteger(VstInt32 value, char *text, VstInt32 maxLen);

#endif
