// Fitted values written back into the bank source's own row form.
#include "bank_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "fit.h"
#include "reference.h"

namespace {

using namespace quorbell::voice;

// Three rows whose trailing comments number them 0, 1 and 132. Row 1 carries an extra remark after
// its number, and row 132 has the word unusedCarrier where the others have a second braced list,
// so a rewrite has both to preserve.
const std::string Source =
    "constexpr BankRow bankRows[] = {\n"
    "    {\"Acoustic Grand Piano\",    0,  0, {  1,  1,  3, 15,  5,  0,  1,  1, 15,  0,  0,  0,  1}, {  0,  1,122, 13, "
    " "
    "4,  0,  2,  3,  0,  0,  0,  1,  1}, 0,  0},  // 0\n"
    "    {\"Bright Acoustic Piano\",   0,  0, {  1,  2,  4, 15,  4,  0,  3,  2,  9,  0,  0,  1,  1}, {  0,  2,122, 15, "
    "15,  0,  2,  5,  3,  0,  0,  1,  1}, 0,  0},  // 1: kept by ear\n"
    "    {\"Hand Clap\",               1,  7, {  0,  1, 64, 15, 15,  0,  7,  7,  4,  0,  0,  1,  1}, unusedCarrier,    "
    " "
    "                                    0,  0},  // 132\n"
    "};\n";

TEST(BankSource, RewritesOnlyTheNamedRowsAndKeepsTheirNamesAndComments) {
    BankImage bank({});
    // Thirteen values for the first braced list, thirteen for the second, then the two that close
    // the row. Against the source row, three differ: 2 becomes 7, 3 becomes 12, and the closing 0
    // becomes 2.
    const uint8_t piano[28] = {1, 7,   4,  15, 4, 0, 3, 2,  9, 0, 0, 1, 1, 0,
                               2, 122, 15, 15, 0, 2, 5, 12, 0, 0, 1, 1, 2, 0};
    const uint8_t clap[28] = {0, 1, 64, 9, 15, 0, 7, 7, 4, 0, 0, 1, 1, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The values go in after the record's first two bytes, which stay as the bank had them.
    std::copy(std::begin(piano), std::end(piano), bank.record(1).begin() + 2);
    std::copy(std::begin(clap), std::end(clap), bank.record(132).begin() + 2);
    const std::string rewritten = rewriteBankRows(Source, bank.bytes(), {1, 132});
    EXPECT_NE(rewritten.find("{\"Bright Acoustic Piano\",   0,  0, {  1,  7,  4, 15,  4,  0,  3,  2,  9,  0,  0,  1,  "
                             "1}, {  0,  2,122, 15, 15,  0,  2,  5, 12,  0,  0,  1,  1}, 2,  0},  // 1: kept by ear\n"),
              std::string::npos)
        << rewritten;
    // The clap's bytes hold a 12 in the second group, yet the row must still say unusedCarrier;
    // only the first list's 15 turns into 9.
    EXPECT_NE(rewritten.find("{  0,  1, 64,  9, 15,  0,  7,  7,  4,  0,  0,  1,  1}, unusedCarrier,"),
              std::string::npos)
        << rewritten;
    // Row 0 was not asked for: its line is untouched.
    EXPECT_EQ(rewritten.substr(0, rewritten.find("// 0\n")), Source.substr(0, Source.find("// 0\n")));
}

TEST(BankSource, ASourceWithoutTheRowIsRefused) {
    // Row 5 is missing from a table that does exist; the next case has no table at all. Both must
    // throw rather than return the text unchanged.
    EXPECT_THROW(rewriteBankRows(Source, BankImage({}).bytes(), {5}), VoiceError);
    EXPECT_THROW(rewriteBankRows("int x;\n", BankImage({}).bytes(), {0}), VoiceError);
}

TEST(Fit, OnlyFreeRecordsThatAKeyPlaysMayChange) {
    for (int fixed : {0, 38, 129, 131}) EXPECT_FALSE(isFittable(fixed)) << fixed;
    for (int unplayed : {134, 136, 158, 175, 191}) EXPECT_FALSE(isFittable(unplayed)) << unplayed;
    for (int free : {1, 37, 127, 128, 143, 174}) EXPECT_TRUE(isFittable(free)) << free;
    // One record can serve several drum keys, so changing it alters all eight instruments at once.
    EXPECT_EQ(instrumentsOf(143).size(), 8u);  // six toms and two timbales
}

}  // namespace
