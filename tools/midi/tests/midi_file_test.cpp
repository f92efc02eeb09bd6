#include "midi_file.h"

#include <gtest/gtest.h>

#include <string>

#include "midi_fixtures.h"

namespace quorbell {
namespace {

using namespace quorbell::testing;

// Offset of the first event byte of the first track in these fixtures.
constexpr size_t FirstEvent = 22;

MidiSong readOk(const Bytes &bytes) {
    auto result = readMidiFile(bytes);
    if (const auto *error = std::get_if<MidiFileError>(&result))
        ADD_FAILURE() << "byte " << error->offset << ": " << error->message;
    return std::get_if<MidiSong>(&result) ? std::get<MidiSong>(result) : MidiSong{};
}

struct Seen {
    uint64_t tick;
    MidiEventKind kind;
    uint32_t message;
    bool operator==(const Seen &) const = default;
};

std::vector<Seen> seen(const MidiSong &song) {
    std::vector<Seen> out;
    for (const MidiEvent &event : song.events)
        out.push_back({event.tick, event.kind, event.kind == MidiEventKind::SysEx ? 0 : event.message});
    return out;
}

constexpr auto Channel = MidiEventKind::Channel;
constexpr auto Tempo = MidiEventKind::Tempo;
constexpr auto End = MidiEventKind::EndOfTrack;

TEST(MidiFileReader, RunningStatusCarriesTheStatusAcrossDataOnlyEvents) {
    const MidiSong song = readOk(midiFile(0, 96,
                                          {join({
                                              {0x00, 0x90, 0x3C, 0x64},  // note on
                                              {0x60, 0x3E, 0x50},        // running status: note on
                                              {0x60, 0x3C, 0x00},  // running status: note on, velocity 0 (a note off)
                                              {0x00, 0xC1, 0x05},  // program change, one data byte
                                              {0x10, 0x07},        // running status with one data byte
                                              EndOfTrack,
                                          })}));
    EXPECT_EQ(song.format, 0);
    EXPECT_EQ(song.division.ticksPerQuarter, 96);
    EXPECT_EQ(seen(song), (std::vector<Seen>{{0, Channel, 0x643C90},
                                             {96, Channel, 0x503E90},
                                             {192, Channel, 0x003C90},
                                             {192, Channel, 0x05C1},
                                             {208, Channel, 0x07C1},
                                             {208, End, 0}}));
}

TEST(MidiFileReader, MergesTracksByTickKeepingFileOrderOnTies) {
    const MidiSong song = readOk(midiFile(
        1, 96,
        {
            join({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, {0x0A, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}, EndOfTrack}),
            join({{0x05, 0x90, 0x3C, 0x64}, {0x05, 0x80, 0x3C, 0x40}, EndOfTrack}),
            join({{0x0A, 0x91, 0x40, 0x64}, {0x00, 0x81, 0x40, 0x40}, EndOfTrack}),
        }));
    EXPECT_EQ(song.trackCount, 3);
    EXPECT_EQ(seen(song), (std::vector<Seen>{{0, Tempo, 500000},
                                             {5, Channel, 0x643C90},
                                             {10, Tempo, 250000},
                                             {10, End, 0},
                                             {10, Channel, 0x403C80},
                                             {10, End, 0},
                                             {10, Channel, 0x644091},
                                             {10, Channel, 0x404081},
                                             {10, End, 0}}));
}

TEST(MidiFileReader, SystemExclusiveEventsArriveWholeInBothForms) {
    const MidiSong song =
        readOk(midiFile(0, 96,
                        {join({
                            {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},        // F0 form: the F0 is implied
                            {0x01, 0xF7, 0x06, 0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7},  // F7 form: raw bytes
                            {0x01, 0xF0, 0x03, 0x43, 0x10, 0x4C},                    // a message in packets ...
                            {0x01, 0x90, 0x3C, 0x64},                                // (which may interleave)
                            {0x01, 0xF7, 0x02, 0x00, 0xF7},                          // ... ending here
                            {0x01, 0xF0, 0x02, 0x41, 0x10},                          // never finished
                            EndOfTrack,
                        })}));
    std::vector<Bytes> messages;
    std::vector<uint64_t> ticks;
    for (const MidiEvent &event : song.events) {
        if (event.kind == MidiEventKind::SysEx) {
            const auto bytes = song.sysex(event);
            messages.emplace_back(bytes.begin(), bytes.end());
            ticks.push_back(event.tick);
        }
    }
    EXPECT_EQ(messages, (std::vector<Bytes>{{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                            {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7},
                                            {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7},
                                            {0xF0, 0x41, 0x10}}));
    EXPECT_EQ(ticks, (std::vector<uint64_t>{0, 1, 4, 5}));
}

TEST(MidiFileReader, SkipsMetaEventsAndSystemBytesWithoutLosingRunningStatus) {
    const MidiSong song =
        readOk(midiFile(0, 96,
                        {join({
                            {0x00, 0x92, 0x3C, 0x64},
                            {0x01, 0xFF, 0x01, 0x03, 'a', 'b', 'c'},  // text
                            {0x01, 0xFF, 0x51, 0x02, 0x07, 0xA1},     // tempo of the wrong length: skipped
                            {0x01, 0xF8},                             // timing clock
                            {0x01, 0xF2, 0x01, 0x02},                 // song position
                            {0x01, 0xF1, 0x05},                       // time code quarter frame
                            {0x01, 0xF3, 0x01},                       // song select
                            {0x01, 0xF6},                             // tune request
                            {0x01, 0x3E, 0x64},                       // still note on, channel 3
                            {0x00, 0xFF, 0x2F, 0x00},
                            {0x90, 0x40},  // after the end of the track: ignored
                        })}));
    EXPECT_EQ(seen(song), (std::vector<Seen>{{0, Channel, 0x643C92}, {8, Channel, 0x643E92}, {8, End, 0}}));
}

TEST(MidiFileReader, TrackWithoutEndOfTrackEndsWithItsChunkAndUnknownChunksAreSkipped) {
    Bytes file = midiFile(1, 96, {{0x00, 0x90, 0x3C, 0x64, 0x20, 0x80, 0x3C, 0x00}});
    file[11] = 2;  // two tracks, with an unknown chunk between them
    const Bytes unknown = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0x12, 0x34};
    file.insert(file.end(), unknown.begin(), unknown.end());
    const Bytes second = trackChunk(join({{0x40, 0x91, 0x40, 0x64}, EndOfTrack}));
    file.insert(file.end(), second.begin(), second.end());
    EXPECT_EQ(
        seen(readOk(file)),
        (std::vector<Seen>{
            {0, Channel, 0x643C90}, {32, Channel, 0x003C80}, {32, End, 0}, {64, Channel, 0x644091}, {64, End, 0}}));
}

TEST(MidiFileReader, ReadsSmpteTimeDivisions) {
    struct Case {
        uint16_t division;
        uint32_t numerator;
        uint32_t denominator;
    };
    for (const Case &c :
         {Case{0xE728, 1, 25 * 40}, Case{0xE850, 1, 24 * 80}, Case{0xE204, 1, 30 * 4}, Case{0xE302, 1001, 30000 * 2}}) {
        const MidiSong song = readOk(midiFile(0, c.division, {EndOfTrack}));
        EXPECT_TRUE(song.division.smpte) << c.division;
        EXPECT_EQ(song.division.secondsPerTickNumerator, c.numerator) << c.division;
        EXPECT_EQ(song.division.secondsPerTickDenominator, c.denominator) << c.division;
    }
}

struct BadInput {
    const char *name;
    Bytes bytes;
    size_t offset;
    const char *message;
};

TEST(MidiFileReader, RejectsBadInputNamingTheByteOffset) {
    auto withTrackCount = [](uint16_t count, Bytes file) {
        file[10] = uint8_t(count >> 8);
        file[11] = uint8_t(count);
        return file;
    };
    auto withChunkLength = [](size_t at, uint32_t length, Bytes file) {
        for (int i = 0; i < 4; ++i) file.at(at + 4 + i) = uint8_t(length >> (24 - 8 * i));
        return file;
    };
    const Bytes good = midiFile(1, 96, {join({{0x00, 0x90, 0x3C, 0x64}, EndOfTrack})});
    const Bytes truncated(good.begin(), good.end() - 3);
    const Bytes headerOnly(good.begin(), good.begin() + 14);

    const BadInput cases[] = {
        {"empty file", {}, 0, "not a Standard MIDI File"},
        {"not a MIDI file", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, 0, "not a Standard MIDI File"},
        {"short header chunk", withChunkLength(0, 4, good), 4, "header chunk of 4 bytes"},
        {"header longer than the file", withChunkLength(0, 1000, good), 4, "runs past the end of the file"},
        {"format 2", midiFile(2, 96, {EndOfTrack}), 8, "format 2"},
        {"format 3", midiFile(3, 96, {EndOfTrack}), 8, "unknown file format 3"},
        {"no tracks", withTrackCount(0, good), 10, "no tracks"},
        {"absurd track count", withTrackCount(65535, good), 10, "track count 65535"},
        {"missing track", withTrackCount(2, good), good.size(), "ends after 1 of 2 tracks"},
        {"truncated chunk header", join({withTrackCount(2, good), {'M', 'T', 'r'}}), good.size(),
         "truncated chunk header"},
        {"chunk length beyond the file", truncated, 14, "chunk length 8 runs past the end of the file (5 bytes left)"},
        {"no tracks after the header", headerOnly, 10, "track count 1"},
        {"zero ticks per quarter", midiFile(0, 0, {EndOfTrack}), 12, "0 ticks per quarter"},
        {"zero ticks per SMPTE frame", midiFile(0, 0xE700, {EndOfTrack}), 12, "0 ticks per frame"},
        {"unknown SMPTE rate", midiFile(0, 0xE628, {EndOfTrack}), 12, "26 frames per second"},
        {"variable-length quantity of 5 bytes", midiFile(0, 96, {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF8}}), FirstEvent,
         "longer than 4 bytes"},
        {"running status with no previous status", midiFile(0, 96, {{0x00, 0x3C, 0x64}}), FirstEvent + 1,
         "running status with no previous status"},
        {"event cut off by the chunk", midiFile(0, 96, {{0x00, 0x90, 0x3C}}), FirstEvent + 3,
         "track ends in the middle of a channel message"},
        {"delta cut off by the chunk", midiFile(0, 96, {{0x00, 0xF8, 0x81}}), FirstEvent + 3,
         "track ends in the middle of a variable-length quantity"},
        {"status byte inside a message", midiFile(0, 96, {{0x00, 0x90, 0x3C, 0x90, 0x00}}), FirstEvent + 3,
         "status byte 0x90 inside a channel message"},
        {"meta event longer than its track", midiFile(0, 96, {{0x00, 0xFF, 0x01, 0x05, 'a'}}), FirstEvent + 3,
         "meta event of 5 bytes runs past the end of its track"},
        {"system exclusive longer than its track", midiFile(0, 96, {{0x00, 0xF0, 0x8F, 0x7F, 0xF7}}), FirstEvent + 2,
         "system-exclusive event of 2047 bytes"},
        {"system common message cut off", midiFile(0, 96, {{0x00, 0xF2, 0x01}}), FirstEvent + 3,
         "system common message"},
    };
    for (const BadInput &c : cases) {
        const auto result = readMidiFile(c.bytes);
        const auto *error = std::get_if<MidiFileError>(&result);
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->offset, c.offset) << c.name << ": " << error->message;
        EXPECT_NE(error->message.find(c.message), std::string::npos) << c.name << ": " << error->message;
    }
}

TEST(MidiFileReader, EveryTruncationOfAGoodFileIsRejectedCleanly) {
    const Bytes good = midiFile(1, 96,
                                {
                                    join({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                                          {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                          EndOfTrack}),
                                    join({{0x00, 0x90, 0x3C, 0x64}, {0x83, 0x60, 0x3C, 0x00}, EndOfTrack}),
                                });
    ASSERT_TRUE(std::holds_alternative<MidiSong>(readMidiFile(good)));
    for (size_t size = 0; size < good.size(); ++size) {
        const Bytes cut(good.begin(), good.begin() + size);
        const auto result = readMidiFile(cut);
        const auto *error = std::get_if<MidiFileError>(&result);
        ASSERT_NE(error, nullptr) << size;
        EXPECT_LE(error->offset, size) << size;
    }
}

}  // namespace
}  // namespace quorbell
