// MIDI channel lists as people write them on a command line: "1-10", "13-16", "1,3,5-7".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quorbell {

// Bit n set: MIDI channel n + 1 is in the list.
using ChannelMask = uint16_t;
inline constexpr ChannelMask AllChannels = 0xFFFF;

// Why a text is not a channel list, in words that can follow the option's name.
struct ChannelListError {
    std::string message;
};

// Channels 1 to 16, single or as ranges "first-last", separated by commas.
std::variant<ChannelMask, ChannelListError> parseChannelList(std::string_view text);

// The channel of a channel index 0..15 is in the mask.
constexpr bool hasChannel(ChannelMask mask, unsigned channelIndex) { return (mask >> (channelIndex & 15)) & 1; }

}  // namespace quorbell
