// Small Standard MIDI Files for the tests, built from their event bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quorbell::testing {

using Bytes = std::vector<uint8_t>;

inline void appendBigEndian(Bytes &out, uint32_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// A track chunk around the given event bytes (deltas included, end-of-track not added).
inline Bytes trackChunk(const Bytes &events) {
    Bytes chunk = {'M', 'T', 'r', 'k'};
    appendBigEndian(chunk, uint32_t(events.size()), 4);
    chunk.insert(chunk.end(), events.begin(), events.end());
    return chunk;
}

inline Bytes midiFile(uint16_t format, uint16_t division, std::initializer_list<Bytes> trackEvents) {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    appendBigEndian(file, format, 2);
    appendBigEndian(file, uint32_t(trackEvents.size()), 2);
    appendBigEndian(file, division, 2);
    for (const Bytes &events : trackEvents) {
        const Bytes chunk = trackChunk(events);
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

inline const Bytes EndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts)
        for (uint8_t byte : part) out.push_back(byte);
    return out;
}

}  // namespace quorbell::testing
