// Standard MIDI File reader: bytes in memory (a Standard MIDI File, or one inside a
// RIFF "RMID" file) -> one time-ordered list of the events a synthesizer needs, or an
// error with the byte offset where it lies. Faults players commonly pass over are
// read past and reported as warnings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorbell {

enum class MidiEventKind : uint8_t {
    Channel,     // message: status | data1 << 8 | data2 << 16
    SysEx,       // message: index of a whole system-exclusive message in MidiSong::sysexMessages
    Tempo,       // message: microseconds per quarter note
    EndOfTrack,  // no action; marks how long a track lasts
};

// Sixteen bytes: a file of tiny running-status events holds about eight times its size.
struct MidiEvent {
    uint64_t tick;
    uint32_t message;
    MidiEventKind kind;
};

// Where one system-exclusive message lies in MidiSong::sysexBytes.
struct SysexRange {
    uint32_t offset;
    uint32_t length;
};

// A fault read past: where it first occurs, how often, and what it is.
struct MidiFileWarning {
    size_t offset;
    size_t count;
    std::string message;
};

// How the file counts time.
struct TimeDivision {
    // Metrical: ticks per quarter note, the tempo events set the quarter's length.
    // SMPTE: a fixed number of ticks per second, tempo events have no effect.
    bool smpte = false;
    uint16_t ticksPerQuarter = 0;
    // SMPTE only: one tick lasts secondsPerTickNumerator / secondsPerTickDenominator s.
    uint32_t secondsPerTickNumerator = 0;
    uint32_t secondsPerTickDenominator = 0;
};

struct MidiSong {
    uint16_t format = 0;
    uint16_t trackCount = 0;
    TimeDivision division;
    // All tracks merged by tick; events at the same tick keep file order.
    std::vector<MidiEvent> events;
    std::vector<uint8_t> sysexBytes;
    std::vector<SysexRange> sysexMessages;
    std::vector<MidiFileWarning> warnings;

    std::span<const uint8_t> sysex(const MidiEvent &event) const {
        const SysexRange range = sysexMessages[event.message];
        return {sysexBytes.data() + range.offset, range.length};
    }
};

struct MidiFileError {
    size_t offset;
    std::string message;
};

using MidiReadResult = std::variant<MidiSong, MidiFileError>;

// Reads a whole file. Never reads outside bytes and allocates in proportion to
// bytes.size() only, whatever the file claims. Format 2 sequences are laid one after
// another, each starting at the default tempo.
MidiReadResult readMidiFile(std::span<const uint8_t> bytes);

// The default tempo of a file without tempo events: 120 quarter notes a minute.
inline constexpr uint32_t DefaultMicrosecondsPerQuarter = 500000;

}  // namespace quorbell
