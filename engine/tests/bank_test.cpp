// The built-in bank image: file layout, names, the fixed rows and the voices of
// the percussive records.
#include "bank.h"
#include "engine_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The image is a 28-byte header, then 192 name entries of 12 bytes, then 192 instrument records of
// 30 bytes.
constexpr size_t nameOffset = 28;
// 28 + 192 * 12 = 2332, and 2332 + 192 * 30 = 8092, the size of the whole image.
constexpr size_t recordOffset = 2332;

// In a record, byte 0 is the percussive flag, byte 1 the voice number, bytes 2 to 14 the modulator
// and 15 to 27 the carrier. The index is not checked, so it has to stay below 192.
const uint8_t *record(size_t i) { return bankImage + recordOffset + 30 * i; }
// Joins the bytes low one first, so neither the host's byte order nor the alignment of the field
// matters.
uint32_t read16(size_t at) { return bankImage[at] | bankImage[at + 1] << 8; }
uint32_t read32(size_t at) { return read16(at) | read16(at + 2) << 16; }

TEST(BankImage, HeaderIsAdlibVersionOneWith175Of192Entries) {
    EXPECT_EQ(sizeof bankImage, 8092u);
    EXPECT_EQ(bankImage[0], 1);
    EXPECT_EQ(bankImage[1], 0);
    EXPECT_EQ(std::memcmp(bankImage + 2, "ADLIB-", 6), 0);
    // 175 is 47 drums plus 128 programs; the other 17 of the 192 entries are free.
    EXPECT_EQ(read16(8), 175u);
    EXPECT_EQ(read16(10), 192u);
    EXPECT_EQ(read32(12), nameOffset);
    EXPECT_EQ(read32(16), recordOffset);
    for (size_t i = 20; i < 28; ++i) EXPECT_EQ(bankImage[i], 0) << i;
}

TEST(BankImage, NameRecordsListDrumsThenProgramsThenFreeEntries) {
    std::vector<std::string> usedNames;
    for (size_t entry = 0; entry < 192; ++entry) {
        // An entry is a two-byte record index, a used flag and a nine-byte name.
        const size_t at = nameOffset + 12 * entry;
        // Starts as all zeros because the comparison below covers all nine name bytes, padding
        // included.
        char expected[10] = {};
        unsigned index;
        uint8_t used = 1;
        if (entry < 47) {
            // Drum entries are named by key in five digits: entry 0 is "00035" and points to
            // record 128.
            index = unsigned(128 + entry);
            std::snprintf(expected, sizeof expected, "%05u", unsigned(35 + entry));
        } else if (entry < 175) {
            // Program entries count from 1 in three digits: entry 47 is "001" and points to record
            // 0, entry 174 is "128" and points to record 127.
            index = unsigned(entry - 47);
            std::snprintf(expected, sizeof expected, "%03u", index + 1);
        } else {
            // A free entry points to the record of its own number and has an empty name.
            index = unsigned(entry);
            used = 0;
        }
        EXPECT_EQ(read16(at), index) << entry;
        EXPECT_EQ(bankImage[at + 2], used) << entry;
        EXPECT_EQ(std::memcmp(bankImage + at + 3, expected, 9), 0) << entry << " " << expected;
        if (used) usedNames.emplace_back(reinterpret_cast<const char *>(bankImage + at + 3));
    }
    // The order is by characters, not by number: "00081" comes before "001" because its third
    // character is smaller. That is why the drums precede the programs.
    EXPECT_TRUE(std::is_sorted(usedNames.begin(), usedNames.end()));
}

TEST(BankImage, TellingRowsAreByteForByte) {
    struct Row {
        size_t index;
        uint8_t bytes[30];
    };
    // A melodic program, a percussive program, a bass drum and a snare, so both values of the
    // percussive flag and the voices 0, 6 and 7 are covered.
    const Row rows[] = {
        {0, {0, 0, 1, 1, 3, 15, 5, 0, 1, 1, 15, 0, 0, 0, 1, 0, 1, 122, 13, 4, 0, 2, 3, 0, 0, 0, 1, 1, 0, 0}},
        {38, {1, 6, 2, 0, 5, 6, 4, 1, 4, 3, 19, 0, 1, 1, 1, 1, 2, 12, 10, 4, 1, 1, 3, 3, 0, 1, 1, 1, 0, 0}},
        {129, {1, 6, 0, 0, 0, 10, 12, 0, 10, 8, 11, 0, 0, 0, 1, 0, 0, 122, 13, 11, 0, 2, 7, 0, 0, 0, 0, 1, 0, 0}},
        {131,
         {1, 7, 0, 0, 65, 15, 15, 0, 7, 5, 7, 0, 0, 1, 1, 176, 210, 12, 94, 4, 0, 0, 1, 163, 43, 234, 0, 1, 2, 94}},
    };
    for (const Row &row : rows)
        for (size_t b = 0; b < 30; ++b) EXPECT_EQ(record(row.index)[b], row.bytes[b]) << row.index << ":" << b;
}

TEST(BankImage, ProgramsAreMelodicExceptTheSixOnTheBassDrum) {
    for (size_t p = 0; p < 128; ++p) {
        // These six programs are percussive records on voice 6, so their notes share that voice
        // with the drum channel's bass drum.
        const bool onBassDrum = p == 38 || p == 39 || p == 55 || p == 116 || p == 117 || p == 118;
        EXPECT_EQ(record(p)[0], onBassDrum ? 1 : 0) << p;
        EXPECT_EQ(record(p)[1], onBassDrum ? 6 : 0) << p;
    }
}

// The reference drum map, with the voice of the record each key plays.
struct DrumRow {
    uint8_t key, patch, pitch, voice;
};
// Written out separately from drumTable, so a change to the map has to be made in both. Eight keys
// share record 143 and differ only in pitch, such as key 41 at 48 and key 50 at 67.
const DrumRow referenceDrumMap[47] = {
    {35, 128, 47, 6},  {36, 129, 36, 6},  {37, 130, 67, 6}, {38, 131, 60, 7},  {39, 132, 60, 7},  {40, 133, 60, 7},
    {41, 143, 48, 8},  {42, 135, 60, 10}, {43, 143, 52, 8}, {44, 137, 60, 10}, {45, 143, 55, 8},  {46, 139, 60, 10},
    {47, 143, 60, 8},  {48, 143, 64, 8},  {49, 142, 60, 9}, {50, 143, 67, 8},  {51, 144, 60, 10}, {52, 145, 60, 10},
    {53, 146, 60, 10}, {54, 147, 60, 10}, {55, 148, 60, 9}, {56, 160, 48, 9},  {57, 150, 60, 9},  {58, 151, 60, 9},
    {59, 152, 60, 9},  {60, 153, 67, 8},  {61, 154, 62, 8}, {62, 155, 67, 8},  {63, 156, 67, 8},  {64, 157, 60, 8},
    {65, 143, 60, 8},  {66, 143, 55, 8},  {67, 160, 53, 9}, {68, 161, 48, 9},  {69, 162, 60, 7},  {70, 163, 60, 7},
    {71, 164, 79, 8},  {72, 165, 79, 8},  {73, 166, 60, 7}, {74, 167, 60, 7},  {75, 168, 91, 8},  {76, 169, 60, 8},
    {77, 170, 53, 8},  {78, 171, 60, 7},  {79, 172, 60, 7}, {80, 173, 79, 6},  {81, 174, 79, 6},
};

TEST(BankImage, DrumTableAndDrumRecordsFollowTheReferenceMap) {
    for (size_t i = 0; i < 47; ++i) {
        const DrumRow &row = referenceDrumMap[i];
        EXPECT_EQ(quorbell::drumTable[i].key, row.key);
        // The key is cast for the message because a uint8_t would print as a character.
        EXPECT_EQ(quorbell::drumTable[i].patch, row.patch) << int(row.key);
        EXPECT_EQ(quorbell::drumTable[i].pitch, row.pitch) << int(row.key);
        EXPECT_EQ(record(row.patch)[1], row.voice) << int(row.key);
        DrumMapEntry entry{};
        ASSERT_EQ(synthDrumMapEntry(row.key, &entry), 1) << int(row.key);
        EXPECT_EQ(entry.patch, row.patch) << int(row.key);
        EXPECT_EQ(entry.pitch, row.pitch) << int(row.key);
    }
    // Goes over all the drum records, including those no key maps to, such as 134, which the loop
    // above never reaches.
    for (size_t r = 128; r < 175; ++r) {
        EXPECT_EQ(record(r)[0], 1) << r;
        EXPECT_GE(record(r)[1], 6) << r;
        EXPECT_LE(record(r)[1], 10) << r;
    }
}

TEST(BankImage, FreeRecordsAreZero) {
    // Records 175 to 179 still fall within PATCH_COUNT, so their zeros are what the engine loads
    // there.
    for (size_t r = 175; r < 192; ++r)
        for (size_t b = 0; b < 30; ++b) EXPECT_EQ(record(r)[b], 0) << r << ":" << b;
}
// Songs often send no drum note-offs and a rhythm voice stays keyed until struck again,
// so a drum has to die away by itself while keyed.
TEST(BankImage, DrumTimbresDoNotSustain) {
    for (size_t r = 128; r < 175; ++r) {
        EXPECT_EQ(record(r)[2 + 5], 0) << r << " modulator";
        // Voice 6 is the one rhythm voice that sounds through two slots, so its carrier must die
        // away as well. The other rhythm voices have one slot each, described by the modulator
        // block.
        if (record(r)[1] == 6) {
            EXPECT_EQ(record(r)[15 + 5], 0) << r << " carrier";
        }
    }
}

TEST(BankImage, CarrierFeedbackBytesHoldTheCustomaryFillers) {
    for (size_t r = 0; r < 175; ++r) {
        // The chip has one feedback setting per channel, taken from the modulator's block, so this
        // byte has no effect on the sound. Clearing it in the bank would still fail here.
        const uint8_t filler = record(r)[15 + 2];
        EXPECT_TRUE(filler == 12 || filler == 65 || filler == 122 || filler == 232) << r;
    }
}

TEST(BankImage, ProgramTransposeTableHoldsTheReferenceOffsets) {
    const std::pair<int, int> shifted[] = {
        {1, -12},  {2, 12},   {5, 12},   {6, -12},  {9, -24},  {18, -12},  {32, 12},   {33, 12},  {34, 12},  {37, 12},
        {38, 12},  {40, -12}, {41, -12}, {43, 12},  {44, -12}, {45, -12},  {47, 12},   {50, -12}, {54, 12},  {55, 12},
        {58, 12},  {62, 12},  {66, 12},  {67, 12},  {69, 12},  {72, -12},  {74, -12},  {75, -12}, {78, -12}, {79, -12},
        {85, -12}, {86, -19}, {89, -12}, {96, -31}, {97, -12}, {99, 12},   {100, 12},  {101, 12}, {102, 12}, {104, 12},
        {106, 12}, {111, 12}, {116, 12}, {117, 12}, {118, 12}, {124, -24}, {125, -36},
    };
    // Programs not listed stay at 0, so an offset added to the table by mistake is caught as well
    // as a wrong one.
    int expected[128] = {};
    for (const auto &[program, offset] : shifted) expected[program] = offset;
    for (int p = 0; p < 128; ++p) {
        EXPECT_EQ(quorbell::programTranspose[p], expected[p]) << p;
        EXPECT_EQ(synthProgramTranspose(p), expected[p]) << p;
    }
}

TEST(BankImage, TableAccessorsRefuseWhatLiesOutsideTheirTables) {
    // Values that must survive the refused calls, which shows that nothing is written on failure.
    DrumMapEntry entry{7, 9};
    // 34 and 82 are the keys directly outside the map on either side.
    for (int key : {-1, 0, DRUM_KEY_FIRST - 1, DRUM_KEY_LAST + 1, 128}) {
        EXPECT_EQ(synthDrumMapEntry(key, &entry), 0) << key;
        EXPECT_EQ(entry.patch, 7) << key;
        EXPECT_EQ(entry.pitch, 9) << key;
    }
    EXPECT_EQ(synthDrumMapEntry(DRUM_KEY_FIRST, nullptr), 0);
    // 0 is also the answer for a valid program without an offset, so a caller cannot tell the two
    // apart.
    for (int program : {-1, 128, 1 << 30}) EXPECT_EQ(synthProgramTranspose(program), 0) << program;
}

TEST(BankImage, RecordNamesCoverTheUsedRecordsOnly) {
    EXPECT_STREQ(synthBankRecordName(0), "Acoustic Grand Piano");
    EXPECT_STREQ(synthBankRecordName(127), "Gunshot");
    EXPECT_STREQ(synthBankRecordName(174), "Open Triangle");
    // 175 and 191 have records in the image, but free ones, and so no name.
    for (int record : {-1, 175, 191, 1 << 30}) EXPECT_STREQ(synthBankRecordName(record), "") << record;
}

}  // namespace
