// The program names per channel as a MIDNAM document, for hosts that show
// them: the General MIDI set on melodic channels, one kit on the drum channel.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorbell_lv2.h"

namespace {

// These names tie each channel's assignment to its name set, so both places must use the same
// constant. They are written unescaped and must stay free of markup characters.
constexpr const char *melodicSet = "General MIDI";
constexpr const char *drumSet = "Drums";

// Apostrophes may pass as they are, because the attribute values here stand in double quotes.
void appendEscaped(std::string &document, const char *text) {
    for (const char *c = text; *c != '\0'; ++c) {
        switch (*c) {
        case '&': document += "&amp;"; break;
        case '<': document += "&lt;"; break;
        case '>': document += "&gt;"; break;
        case '"': document += "&quot;"; break;
        default: document += *c; break;
        }
    }
}

// Uses malloc because the host returns the text through the interface's free function. The extra
// byte is the terminator; a failed allocation gives null.
char *copyForHost(const std::string &text) {
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Recognised by the program count: the drum channel offers one kit, a melodic channel 128
// programs.
bool isDrumChannel(const Instrument &instrument, int channel) {
    ProgramEntry entry{};
    return instrument.programEntry(channel, 0, entry) == 1;
}

// The channels that list the same names share a set; the drum channel's set
// moves with the drum channel setting.
void appendChannelNameSet(std::string &document, const Instrument &instrument, const char *name, bool drums) {
    document += "    <ChannelNameSet Name=\"";
    document += name;
    document += "\">\n      <AvailableForChannels>\n";
    // The first channel belonging to the set speaks for all of them when the names are read. With
    // drums on channel 16, the melodic set reads from index 0 and the drum set from index 15.
    int listed = -1;
    for (int channel = 0; channel < Instrument::channelCount; ++channel) {
        // Every channel is written, with true or false, and numbered from 1: index 9 appears as
        // channel 10.
        const bool available = isDrumChannel(instrument, channel) == drums;
        if (available && listed < 0) listed = channel;
        document += "        <AvailableChannel Channel=\"" + std::to_string(channel + 1) + "\" Available=\"" +
                    (available ? "true" : "false") + "\"/>\n";
    }
    document += "      </AvailableForChannels>\n      <PatchBank Name=\"";
    document += name;
    document += "\">\n        <PatchNameList>\n";
    ProgramEntry entry{};
    // Without a matching channel the count is 0 and the patch list stays empty, so programEntry is
    // never asked about channel -1.
    const int count = listed < 0 ? 0 : instrument.programEntry(listed, 0, entry);
    for (int program = 0; program < count; ++program) {
        instrument.programEntry(listed, program, entry);
        document += "          <Patch Number=\"" + std::to_string(entry.midiProgram) + "\" Name=\"";
        appendEscaped(document, entry.name);
        document += "\" ProgramChange=\"" + std::to_string(entry.midiProgram) + "\"/>\n";
    }
    document += "        </PatchNameList>\n      </PatchBank>\n    </ChannelNameSet>\n";
}

}  // namespace

char *QuorbellLv2::midnamModel() const {
    // Each instance its own model: two instances may place their drums apart.
    char model[64];
    // The address differs between living instances, and snprintf cuts the text to the buffer if it
    // is ever too long.
    std::snprintf(model, sizeof model, "Quorbell LV2 %p", static_cast<const void *>(this));
    return copyForHost(model);
}

// Builds the whole document from the current drum channel setting on each call, so an earlier copy
// goes stale when that setting changes; applyControls then notifies the host. The caller owns the
// returned text, and null means memory ran out for one of the copies.
char *QuorbellLv2::midnam() const {
    char *model = midnamModel();
    if (model == nullptr) return nullptr;
    std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE MIDINameDocument PUBLIC \"-//MIDI Manufacturers Association//DTD MIDINameDocument 1.0//EN\" "
        "\"http://www.midi.org/dtds/MIDINameDocument10.dtd\">\n"
        "<MIDINameDocument>\n  <Author>Brenvick</Author>\n  <MasterDeviceNames>\n"
        "    <Manufacturer>Brenvick</Manufacturer>\n    <Model>";
    document += model;
    // The document holds its own copy by now, so the model text can go.
    std::free(model);
    document += "</Model>\n    <CustomDeviceMode Name=\"Default\">\n      <ChannelNameSetAssignments>\n";
    // Uses the same test as the name sets below, so a channel's assignment agrees with the set
    // that marks it available.
    for (int channel = 0; channel < Instrument::channelCount; ++channel)
        document += "        <ChannelNameSetAssign Channel=\"" + std::to_string(channel + 1) + "\" NameSet=\"" +
                    (isDrumChannel(instrument, channel) ? drumSet : melodicSet) + "\"/>\n";
    document += "      </ChannelNameSetAssignments>\n    </CustomDeviceMode>\n";
    appendChannelNameSet(document, instrument, melodicSet, false);
    appendChannelNameSet(document, instrument, drumSet, true);
    document += "  </MasterDeviceNames>\n</MIDINameDocument>\n";
    return copyForHost(document);
}
