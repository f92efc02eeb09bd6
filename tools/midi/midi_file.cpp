#include "midi_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace quorbell {
namespace {

constexpr size_t ChunkHeaderSize = 8;
constexpr size_t FileHeaderDataSize = 6;

struct ParseFailure {
    MidiFileError error;
};

[[noreturn]] void fail(size_t offset, std::string message) { throw ParseFailure{{offset, std::move(message)}}; }

// The faults read past, one entry per kind: the first offset and the count.
class Warnings {
public:
    void add(size_t offset, const std::string &message) {
        for (MidiFileWarning &warning : warnings_)
            if (warning.message == message) {
                ++warning.count;
                return;
            }
        warnings_.push_back({offset, 1, message});
    }
    std::vector<MidiFileWarning> take() { return std::move(warnings_); }

private:
    std::vector<MidiFileWarning> warnings_;
};

// Thrown inside a track that ends in the middle of an event: the track ends there.
struct TrackCut {};

uint32_t readBigEndian(std::span<const uint8_t> bytes, size_t offset, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value = value << 8 | bytes[offset + i];
    return value;
}

// Reads one track chunk's events. Offsets in errors are offsets in the file.
class TrackReader {
public:
    TrackReader(std::span<const uint8_t> file, size_t begin, size_t end, uint64_t startTick, MidiSong &song,
                Warnings &warnings)
        : file_(file), position_(begin), end_(end), song_(song), warnings_(warnings), tick_(startTick) {}

    // Returns the tick the track ends at.
    uint64_t read() {
        try {
            while (position_ < end_) {
                eventStart_ = position_;
                tick_ += readVariableLength();
                if (!readEvent()) return tick_;
            }
        } catch (const TrackCut &) {
            warnings_.add(eventStart_, "a track ends in the middle of an event; the event is dropped");
        }
        // A track without its end-of-track event ends with its chunk.
        finishPendingSysex();
        add(MidiEventKind::EndOfTrack, 0);
        return tick_;
    }

private:
    uint8_t next() {
        if (position_ >= end_) throw TrackCut{};
        return file_[position_++];
    }

    uint32_t readVariableLength() {
        const size_t start = position_;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = next();
            value = value << 7 | (byte & 0x7F);
            if (!(byte & 0x80)) return value;
        }
        fail(start, "variable-length quantity longer than 4 bytes");
    }

    // The length that follows a meta or system-exclusive status; data past the chunk cuts the track.
    size_t readDataLength() {
        const size_t start = position_;
        const uint32_t length = readVariableLength();
        if (length > end_ - position_) {
            position_ = start;
            throw TrackCut{};
        }
        return length;
    }

    void add(MidiEventKind kind, uint32_t message) { song_.events.push_back({tick_, message, kind}); }

    // Returns false at the end-of-track event.
    bool readEvent() {
        const size_t start = position_;
        uint8_t status = next();
        if (status < 0x80 && !runningStatus_) {
            // Data with no status to run on: skipped up to the first status byte.
            warnings_.add(start, "data bytes before the first status byte of a track are skipped");
            while (status < 0x80) status = next();
        } else if (status < 0x80) {
            status = *runningStatus_;
            --position_;  // the byte read is the first data byte
        }
        if (status < 0xF0) {
            runningStatus_ = status;
            readChannelMessage(status);
            return true;
        }
        switch (status) {
        case 0xFF: return readMetaEvent();
        case 0xF0:
        case 0xF7: readSysexPacket(status); return true;
        default: skipSystemMessage(status); return true;
        }
    }

    void readChannelMessage(uint8_t status) {
        const uint8_t kind = status & 0xF0;
        const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        uint32_t message = status;
        for (int i = 0; i < dataBytes; ++i) {
            const size_t offset = position_;
            const uint8_t data = next();
            if (data & 0x80) {
                // A byte with the high bit set ends the malformed message, which is dropped.
                warnings_.add(offset, "channel messages with a byte of 0x80 or more among their data are dropped");
                return;
            }
            message |= uint32_t(data) << (8 * (i + 1));
        }
        add(MidiEventKind::Channel, message);
    }

    bool readMetaEvent() {
        const uint8_t type = next();
        const size_t length = readDataLength();
        const size_t data = position_;
        position_ += length;
        if (type == 0x2F) {
            finishPendingSysex();
            add(MidiEventKind::EndOfTrack, 0);
            return false;
        }
        // A tempo event of any other length is malformed and skipped like other metas.
        if (type == 0x51 && length == 3) add(MidiEventKind::Tempo, readBigEndian(file_, data, 3));
        return true;
    }

    // F0 starts a message (its bytes follow without the F0). F7 continues a message
    // whose earlier packets did not end in F7, or else carries raw bytes to send as they are.
    void readSysexPacket(uint8_t status) {
        const size_t length = readDataLength();
        const auto data = file_.subspan(position_, length);
        position_ += length;
        auto &bytes = song_.sysexBytes;
        if (status == 0xF0) {
            finishPendingSysex();
            pendingSysexStart_ = bytes.size();
            bytes.push_back(0xF0);
        } else if (!pendingSysexStart_) {
            if (data.empty()) return;
            pendingSysexStart_ = bytes.size();
            bytes.insert(bytes.end(), data.begin(), data.end());
            finishPendingSysex();
            return;
        }
        bytes.insert(bytes.end(), data.begin(), data.end());
        if (!data.empty() && data.back() == 0xF7) finishPendingSysex();
    }

    void finishPendingSysex() {
        if (!pendingSysexStart_) return;
        const size_t start = *pendingSysexStart_;
        add(MidiEventKind::SysEx, uint32_t(song_.sysexMessages.size()));
        song_.sysexMessages.push_back({uint32_t(start), uint32_t(song_.sysexBytes.size() - start)});
        pendingSysexStart_.reset();
    }

    // System common and real-time bytes have no meaning in a file for this synthesizer.
    void skipSystemMessage(uint8_t status) {
        size_t dataBytes = 0;
        if (status == 0xF1 || status == 0xF3)
            dataBytes = 1;
        else if (status == 0xF2)
            dataBytes = 2;
        for (size_t i = 0; i < dataBytes; ++i) next();
    }

    std::span<const uint8_t> file_;
    size_t position_;
    size_t end_;
    MidiSong &song_;
    Warnings &warnings_;
    uint64_t tick_;
    size_t eventStart_ = 0;  // where the event being read begins, its delta time included
    std::optional<uint8_t> runningStatus_;
    std::optional<size_t> pendingSysexStart_;
};

TimeDivision readDivision(uint16_t value, size_t offset) {
    TimeDivision division;
    if (!(value & 0x8000)) {
        if (value == 0) fail(offset, "time division of 0 ticks per quarter note");
        division.ticksPerQuarter = value;
        return division;
    }
    const int framesPerSecond = -int(int8_t(value >> 8));
    const uint32_t ticksPerFrame = value & 0xFF;
    if (ticksPerFrame == 0) fail(offset, "SMPTE time division of 0 ticks per frame");
    division.smpte = true;
    switch (framesPerSecond) {
    case 24:
    case 25:
    case 30:
        division.secondsPerTickNumerator = 1;
        division.secondsPerTickDenominator = uint32_t(framesPerSecond) * ticksPerFrame;
        break;
    case 29:  // 30 drop-frame runs at 30000/1001 frames per second
        division.secondsPerTickNumerator = 1001;
        division.secondsPerTickDenominator = 30000 * ticksPerFrame;
        break;
    default:
        fail(offset, "SMPTE time division with " + std::to_string(framesPerSecond) +
                         " frames per second (24, 25, 29 or 30 expected)");
    }
    return division;
}

// The Standard MIDI File inside a RIFF MIDI file: the "data" chunk of a RIFF "RMID"
// form. Returns the offset of the inner file; bytes is narrowed to it.
size_t unwrapRiffMidi(std::span<const uint8_t> &bytes) {
    auto littleEndian = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 12 || readBigEndian(bytes, 0, 4) != 0x52494646 || readBigEndian(bytes, 8, 4) != 0x524D4944)
        return 0;  // not "RIFF" ... "RMID"
    size_t position = 12;
    while (bytes.size() - position >= ChunkHeaderSize) {
        const uint32_t length = littleEndian(position + 4);
        const size_t data = position + ChunkHeaderSize;
        if (readBigEndian(bytes, position, 4) == 0x64617461) {  // "data"
            bytes = bytes.subspan(data, std::min<size_t>(length, bytes.size() - data));
            return data;
        }
        if (length > bytes.size() - data) break;
        position = data + length + (length & 1);  // RIFF chunks are padded to even lengths
    }
    fail(12, "RIFF MIDI file without a data chunk");
}

MidiSong readSong(std::span<const uint8_t> bytes, Warnings &warnings) {
    // Event and system-exclusive offsets are 32-bit.
    if (bytes.size() > UINT32_MAX) fail(0, "file too large for a MIDI file");
    if (bytes.size() < ChunkHeaderSize || readBigEndian(bytes, 0, 4) != 0x4D546864)  // "MThd"
        fail(0, "not a Standard MIDI File (no MThd header)");
    const uint32_t headerLength = readBigEndian(bytes, 4, 4);
    if (headerLength < FileHeaderDataSize)
        fail(4, "header chunk of " + std::to_string(headerLength) + " bytes (at least 6 expected)");
    if (headerLength > bytes.size() - ChunkHeaderSize)
        fail(4, "header chunk length " + std::to_string(headerLength) + " runs past the end of the file");

    MidiSong song;
    song.format = uint16_t(readBigEndian(bytes, 8, 2));
    song.trackCount = uint16_t(readBigEndian(bytes, 10, 2));
    if (song.format > 2) {
        warnings.add(8, "unknown file format " + std::to_string(song.format) + " is read as format 1");
        song.format = 1;
    }
    song.division = readDivision(uint16_t(readBigEndian(bytes, 12, 2)), 12);

    // No event takes fewer than two bytes, so this is all the room the events can need.
    song.events.reserve(bytes.size() / 2 + 1);
    const uint16_t declaredTracks = song.trackCount;
    size_t position = ChunkHeaderSize + headerLength;
    std::optional<MidiFileError> structuralFault;
    unsigned tracksRead = 0;
    uint64_t sequenceStart = 0;
    // A header that declares no tracks gets the tracks that are there.
    while (declaredTracks == 0 || tracksRead < declaredTracks) {
        if (bytes.size() - position < ChunkHeaderSize) {
            if (position < bytes.size() || (declaredTracks != 0 && tracksRead < declaredTracks))
                structuralFault = MidiFileError{position, "truncated chunk header: the file ends after " +
                                                              std::to_string(tracksRead) + " of " +
                                                              std::to_string(declaredTracks) + " tracks"};
            break;
        }
        const uint32_t type = readBigEndian(bytes, position, 4);
        const uint32_t length = readBigEndian(bytes, position + 4, 4);
        const size_t dataStart = position + ChunkHeaderSize;
        const size_t available = bytes.size() - dataStart;
        if (type == 0x4D54726B) {  // "MTrk"; chunks of other types are skipped
            if (length > available)
                warnings.add(position, "a track chunk runs past the end of the file; it is read to the end");
            const size_t dataEnd = dataStart + std::min<size_t>(length, available);
            // Each sequence of a format 2 file keeps its own tempo map.
            if (song.format == 2 && tracksRead > 0)
                song.events.push_back({sequenceStart, DefaultMicrosecondsPerQuarter, MidiEventKind::Tempo});
            const uint64_t endTick = TrackReader(bytes, dataStart, dataEnd, sequenceStart, song, warnings).read();
            if (song.format == 2) sequenceStart = endTick;
            ++tracksRead;
            position = dataEnd;
            if (length > available) break;
        } else {
            if (length > available) {
                structuralFault = MidiFileError{position, "chunk length " + std::to_string(length) +
                                                              " runs past the end of the file (" +
                                                              std::to_string(available) + " bytes left)"};
                break;
            }
            position = dataStart + length;
        }
    }
    if (tracksRead == 0) {
        if (structuralFault) throw ParseFailure{*structuralFault};
        fail(10, declaredTracks == 0 ? "the file declares no tracks and holds none" : "the file holds no track");
    }
    if (declaredTracks == 0)
        warnings.add(10, "the header declares no tracks; the " + std::to_string(tracksRead) + " found are read");
    else if (tracksRead < declaredTracks)
        warnings.add(structuralFault ? structuralFault->offset : position,
                     "the file holds " + std::to_string(tracksRead) + " of the " + std::to_string(declaredTracks) +
                         " tracks its header declares");
    song.trackCount = uint16_t(tracksRead);

    // Tracks were appended in file order, so a stable sort keeps ties in file order;
    // one track (or format 2's sequences, laid end to end) is in order already.
    if (!std::is_sorted(song.events.begin(), song.events.end(),
                        [](const MidiEvent &a, const MidiEvent &b) { return a.tick < b.tick; }))
        std::stable_sort(song.events.begin(), song.events.end(),
                         [](const MidiEvent &a, const MidiEvent &b) { return a.tick < b.tick; });
    return song;
}

}  // namespace

MidiReadResult readMidiFile(std::span<const uint8_t> bytes) {
    size_t base = 0;
    try {
        base = unwrapRiffMidi(bytes);
        Warnings warnings;
        MidiSong song = readSong(bytes, warnings);
        song.warnings = warnings.take();
        for (MidiFileWarning &warning : song.warnings) warning.offset += base;
        return song;
    } catch (const ParseFailure &failure) {
        MidiFileError error = failure.error;
        error.offset += base;
        return error;
    }
}

}  // namespace quorbell
