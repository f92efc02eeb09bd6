/*
 * Checks the exact text of each formatter and the exact bytes it touches. Each case writes into a
 * fresh Field full of '#', compares the text, then checks that zeros follow up to the promised
 * end. Bytes beyond that end, or all of them when a value is refused, have to keep the marker.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "field_text.h"

namespace {

// A 16-byte field pre-filled with a marker, so untouched bytes show.
struct Field {
    // The formatters are mostly called with maxLen 15 and so own bytes 0 to 15; the four bytes
    // after those show an overrun.
    char bytes[20];
    Field() { std::memset(bytes, '#', sizeof bytes); }
    // strnlen stops at the end of the array, so a missing terminator gives a wrong text instead of
    // a read past the field.
    std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
    bool zeroFrom(std::size_t first, std::size_t end) const {
        for (std::size_t i = first; i < end; ++i)
            if (bytes[i] != '\0') return false;
        return true;
    }
};

struct FloatCase {
    float value;
    const char *text;
};

class FloatTexts : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatTexts, AreEightCharactersWithTruncatedFraction) {
    Field field;
    formatFloat(GetParam().value, field.bytes, 15);
    EXPECT_EQ(field.text(), GetParam().text);
    EXPECT_TRUE(field.zeroFrom(std::strlen(GetParam().text), 16));
    EXPECT_EQ(field.bytes[16], '#') << "wrote past the 16th byte";
}

// 1234567 leaves room for the point but no fraction digit, and 99999992, the largest float below
// 100000000, not even for the point.
INSTANTIATE_TEST_SUITE_P(Formatter, FloatTexts,
                         testing::Values(FloatCase{50.0f, "50.00000"}, FloatCase{100.0f, "100.0000"},
                                         FloatCase{0.0f, "0.000000"}, FloatCase{1000.0f, "1000.000"},
                                         FloatCase{-0.5f, "-0.50000"}, FloatCase{0.791666687f, "0.791666"},
                                         FloatCase{1234567.0f, "1234567."}, FloatCase{99999992.0f, "99999992"},
                                         FloatCase{-9999999.0f, "-9999999"}));

TEST(FloatTexts, OutOfRangeOrNotANumberLeaveTheBufferUnchanged) {
    for (float value : {100000000.0f, -10000000.0f, std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()}) {
        Field field;
        formatFloat(value, field.bytes, 15);
        EXPECT_EQ(field.bytes[0], '#') << value;
    }
}

TEST(DecibelTexts, FollowTheGainInDecibels) {
    // Half the gain is -6.020599... dB; cut, not rounded, it reads -6.02059.
    const FloatCase cases[] = {{1.0f, "0.000000"}, {0.5f, "-6.02059"}, {0.25f, "-12.0411"},
                               {0.0f, "-oo"},      {-1.0f, "-oo"},     {10.0f, "20.00000"}};
    for (const auto &c : cases) {
        Field field;
        formatDecibels(c.value, field.bytes, 15);
        EXPECT_EQ(field.text(), c.text) << c.value;
        EXPECT_TRUE(field.zeroFrom(std::strlen(c.text), 16));
    }
}

TEST(IntegerTexts, HaveSignAndDigitsOnly) {
    const struct {
        std::int32_t value;
        const char *text;
    } cases[] = {{-12, "-12"}, {7, "7"}, {0, "0"}, {std::numeric_limits<std::int32_t>::min(), "-2147483648"}};
    for (const auto &c : cases) {
        Field field;
        formatInteger(c.value, field.bytes, 15);
        EXPECT_EQ(field.text(), c.text);
        EXPECT_TRUE(field.zeroFrom(std::strlen(c.text), 16));
    }
}

TEST(IntegerTexts, AreCutAtTheMaximumLength) {
    Field field;
    // The sign counts towards the three characters: "-12" fills bytes 0 to 2, the terminator goes
    // to byte 3, and byte 4 is untouched.
    formatInteger(-123456, field.bytes, 3);
    EXPECT_EQ(field.text(), "-12");
    EXPECT_EQ(field.bytes[3], '\0');
    EXPECT_EQ(field.bytes[4], '#');
}

TEST(CopyText, FillsTheWholeFieldAndAlwaysTerminates) {
    Field field;
    // Eight bytes hold seven characters and the terminator, so the text ends with the space after
    // "long".
    copyText(field.bytes, "a long text beyond the field", 8);
    EXPECT_EQ(std::string(field.bytes), "a long ");
    EXPECT_EQ(field.bytes[8], '#');

    Field shortText;
    copyText(shortText.bytes, "ab", 16);
    EXPECT_EQ(shortText.text(), "ab");
    EXPECT_TRUE(shortText.zeroFrom(2, 16));

    Field empty;
    copyText(empty.bytes, nullptr, 4);
    EXPECT_TRUE(empty.zeroFrom(0, 4));
    // There is nothing to compare here; the call only has to return.
    copyText(nullptr, "x", 4);
}

}  // namespace
