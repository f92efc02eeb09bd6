// MIDI bytes as the live inputs deliver them: channel messages and whole
// system-exclusive messages, one or more to a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorbell {

// Bytes of the channel message a status byte opens (with the status), 0 for any
// other byte.
constexpr size_t channelMessageLength(uint8_t status) {
    if (status < 0x80 || status >= 0xF0) return 0;
    return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
}

// The engine's word (status | data1 << 8 | data2 << 16) of a complete channel
// message, or nothing for anything else.
std::optional<uint32_t> packChannelMessage(std::span<const uint8_t> bytes);

// Joins the pieces a sequencer may cut a long system-exclusive message into, keeping
// at most Capacity bytes; longer messages are reported and passed over.
class SysexAssembler {
public:
    static constexpr size_t Capacity = 23;
    enum class Result { Incomplete, Complete, TooLong };

    // A piece that opens with F0 starts a new message; others continue the current one.
    Result add(std::span<const uint8_t> piece);
    // The whole message after add() returned Complete.
    std::span<const uint8_t> message() const { return {bytes_, length_}; }

private:
    uint8_t bytes_[Capacity]{};
    size_t length_ = 0;
    bool open_ = false;
    bool overflowed_ = false;
};

}  // namespace quorbell
