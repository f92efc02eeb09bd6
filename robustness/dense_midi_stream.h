// A dense General MIDI stream for rendering tests and benchmarks: per block of about
// 12 ms, four melodic note-ons on rotating channels with the note-offs of two blocks
// before, a drum hit, a pitch bend, and every eighth block a program change. All six
// melodic voices and the five rhythm voices stay busy and the allocator keeps stealing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorbell::testing {

inline constexpr size_t denseStreamMaxMessages = 16;

inline constexpr uint32_t channelMessage(uint32_t status, uint32_t data1, uint32_t data2 = 0) {
    return status | (data1 & 0x7F) << 8 | (data2 & 0x7F) << 16;
}

// The messages of block number `block`, in the engine's packing; returns their count.
inline size_t denseStreamBlock(unsigned block, uint32_t (&messages)[denseStreamMaxMessages]) {
    auto channelOf = [](unsigned b, unsigned i) { return (b * 4 + i) % 15; };
    auto keyOf = [](unsigned b, unsigned i) { return 36 + (b * 7 + i * 11) % 60; };
    size_t count = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if (block >= 2) messages[count++] = channelMessage(0x80 | channelOf(block - 2, i), keyOf(block - 2, i));
        messages[count++] = channelMessage(0x90 | channelOf(block, i), keyOf(block, i), 64 + (block + i) % 64);
    }
    messages[count++] = channelMessage(0x9F, 35 + (block * 5) % 47, 100);
    messages[count++] = channelMessage(0xE0 | block % 15, block * 37, (block * 13) % 128);
    if (block % 8 == 0) messages[count++] = channelMessage(0xC0 | (block / 8) % 15, (block * 5) % 128);
    return count;
}

}  // namespace quorbell::testing
