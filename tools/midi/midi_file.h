// Standard MIDI File reader: bytes in memory -> one time-ordered list of the
// events a synthesizer needs, or an error with the byte offset where it lies.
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
    SysEx,       // a whole system-exclusive message in MidiSong::sysexBytes
    Tempo,       // message: microseconds per quarter note
    EndOfTrack,  // no action; marks how long a track lasts
};

struct MidiEvent {
    uint64_t tick;
    uint32_t message;
    uint32_t sysexLength;  // SysEx: message = offset into MidiSong::sysexBytes
    MidiEventKind kind;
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

    std::span<const uint8_t> sysex(const MidiEvent &event) const {
        return {sysexBytes.data() + event.message, event.sysexLength};
    }
};

struct MidiFileError {
    size_t offset;
    std::string message;
};

using MidiReadResult = std::variant<MidiSong, MidiFileError>;

// Reads a whole file. Never reads outside bytes and allocates in proportion to
// bytes.size() only, whatever the file claims.
MidiReadResult readMidiFile(std::span<const uint8_t> bytes);

// The default tempo of a file without tempo events: 120 quarter notes a minute.
inline constexpr uint32_t DefaultMicrosecondsPerQuarter = 500000;

}  // namespace quorbell
