// General MIDI program and category names for hosts that list them per
// channel. Channel index 9 shows the General MIDI drum kit.
#include <cstdint>

#include "quorbell_plugin.h"
#include "text.h"

namespace {

constexpr VstInt32 drumChannel = 9;
constexpr int programCount = 128;
constexpr int programsPerCategory = 8;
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

constexpr const char *gmCategoryNames[categoryCount] = {
    "Piano", "Percussion", "Organ", "Guitar", "Bass", "Strings", "Ensemble", "Brass", "Reed",
    "Pipe", "Synth Lead", "SynthPad", "Synth Effects", "Ethnic", "Percussive", "Effects", "DrumSets",
};
// clang-format on

constexpr const char *drumProgramName = "Standard";
constexpr const char *drumCategoryName = "Drums";

bool isChannel(VstInt32 channel) { return static_cast<std::uint32_t>(channel) < Quorbell::channelCount; }
bool isProgram(VstInt32 program) { return static_cast<std::uint32_t>(program) < programCount; }

}  // namespace

void Quorbell::fillProgram(VstInt32 channel, VstInt32 program, MidiProgramName *name) {
    if (!isChannel(channel) || name == nullptr || !isProgram(program)) return;
    name->midiBankMsb = -1;
    name->midiBankLsb = -1;
    name->reserved = 0;
    name->flags = 0;
    if (channel == drumChannel) {
        copyText(name->name, drumProgramName, sizeof name->name);
        name->midiProgram = 0;
        name->parentCategoryIndex = 0;
    } else {
        copyText(name->name, gmProgramNames[program], sizeof name->name);
        name->midiProgram = static_cast<char>(program);
        name->parentCategoryIndex = program / programsPerCategory;
    }
}

VstInt32 Quorbell::getMidiProgramName(VstInt32 channel, MidiProgramName *name) {
    if (!isChannel(channel) || name == nullptr) return 0;
    const VstInt32 program = name->thisProgramIndex;
    if (!isProgram(program)) return 0;
    fillProgram(channel, program, name);
    return channel == drumChannel ? 1 : programCount;
}

VstInt32 Quorbell::getCurrentMidiProgram(VstInt32 channel, MidiProgramName *name) {
    if (!isChannel(channel) || name == nullptr) return -1;
    const VstInt32 program = synthCurrentProgram(&synth, channel);
    currentPrograms[channel] = program;
    name->thisProgramIndex = program;
    if (!isProgram(program)) return program;
    fillProgram(channel, program, name);
    return program;
}

VstInt32 Quorbell::getMidiProgramCategory(VstInt32 channel, MidiProgramCategory *category) {
    if (!isChannel(channel) || category == nullptr) return 0;
    category->parentCategoryIndex = -1;
    category->flags = 0;
    if (channel == drumChannel) {
        copyText(category->name, drumCategoryName, sizeof category->name);
        return 1;
    }
    const auto index = static_cast<std::uint32_t>(category->thisCategoryIndex);
    if (index < categoryCount)
        copyText(category->name, gmCategoryNames[index], sizeof category->name);
    else
        category->name[0] = '\0';
    return categoryCount;
}

bool Quorbell::hasMidiProgramsChanged(VstInt32 channel) {
    if (!isChannel(channel)) return false;
    return synthCurrentProgram(&synth, channel) != currentPrograms[channel];
}

bool Quorbell::getMidiKeyName(VstInt32 channel, MidiKeyName *keyName) {
    if (isChannel(channel) && keyName != nullptr) {
        keyName->keyName[0] = '\0';
        keyName->reserved = 0;
        keyName->flags = 0;
    }
    return false;
}
