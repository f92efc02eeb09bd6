/*
 * Turns a list such as "1-9,11" into a mask where channel n is bit n - 1. parseChannelList cuts
 * the text at commas, has parseChannel check the number or both ends of a range, and merges the
 * bits; the first bad entry ends the parse with an error and no mask.
 */
#include "channel_list.h"

#include <charconv>

namespace quorbell {
namespace {

constexpr unsigned FirstChannel = 1;
constexpr unsigned LastChannel = 16;

// One channel number; nothing but digits is accepted, so "+3", " 3" and "3.0" are not.
bool parseChannel(std::string_view text, unsigned &channel) {
    // Two digits suffice for 16, so "07" reads as 7 while "007" is refused.
    if (text.empty() || text.size() > 2) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), channel);
    return error == std::errc() && end == text.data() + text.size() && channel >= FirstChannel &&
           channel <= LastChannel;
}

// The text in single quotes, for messages.
std::string quote(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '\'').append(text).append(1, '\'');
    return quoted;
}

}  // namespace

std::variant<ChannelMask, ChannelListError> parseChannelList(std::string_view text) {
    // Copied first, because text shrinks as entries are consumed and messages quote the whole
    // list.
    const std::string quoted = quote(text);
    if (text.empty()) return ChannelListError{"needs at least one channel (1-16)"};
    ChannelMask mask = 0;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        const size_t dash = entry.find('-');
        unsigned first = 0;
        unsigned last = 0;
        // A single channel is read into both ends, making it a range of one. "3-" fails on its
        // empty end, "1-2-3" on "2-3".
        const bool parsed = dash == std::string_view::npos ? parseChannel(entry, first) && parseChannel(entry, last)
                                                           : parseChannel(entry.substr(0, dash), first) &&
                                                                 parseChannel(entry.substr(dash + 1), last);
        if (!parsed)
            return ChannelListError{quote(entry) + " in " + quoted +
                                    " is not a channel 1-16 or a range of them such as 1-9"};
        if (first > last) return ChannelListError{"the range " + quote(entry) + " in " + quoted + " runs backwards"};
        // "2-4" sets bits 1 to 3, which is 14. Repeated or overlapping entries do no harm.
        for (unsigned channel = first; channel <= last; ++channel) mask |= ChannelMask(1u << (channel - 1));
        if (comma == std::string_view::npos) break;
        // After a trailing comma the text is empty, and the next round refuses it as an entry.
        text.remove_prefix(comma + 1);
    }
    return mask;
}

}  // namespace quorbell
