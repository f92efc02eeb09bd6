// The built-in instrument bank: one line per instrument, and the complete AdLib
// BNK file image generated from these lines at compile time.
#include "bank.h"
#include "engine_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// Builds a complete BNK file as a constant byte array and exports it with C linkage, next to a
// lookup from record number to instrument name. The image builder fills a zeroed array with a
// header, a name list and an instrument list, taking the sounds from the constant row table
// through small helpers that write single fields. Macros then expand the finished array byte by
// byte into the exported initialiser, so no code runs at startup. A row's position in the table is
// its record number, shared by the name list, the instrument list and the lookup, so moving a row
// changes which program or drum key it serves. Static assertions tie the row count, the section
// sizes and the exported size together.
struct BankRow {
    // This text never enters the image, but synthBankRecordName hands it out, so a change here
    // shows up in whatever displays that result.
    const char *name;  // the General MIDI name, for the reader; the file names records by number
    // Either 0 or 1, stored as byte 0 of the instrument record. It doesn't follow from the record
    // number: all the drum records hold 1, but so do the programs in records 38, 39, 55 and 116 to
    // 118.
    uint8_t percussive;
    // Stored as byte 1 of the record. Rows that aren't percussive hold 0 here; percussive rows
    // hold 6 to 10. Voice 6 is the two-operator drum voice, so its rows need a real carrier, while
    // 7, 8, 9 and 10 are the one-slot snare, tom-tom, cymbal and hi-hat voices. Moving a drum from
    // one of those to 6 therefore also means giving it a carrier.
    uint8_t voiceNum;
    // The thirteen values in a row's braces fill the members of OperatorParams in the order that
    // type declares them, with no names to check them against. Two swapped columns still compile
    // as long as the values fit, and only the sound changes.
    OperatorParams modulator;
    // Written into the image in full even for the one-slot drum voices, because instrument records
    // have a fixed size and the two wave bytes come after it.
    OperatorParams carrier;
    // The wave numbers stand apart from the operator parameters because the record keeps them
    // after both operators, at bytes 28 and 29, not inside either group of thirteen. Modulator
    // waves in the table run from 0 to 3, the four shapes an OPL2 operator can select.
    uint8_t modulatorWave;
    uint8_t carrierWave;
};

// The snare drum, tom-tom, cymbal and hi-hat sound from one slot and never read the
// carrier half. The feedback bytes of the unused carriers and of those one-slot
// modulators that never reach a channel register keep the bank's customary filler.
constexpr OperatorParams unusedCarrier = {0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Records 0 to 127 are General MIDI programs, 128 to 174 the drums of keys 35 to 81.
// Operator columns: keyScaleLevel, multiple, feedback, attackRate, sustainLevel,
// sustaining, decayRate, releaseRate, totalLevel, tremolo, vibrato, keyScaleRate,
// fmConnection. Transposed programs play with their multiples shifted the other way,
// so that they sound at the struck key: 0 (one half) for +12, 2 for -12, 4 for -24,
// 8 for -36, 3 for -19 and 6 for -31, or multiples of these.
// Drums never sustain: many songs send no drum note-offs, so a rhythm voice may stay
// keyed until it is struck again, and each drum has to die away by itself.
// clang-format off
constexpr BankRow bankRows[] = {
    // name, percussive, voice, {modulator}, {carrier}, modulator wave, carrier wave
    {"Acoustic Grand Piano",    0,  0, {  1,  1,  3, 15,  5,  0,  1,  1, 15,  0,  0,  0,  1}, {  0,  1,122, 13,  4,  0,  2,  3,  0,  0,  0,  1,  1}, 0,  0},  // 0
    {"Bright Acoustic Piano",   0,  0, {  0,  2,  5, 10,  6,  0,  3,  2, 12,  1,  0,  0,  1}, {  2,  2,122, 15,  6,  1,  2,  4,  0,  1,  1,  1,  1}, 1,  0},  // 1
    {"Electric Grand Piano",    0,  0, {  1,  0,  7,  7,  4,  0,  0,  2, 19,  0,  1,  1,  1}, {  0,  0,122,  9, 15,  0,  1,  4,  1,  0,  0,  1,  1}, 1,  0},  // 2
    {"Honky-tonk Piano",        0,  0, {  1,  1,  6, 12,  3,  1,  9,  2,  2,  1,  0,  1,  1}, {  0,  2,122, 14, 15,  0,  2,  4,  0,  1,  1,  1,  1}, 1,  0},  // 3
    {"Electric Piano 1",        0,  0, {  1,  1,  6, 10,  1,  0,  1,  4, 25,  0,  0,  0,  1}, {  0,  1,122,  8, 15,  0,  1,  7,  0,  0,  0,  1,  1}, 0,  0},  // 4
    {"Electric Piano 2",        0,  0, {  2,  0,  3,  4,  3,  0,  1,  3, 19,  0,  0,  1,  1}, {  0,  0,122, 10,  6,  0,  1,  4,  2,  0,  0,  1,  1}, 0,  0},  // 5
    {"Harpsichord",             0,  0, {  0,  2,  5,  8,  0,  0,  3,  3,  8,  0,  0,  0,  1}, {  0, 12,122,  7, 15,  0,  2,  6,  2,  1,  0,  1,  1}, 0,  0},  // 6
    {"Clavi",                   0,  0, {  0,  1,  3,  9,  1,  1, 13,  4,  7,  0,  0,  0,  1}, {  0,  3,122, 13, 15,  0,  3, 10,  2,  1,  0,  0,  1}, 1,  0},  // 7
    {"Celesta",                 0,  0, {  1,  7,  7,  6,  3,  0,  8, 11, 25,  1,  1,  0,  0}, {  0,  1,122, 11, 14,  0,  2,  4,  3,  0,  0,  1,  1}, 1,  0},  // 8
    {"Glockenspiel",            0,  0, {  0,  6,  7,  9, 15,  0,  2,  6, 28,  1,  1,  0,  0}, {  0,  4,122,  8,  4,  0,  4,  4,  1,  0,  0,  1,  1}, 2,  0},  // 9
    {"Music Box",               0,  0, {  0,  5,  7, 12,  2,  0,  4,  7, 31,  0,  1,  1,  1}, {  0,  1,122,  5, 12,  0,  2,  4,  3,  0,  0,  1,  1}, 0,  0},  // 10
    {"Vibraphone",              0,  0, {  0,  4,  5, 13,  1,  0,  2,  4, 56,  1,  0,  0,  0}, {  0,  1,122, 12,  2,  0,  1,  4,  3,  0,  0,  1,  1}, 0,  0},  // 11
    {"Marimba",                 0,  0, {  1,  4,  3,  3,  5,  0,  6,  4, 32,  0,  1,  1,  0}, {  0,  1,122,  6,  8,  0,  3,  5,  1,  0,  1,  1,  1}, 0,  0},  // 12
    {"Xylophone",               0,  0, {  1,  2,  7, 11,  1,  0,  5,  5, 25,  1,  0,  1,  1}, {  0,  1,122, 11, 15,  0,  4,  6,  2,  1,  0,  1,  1}, 0,  0},  // 13
    {"Tubular Bells",           0,  0, {  1,  1,  1, 10,  3,  1,  1, 11, 13,  1,  1,  0,  1}, {  0,  2,122,  8,  5,  0,  2,  3,  1,  0,  1,  1,  1}, 0,  0},  // 14
    {"Dulcimer",                0,  0, {  1,  3,  3, 15,  5,  0,  3,  4, 22,  0,  0,  1,  1}, {  0,  1,122, 15, 15,  0,  2,  4,  2,  0,  0,  1,  1}, 0,  0},  // 15: kept: the fit measured closer but played a pure, dull tone, half the reference's brightness
    {"Drawbar Organ",           0,  0, {  2,  1,  3, 12,  0,  1,  0,  7,  2,  1,  0,  1,  0}, {  2,  1,122,  6,  0,  0,  0,  5,  6,  1,  1,  0,  1}, 0,  1},  // 16
    {"Percussive Organ",        0,  0, {  0,  1,  4,  7,  0,  1,  0,  9,  8,  1,  1,  0,  0}, {  0,  3,122,  6, 13,  0,  4,  7,  5,  0,  0,  0,  1}, 0,  0},  // 17
    {"Rock Organ",              0,  0, {  0,  2,  5,  8,  0,  1,  0,  8,  2,  0,  0,  1,  0}, {  0, 13,122,  6,  2,  0, 14,  6,  7,  1,  1,  0,  1}, 0,  0},  // 18
    {"Church Organ",            0,  0, {  0,  1,  4,  5,  0,  1,  0,  5,  0,  1,  0,  0,  0}, {  2,  1,122,  5,  3,  0,  3,  4,  0,  1,  0,  0,  1}, 1,  3},  // 19
    {"Reed Organ",              0,  0, {  0,  1,  6, 14,  5,  1,  0,  4, 27,  0,  0,  1,  1}, {  0,  2,122,  5,  1,  1, 13,  6,  0,  0,  0,  1,  1}, 1,  0},  // 20
    {"Accordion",               0,  0, {  0,  1,  5,  8,  1,  1,  0,  4, 21,  0,  1,  0,  1}, {  0,  2,122,  5,  0,  1,  0,  7,  1,  1,  1,  0,  1}, 1,  0},  // 21
    {"Harmonica",               0,  0, {  0,  1,  6,  7,  1,  1,  4,  4, 21,  0,  1,  0,  1}, {  0,  1,122,  4,  0,  1,  0,  7,  2,  0,  1,  1,  1}, 0,  0},  // 22
    {"Tango Accordion",         0,  0, {  2,  1,  6,  9,  2,  1,  6,  4, 11,  0,  0,  1,  1}, {  0,  2,122,  6, 12,  1,  1,  8,  2,  0,  0,  0,  1}, 1,  0},  // 23
    {"Acoustic Guitar (nylon)", 0,  0, {  2,  1,  4,  6,  2,  1,  4,  5, 21,  1,  1,  0,  1}, {  0,  1,122,  7, 15,  0,  2,  4,  0,  1,  0,  1,  1}, 1,  0},  // 24
    {"Acoustic Guitar (steel)", 0,  0, {  1,  3,  5, 10,  2,  1,  3,  7, 16,  1,  1,  0,  1}, {  0,  1,122, 15, 15,  0,  2,  4,  1,  1,  0,  1,  1}, 1,  0},  // 25
    {"Electric Guitar (jazz)",  0,  0, {  1,  3,  0,  8,  5,  0,  1,  4, 27,  1,  1,  0,  1}, {  0,  1,122, 15, 15,  0,  3, 11,  2,  0,  0,  0,  1}, 0,  0},  // 26
    {"Electric Guitar (clean)", 0,  0, {  2,  1,  6, 13,  5,  0,  2,  4, 24,  1,  1,  0,  1}, {  0,  3,122, 13, 15,  0,  1,  5,  3,  0,  1,  1,  1}, 1,  0},  // 27
    {"Electric Guitar (muted)", 0,  0, {  0,  3,  0,  9,  4,  1,  5,  4, 33,  1,  1,  1,  1}, {  0,  1,122, 12, 11,  0,  4,  6,  0,  1,  1,  1,  1}, 0,  0},  // 28
    {"Overdriven Guitar",       0,  0, {  2,  1,  5,  7,  1,  1,  1,  5, 11,  0,  0,  0,  1}, {  0,  3,122,  5, 15,  0,  1,  8,  1,  0,  0,  1,  1}, 1,  0},  // 29
    {"Distortion Guitar",       0,  0, {  2,  1,  5,  8,  2,  0,  0,  5, 13,  0,  1,  0,  1}, {  0,  4,122,  6,  3,  1,  1,  7,  3,  0,  0,  1,  1}, 1,  0},  // 30
    {"Guitar harmonics",        0,  0, {  0,  2,  4,  5,  3,  1,  1, 12,  0,  0,  0,  0,  0}, {  0,  1,122,  6,  2,  0,  4,  8,  1,  1,  1,  1,  1}, 2,  0},  // 31
    {"Acoustic Bass",           0,  0, {  0,  0,  7, 15,  4,  1,  8, 12, 22,  0,  0,  1,  1}, {  0,  0,122,  7, 15,  0,  2,  8,  0,  1,  1,  1,  1}, 1,  0},  // 32
    {"Electric Bass (finger)",  0,  0, {  0,  0,  4, 10,  5,  0,  1,  4, 19,  0,  1,  1,  1}, {  0,  0,122, 10, 15,  0,  1,  8,  4,  1,  0,  0,  1}, 0,  0},  // 33
    {"Electric Bass (pick)",    0,  0, {  2,  0,  6,  9,  5,  1,  1,  4, 20,  1,  1,  0,  1}, {  0,  1,122,  7, 15,  0,  1,  7,  2,  0,  0,  1,  1}, 1,  0},  // 34
    {"Fretless Bass",           0,  0, {  0,  1,  4,  6,  3,  0,  1,  5, 21,  0,  0,  1,  1}, {  0,  1,122, 10, 15,  0,  1,  8,  5,  0,  1,  0,  1}, 0,  0},  // 35
    {"Slap Bass 1",             0,  0, {  0,  1,  5, 15,  6,  0,  3,  4, 26,  0,  0,  0,  1}, {  0,  1,122, 15, 15,  0,  2,  5,  0,  0,  0,  1,  1}, 1,  0},  // 36
    {"Slap Bass 2",             0,  0, {  0,  0,  7, 11,  3,  0,  2,  4, 16,  1,  1,  1,  1}, {  0,  0,122, 13,  9,  1,  1,  8,  0,  1,  1,  1,  1}, 1,  0},  // 37
    {"Synth Bass 1",            1,  6, {  2,  0,  5,  6,  4,  1,  4,  3, 19,  0,  1,  1,  1}, {  1,  2, 12, 10,  4,  1,  1,  3,  3,  0,  1,  1,  1}, 0,  0},  // 38
    {"Synth Bass 2",            1,  6, {  0,  1,  6, 15,  5,  0,  3,  4, 16,  0,  0,  0,  1}, {  0,  1, 12, 15,  4,  0,  3,  5, 11,  0,  0,  0,  1}, 0,  0},  // 39
    {"Violin",                  0,  0, {  0,  2,  6,  4,  1,  1, 14,  7, 19,  1,  0,  0,  1}, {  1,  2,122,  5, 10,  1,  0,  7,  0,  1,  1,  0,  1}, 0,  0},  // 40
    {"Viola",                   0,  0, {  2,  2,  6,  5,  1,  1,  4,  4, 18,  0,  1,  1,  1}, {  0,  4,122,  3,  1,  1,  6,  6,  1,  0,  1,  1,  1}, 1,  0},  // 41
    {"Cello",                   0,  0, {  2,  1,  5,  5,  2,  1,  1,  4, 16,  0,  1,  1,  1}, {  0,  1,122,  3,  0,  1,  0,  5,  0,  0,  1,  1,  1}, 1,  0},  // 42
    {"Contrabass",              0,  0, {  0,  0,  5,  7,  1,  1,  1,  9, 16,  0,  1,  0,  1}, {  0,  0,122,  6,  0,  1,  0,  7,  1,  1,  0,  0,  1}, 0,  0},  // 43
    {"Tremolo Strings",         0,  0, {  0,  2,  5,  8,  1,  1,  0,  5, 23,  1,  0,  0,  1}, {  1,  2,122,  4,  0,  1,  0,  5,  0,  1,  0,  0,  1}, 0,  0},  // 44
    {"Pizzicato Strings",       0,  0, {  0,  2,  7,  7,  3,  1,  7, 11, 27,  1,  1,  0,  1}, {  0,  2,122,  6, 15,  0,  5,  5,  1,  0,  0,  0,  1}, 1,  0},  // 45
    {"Orchestral Harp",         0,  0, {  3,  1,  5,  5,  3,  0,  5,  4, 18,  1,  1,  1,  1}, {  0,  1,122, 11, 15,  0,  2,  4,  1,  1,  1,  1,  1}, 1,  0},  // 46
    {"Timpani",                 0,  0, {  0,  0,  5, 13,  5,  0,  0,  3, 23,  1,  1,  0,  1}, {  0,  0,122, 12, 15,  0,  3,  4,  1,  1,  1,  1,  1}, 0,  0},  // 47
    {"String Ensemble 1",       0,  0, {  2,  1,  5,  6,  2,  0,  1,  6, 13,  1,  1,  0,  1}, {  2,  1,122,  3,  0,  1,  0,  4,  0,  1,  1,  1,  1}, 0,  0},  // 48
    {"String Ensemble 2",       0,  0, {  0,  1,  6, 11,  2,  1,  1,  4, 24,  1,  1,  0,  1}, {  0,  1,122,  4,  0,  1,  0,  4,  0,  0,  0,  0,  1}, 1,  0},  // 49
    {"SynthStrings 1",          0,  0, {  0,  2,  5,  7,  1,  1,  1,  9, 17,  1,  0,  0,  1}, {  0,  2,122,  6,  0,  1,  0,  5,  4,  0,  1,  0,  1}, 0,  0},  // 50
    {"SynthStrings 2",          0,  0, {  0,  1,  7, 14,  2,  1,  5,  4, 25,  0,  0,  0,  1}, {  0,  1,122,  6,  0,  1,  0,  4,  2,  1,  1,  0,  1}, 1,  0},  // 51
    {"Choir Aahs",              0,  0, {  0,  1,  6,  4,  3,  1,  1,  4, 25,  0,  0,  1,  1}, {  0,  2,122,  4,  0,  1,  0,  4,  3,  1,  0,  0,  1}, 1,  0},  // 52
    {"Voice Oohs",              0,  0, {  0,  1,  7,  6,  3,  1,  1, 12, 35,  1,  1,  1,  1}, {  0,  1,122,  5,  0,  1,  0,  4,  4,  0,  0,  0,  1}, 1,  0},  // 53
    {"Synth Voice",             0,  0, {  0,  1,  2,  8,  1,  1,  1,  4, 30,  0,  1,  0,  1}, {  0,  0,122,  8,  0,  1,  0,  4,  5,  0,  1,  0,  1}, 0,  0},  // 54: kept: the fit measured closer but added a harsh top above the measured bands, 8 times the reference's brightness
    {"Orchestra Hit",           1,  6, {  0,  0,  4,  5,  1,  0,  2,  4, 14,  1,  1,  0,  1}, {  0,  1, 12,  6,  9,  0,  2,  4,  4,  0,  0,  1,  1}, 1,  1},  // 55
    {"Trumpet",                 0,  0, {  0,  0,  0,  8,  1,  1,  3,  4,  8,  0,  0,  1,  1}, {  0,  2,122, 10,  0,  1,  0,  8,  4,  0,  1,  0,  1}, 2,  0},  // 56
    {"Trombone",                0,  0, {  1,  1,  5, 10,  1,  1, 14,  6, 12,  0,  0,  0,  1}, {  0,  3,122,  5,  0,  1, 11,  7,  3,  1,  1,  1,  1}, 1,  0},  // 57
    {"Tuba",                    0,  0, {  0,  0,  0,  8,  2,  1,  7,  5, 12,  0,  1,  1,  1}, {  0,  0,122,  7,  0,  1,  0,  4,  3,  1,  1,  0,  1}, 0,  0},  // 58
    {"Muted Trumpet",           0,  0, {  0,  1,  6,  7,  3,  1,  9,  5, 10,  0,  0,  0,  1}, {  0,  2,122,  6,  0,  1,  0,  6,  1,  1,  0,  1,  1}, 1,  0},  // 59
    {"French Horn",             0,  0, {  1,  1,  6,  5,  1,  1,  0,  4, 24,  0,  0,  0,  1}, {  0,  1,122,  4,  0,  1,  0,  7,  0,  1,  0,  0,  1}, 0,  0},  // 60
    {"Brass Section",           0,  0, {  0,  1,  4,  6,  3,  1,  5,  5,  8,  0,  1,  1,  1}, {  0,  4,122,  5,  1,  1,  4,  7,  2,  0,  0,  0,  1}, 1,  0},  // 61
    {"SynthBrass 1",            0,  0, {  0,  0,  5, 13,  2,  0,  3,  4, 13,  0,  1,  0,  1}, {  0,  0,122, 12,  0,  1,  0,  7,  3,  1,  1,  0,  1}, 1,  0},  // 62
    {"SynthBrass 2",            0,  0, {  0,  1,  4,  7,  2,  1,  1,  4, 16,  1,  0,  0,  1}, {  0,  1,122, 14,  0,  1,  0,  7,  2,  1,  0,  0,  1}, 0,  0},  // 63
    {"Soprano Sax",             0,  0, {  0,  1,  5, 13, 12,  1,  1,  4, 19,  0,  0,  1,  1}, {  0,  1,122, 14,  0,  1,  0,  8,  0,  0,  1,  0,  1}, 1,  0},  // 64
    {"Alto Sax",                0,  0, {  2,  1,  4, 14,  2,  1,  3,  4, 13,  0,  1,  1,  1}, {  0,  2,122,  8,  0,  1,  0,  8,  2,  1,  0,  0,  1}, 1,  0},  // 65
    {"Tenor Sax",               0,  0, {  0,  0,  5, 13,  2,  1,  4,  5, 18,  0,  1,  0,  1}, {  0,  1,122, 14,  0,  1,  0,  8,  2,  1,  1,  0,  1}, 1,  0},  // 66
    {"Baritone Sax",            0,  0, {  0,  0,  5, 10, 13,  1,  1,  4, 14,  0,  0,  0,  1}, {  0,  1,122,  7,  0,  1,  0,  6,  3,  1,  1,  1,  1}, 1,  0},  // 67
    {"Oboe",                    0,  0, {  2,  3,  3,  5,  1,  1,  2,  8, 25,  1,  1,  1,  1}, {  0,  1,122,  4,  0,  1,  0,  7,  4,  1,  0,  0,  1}, 0,  0},  // 68
    {"English Horn",            0,  0, {  0,  1,  0, 15,  1,  1, 14,  5, 18,  0,  1,  0,  1}, {  0,  0,122,  5,  0,  1,  0,  8,  4,  1,  1,  0,  1}, 0,  0},  // 69
    {"Bassoon",                 0,  0, {  0,  1,  4, 11,  1,  1,  1,  5, 16,  0,  1,  0,  1}, {  0,  1,122, 11,  0,  1,  0,  5,  2,  0,  0,  0,  1}, 1,  0},  // 70
    {"Clarinet",                0,  0, {  1,  4,  5,  7,  1,  1,  0, 11, 24,  1,  0,  0,  1}, {  0,  1,122,  4,  0,  1,  0,  9,  4,  0,  0,  1,  1}, 0,  0},  // 71
    {"Piccolo",                 0,  0, {  2,  2,  7,  8,  1,  1,  0, 13, 38,  1,  1,  0,  1}, {  0,  2,122,  5,  0,  1,  0,  8,  4,  1,  0,  0,  1}, 1,  0},  // 72
    {"Flute",                   0,  0, {  1,  1,  7,  8,  0,  1, 12,  5, 25,  0,  1,  1,  1}, {  0,  1,122,  3,  0,  1,  0,  6,  3,  1,  0,  1,  1}, 1,  0},  // 73
    {"Recorder",                0,  0, {  1,  2,  7,  6,  3,  1,  5,  4, 27,  0,  1,  1,  1}, {  0,  2,122,  4,  0,  1,  0,  7,  4,  1,  0,  1,  1}, 1,  0},  // 74
    {"Pan Flute",               0,  0, {  0,  2,  7,  8,  3,  1,  1,  5, 38,  0,  1,  0,  1}, {  0,  2,122,  6,  0,  1,  0,  9,  3,  1,  0,  0,  1}, 1,  0},  // 75
    {"Blown Bottle",            0,  0, {  2,  1,  3,  8, 15,  1,  3,  5, 33,  0,  0,  0,  1}, {  0,  1,122,  4,  0,  1,  0,  5,  3,  1,  1,  1,  1}, 2,  0},  // 76
    {"Shakuhachi",              0,  0, {  0,  1,  7,  8,  3,  1,  6, 15, 31,  1,  1,  0,  1}, {  0,  1,122,  4,  0,  1,  0,  5,  3,  1,  1,  1,  1}, 1,  0},  // 77
    {"Whistle",                 0,  0, {  1, 14,  6, 14,  1,  0,  7,  9, 37,  0,  0,  0,  1}, {  0,  2,122,  3,  0,  1,  0,  5,  4,  1,  0,  1,  1}, 2,  0},  // 78
    {"Ocarina",                 0,  0, {  0,  3,  7,  9,  1,  0,  0,  6, 36,  0,  1,  0,  0}, {  2,  2,122,  6, 15,  1,  0,  8,  0,  1,  0,  0,  1}, 2,  0},  // 79
    {"Lead 1 (square)",         0,  0, {  1,  2,  6,  6,  1,  0,  0,  4, 18,  0,  0,  0,  1}, {  0,  1,122, 10,  0,  1,  0,  6,  3,  1,  1,  1,  1}, 1,  0},  // 80
    {"Lead 2 (sawtooth)",       0,  0, {  0,  1,  4,  8,  0,  1,  1,  4, 10,  0,  0,  1,  1}, {  2,  4,122,  5,  0,  1,  0,  8,  0,  1,  0,  0,  1}, 0,  0},  // 81
    {"Lead 3 (calliope)",       0,  0, {  0,  1,  7,  4,  4,  1,  6,  4, 33,  1,  0,  1,  1}, {  0,  1,122,  8,  6,  1,  1,  5,  2,  1,  1,  0,  1}, 1,  0},  // 82
    {"Lead 4 (chiff)",          0,  0, {  0,  2,  5, 15,  5,  1,  5,  6,  3,  1,  1,  1,  0}, {  2,  1,122,  8,  1,  1,  3,  7,  0,  1,  0,  0,  1}, 0,  0},  // 83
    {"Lead 5 (charang)",        0,  0, {  0,  1,  4, 12,  1,  1, 12,  5, 10,  0,  0,  1,  1}, {  0,  1,122, 15,  3,  1,  1,  8,  3,  1,  0,  0,  1}, 1,  0},  // 84
    {"Lead 6 (voice)",          0,  0, {  1,  2,  1,  8,  2,  1,  2,  5, 30,  1,  0,  0,  1}, {  0,  2,122,  5,  0,  1,  0,  4,  3,  1,  0,  0,  1}, 1,  0},  // 85
    {"Lead 7 (fifths)",         0,  0, {  0,  9,  3, 13,  1,  1,  1,  5, 16,  0,  0,  0,  0}, {  0,  3,122, 13,  1,  1,  1,  5,  4,  0,  0,  0,  1}, 0,  0},  // 86: kept: the fit measured closer but added a harsh top above the measured bands, 7 times the reference's brightness
    {"Lead 8 (bass + lead)",    0,  0, {  2,  1,  5, 10,  1,  1,  1,  4, 15,  0,  0,  0,  1}, {  0,  2,122, 12,  0,  1,  0, 12,  2,  1,  1,  1,  1}, 1,  0},  // 87
    {"Pad 1 (new age)",         0,  0, {  1,  3,  0,  9,  2,  1,  2,  4, 24,  1,  1,  0,  1}, {  0,  1,122, 11, 14,  1,  1,  4,  3,  1,  1,  0,  1}, 1,  0},  // 88
    {"Pad 2 (warm)",            0,  0, {  2,  2,  6,  9,  2,  1,  6,  4, 24,  1,  1,  1,  1}, {  0,  2,122,  3,  0,  1,  0,  4,  0,  1,  1,  0,  1}, 1,  0},  // 89
    {"Pad 3 (polysynth)",       0,  0, {  1,  1,  6, 13,  3,  1,  3,  5, 17,  0,  0,  0,  1}, {  0,  1,122,  5,  0,  1,  0,  4,  1,  1,  0,  0,  1}, 1,  0},  // 90
    {"Pad 4 (choir)",           0,  0, {  0,  2,  1,  5,  1,  1,  1,  4, 30,  0,  1,  0,  1}, {  0,  1,122,  5,  0,  1,  0,  4,  5,  0,  1,  0,  1}, 0,  0},  // 91: kept: the fit measured closer but added a harsh top above the measured bands, 8 times the reference's brightness
    {"Pad 5 (bowed)",           0,  0, {  2,  1,  4,  4,  3,  1,  7,  4, 19,  1,  1,  0,  1}, {  0,  1,122,  5,  0,  1,  0,  4,  3,  0,  1,  0,  1}, 0,  0},  // 92
    {"Pad 6 (metallic)",        0,  0, {  1,  3,  0,  7,  2,  1,  0,  7, 33,  1,  1,  0,  1}, {  0,  1,122,  4,  0,  1,  0,  4,  4,  1,  0,  0,  1}, 1,  0},  // 93
    {"Pad 7 (halo)",            0,  0, {  0,  1,  7,  8,  1,  1,  0,  4, 35,  0,  0,  0,  1}, {  0,  1,122,  3,  0,  1,  0,  4,  3,  1,  1,  1,  1}, 1,  0},  // 94
    {"Pad 8 (sweep)",           0,  0, {  0,  1,  4,  3,  1,  1,  0,  4,  6,  1,  0,  0,  0}, {  0,  1,122, 10,  0,  1,  0,  4, 10,  0,  1,  1,  1}, 0,  1},  // 95
    {"FX 1 (rain)",             0,  0, {  1,  6,  6,  8,  6,  0,  0, 14, 30,  0,  1,  0,  1}, {  0,  6,122, 14,  5,  0,  2,  5,  0,  0,  1,  0,  1}, 1,  0},  // 96
    {"FX 2 (soundtrack)",       0,  0, {  0,  2,  5,  4,  2,  1,  0,  4, 23,  1,  1,  1,  1}, {  1,  2,122,  5, 15,  1,  0,  5,  0,  1,  1,  0,  1}, 0,  0},  // 97
    {"FX 3 (crystal)",          0,  0, {  1,  4,  7,  9,  2,  0,  0,  3, 39,  0,  1,  1,  1}, {  0,  1,122, 10,  5,  0,  2,  3,  2,  1,  1,  1,  1}, 1,  0},  // 98
    {"FX 4 (atmosphere)",       0,  0, {  2,  0,  6,  5,  2,  0,  2,  4, 18,  1,  0,  1,  1}, {  0,  0,122,  6,  0,  1,  0,  5,  2,  0,  0,  0,  1}, 1,  0},  // 99
    {"FX 5 (brightness)",       0,  0, {  2,  3,  4, 11,  2,  1,  1,  4, 22,  0,  1,  0,  1}, {  0,  0,122, 10,  0,  1,  0,  4,  4,  0,  1,  0,  1}, 0,  0},  // 100
    {"FX 6 (goblins)",          0,  0, {  2,  0,  7,  4,  1,  0, 12,  4, 30,  0,  1,  1,  1}, {  0,  0,122,  4,  0,  1,  0,  4,  3,  1,  0,  0,  1}, 1,  0},  // 101
    {"FX 7 (echoes)",           0,  0, {  1,  0,  6,  8,  0,  1,  1,  4, 24,  0,  0,  0,  1}, {  0,  0,122,  5,  2,  1,  1,  4,  2,  1,  1,  0,  1}, 1,  0},  // 102
    {"FX 8 (sci-fi)",           0,  0, {  3,  3,  6,  7,  1,  1,  0,  4, 19,  0,  1,  1,  1}, {  0,  1,122,  5,  0,  1,  0,  5,  4,  1,  1,  0,  1}, 0,  0},  // 103
    {"Sitar",                   0,  0, {  1,  0,  4,  9,  0,  1,  8,  4,  2,  0,  0,  1,  1}, {  0,  0,122,  8, 15,  0,  2,  4,  3,  0,  0,  1,  1}, 0,  0},  // 104
    {"Banjo",                   0,  0, {  0,  3,  3, 10,  1,  1,  3,  5, 23,  1,  1,  0,  1}, {  0,  1,122, 11,  0,  0,  2,  4,  1,  1,  1,  1,  1}, 1,  0},  // 105
    {"Shamisen",                0,  0, {  1,  2,  5,  7,  1,  1,  1,  4, 16,  1,  1,  1,  1}, {  0,  0,122, 15, 15,  0,  2,  4,  1,  1,  0,  1,  1}, 0,  0},  // 106
    {"Koto",                    0,  0, {  2,  3,  5, 11,  2,  1,  4,  4, 20,  0,  1,  0,  1}, {  0,  2,122, 12, 15,  0,  3,  4,  1,  1,  0,  1,  1}, 1,  0},  // 107
    {"Kalimba",                 0,  0, {  1,  3,  7,  8,  5,  1,  5,  8, 40,  0,  1,  1,  1}, {  0,  1,122, 12, 15,  0,  4,  5,  0,  1,  1,  1,  1}, 1,  0},  // 108
    {"Bag pipe",                0,  0, {  0,  2,  7, 15,  0,  1,  0,  5, 34,  1,  0,  0,  1}, {  0,  1,122,  5,  0,  1,  0,  7,  0,  0,  1,  0,  1}, 0,  1},  // 109
    {"Fiddle",                  0,  0, {  0,  1,  5,  6,  1,  1,  1,  4, 20,  1,  0,  0,  1}, {  0,  1,122,  4,  0,  1,  0, 11,  0,  0,  1,  0,  1}, 1,  0},  // 110
    {"Shanai",                  0,  0, {  0,  1,  5, 12,  1,  1,  1,  5, 33,  0,  1,  0,  1}, {  0,  0,122, 12,  0,  1,  0,  5,  0,  0,  1,  0,  1}, 0,  1},  // 111
    {"Tinkle Bell",             0,  0, {  2,  1,  5, 14, 10,  0,  5,  5, 26,  0,  0,  0,  0}, {  0,  1,122, 12,  7,  0,  3,  5,  1,  0,  1,  1,  1}, 3,  0},  // 112
    {"Agogo",                   0,  0, {  0,  3,  6, 11,  2,  0,  4, 14, 16,  1,  0,  1,  1}, {  0,  2,122,  7, 12,  0,  4,  6,  0,  1,  1,  1,  1}, 1,  0},  // 113
    {"Steel Drums",             0,  0, {  2,  3,  0, 12,  2,  1,  4,  4, 30,  0,  0,  0,  1}, {  0,  2,122,  9,  5,  0,  3,  4,  1,  0,  1,  1,  1}, 0,  0},  // 114
    {"Woodblock",               0,  0, {  0,  3,  0, 10, 10,  0,  5,  5, 26,  0,  1,  0,  1}, {  0,  5,122,  9,  3,  0,  4, 12,  0,  1,  1,  1,  1}, 1,  0},  // 115
    {"Taiko Drum",              1,  6, {  2,  0,  3, 15,  2,  0,  4,  5, 13,  0,  0,  1,  1}, {  0,  0, 12, 10, 11,  0,  3,  4,  8,  1,  0,  1,  1}, 0,  0},  // 116
    {"Melodic Tom",             1,  6, {  1,  0,  3, 15,  1,  0,  3, 11, 15,  1,  0,  1,  1}, {  0,  0, 12, 15,  5,  0,  3,  5,  1,  1,  0,  1,  1}, 3,  1},  // 117
    {"Synth Drum",              1,  6, {  0,  0,  7,  7, 15,  0,  9,  4, 21,  0,  0,  0,  1}, {  0,  0, 12, 10,  7,  0,  3,  5,  6,  1,  0,  1,  1}, 0,  0},  // 118
    {"Reverse Cymbal",          0,  0, {  1, 12,  7,  5,  0,  1,  0,  5,  4,  1,  1,  0,  1}, {  0,  7,122,  3,  0,  1,  0,  8,  2,  1,  1,  0,  1}, 3,  0},  // 119
    {"Guitar Fret Noise",       0,  0, {  0,  2,  6,  7,  7,  0,  3, 12,  6,  1,  1,  0,  1}, {  0,  1,122,  4,  1,  0,  9, 11,  0,  0,  0,  0,  1}, 1,  0},  // 120
    {"Breath Noise",            0,  0, {  0,  1,  6, 11,  1,  1,  7, 11,  7,  0,  0,  0,  1}, {  0, 11,122,  4,  7,  0,  4, 15,  1,  0,  0,  1,  1}, 0,  0},  // 121
    {"Seashore",                0,  0, {  0,  3,  7,  6, 11,  1,  1,  6,  5,  0,  0,  0,  1}, {  0,  3,122,  4,  0,  1,  0,  6,  2,  1,  1,  0,  1}, 2,  0},  // 122
    {"Bird Tweet",              0,  0, {  2, 10,  4,  1,  7,  1,  2,  5, 19,  1,  1,  1,  0}, {  0,  5,122,  3,  0,  0,  3, 15,  1,  1,  0,  0,  1}, 3,  0},  // 123
    {"Telephone Ring",          0,  0, {  0,  8,  7,  5,  3,  1, 11,  4, 11,  0,  0,  0,  1}, {  0,  4,122,  7,  0,  1,  0,  7,  4,  1,  1,  0,  1}, 3,  0},  // 124
    {"Helicopter",              0,  0, {  0,  3,  7,  6,  9,  1,  2, 14, 14,  0,  0,  0,  1}, {  3, 10,122,  4,  3,  1,  6,  5,  3,  1,  0,  0,  1}, 0,  0},  // 125
    {"Applause",                0,  0, {  0,  6,  7, 12,  2,  1,  0,  4,  8,  0,  1,  1,  1}, {  0,  7,122,  2,  1,  1, 12,  4,  2,  0,  1,  1,  1}, 3,  0},  // 126
    {"Gunshot",                 0,  0, {  0,  0,  4,  6, 15,  0,  2,  5,  6,  1,  1,  0,  1}, {  0,  3,122,  7, 15,  0,  5,  5,  0,  1,  0,  0,  1}, 1,  0},  // 127
    {"Acoustic Bass Drum",      1,  6, {  3,  0,  2, 13,  5,  0, 12,  5,  5,  0,  0,  1,  1}, {  0,  0, 12, 15,  1,  0,  5,  6,  0,  1,  1,  1,  1}, 3,  0},  // 128
    {"Bass Drum 1",             1,  6, {  0,  0,  0, 10, 12,  0, 10,  8, 11,  0,  0,  0,  1}, {  0,  0,122, 13, 11,  0,  2,  7,  0,  0,  0,  0,  1}, 0,  0},  // 129
    {"Side Stick",              1,  6, {  0,  5,  7, 12, 15,  0,  6, 12,  1,  1,  1,  0,  1}, {  0,  3, 12, 11,  9,  0, 12,  5,  4,  1,  0,  0,  1}, 0,  0},  // 130
    {"Acoustic Snare",          1,  7, {  0,  0, 65, 15, 15,  0,  7,  5,  7,  0,  0,  1,  1}, {176,210, 12, 94,  4,  0,  0,  1,163, 43,234,  0,  1}, 2, 94},  // 131
    {"Hand Clap",               1,  7, {  0,  1, 64, 14, 12,  0,  6, 11, 19,  1,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 132
    {"Electric Snare",          1,  7, {  3,  3, 64, 10,  7,  0,  8,  5,  2,  0,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 133
    {"Low Floor Tom",           1,  8, {  0,  1, 64, 15, 10,  0,  6,  6,  2,  0,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 134
    {"Closed Hi-Hat",           1, 10, {  0, 12, 64,  9, 14,  0,  7, 11, 22,  0,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 135
    {"High Floor Tom",          1,  8, {  0,  1, 64, 15, 10,  0,  6,  6,  2,  0,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 136
    {"Pedal Hi-Hat",            1, 10, {  3, 11, 64, 10, 14,  0,  8, 10, 12,  0,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 137
    {"Low Tom",                 1,  8, {  0,  1, 64, 15, 10,  0,  6,  6,  2,  0,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 138
    {"Open Hi-Hat",             1, 10, {  0,  9, 64,  8,  6,  0,  3,  4, 17,  0,  0,  1,  1}, unusedCarrier,                                         1,  0},  // 139
    {"Low-Mid Tom",             1,  8, {  0,  1, 64, 15, 10,  0,  6,  6,  2,  0,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 140
    {"Hi-Mid Tom",              1,  8, {  0,  1, 64, 15, 10,  0,  6,  6,  2,  0,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 141
    {"Crash Cymbal 1",          1,  9, {  0, 12, 64, 15,  4,  0,  2,  8,  9,  1,  1,  1,  1}, unusedCarrier,                                         1,  0},  // 142
    {"High Tom",                1,  8, {  0,  1, 64,  9, 10,  0,  5,  7, 14,  1,  1,  0,  1}, unusedCarrier,                                         1,  0},  // 143
    {"Ride Cymbal 1",           1, 10, {  0,  0, 64, 13,  6,  0,  4,  5,  9,  1,  0,  0,  1}, unusedCarrier,                                         1,  0},  // 144
    {"Chinese Cymbal",          1, 10, {  3, 12, 64, 12,  3,  0,  4,  5, 10,  1,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 145
    {"Ride Bell",               1, 10, {  3, 14, 64,  8,  9,  0,  5,  6,  0,  1,  0,  0,  1}, unusedCarrier,                                         1,  0},  // 146
    {"Tambourine",              1, 10, {  3,  7, 64,  7,  5,  0,  7,  5,  5,  0,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 147
    {"Splash Cymbal",           1,  9, {  0, 13, 64, 15,  5,  0,  4,  5, 19,  1,  1,  0,  1}, unusedCarrier,                                         0,  0},  // 148
    {"Cowbell",                 1,  9, {  0,  2, 64, 15, 12,  0,  6,  6,  4,  0,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 149
    {"Crash Cymbal 2",          1,  9, {  0, 12, 64, 11,  7,  0,  3,  3, 19,  0,  1,  0,  1}, unusedCarrier,                                         0,  0},  // 150
    {"Vibraslap",               1,  9, {  0, 13, 64,  4, 15,  0,  4, 11, 21,  1,  1,  1,  1}, unusedCarrier,                                         0,  0},  // 151
    {"Ride Cymbal 2",           1,  9, {  0,  8, 64, 15,  7,  0,  4,  5, 18,  1,  1,  0,  1}, unusedCarrier,                                         0,  0},  // 152
    {"Hi Bongo",                1,  8, {  2,  0, 64, 14, 13,  0,  7,  4,  0,  1,  1,  1,  1}, unusedCarrier,                                         3,  0},  // 153
    {"Low Bongo",               1,  8, {  2,  1, 64,  8,  9,  0,  6,  4,  3,  1,  1,  1,  1}, unusedCarrier,                                         3,  0},  // 154
    {"Mute Hi Conga",           1,  8, {  0,  2, 64,  8,  5,  0, 11,  8,  9,  0,  0,  0,  1}, unusedCarrier,                                         3,  0},  // 155
    {"Open Hi Conga",           1,  8, {  0,  0, 64,  8, 13,  0,  6,  6, 12,  1,  1,  0,  1}, unusedCarrier,                                         1,  0},  // 156
    {"Low Conga",               1,  8, {  0,  0, 64,  7, 10,  0,  5,  5,  7,  0,  1,  1,  1}, unusedCarrier,                                         2,  0},  // 157
    {"High Timbale",            1,  8, {  0,  1, 64, 15, 10,  0,  6,  6,  2,  0,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 158
    {"Low Timbale",             1,  8, {  0,  1, 64, 15, 10,  0,  6,  6,  2,  0,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 159
    {"High Agogo",              1,  9, {  0,  3, 64, 15, 12,  0,  6,  6,  4,  0,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 160: kept: the fit measured closer but made a dull thud of the bell, its brightness a tenth of the reference's
    {"Low Agogo",               1,  9, {  0,  0, 64, 13,  6,  0,  5, 15, 14,  1,  0,  1,  1}, unusedCarrier,                                         1,  0},  // 161
    {"Cabasa",                  1,  7, {  0, 15, 64,  6,  5,  0, 13,  9, 14,  0,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 162
    {"Maracas",                 1,  7, {  2, 15, 64,  6,  4,  0, 11, 12, 16,  0,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 163
    {"Short Whistle",           1,  8, {  0,  2, 64,  6,  5,  0,  4,  7, 13,  1,  1,  1,  1}, unusedCarrier,                                         3,  0},  // 164
    {"Long Whistle",            1,  8, {  0,  5, 64,  7,  1,  0,  3,  7, 11,  1,  0,  0,  1}, unusedCarrier,                                         3,  0},  // 165
    {"Short Guiro",             1,  7, {  1, 15, 64,  9,  7,  0, 15,  8,  0,  0,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 166
    {"Long Guiro",              1,  7, {  0, 10, 64,  8, 14,  0,  6, 11, 24,  1,  0,  0,  1}, unusedCarrier,                                         2,  0},  // 167
    {"Claves",                  1,  8, {  2,  2, 64, 11,  1,  0,  5, 15,  0,  1,  1,  1,  1}, unusedCarrier,                                         0,  0},  // 168
    {"Hi Wood Block",           1,  8, {  0,  2, 64,  6,  7,  0, 10,  6,  7,  0,  1,  1,  1}, unusedCarrier,                                         3,  0},  // 169
    {"Low Wood Block",          1,  8, {  0,  2, 64,  8,  8,  0, 11,  6,  6,  0,  0,  0,  1}, unusedCarrier,                                         3,  0},  // 170
    {"Mute Cuica",              1,  7, {  0,  3, 64,  4,  7,  0,  7,  4, 12,  1,  0,  1,  1}, unusedCarrier,                                         0,  0},  // 171
    {"Open Cuica",              1,  7, {  3,  2, 64,  6,  7,  0,  5, 15,  2,  1,  0,  0,  1}, unusedCarrier,                                         0,  0},  // 172
    {"Mute Triangle",           1,  6, {  1, 14,  6,  5,  3,  0,  9,  6,  6,  1,  1,  1,  1}, {  0,  9, 12,  7, 12,  0,  5,  6, 22,  1,  0,  1,  1}, 3,  0},  // 173
    {"Open Triangle",           1,  6, {  0,  9,  0, 15,  6,  0,  3,  4, 26,  0,  0,  1,  1}, {  0,  4, 12, 15,  5,  0,  3,  3,  6,  0,  0,  1,  1}, 0,  0},  // 174: kept: the fit measured closer but dulled the triangle to a quarter of the reference's brightness
};
// clang-format on

constexpr size_t usedEntries = 175;
// Capacity of both the name list and the instrument list. With 175 rows in use, records 175 to 191
// are free: 17 spare slots that take up room in the image but have no row in the table. Adding a
// row up to this limit leaves the image size alone; raising the limit makes the image grow by 42
// bytes an entry, 12 for the name and 30 for the instrument.
constexpr size_t entryCount = 192;
// Two version bytes, six signature bytes, two 2-byte counts and two 4-byte offsets take up bytes 0
// to 19. Bytes 20 to 27 are not written and stay zero.
constexpr size_t headerSize = 28;
// Two bytes of record number, one byte that marks the entry as used, and nine bytes for the name,
// padded with zeros.
constexpr size_t nameRecordSize = 12;
// The percussive flag and the voice number, two operators of 13 bytes each, then two wave bytes: 2
// + 26 + 2 = 30. The fixed offsets 2, 15, 28 and 29 in buildBankImage follow from this layout and
// have to change with it.
constexpr size_t instrumentRecordSize = 30;
// The name list starts right after the header, at byte 28.
constexpr size_t nameOffset = headerSize;
// The instrument list follows the name list without a gap: 28 + 192 * 12 = 2332.
constexpr size_t recordOffset = nameOffset + entryCount * nameRecordSize;
// Serves both as the index of the first drum row and as the number of program rows before it, so
// the two name loops in buildBankImage split the table at this point. A row inserted ahead of it
// would turn the last program into a drum and shift each drum by one key.
constexpr size_t firstDrumRecord = 128;
// The MIDI key of the first drum record. Drum rows run in step with the keys, so record 128 + k
// belongs to key 35 + k: record 131 is key 38, and the last one, record 174, is key 81.
constexpr unsigned firstDrumKey = 35;

// The table has no explicit size, so the compiler counts its rows and this check catches one that
// was dropped or added. With a size written in the brackets, a missing row would be filled with
// zeros without a message. Two rows in the wrong order still pass, so the numbers in the trailing
// comments are the guide when editing.
static_assert(sizeof bankRows / sizeof bankRows[0] == usedEntries, "one row per used record");
// With the present sizes this is 2332 + 192 * 30 = 8092. A change to any record size or to the
// entry count stops the build here until BANK_IMAGE_SIZE agrees.
static_assert(recordOffset + entryCount * instrumentRecordSize == BANK_IMAGE_SIZE,
              "the image ends with the last record");

using Image = std::array<uint8_t, BANK_IMAGE_SIZE>;

// Stores the lowest byte first by shifting, so the result is the same whatever byte order the
// compiling or running machine uses. The count must not exceed 4, since shifting a 32-bit value by
// 32 or more is undefined. There is no bounds check, but the image is built during constant
// evaluation, where a write past the end of the array is a compile error and not damaged memory.
constexpr void putLittleEndian(Image &image, size_t at, uint32_t value, size_t bytes) {
    // The cast keeps the low eight bits of each shifted value. For 2332, which is 0x91C, four
    // bytes come out as 1C 09 00 00. Bits above the requested width are dropped without notice, so
    // a two-byte field holds at most 65535.
    for (size_t i = 0; i < bytes; ++i) image[at + i] = uint8_t(value >> (8 * i));
}

// Writes the number with the given count of decimal digits, leading zeros included.
constexpr void putDigits(Image &image, size_t at, unsigned number, size_t digits) {
    // Works from the last digit to the first, as the remainder by ten yields the lowest digit. The
    // test decrements i after comparing it, so the body sees digits - 1 down to 0 and the unsigned
    // index never wraps inside it. For 35 in five digits it writes 5, 3, 0, 0, 0 from the right,
    // giving "00035". A number too long for its width loses its leading digits: 1000 in three
    // digits would become "000".
    for (size_t i = digits; i-- > 0; number /= 10) image[at + i] = uint8_t('0' + number % 10);
}

// Fills one slot of the name list. The entry is the slot's place in the sorted list, while the
// record is the index of the instrument it refers to, and the two mostly differ: entry 0 names
// record 128. Zero digits marks the slot as free, in which case the number is ignored. No more
// than eight digits fit if the nine-byte name is to keep a terminating zero.
constexpr void putNameRecord(Image &image, size_t entry, unsigned record, unsigned number, size_t digits) {
    // Entry 47, the first program, lands at 28 + 47 * 12 = 592.
    const size_t at = nameOffset + entry * nameRecordSize;
    // This link is what lets the name list be sorted while the instruments stay in table order. It
    // is written for free entries too.
    putLittleEndian(image, at, record, 2);
    // The used flag: 1 for an entry that has a name, 0 for a free one.
    image[at + 2] = digits != 0 ? 1 : 0;
    // Only the digits are written. The rest of the name, including its terminator, relies on the
    // image having been zeroed beforehand.
    if (digits != 0) putDigits(image, at + 3, number, digits);
}

// Writes an operator as thirteen consecutive bytes, one for each parameter. The caller gives the
// absolute position, which is 2 or 15 bytes into an instrument record.
constexpr void putOperator(Image &image, size_t at, const OperatorParams &op) {
    // Each member is named here, so the byte order in the file comes from this list and not from
    // the memory layout of OperatorParams. This order is the file format: changing it would make a
    // reader of the bank take one parameter for another. It also matches the column order given
    // above the table.
    const uint8_t bytes[13] = {op.keyScaleLevel, op.multiple,     op.feedback,    op.attackRate, op.sustainLevel,
                               op.sustaining,    op.decayRate,    op.releaseRate, op.totalLevel, op.tremolo,
                               op.vibrato,       op.keyScaleRate, op.fmConnection};
    // The bound has to equal the size of the local array. Another parameter would mean changing
    // both, as well as the carrier and wave offsets in buildBankImage and instrumentRecordSize.
    for (size_t i = 0; i < 13; ++i) image[at + i] = bytes[i];
}

// Lays down the header, the name list and the instrument list, each at offsets derived from the
// constants above. It has to stay usable in a constant expression, because its result initialises
// a constexpr object and the exported array is made from that. Anything that can't be evaluated at
// compile time, such as a file read, would break the build.
constexpr Image buildBankImage() {
    // The braces set each byte to zero, and later steps depend on it: the end of the header, the
    // padding after the names and the whole of records 175 to 191 are never written. Those free
    // records alone are 17 * 30 = 510 bytes, from offset 7582 to the end.
    Image image{};
    image[0] = 1;  // version 1.0
    image[1] = 0;
    const char signature[] = "ADLIB-";
    // Copies six characters and leaves out the terminating zero of the string, so the signature
    // fills bytes 2 to 7 and ends where the first count begins.
    for (size_t i = 0; i < 6; ++i) image[2 + i] = uint8_t(signature[i]);
    // Two counts follow each other: first the entries in use, 175, stored as AF 00, then the
    // capacity, 192, stored as C0 00. Swapping them would claim that the free entries hold
    // instruments.
    putLittleEndian(image, 8, usedEntries, 2);
    putLittleEndian(image, 10, entryCount, 2);
    // Both offsets count from the start of the image: 28 for the names, and 2332 for the
    // instruments, stored as 1C 09 00 00.
    putLittleEndian(image, 12, nameOffset, 4);
    putLittleEndian(image, 16, recordOffset, 4);

    // Names in ascending byte order: drums by five-digit key, programs by three-digit
    // number counted from 1, then the free entries.
    size_t entry = 0;
    // Runs 47 times: k = 0 gives entry 0, record 128 and the name "00035", and k = 46 gives entry
    // 46, record 174 and "00081". Drums come first because their names all begin with "000", which
    // sorts ahead of "001", the first program. The shared entry counter carries on through the
    // next two loops, so their order decides the order of the list.
    for (unsigned k = 0; k < usedEntries - firstDrumRecord; ++k)
        putNameRecord(image, entry++, unsigned(firstDrumRecord) + k, firstDrumKey + k, 5);
    // Program p becomes the name p + 1, so entry 47 is "001" for record 0 and entry 174 is "128"
    // for record 127. Counting from 0 instead would create the name "000", which sorts before
    // "00035" and would break the ascending order.
    for (unsigned p = 0; p < firstDrumRecord; ++p) putNameRecord(image, entry++, p, p + 1, 3);
    // The counter has reached 175 by now, so from here on the entry and the record number are
    // equal. Passing zero digits leaves these 17 names blank and their used flags at 0, and the
    // loop ends with the list exactly full.
    for (unsigned r = usedEntries; r < entryCount; ++r) putNameRecord(image, entry++, r, 0, 0);

    // Instruments go in table order, not in the sorted order of the names; the record number in
    // each name entry bridges the two. Looking up "00035" finds entry 0, which points to record
    // 128, whose bytes start at 2332 + 128 * 30 = 6172. The loop stops at the last row because the
    // free records have none to read.
    for (size_t i = 0; i < usedEntries; ++i) {
        const BankRow &row = bankRows[i];
        const size_t at = recordOffset + i * instrumentRecordSize;
        image[at] = row.percussive;
        image[at + 1] = row.voiceNum;
        // The modulator takes bytes 2 to 14 of the record and the carrier bytes 15 to 27, which
        // leaves 28 and 29 for the waves. The two operators have the same type, so swapping them
        // would compile without complaint.
        putOperator(image, at + 2, row.modulator);
        putOperator(image, at + 15, row.carrier);
        image[at + 28] = row.modulatorWave;
        image[at + 29] = row.carrierWave;
    }
    return image;
}

// Being constexpr, this forces the whole build to happen in the compiler and makes each element a
// constant that can initialise the exported array. BANK_BYTE refers to this object by name, so
// renaming it means changing that macro as well.
constexpr Image image = buildBankImage();

}  // namespace

// Takes a record number, not a MIDI key or a place in the name list: 128 gives "Acoustic Bass
// Drum", which is key 35. Negative numbers, the free records 175 to 191 and anything above them
// give an empty string, so the result is never null. The pointer refers to a string literal that
// lives as long as the program, and the caller must not free or change it.
extern "C" const char *synthBankRecordName(int record) {
    return record >= 0 && size_t(record) < usedEntries ? bankRows[record].name : "";
}

// A C-linkage array needs its initialisers spelled out: these macros list image[0]
// to image[8091] in order.
#define BANK_BYTE(i) image[i]
// Lists ten neighbouring bytes, where i counts tens: 800 stands for bytes 8000 to 8009. The
// parentheses around i matter because the larger macros pass in sums. For (1)*10 + 2 the list has
// to start at byte 120; without them, the multiplication would bind to the 2 alone and give 10 +
// 20 = 30.
#define BANK_BYTES10(i)                                                                                                \
    BANK_BYTE((i)*10 + 0), BANK_BYTE((i)*10 + 1), BANK_BYTE((i)*10 + 2), BANK_BYTE((i)*10 + 3), BANK_BYTE((i)*10 + 4), \
        BANK_BYTE((i)*10 + 5), BANK_BYTE((i)*10 + 6), BANK_BYTE((i)*10 + 7), BANK_BYTE((i)*10 + 8),                    \
        BANK_BYTE((i)*10 + 9)
// Here i counts hundreds, so 79 covers bytes 7900 to 7999 by asking for the tens 790 to 799.
#define BANK_BYTES100(i)                                                                                        \
    BANK_BYTES10((i)*10 + 0), BANK_BYTES10((i)*10 + 1), BANK_BYTES10((i)*10 + 2), BANK_BYTES10((i)*10 + 3),     \
        BANK_BYTES10((i)*10 + 4), BANK_BYTES10((i)*10 + 5), BANK_BYTES10((i)*10 + 6), BANK_BYTES10((i)*10 + 7), \
        BANK_BYTES10((i)*10 + 8), BANK_BYTES10((i)*10 + 9)
// Here i counts thousands. BANK_BYTES1000(7) ends with the hundred 79, which ends with the ten
// 799, which ends with byte 7999.
#define BANK_BYTES1000(i)                                                                                           \
    BANK_BYTES100((i)*10 + 0), BANK_BYTES100((i)*10 + 1), BANK_BYTES100((i)*10 + 2), BANK_BYTES100((i)*10 + 3),     \
        BANK_BYTES100((i)*10 + 4), BANK_BYTES100((i)*10 + 5), BANK_BYTES100((i)*10 + 6), BANK_BYTES100((i)*10 + 7), \
        BANK_BYTES100((i)*10 + 8), BANK_BYTES100((i)*10 + 9)

// The macro list below is written by hand and doesn't follow BANK_IMAGE_SIZE. Too many
// initialisers would be an error in any case, but too few are legal: if the constant grew, the
// extra bytes at the end would be zero without a warning. This check makes whoever changes the
// size extend the list too.
static_assert(BANK_IMAGE_SIZE == 8092, "the initialiser below lists 8092 bytes");

// A const object at namespace scope is private to its source file by default in C++, and the
// extern in the linkage specification is what makes it visible to others. All the initialisers are
// constants, so the array is complete before any dynamic initialisation and may be read from
// another file's static constructors. The list adds up as eight thousands for bytes 0 to 7999,
// nine tens for 8000 to 8089, and two single bytes, 8092 in all.
extern "C" const uint8_t bankImage[BANK_IMAGE_SIZE] = {
    BANK_BYTES1000(0), BANK_BYTES1000(1), BANK_BYTES1000(2), BANK_BYTES1000(3), BANK_BYTES1000(4),
    BANK_BYTES1000(5), BANK_BYTES1000(6), BANK_BYTES1000(7), BANK_BYTES10(800), BANK_BYTES10(801),
    BANK_BYTES10(802), BANK_BYTES10(803), BANK_BYTES10(804), BANK_BYTES10(805), BANK_BYTES10(806),
    BANK_BYTES10(807), BANK_BYTES10(808), BANK_BYTE(8090),   BANK_BYTE(8091),
};
