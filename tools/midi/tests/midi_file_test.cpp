/*
 * Feeds readMidiFile() small MIDI files built in memory and checks the variant it returns, either
 * a MidiSong or a MidiFileError with a byte offset. Where a song is expected, readOk() unwraps it
 * and seen() reduces it to ticks, kinds and messages, so that one list describes the whole song.
 * Tests that may meet an error look at the variant themselves. The expected offsets follow from
 * the layout: a 14-byte header chunk, then 8 bytes of type and length before the first track's
 * events.
 */
#include "midi_file.h"

#include <gtest/gtest.h>

#include <string>

#include "midi_fixtures.h"

namespace quorbell {
namespace {

using namespace quorbell::testing;

// Offset of the first event byte of the first track in these fixtures.
constexpr size_t FirstEvent = 22;

// ADD_FAILURE() marks the test as failed without leaving it, so after an error the caller goes on
// with an empty song and its own checks still run.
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

// Keeps the song's order, which the tests check too. A system-exclusive event gets message 0 here;
// its bytes are compared through song.sysex() instead.
std::vector<Seen> seen(const MidiSong &song) {
    std::vector<Seen> out;
    for (const MidiEvent &event : song.events)
        out.push_back({event.tick, event.kind, event.kind == MidiEventKind::SysEx ? 0 : event.message});
    return out;
}

constexpr auto Channel = MidiEventKind::Channel;
constexpr auto Tempo = MidiEventKind::Tempo;
constexpr auto End = MidiEventKind::EndOfTrack;

// Messages are packed with the status in the lowest byte: 0x90, 0x3C, 0x64 becomes 0x643C90. An
// event without a status must come back with the earlier one filled in, and that status decides
// how many data bytes follow: two after 0x90, one after 0xC1. Deltas add up: 0x60 + 0x60 is tick
// 192, and 0x10 more is 208.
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

// All three tracks have events at tick 10. The earlier track goes first and each track keeps its
// own order, so the new tempo of track 0 precedes the notes of that tick, and the note-on of track
// 2 stays ahead of its note-off. Tempo messages hold microseconds per quarter: 0x07A120 is 500000.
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

// A message in packets becomes one event at the tick of its last packet: it begins at tick 2, a
// note comes at 3 and the closing F7 at 4, so 4 is expected. In the F0 form the length leaves out
// the implied F0, so 5 bytes in the file make a message of 6. The unfinished message is still
// delivered, with no F7 added.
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

// Skipped events still use up their deltas: seven of them at one tick each, plus the note's own
// delta, put the second note at tick 8. The system messages differ in their number of data bytes,
// and a wrong count would misread all that follows. None of them may replace the running status
// 0x92.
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

// The first track has no end-of-track event, so its End is expected at its last event, tick 0x20 =
// 32. The unknown chunk is stepped over by its length and must not count as one of the two
// declared tracks.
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

// The high byte is the negated frame rate, the low byte the ticks per frame: 0xE728 is -25 and 40,
// so a tick lasts 1/1000 s. Rate 29 means 30000/1001 frames a second, so 0xE302 gives 1001/60000,
// which the fraction holds exactly.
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

// A file that must be refused. The message is only a fragment to find in the error's text, while
// the offset must match exactly.
struct BadInput {
    const char *name;
    Bytes bytes;
    size_t offset;
    const char *message;
};

// The offset names the start of the field to blame: 4 for the header's length, 10 for the track
// count, 12 for the division. The quantity of 5 bytes is blamed at its first byte; its four FF
// bytes each announce another byte to come.
TEST(MidiFileReader, RejectsBadInputNamingTheByteOffset) {
    auto withTrackCount = [](uint16_t count, Bytes file) {
        file[10] = uint8_t(count >> 8);
        file[11] = uint8_t(count);
        return file;
    };
    // The length lies 4 bytes into the chunk that starts at this offset, high byte first: 1000 is
    // 00 00 03 E8. The content stays as it was, so the two disagree.
    auto withChunkLength = [](size_t at, uint32_t length, Bytes file) {
        for (int i = 0; i < 4; ++i) file.at(at + 4 + i) = uint8_t(length >> (24 - 8 * i));
        return file;
    };
    const Bytes good = midiFile(1, 96, {join({{0x00, 0x90, 0x3C, 0x64}, EndOfTrack})});
    const Bytes truncated(good.begin(), good.end() - 3);
    const Bytes headerOnly(good.begin(), good.begin() + 14);

    // Structural faults: nothing sensible can be read past them.
    const BadInput cases[] = {
        {"empty file", {}, 0, "not a Standard MIDI File"},
        {"not a MIDI file", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, 0, "not a Standard MIDI File"},
        {"RIFF MIDI without data", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'}, 12,
         "without a data chunk"},
        {"short header chunk", withChunkLength(0, 4, good), 4, "header chunk of 4 bytes"},
        {"header longer than the file", withChunkLength(0, 1000, good), 4, "runs past the end of the file"},
        {"no tracks after the header", headerOnly, 14, "ends after 0 of 1 tracks"},
        {"no tracks declared or present", withTrackCount(0, headerOnly), 10, "declares no tracks and holds none"},
        {"only a chunk too long for the file",
         join({withTrackCount(0, headerOnly), {'X', 'F', 'I', 'R', 0, 0, 3, 0xE8}}), 14, "chunk length 1000"},
        {"zero ticks per quarter", midiFile(0, 0, {EndOfTrack}), 12, "0 ticks per quarter"},
        {"zero ticks per SMPTE frame", midiFile(0, 0xE700, {EndOfTrack}), 12, "0 ticks per frame"},
        {"unknown SMPTE rate", midiFile(0, 0xE628, {EndOfTrack}), 12, "26 frames per second"},
        {"variable-length quantity of 5 bytes", midiFile(0, 96, {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF8}}), FirstEvent,
         "longer than 4 bytes"},
    };
    for (const BadInput &c : cases) {
        const auto result = readMidiFile(c.bytes);
        const auto *error = std::get_if<MidiFileError>(&result);
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->offset, c.offset) << c.name << ": " << error->message;
        EXPECT_NE(error->message.find(c.message), std::string::npos) << c.name << ": " << error->message;
    }
}

// Faults that other players read past: the song is read with one warning per kind.
TEST(MidiFileReader, ReadsPastCommonFaultsWithAWarningNamingTheFirstOffsetAndTheCount) {
    const Bytes good = midiFile(1, 96, {join({{0x00, 0x90, 0x3C, 0x64}, EndOfTrack})});
    auto withHeaderField = [](size_t at, uint16_t value, Bytes file) {
        file[at] = uint8_t(value >> 8);
        file[at + 1] = uint8_t(value);
        return file;
    };
    const std::vector<Seen> goodEvents = {{0, Channel, 0x643C90}, {0, End, 0}};
    // The offset is that of the first fault and the count covers all of its kind. In the first
    // case 0xFF lies at FirstEvent + 3 and the later 0xFE makes the count 2. Both controller
    // events are dropped, yet the delta 0x10 still moves the end to tick 16.
    struct Case {
        const char *name;
        Bytes bytes;
        std::vector<Seen> events;
        size_t offset;
        size_t count;
        const char *warning;
    };
    const Case cases[] = {
        {"data bytes with the high bit set",
         midiFile(0, 96,
                  {join({{0x00, 0xB0, 0x00, 0xFF}, {0x00, 0x90, 0x3C, 0x64}, {0x10, 0xB1, 0x07, 0xFE}, EndOfTrack})}),
         {{0, Channel, 0x643C90}, {16, End, 0}},
         FirstEvent + 3,
         2,
         "byte of 0x80 or more among their data"},
        {"running status before any status",
         midiFile(0, 96, {join({{0x00, 0x3C, 0x64, 0x90, 0x3C, 0x64}, EndOfTrack})}), goodEvents, FirstEvent + 1, 1,
         "data bytes before the first status byte"},
        {"no tracks declared", withHeaderField(10, 0, good), goodEvents, 10, 1, "declares no tracks; the 1 found"},
        {"more tracks declared than present", withHeaderField(10, 3, good), goodEvents, good.size(), 1,
         "holds 1 of the 3 tracks"},
        {"unknown format", withHeaderField(8, 7, good), goodEvents, 8, 1, "format 7 is read as format 1"},
        {"track chunk past the end of the file",
         Bytes(good.begin(), good.end() - 4),
         {{0, Channel, 0x643C90}, {0, End, 0}},
         14,
         1,
         "runs past the end of the file"},
        {"event cut off by its chunk", midiFile(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3C}}), goodEvents,
         FirstEvent + 4, 1, "ends in the middle of an event"},
    };
    for (const Case &c : cases) {
        const MidiSong song = readOk(c.bytes);
        EXPECT_EQ(seen(song), c.events) << c.name;
        // Repeated faults of one kind share a warning, and one fault must not set off a second
        // kind. This has to stop the test on failure, because the lines below read warnings[0].
        ASSERT_EQ(song.warnings.size(), 1u) << c.name;
        EXPECT_EQ(song.warnings[0].offset, c.offset) << c.name;
        EXPECT_EQ(song.warnings[0].count, c.count) << c.name;
        EXPECT_NE(song.warnings[0].message.find(c.warning), std::string::npos)
            << c.name << ": " << song.warnings[0].message;
    }
    EXPECT_TRUE(readOk(good).warnings.empty());
}

// The second sequence starts where the first ends, so its ticks 0 and 96 become 96 and 192. It
// sets no tempo, so a default tempo event is expected at its start; without it the first
// sequence's 250000 would stay in force.
TEST(MidiFileReader, PlaysTheSequencesOfAFormat2FileOneAfterAnotherEachWithItsOwnTempo) {
    const MidiSong song = readOk(midiFile(2, 96,
                                          {
                                              join({{0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90},
                                                    {0x00, 0x90, 0x3C, 0x64},
                                                    {0x60, 0x80, 0x3C, 0x00},
                                                    EndOfTrack}),
                                              join({{0x00, 0x90, 0x40, 0x64}, {0x60, 0x80, 0x40, 0x00}, EndOfTrack}),
                                          }));
    EXPECT_TRUE(song.warnings.empty());
    EXPECT_EQ(seen(song), (std::vector<Seen>{{0, Tempo, 250000},
                                             {0, Channel, 0x643C90},
                                             {96, Channel, 0x3C80},
                                             {96, End, 0},
                                             {96, Tempo, DefaultMicrosecondsPerQuarter},
                                             {96, Channel, 0x644090},
                                             {192, Channel, 0x4080},
                                             {192, End, 0}}));
}

TEST(MidiFileReader, ReadsTheStandardMidiFileInsideARiffMidiFile) {
    const Bytes inner = midiFile(0, 96, {join({{0x00, 0x90, 0x3C, 0x64}, EndOfTrack})});
    // RIFF sizes are little-endian, unlike those of the MIDI file inside. The LIST chunk has the
    // odd size 3 and therefore a padding byte; a reader that did not skip it would look for the
    // data chunk one byte too early.
    auto riff = [](const Bytes &data) {
        Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D',
                      'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
        const Bytes header = {'d', 'a', 't', 'a', uint8_t(data.size()), uint8_t(data.size() >> 8), 0, 0};
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), data.begin(), data.end());
        return file;
    };
    EXPECT_EQ(seen(readOk(riff(inner))), (std::vector<Seen>{{0, Channel, 0x643C90}, {0, End, 0}}));
    // Offsets are the outer file's.
    const auto result = readMidiFile(riff(midiFile(0, 0, {EndOfTrack})));
    ASSERT_TRUE(std::holds_alternative<MidiFileError>(result));
    // The MIDI file starts at 32: 12 bytes of RIFF header, 12 of LIST chunk with padding, 8 of
    // data chunk header. The faulty division lies 12 bytes into it.
    EXPECT_EQ(std::get<MidiFileError>(result).offset, 32u + 12u);
}

// Tries every length from 0 to one byte short. Only below 22 bytes, before the first track's
// header is complete, may the file be rejected. Cuts also fall inside a tempo, a system-exclusive
// message and a two-byte delta (0x83 0x60 is 3 * 128 + 96 = 480).
TEST(MidiFileReader, EveryTruncationOfAGoodFileIsReadOrRejectedCleanly) {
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
        if (const auto *error = std::get_if<MidiFileError>(&result)) {
            EXPECT_LE(error->offset, size) << size;
            EXPECT_LT(size, 22u) << "a file with a track header is read";
        } else {
            const MidiSong &song = std::get<MidiSong>(result);
            // Each cut loses at least the end of the last track, and the reader has to say so.
            EXPECT_FALSE(song.warnings.empty()) << size;
            EXPECT_TRUE(std::is_sorted(song.events.begin(), song.events.end(),
                                       [](const MidiEvent &a, const MidiEvent &b) { return a.tick < b.tick; }));
        }
    }
}

}  // namespace
}  // namespace quorbell
