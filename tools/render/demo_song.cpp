/*
 * Turns scores written as text, drum patterns and a tempo table into the bytes of a format 1 MIDI
 * file. Each track has its own TrackWriter: the write functions add events at absolute ticks in
 * whatever order suits them, and chunk() then sorts them and encodes the gaps between them.
 * demoSongMidiFile() puts the tempo track first, then one track per part, then the drums, and sets
 * the header in front. A mistake that the score checks detect throws std::logic_error, so no file
 * comes back.
 */
#include "demo_song.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorbell {
namespace {

// "Quorbell Sketch in A minor": twenty bars of 4/4 that walk through the bank's
// families (electric piano, bass, strings, flute, square lead with pitch-bend scoops,
// brass, vibraphone) over a drum kit, slowing down at the end. At most six melodic
// notes sound at once, the number of melodic voices the synthesizer has.

constexpr uint16_t TicksPerQuarter = 480;
constexpr uint32_t TicksPerSixteenth = TicksPerQuarter / 4;
constexpr uint32_t TicksPerBar = 16 * TicksPerSixteenth;
// Notes end this early so that the next note finds its voice already released.
constexpr uint32_t ReleaseGap = 12;

// Bars and sixteenths count from 0: {18, 8} is the middle of the nineteenth bar, tick 18 * 1920 +
// 8 * 120 = 35520.
struct TempoChange {
    uint32_t bar;
    uint32_t sixteenth;
    uint32_t beatsPerMinute;
};

// clang-format off
const TempoChange tempoMap[] = {
    {0, 0, 104},
    {18, 0, 96},
    {18, 8, 88},
    {19, 0, 76},
    {19, 8, 66},
};

// A melodic part: tokens "pitch:sixteenths", chords joined by '+', "-" a rest,
// a trailing '~' scoops into the note from a whole tone below with the pitch bend.
// '|' marks a bar line and must fall on one.
struct Part {
    const char* name;
    uint8_t channel;  // 0-based: 9 is General MIDI's drum channel
    // Sent unchanged in the program change, so it counts from 0: 33 is the instrument that General
    // MIDI lists as number 34.
    uint8_t program;
    uint8_t velocity;
    const char* score;
};

// Every part starts at bar 1, so bars before its entry are written out as rests. A part may stop
// early, as the electric piano does after eight bars; its track then simply ends.
const Part parts[] = {
    {"Electric piano", 0, 4, 80,
     "A3+C4+E4:6 A3+C4+E4:2 -:2 A3+C4+E4:6 | F3+A3+C4:6 F3+A3+C4:2 -:2 F3+A3+C4:6 |"
     "G3+C4+E4:6 G3+C4+E4:2 -:2 G3+C4+E4:6 | G3+B3+D4:6 G3+B3+D4:2 -:2 G3+B3+D4:6 |"
     "A3+C4+E4:6 A3+C4+E4:2 -:2 A3+C4+E4:6 | F3+A3+C4:6 F3+A3+C4:2 -:2 F3+A3+C4:6 |"
     "G3+C4+E4:6 G3+C4+E4:2 -:2 G3+C4+E4:6 | G3+B3+D4:6 G3+B3+D4:2 -:2 G3+B3+D4:6 |"},
    {"Bass", 1, 33, 104,
     "A1:4 -:2 A1:2 E2:4 G2:2 A2:2 | F1:4 -:2 F1:2 C2:4 E2:2 F2:2 |"
     "C2:4 -:2 C2:2 G2:4 A2:2 C3:2 | G1:4 -:2 G1:2 D2:4 B1:2 G1:2 |"
     "A1:4 -:2 A1:2 E2:4 G2:2 A2:2 | F1:4 -:2 F1:2 C2:4 E2:2 F2:2 |"
     "C2:4 -:2 C2:2 G2:4 A2:2 C3:2 | G1:4 -:2 G1:2 D2:4 B1:2 G1:2 |"
     "A1:4 -:2 A1:2 E2:4 G2:2 A2:2 | F1:4 -:2 F1:2 C2:4 E2:2 F2:2 |"
     "C2:4 -:2 C2:2 G2:4 A2:2 C3:2 | G1:4 -:2 G1:2 D2:4 B1:2 G1:2 |"
     "D2:4 -:2 D2:2 A1:4 C2:2 D2:2 | A1:4 -:2 A1:2 E2:4 G2:2 A2:2 |"
     "Bb1:4 -:2 Bb1:2 F2:4 A1:2 Bb1:2 | E2:4 -:2 E2:2 B1:4 G#1:2 E1:2 |"
     "F1:4 -:2 F1:2 C2:4 A1:2 F1:2 | G1:4 -:2 G1:2 D2:4 B1:2 G1:2 |"
     "A1:4 -:2 A1:2 E2:4 C2:4 | A1:16 |"},
    {"Strings", 2, 48, 64,
     "-:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 |"
     "A3+C4+E4:16 | F3+A3+C4:16 | G3+C4+E4:16 | G3+B3+D4:16 |"
     "-:16 | -:16 | -:16 | -:16 |"
     "F3+A3+C4:16 | G3+B3+D4:16 | A3+C4+E4:16 | A3+C4+E4+A4:16 |"},
    {"Flute", 3, 73, 100,
     "-:16 | -:16 | -:16 | -:16 |"
     "E5:6 D5:2 C5:4 B4:2 C5:2 | A4:8 -:2 A4:2 C5:2 F5:2 | E5:6 D5:2 E5:4 G5:4 | D5:12 -:4 |"
     "E5:6 D5:2 C5:4 E5:2 A5:2 | A5:6 G5:2 F5:4 E5:2 F5:2 | G5:6 E5:2 C5:4 D5:2 E5:2 | D5:8 B4:4 -:4 |"},
    {"Square lead", 4, 80, 92,
     "-:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 |"
     "D5:4~ F5:2 A5:6 G5:2 F5:2 | E5:4~ C5:4 A4:8 | Bb4:2 D5:2 F5:4~ Bb5:6 A5:2 | G#5:8~ -:8 |"},
    {"Brass", 5, 61, 88,
     "-:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 |"
     "-:4 D4+F4+A4:2 -:4 D4+F4+A4:2 -:4 | -:4 C4+E4+A4:2 -:4 C4+E4+A4:2 -:4 |"
     "-:4 D4+F4+Bb4:2 -:4 D4+F4+Bb4:2 -:4 | E4+G#4+B4:4 -:12 |"},
    {"Vibraphone", 6, 11, 127,
     "-:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 |"
     "-:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 |"
     "A5:2 G5:2 F5:2 C5:2 A4:4 C5:4 | B4:2 D5:2 G5:4 F5:2 D5:2 B4:4 | C5:4 E5:4 A5:8 | A5:16 |"},
};

// Drum kit keys of the General MIDI percussion map.
enum DrumKey : uint8_t {
    BassDrum = 36,
    Snare = 38,
    LowTom = 45,
    LowMidTom = 47,
    HighMidTom = 48,
    HighTom = 50,
    ClosedHiHat = 42,
    OpenHiHat = 46,
    Crash = 49,
    Ride = 51,
};

// One bar of drums: a line of sixteen steps per key, 'X' accent, 'x' hit, 'o' soft, '.' rest.
struct DrumLine {
    DrumKey key;
    const char* steps;
};
using DrumBar = std::vector<DrumLine>;

// These vectors are built at program start, so demoSongMidiFile() must not be called from a static
// initialiser in another source file.
const DrumBar hatsOnly = {{ClosedHiHat, "x.o.x.o.x.o.x.o."}, {BassDrum, "x.......x......."}};
const DrumBar intro = {{ClosedHiHat, "x.o.x.o.x.o.x.o."}, {BassDrum, "x.......x.x....."},
                       {Snare, "....x.......x..."}};
const DrumBar groove = {{ClosedHiHat, "x.o.x.o.x.o.x..."}, {OpenHiHat, "..............o."},
                        {BassDrum, "X.....x.x......."}, {Snare, "....X.......X..."}};
// The crash takes the place of the hi-hat on the first step; the rest of the bar matches groove.
const DrumBar grooveWithCrash = {{Crash, "X..............."}, {ClosedHiHat, "..o.x.o.x.o.x..."},
                                 {OpenHiHat, "..............o."}, {BassDrum, "X.....x.x......."},
                                 {Snare, "....X.......X..."}};
const DrumBar snareFill = {{ClosedHiHat, "x.o.x.o........."}, {BassDrum, "X.....x........."},
                           {Snare, "....X...x.xoxxXX"}};
const DrumBar rideGroove = {{Ride, "x.o.x.o.x.o.x.o."}, {BassDrum, "X..x..x...x..x.."},
                            {Snare, "....X.......X..."}};
const DrumBar rideWithCrash = {{Crash, "X..............."}, {Ride, "..o.x.o.x.o.x.o."},
                               {BassDrum, "X..x..x...x..x.."}, {Snare, "....X.......X..."}};
const DrumBar tomFill = {{Ride, "x.o.x.o........."}, {BassDrum, "X..x..x........."},
                         {HighTom, "........XX......"}, {HighMidTom, "..........xx...."},
                         {LowMidTom, "............xx.."}, {LowTom, "..............XX"}};
const DrumBar ending = {{Crash, "X..............."}, {BassDrum, "X..............."}};

// One pointer per bar. The position in the list alone sets the time, so adding or removing an
// entry shifts all later drum bars against the parts.
const DrumBar* const drumBars[] = {
    &hatsOnly, &hatsOnly, &intro, &intro,                      // bars 1-4
    &grooveWithCrash, &groove, &groove, &groove,               // 5-8
    &grooveWithCrash, &groove, &groove, &snareFill,            // 9-12
    &rideWithCrash, &rideGroove, &rideGroove, &tomFill,        // 13-16
    &grooveWithCrash, &groove, &intro, &ending,                // 17-20
};
// clang-format on

uint8_t stepVelocity(char step) {
    switch (step) {
    case 'X': return 100;
    case 'x': return 80;
    case 'o': return 56;
    default: return 0;
    }
}

// Writes one track's events; events at the same tick go out in the order of their rank.
class TrackWriter {
public:
    // The order of these values is the order of events at one tick. Setup comes first so that
    // programs and tempo are in force before a note, NoteOff precedes NoteOn so that a voice is
    // free again, and Controls precede NoteOn so that a scooped note starts already bent.
    enum Rank : uint8_t { Setup, NoteOff, Controls, NoteOn };

    void add(uint32_t tick, Rank rank, std::vector<uint8_t> bytes) {
        events_.push_back({tick, rank, uint32_t(events_.size()), std::move(bytes)});
    }

    // The length is written as a single byte, so the text has to stay below 128 bytes.
    void addMeta(uint32_t tick, uint8_t type, std::string_view text) {
        std::vector<uint8_t> bytes = {0xFF, type, uint8_t(text.size())};
        bytes.insert(bytes.end(), text.begin(), text.end());
        add(tick, Setup, std::move(bytes));
    }

    // The length must be greater than ReleaseGap, or the note would end no later than it starts. A
    // note of two sixteenths at tick 240 is released at 240 + 240 - 12 = 468.
    void addNote(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t start, uint32_t length) {
        add(start, NoteOn, {uint8_t(0x90 | channel), key, velocity});
        add(start + length - ReleaseGap, NoteOff, {uint8_t(0x80 | channel), key, 64});
    }

    std::vector<uint8_t> chunk() {
        // Stable, so events of equal tick and rank stay in the order they were added; the setup
        // events at tick 0 rely on this. Sorting also keeps the unsigned delta below from wrapping
        // around.
        std::stable_sort(events_.begin(), events_.end(), [](const Event &a, const Event &b) {
            return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
        });
        std::vector<uint8_t> data;
        uint32_t lastTick = 0;
        for (const Event &event : events_) {
            appendVariableLength(data, event.tick - lastTick);
            data.insert(data.end(), event.bytes.begin(), event.bytes.end());
            lastTick = event.tick;
        }
        data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
        std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
        appendBigEndian(chunk, uint32_t(data.size()), 4);
        chunk.insert(chunk.end(), data.begin(), data.end());
        return chunk;
    }

    static void appendBigEndian(std::vector<uint8_t> &out, uint32_t value, int size) {
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
    }

private:
    struct Event {
        uint32_t tick;
        Rank rank;
        uint32_t order;
        std::vector<uint8_t> bytes;
    };

    // Splits the value into groups of 7 bits, lowest first, then writes them highest first with
    // the top bit set on all but the last: 480 = 3 * 128 + 96 becomes 83 60. Zero still gives one
    // byte. Four groups hold values up to 0x0FFFFFFF.
    static void appendVariableLength(std::vector<uint8_t> &out, uint32_t value) {
        uint8_t groups[4];
        int count = 0;
        do {
            groups[count++] = value & 0x7F;
            value >>= 7;
        } while (value && count < 4);
        while (count > 1) out.push_back(groups[--count] | 0x80);
        out.push_back(groups[0]);
    }

    std::vector<Event> events_;
};

[[noreturn]] void scoreError(const Part &part, std::string_view token, const char *problem) {
    throw std::logic_error(std::string("demo score, part ") + part.name + ", token '" + std::string(token) +
                           "': " + problem);
}

// Letter, optional '#' or 'b', one octave digit. "G#5" gives 7 + 1 = 8 semitones and (5 + 1) * 12
// + 8 = key 80; "Bb1" gives 11 - 1 = 10 and key 34.
uint8_t parsePitch(const Part &part, std::string_view name) {
    static constexpr int semitoneOfLetter[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') scoreError(part, name, "not a pitch");
    int semitone = semitoneOfLetter[name[0] - 'A'];
    size_t position = 1;
    if (name[position] == '#' || name[position] == 'b') semitone += name[position++] == '#' ? 1 : -1;
    // The size is tested first because "A#" leaves nothing at this position to read.
    if (position + 1 != name.size() || !std::isdigit(uint8_t(name[position]))) scoreError(part, name, "octave missing");
    const int key = (name[position] - '0' + 1) * 12 + semitone;  // C4 is key 60
    if (key < 0 || key > 127) scoreError(part, name, "pitch out of range");
    return uint8_t(key);
}

// A scoop: start a whole tone flat and bend up to the note over a sixteenth.
void addScoop(TrackWriter &track, uint8_t channel, uint32_t start) {
    constexpr int Steps = 8;
    for (int step = 0; step <= Steps; ++step) {
        const uint32_t bend = 8192u * step / Steps;  // 0 = two semitones down, 8192 = centre
        track.add(start + step * TicksPerSixteenth / Steps, TrackWriter::Controls,
                  {uint8_t(0xE0 | channel), uint8_t(bend & 0x7F), uint8_t(std::min(bend >> 7, 127u))});
    }
}

void writePart(TrackWriter &track, const Part &part) {
    track.addMeta(0, 0x03, part.name);
    track.add(0, TrackWriter::Setup, {uint8_t(0xC0 | part.channel), part.program});
    uint32_t sixteenth = 0;
    const std::string_view score = part.score;
    size_t position = 0;
    while (position < score.size()) {
        if (std::isspace(uint8_t(score[position]))) {
            ++position;
            continue;
        }
        size_t end = position;
        while (end < score.size() && !std::isspace(uint8_t(score[end])) && score[end] != '|') ++end;
        // Blanks are already skipped, so an empty token can only mean '|'.
        if (end == position) {  // a bar line
            if (sixteenth % 16) scoreError(part, "|", "bar line inside a bar");
            ++position;
            continue;
        }
        std::string_view token = score.substr(position, end - position);
        position = end;
        const bool scoop = token.back() == '~';
        if (scoop) token.remove_suffix(1);
        const size_t colon = token.find(':');
        if (colon == std::string_view::npos) scoreError(part, token, "length missing");
        const uint32_t length = uint32_t(std::stoul(std::string(token.substr(colon + 1))));
        const std::string_view pitches = token.substr(0, colon);
        const uint32_t start = sixteenth * TicksPerSixteenth;
        if (pitches != "-") {
            if (scoop) addScoop(track, part.channel, start);
            // Each pass takes the name up to the next '+' or the end: "A3+C4+E4" is cut at 0, 3
            // and 6, then begin becomes 9 and the loop stops. A trailing '+' leaves an empty name,
            // which parsePitch() rejects.
            for (size_t begin = 0; begin <= pitches.size();) {
                const size_t plus = std::min(pitches.find('+', begin), pitches.size());
                track.addNote(part.channel, parsePitch(part, pitches.substr(begin, plus - begin)), part.velocity, start,
                              length * TicksPerSixteenth);
                begin = plus + 1;
            }
        }
        // Once per token, so the notes of a chord share one start and a rest only moves the time
        // on.
        sixteenth += length;
    }
    if (sixteenth % 16) scoreError(part, "end", "the part ends inside a bar");
}

void writeDrums(TrackWriter &track) {
    constexpr uint8_t Channel = 9;
    // addNote() takes ReleaseGap off again, so a hit lasts 60 ticks, half a step, and is over
    // before the next step.
    constexpr uint32_t HitLength = TicksPerSixteenth / 2 + ReleaseGap;
    track.addMeta(0, 0x03, "Drums");
    uint32_t barStart = 0;
    for (const DrumBar *bar : drumBars) {
        for (const DrumLine &line : *bar) {
            if (std::string_view(line.steps).size() != 16)
                throw std::logic_error(std::string("demo score, drum line '") + line.steps + "' is not 16 steps");
            for (uint32_t step = 0; step < 16; ++step) {
                if (const uint8_t velocity = stepVelocity(line.steps[step]))
                    track.addNote(Channel, line.key, velocity, barStart + step * TicksPerSixteenth, HitLength);
            }
        }
        barStart += TicksPerBar;
    }
}

void writeTempoTrack(TrackWriter &track) {
    track.addMeta(0, 0x03, "Quorbell Sketch in A minor");
    track.add(0, TrackWriter::Setup, {0xFF, 0x58, 0x04, 4, 2, 24, 8});  // 4/4
    // General MIDI System On before anything plays.
    track.add(0, TrackWriter::Setup, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    for (const TempoChange &change : tempoMap) {
        std::vector<uint8_t> bytes = {0xFF, 0x51, 0x03};
        // Microseconds per quarter, rounded down: 104 beats a minute give 576923. Three bytes hold
        // less than 16777216, so the tempo must be at least 4.
        TrackWriter::appendBigEndian(bytes, 60000000 / change.beatsPerMinute, 3);
        track.add(change.bar * TicksPerBar + change.sixteenth * TicksPerSixteenth, TrackWriter::Setup,
                  std::move(bytes));
    }
}

}  // namespace

// The tempo track holds the General MIDI reset at tick 0. With file order kept on ties, it comes
// before the program changes that the parts also place at tick 0 and cannot undo them.
std::vector<uint8_t> demoSongMidiFile() {
    std::vector<std::vector<uint8_t>> tracks;
    TrackWriter tempo;
    writeTempoTrack(tempo);
    tracks.push_back(tempo.chunk());
    for (const Part &part : parts) {
        TrackWriter track;
        writePart(track, part);
        tracks.push_back(track.chunk());
    }
    TrackWriter drums;
    writeDrums(drums);
    tracks.push_back(drums.chunk());

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    TrackWriter::appendBigEndian(file, uint32_t(tracks.size()), 2);
    // 480 leaves the top bit clear, which marks the division as ticks per quarter rather than
    // SMPTE frames.
    TrackWriter::appendBigEndian(file, TicksPerQuarter, 2);
    for (const auto &track : tracks) file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace quorbell
