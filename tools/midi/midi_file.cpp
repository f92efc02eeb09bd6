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

std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

uint32_t readBigEndian(std::span<const uint8_t> bytes, size_t offset, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value = value << 8 | bytes[offset + i];
    return value;
}

// Reads one track chunk's events. Offsets in errors are offsets in the file.
class TrackReader {
public:
    TrackReader(std::span<const uint8_t> file, size_t begin, size_t end, MidiSong &song)
        : file_(file), position_(begin), end_(end), song_(song) {}

    void read() {
        while (position_ < end_) {
            tick_ += readVariableLength();
            if (!readEvent()) return;
        }
        // A track without its end-of-track event ends with its chunk.
        finishPendingSysex();
        add(MidiEventKind::EndOfTrack, 0);
    }

private:
    uint8_t byteAt(size_t offset, const char *what) {
        if (offset >= end_) fail(offset, std::string("track ends in the middle of ") + what);
        return file_[offset];
    }

    uint8_t next(const char *what) { return byteAt(position_++, what); }

    uint32_t readVariableLength() {
        const size_t start = position_;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = next("a variable-length quantity");
            value = value << 7 | (byte & 0x7F);
            if (!(byte & 0x80)) return value;
        }
        fail(start, "variable-length quantity longer than 4 bytes");
    }

    // The length that follows a meta or system-exclusive status, checked against the chunk.
    size_t readDataLength(const char *what) {
        const size_t start = position_;
        const uint32_t length = readVariableLength();
        if (length > end_ - position_)
            fail(start, std::string(what) + " of " + std::to_string(length) + " bytes runs past the end of its track");
        return length;
    }

    void add(MidiEventKind kind, uint32_t message, uint32_t sysexLength = 0) {
        song_.events.push_back({tick_, message, sysexLength, kind});
    }

    // Returns false at the end-of-track event.
    bool readEvent() {
        const size_t start = position_;
        uint8_t status = next("an event");
        if (status < 0x80) {
            if (!runningStatus_)
                fail(start, "data byte " + hexByte(status) +
                                " where a status byte belongs (running status with no previous status)");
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
            const uint8_t data = next("a channel message");
            if (data & 0x80) fail(offset, "status byte " + hexByte(data) + " inside a channel message");
            message |= uint32_t(data) << (8 * (i + 1));
        }
        add(MidiEventKind::Channel, message);
    }

    bool readMetaEvent() {
        const uint8_t type = next("a meta event");
        const size_t length = readDataLength("meta event");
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
        const size_t length = readDataLength("system-exclusive event");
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
        add(MidiEventKind::SysEx, uint32_t(start), uint32_t(song_.sysexBytes.size() - start));
        pendingSysexStart_.reset();
    }

    // System common and real-time bytes have no meaning in a file for this synthesizer.
    void skipSystemMessage(uint8_t status) {
        size_t dataBytes = 0;
        if (status == 0xF1 || status == 0xF3)
            dataBytes = 1;
        else if (status == 0xF2)
            dataBytes = 2;
        for (size_t i = 0; i < dataBytes; ++i) next("a system common message");
    }

    std::span<const uint8_t> file_;
    size_t position_;
    size_t end_;
    MidiSong &song_;
    uint64_t tick_ = 0;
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

MidiSong readSong(std::span<const uint8_t> bytes) {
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
    if (song.format == 2) fail(8, "format 2 (independent sequences) is not supported");
    if (song.format > 2) fail(8, "unknown file format " + std::to_string(song.format));
    song.division = readDivision(uint16_t(readBigEndian(bytes, 12, 2)), 12);

    size_t position = ChunkHeaderSize + headerLength;
    if (song.trackCount == 0) fail(10, "the file declares no tracks");
    if (song.trackCount > (bytes.size() - position) / ChunkHeaderSize)
        fail(10, "track count " + std::to_string(song.trackCount) + " is more than a file of " +
                     std::to_string(bytes.size()) + " bytes can hold");

    for (unsigned track = 0; track < song.trackCount;) {
        if (bytes.size() - position < ChunkHeaderSize)
            fail(position, "truncated chunk header: the file ends after " + std::to_string(track) + " of " +
                               std::to_string(song.trackCount) + " tracks");
        const uint32_t type = readBigEndian(bytes, position, 4);
        const uint32_t length = readBigEndian(bytes, position + 4, 4);
        const size_t dataStart = position + ChunkHeaderSize;
        if (length > bytes.size() - dataStart)
            fail(position, "chunk length " + std::to_string(length) + " runs past the end of the file (" +
                               std::to_string(bytes.size() - dataStart) + " bytes left)");
        if (type == 0x4D54726B) {  // "MTrk"; chunks of other types are skipped
            TrackReader(bytes, dataStart, dataStart + length, song).read();
            ++track;
        }
        position = dataStart + length;
    }

    // Tracks were appended in file order, so a stable sort keeps ties in file order.
    std::stable_sort(song.events.begin(), song.events.end(),
                     [](const MidiEvent &a, const MidiEvent &b) { return a.tick < b.tick; });
    return song;
}

}  // namespace

MidiReadResult readMidiFile(std::span<const uint8_t> bytes) {
    try {
        return readSong(bytes);
    } catch (const ParseFailure &failure) {
        return failure.error;
    }
}

}  // namespace quorbell
