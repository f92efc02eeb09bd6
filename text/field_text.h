// Texts handed to hosts: fixed-size fields and the number formats hosts show.
// Shared by the plug-in formats and the instrument they wrap.
#ifndef QUORBELL_TEXT_FIELD_TEXT_H
#define QUORBELL_TEXT_FIELD_TEXT_H

#include <cstddef>
#include <cstdint>

// Writes at most fieldSize - 1 characters of source into a field of fieldSize
// bytes and zero-fills the rest, so the host always finds a terminator inside
// the field. A null source writes an empty field; a null field writes nothing.
void copyText(char *field, const char *source, std::size_t fieldSize);

// The number formats below each write their text followed by zero bytes
// through byte maxLen (maxLen + 1 bytes in all), cutting the text at maxLen
// characters. A negative maxLen or a null text writes nothing.

// Always eight characters, so a column of values lines up in a host's list:
// the integer part leaves what room it can to the fraction, which is cut
// rather than rounded so a shown value never reads above the stored one.
// Numbers too wide for eight characters leave the text as it was.
void formatFloat(float value, char *text, std::int32_t maxLen);
// A gain shown in decibels; silence, where the logarithm has no value, shows
// as minus infinity.
void formatDecibels(float gain, char *text, std::int32_t maxLen);
// Plain decimal digits, no padding or plus sign.
void formatInteger(std::int32_t value, char *text, std::int32_t maxLen);

#endif
