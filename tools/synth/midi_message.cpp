/*
 * Checks and packs channel messages into one word, and gathers system-exclusive pieces in a fixed
 * buffer until one ends in F7.
 */
#include "midi_message.h"

#include <algorithm>

namespace quorbell {

// The bytes 90 3C 64 become 0x643C90. A wrong length or a data byte with its top bit set gives
// nothing.
std::optional<uint32_t> packChannelMessage(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const size_t length = channelMessageLength(bytes[0]);
    if (length == 0 || bytes.size() != length) return std::nullopt;
    uint32_t word = bytes[0];
    for (size_t i = 1; i < length; ++i) {
        if (bytes[i] & 0x80) return std::nullopt;
        word |= uint32_t(bytes[i]) << (8 * i);
    }
    return word;
}

SysexAssembler::Result SysexAssembler::add(std::span<const uint8_t> piece) {
    if (piece.empty()) return Result::Incomplete;
    if (piece[0] == 0xF0) {
        open_ = true;
        overflowed_ = false;
        length_ = 0;
    }
    if (!open_) return Result::Incomplete;  // the rest of a message whose start was missed
    const size_t room = Capacity - length_;
    // Later pieces are still followed up to F7, so an overlong message is reported once, at its
    // end.
    if (piece.size() > room) overflowed_ = true;
    std::copy_n(piece.begin(), std::min(room, piece.size()), bytes_ + length_);
    length_ += std::min(room, piece.size());
    if (piece.back() != 0xF7) return Result::Incomplete;
    open_ = false;
    return overflowed_ ? Result::TooLong : Result::Complete;
}

}  // namespace quorbell
