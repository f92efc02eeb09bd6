/*
 * Answers program and category queries from constant tables, with a separate one-entry answer for
 * the drum channel. A caller takes the counts first, then asks for entries by zero-based number;
 * the drum flag has to be the same in both, since it selects the list. The names are string
 * literals, so the pointers handed out stay valid and must not be freed.
 */
#include "program_names.h"

namespace {

// Ties the two tables together: each run of eight programs belongs to one category, so the order
// of both tables matters.
constexpr int programsPerCategory = 8;
// Programs reach only categories 0 to 15, as 127 / 8 = 15; the last one, index 16, is listed
// without any program pointing to it.
constexpr int categoryCount = 17;

// clang-format off
constexpr const char *gmProgramNames[programCount] = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar harmonics",
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass",
    "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2",
    "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
    "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute",
    "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
    "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bag pipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
    "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};

// A name's position is its category number, so inserting or moving one relabels the programs of
// those after it.
constexpr const char *gmCategoryNames[categoryCount] = {
    "Piano", "Percussion", "Organ", "Guitar", "Bass", "Strings", "Ensemble", "Brass", "Reed",
    "Pipe", "Synth Lead", "SynthPad", "Synth Effects", "Ethnic", "Percussive", "Effects", "DrumSets",
};
// clang-format on

constexpr const char *drumProgramName = "Standard";
constexpr const char *drumCategoryName = "Drums";

}  // namespace

// The unsigned cast turns negatives into huge values, so one comparison checks both ends: -1
// becomes 4294967295 and fails.
bool isProgram(std::int32_t program) { return static_cast<std::uint32_t>(program) < programCount; }

int programCountOn(bool drumChannel) { return drumChannel ? 1 : programCount; }

int categoryCountOn(bool drumChannel) { return drumChannel ? 1 : categoryCount; }

// The melodic path indexes without a check, so the number must have passed isProgram first.
// Program 42 gives "Cello" in category 42 / 8 = 5, "Strings". The drum entry reports program 0 and
// category 0 whatever was asked.
ProgramEntry programEntryOn(bool drumChannel, std::int32_t program) {
    if (drumChannel) return {drumProgramName, 0, 0};
    return {gmProgramNames[program], program, program / programsPerCategory};
}

// Unlike programEntryOn this checks its number: on a melodic channel 16 gives "DrumSets", while 17
// and -1 give null. The drum channel never returns null, so a listing loop must stop at
// categoryCountOn.
const char *categoryNameOn(bool drumChannel, std::int32_t category) {
    if (drumChannel) return drumCategoryName;
    return static_cast<std::uint32_t>(category) < categoryCount ? gmCategoryNames[category] : nullptr;
}
