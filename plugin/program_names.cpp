// The instrument's program and category names in the host's records.
#include "field_text.h"
#include "quorbell_plugin.h"

// Fills the host's program and category records from the instrument's tables. The host puts the
// index it asks about into the record, and the answer is a count, with zero meaning that nothing
// was found. fillProgram is shared by the lookup by index and the current-program request; it
// leaves thisProgramIndex to its callers and writes nothing when the lookup fails.
void Quorbell::fillProgram(VstInt32 channel, VstInt32 program, MidiProgramName *name) {
    ProgramEntry entry;
    if (name == nullptr || instrument.programEntry(channel, program, entry) == 0) return;
    // Minus one in both bank fields means that the program names no MIDI bank.
    name->midiBankMsb = -1;
    name->midiBankLsb = -1;
    name->reserved = 0;
    name->flags = 0;
    copyText(name->name, entry.name, sizeof name->name);
    name->midiProgram = static_cast<char>(entry.midiProgram);
    name->parentCategoryIndex = entry.category;
}

VstInt32 Quorbell::getMidiProgramName(VstInt32 channel, MidiProgramName *name) {
    if (name == nullptr) return 0;
    ProgramEntry entry;
    const int count = instrument.programEntry(channel, name->thisProgramIndex, entry);
    if (count > 0) fillProgram(channel, name->thisProgramIndex, name);
    return count;
}

VstInt32 Quorbell::getCurrentMidiProgram(VstInt32 channel, MidiProgramName *name) {
    // Failure is minus one because zero is a valid program index.
    if (!Instrument::isChannel(channel) || name == nullptr) return -1;
    const VstInt32 program = instrument.reportCurrentProgram(channel);
    name->thisProgramIndex = program;
    fillProgram(channel, program, name);
    return program;
}

VstInt32 Quorbell::getMidiProgramCategory(VstInt32 channel, MidiProgramCategory *category) {
    if (category == nullptr) return 0;
    const char *text = nullptr;
    const int count = instrument.categoryName(channel, category->thisCategoryIndex, text);
    if (count == 0) return 0;
    category->parentCategoryIndex = -1;
    category->flags = 0;
    // A category can be counted without having a text; it then gets an empty name, and the count
    // is still returned.
    if (text != nullptr)
        copyText(category->name, text, sizeof category->name);
    else
        category->name[0] = '\0';
    return count;
}

bool Quorbell::hasMidiProgramsChanged(VstInt32 channel) {
    return Instrument::isChannel(channel) && instrument.hasProgramChanged(channel);
}

bool Quorbell::getMidiKeyName(VstInt32 channel, MidiKeyName *keyName) {
    if (Instrument::isChannel(channel) && keyName != nullptr) {
        // Key names are not offered, so the answer is false in all cases; the fields are blanked
        // for a host that reads them anyway.
        keyName->keyName[0] = '\0';
        keyName->reserved = 0;
        keyName->flags = 0;
    }
    return false;
}
