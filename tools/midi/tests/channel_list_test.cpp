/*
 * Checks both outcomes of parsing, a mask or an error with a message, and the zero-based index
 * that hasChannel takes.
 */
#include "channel_list.h"

#include <gtest/gtest.h>

namespace quorbell {
namespace {

// Channel n sets bit n - 1, so "1,3,5-7" gives 0x01 + 0x04 + 0x70 = 0x75. Repeated and overlapping
// entries merge: "10,10,9-10" sets just bits 8 and 9.
TEST(ChannelList, ReadsChannelsAndRangesIntoAMask) {
    const struct {
        const char *text;
        ChannelMask mask;
    } cases[] = {
        {"1", 0x0001},     {"16", 0x8000},      {"1-16", AllChannels},  {"1-10", 0x03FF},
        {"13-16", 0xF000}, {"1,3,5-7", 0x0075}, {"10,10,9-10", 0x0300}, {"4-4", 0x0008},
    };
    for (const auto &c : cases) {
        const auto parsed = parseChannelList(c.text);
        ASSERT_TRUE(std::holds_alternative<ChannelMask>(parsed)) << c.text;
        EXPECT_EQ(std::get<ChannelMask>(parsed), c.mask) << c.text;
    }
}

TEST(ChannelList, RefusesWhatIsNotAChannelList) {
    for (const char *text :
         {"", "0", "17", "1-17", "-3", "3-", "a", "1,,2", "1,", " 1", "+1", "1.0", "01-2x", "999999"}) {
        const auto parsed = parseChannelList(text);
        ASSERT_TRUE(std::holds_alternative<ChannelListError>(parsed)) << "'" << text << "'";
        EXPECT_FALSE(std::get<ChannelListError>(parsed).message.empty());
    }
    // The wording is compared in full, so changing the parser's message means changing this line
    // too.
    const auto backwards = parseChannelList("9-3");
    ASSERT_TRUE(std::holds_alternative<ChannelListError>(backwards));
    EXPECT_EQ(std::get<ChannelListError>(backwards).message, "the range '9-3' in '9-3' runs backwards");
}

// 0x0200 is bit 9, which is channel 10; index 8 is its neighbour, channel 9.
TEST(ChannelList, TellsWhichChannelsAreIn) {
    EXPECT_TRUE(hasChannel(0x0200, 9));
    EXPECT_FALSE(hasChannel(0x0200, 8));
    EXPECT_TRUE(hasChannel(AllChannels, 15));
}

}  // namespace
}  // namespace quorbell
