// Register sequences of the driver, compared write for write.
#include "chip_recorder.h"
#include "driver_record.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture that runs the driver on a record of its own and compares the recorded register writes.
// The recorder outlives each test, unlike the record, so SetUp has to clear it.
class Driver : public ::testing::Test {
protected:
    void SetUp() override { clearChipRecorder(); }

    // A record as the engine leaves it after its reset, with the log emptied.
    void reset() {
        // The reset's own 43 writes would otherwise stand in front of those a test wants to
        // compare.
        ResetChip(record);
        clearChipRecorder();
    }

    Writes &writes() { return chipRecorder().writes; }
    DriverState &d() { return parts->state; }
    BendCache &bendCache() { return parts->bendCache; }

    // Zeroed, as synthInit leaves them in the engine's record.
    struct Parts {
        DriverState state;
        BendCache bendCache;
        OplChip chip;
    };
    // make_unique value-initializes the parts, which zeroes them. This member has to be declared
    // before record, whose references are bound to it during construction.
    std::unique_ptr<Parts> parts = std::make_unique<Parts>();
    driver::DriverRecord record{parts->state, parts->bendCache, parts->chip};
};

// Sets the values to 0 so that a comparison against registers() checks register numbers and their
// order alone.
Writes registersOf(const Writes &writes) {
    Writes regs;
    for (const RegisterWrite &w : writes) regs.push_back({w.reg, 0});
    return regs;
}

Writes registers(std::initializer_list<uint16_t> list) {
    Writes regs;
    for (uint16_t r : list) regs.push_back({r, 0});
    return regs;
}

// The remaining fields stay 0, so the level register holds just the scaled total level.
OperatorParams operatorWith(uint8_t totalLevel, uint8_t fmConnection) {
    OperatorParams p{};
    p.totalLevel = totalLevel;
    p.fmConnection = fmConnection;
    return p;
}

TEST_F(Driver, ResetChipOnZeroedRecordIssuesTheResetSequence) {
    // A value that the reset would have to overwrite if it touched the slot shadows; it is checked
    // at the end.
    d().slotParams[5].params.totalLevel = 33;
    ResetChip(record);

    // Both values are 0 because the record's rhythm mode is still 0 when the first write goes out;
    // the reset turns it on later.
    Writes expected = {{0xBD, 0x00}, {0x08, 0x00}};
    for (uint16_t c = 0; c < 9; ++c) {
        expected.push_back({uint16_t(0xA0 + c), 0});
        expected.push_back({uint16_t(0xB0 + c), 0});
    }
    // Index 24 reads 343 (0x157) in block 2, giving 0x57 and 0x09. Index 31 reads 515 (0x203) in
    // block 2, giving 0x03 and 0x0A. Neither has the key bit 0x20.
    expected.insert(expected.end(), {{0xA8, 0x57}, {0xB8, 0x09}, {0xA7, 0x03}, {0xB7, 0x0A}});
    for (uint8_t offset :
         {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15})
        expected.push_back({uint16_t(0xE0 + offset), 0});
    expected.push_back({0x01, 0x20});
    // 2 shared registers, 18 channel clears, 4 resting pitch writes, 18 wave selects and 1 enable
    // make 43.
    ASSERT_EQ(expected.size(), 43u);
    EXPECT_EQ(writes(), expected);

    EXPECT_EQ(d().rhythmMode, 1);
    EXPECT_EQ(d().rhythmKeyBits, 0);
    EXPECT_EQ(d().bendRangeSteps, 50);
    EXPECT_EQ(d().waveSelectEnable, 0x20);
    for (uint8_t volume : d().slotVolume) EXPECT_EQ(volume, 127);
    for (unsigned v = 0; v < VOICE_COUNT; ++v) {
        EXPECT_EQ(d().voiceFnumRow[v], d().fnumTable[0]);
        EXPECT_EQ(d().voiceBendSemitones[v], 0);
    }
    for (unsigned i = 0; i < NOTE_INDEX_COUNT; ++i) {
        EXPECT_EQ(d().noteBlock[i], i / 12);
        EXPECT_EQ(d().noteSemitone[i], i % 12);
    }
    EXPECT_EQ(d().voiceLastNote[8], 24);
    EXPECT_EQ(d().voiceLastNote[7], 31);
    EXPECT_EQ(d().voiceKeyDown[8], 0);
    EXPECT_EQ(d().voiceKeyDown[7], 0);
    EXPECT_EQ(d().slotParams[5].params.totalLevel, 33);  // slot shadows survive a reset
}

TEST_F(Driver, ResetChipOnLiveRecordClearsDepthsBeforeItsFirstWriteAndKeepsKeyBitsInIt) {
    reset();
    // Every field from here on is set to something the reset would not leave, so that each check
    // below can fail.
    d().tremoloDepth = 1;
    d().vibratoDepth = 1;
    d().noteSplitSelect = 1;
    d().rhythmKeyBits = 0x05;
    d().bendRangeSteps = 7;
    d().slotVolume[3] = 9;
    d().voiceBendSemitones[2] = -1;
    bendCache() = BendCache{4, 0, d().fnumTable[4]};

    ResetChip(record);
    ASSERT_EQ(writes().size(), 43u);
    // 0x20 for the rhythm mode left by the first reset plus the key bits 0x05; the depth bits 0x80
    // and 0x40 are already gone.
    EXPECT_EQ(writes()[0], (RegisterWrite{0xBD, 0x25}));
    EXPECT_EQ(writes()[1], (RegisterWrite{0x08, 0x00}));
    EXPECT_EQ(d().rhythmKeyBits, 0);
    EXPECT_EQ(d().bendRangeSteps, 50);
    EXPECT_EQ(d().slotVolume[3], 127);
    EXPECT_EQ(d().voiceBendSemitones[2], 0);
    EXPECT_EQ(bendCache().bendCacheStep, 4);  // the engine empties the cache, not the driver
}

TEST_F(Driver, FrequencyNumberTableMatchesTheReferenceTable) {
    // Rows climb by 1/25 semitone: row 24 starts at 363, just below the 364 that opens the next
    // semitone in row 0. The match is exact, so any change to the integer rounding in the table
    // builder shows up here.
    static const uint16_t reference[FNUM_ROWS][SEMITONES] = {
        {343, 364, 385, 408, 433, 459, 486, 515, 546, 579, 614, 650},
        {344, 365, 387, 410, 434, 460, 488, 517, 548, 581, 615, 652},
        {345, 365, 387, 410, 435, 461, 489, 518, 549, 582, 617, 653},
        {346, 366, 388, 411, 436, 462, 490, 519, 550, 583, 618, 655},
        {346, 367, 389, 412, 437, 463, 491, 520, 551, 584, 619, 657},
        {347, 368, 390, 413, 438, 464, 492, 522, 553, 586, 621, 658},
        {348, 369, 391, 415, 439, 466, 493, 523, 554, 587, 622, 660},
        {349, 370, 392, 415, 440, 467, 495, 524, 556, 589, 624, 661},
        {350, 371, 393, 416, 441, 468, 496, 525, 557, 590, 625, 663},
        {351, 372, 394, 417, 442, 469, 497, 527, 558, 592, 627, 665},
        {351, 372, 395, 418, 443, 470, 498, 528, 559, 593, 628, 666},
        {352, 373, 396, 419, 444, 471, 499, 529, 561, 594, 630, 668},
        {353, 374, 397, 420, 445, 472, 500, 530, 562, 596, 631, 669},
        {354, 375, 398, 421, 447, 473, 502, 532, 564, 597, 633, 671},
        {355, 376, 398, 422, 448, 474, 503, 533, 565, 599, 634, 672},
        {356, 377, 399, 423, 449, 475, 504, 534, 566, 600, 636, 674},
        {356, 378, 400, 424, 450, 477, 505, 535, 567, 601, 637, 675},
        {357, 379, 401, 425, 451, 478, 506, 537, 569, 603, 639, 677},
        {358, 379, 402, 426, 452, 479, 507, 538, 570, 604, 640, 679},
        {359, 380, 403, 427, 453, 480, 509, 539, 571, 606, 642, 680},
        {360, 381, 404, 428, 454, 481, 510, 540, 572, 607, 643, 682},
        {360, 382, 405, 429, 455, 482, 511, 541, 574, 608, 645, 683},
        {361, 383, 406, 430, 456, 483, 512, 543, 575, 610, 646, 685},
        {362, 384, 407, 431, 457, 484, 513, 544, 577, 611, 648, 687},
        {363, 385, 408, 432, 458, 485, 514, 545, 578, 612, 649, 688},
    };
    reset();
    for (unsigned r = 0; r < FNUM_ROWS; ++r)
        for (unsigned c = 0; c < SEMITONES; ++c) EXPECT_EQ(d().fnumTable[r][c], reference[r][c]) << r << "," << c;
}

TEST_F(Driver, LevelValueScalesTotalLevelByVolume) {
    struct Case {
        uint8_t totalLevel, keyScaleLevel, volume, value;
    };
    // The low volumes probe the rounding at total level 0: volume 2 gives (252 + 127) / 254 = 1
    // and level 62, while volume 1 gives 253 / 254 = 0 and level 63. The key scale cases add it in
    // bits 6 and 7: 2 << 6 is 0x80, and 5 << 6 keeps only 0x40 in the byte.
    const Case cases[] = {
        {0, 0, 127, 0},
        {0, 0, 64, 31},
        {0, 0, 2, 62},
        {0, 0, 1, 63},
        {0, 0, 0, 63},
        {10, 0, 127, 10},
        {10, 0, 64, 36},
        {63, 0, 127, 63},
        {63, 0, 64, 63},
        {63, 0, 0, 63},
        {0, 2, 127, 0x80},
        {10, 2, 64, 0xA4},
        {74, 0, 127, 10} /* only 6 bits count */,
        {0, 5, 127, 0x40},
    };
    reset();
    for (const Case &c : cases) {
        clearChipRecorder();
        // The shadow is filled directly instead of through SetSlotParam, so the level register is
        // the one write to compare. Slot 4 has offset 0x04, hence register 0x44.
        d().slotParams[4].params.totalLevel = c.totalLevel;
        d().slotParams[4].params.keyScaleLevel = c.keyScaleLevel;
        d().slotVolume[4] = c.volume;
        SndSKslLevel(record, 4);
        EXPECT_EQ(writes(), (Writes{{0x44, c.value}})) << int(c.totalLevel) << " at " << int(c.volume);
    }
}

TEST_F(Driver, SlotRegistersOfModulatorAndCarrierSlots) {
    OperatorParams p{};
    p.keyScaleLevel = 1;
    p.multiple = 0x13;  // low four bits
    p.feedback = 5;
    p.attackRate = 0x1A;  // shifted unmasked: the high bit falls off the byte
    p.sustainLevel = 3;
    p.sustaining = 1;
    p.decayRate = 0x12;
    p.releaseRate = 0x17;
    p.totalLevel = 20;
    p.tremolo = 1;
    // Any nonzero flag counts as set, so 2 has to give the same bit as 1.
    p.keyScaleRate = 2;
    p.fmConnection = 0;
    reset();

    // Slot 13 is the modulator of channel 7 at offset 0x11. Its level 20 at full volume stays 20,
    // so 0x51 gets 0x40 | 0x14 = 0x54; 0x31 gets tremolo 0x80, sustaining 0x20, key scale rate
    // 0x10 and multiple 3, together 0xB3. Wave select 6 is cut to 2.
    SetSlotParam(record, 13, &p, 6);
    EXPECT_EQ(writes(), (Writes{{0xBD, 0x20},
                                {0x08, 0x00},
                                {0x51, 0x54},
                                {0xC7, 0x0B},
                                {0x71, 0xA2},
                                {0x91, 0x37},
                                {0x31, 0xB3},
                                {0xF1, 0x02}}));
    EXPECT_EQ(d().slotParams[13].waveSelect, 2);

    clearChipRecorder();
    // Slot 16 is the carrier of the same channel at offset 0x14. The same parameters give the same
    // values, but no write to 0xC7, since that would overwrite the modulator's connection.
    SetSlotParam(record, 16, &p, 6);
    EXPECT_EQ(
        writes(),
        (Writes{{0xBD, 0x20}, {0x08, 0x00}, {0x54, 0x54}, {0x74, 0xA2}, {0x94, 0x37}, {0x34, 0xB3}, {0xF4, 0x02}}));
}

TEST_F(Driver, ConnectionRegisterTakesFeedbackAndInvertedConnection) {
    struct Case {
        uint8_t feedback, fmConnection, value;
    };
    // Feedback 7 with fmConnection 2 shows that any nonzero connection clears bit 0. Feedback 0x85
    // shifts to 0x10A and loses its top bit, leaving 0x0A.
    const Case cases[] = {{5, 0, 0x0B}, {5, 1, 0x0A}, {0, 0, 0x01}, {7, 2, 0x0E}, {0x85, 1, 0x0A}};
    reset();
    for (const Case &c : cases) {
        clearChipRecorder();
        OperatorParams p{};
        p.feedback = c.feedback;
        p.fmConnection = c.fmConnection;
        // Slot 7 is the modulator of channel 4, so the connection goes to 0xC4. It is the fourth
        // write, after 0xBD, 0x08 and the level.
        SetSlotParam(record, 7, &p, 0);
        ASSERT_EQ(writes().size(), 8u);
        EXPECT_EQ(writes()[3], (RegisterWrite{0xC4, c.value}));
    }
}

TEST_F(Driver, WaveSelectReachesTheChipOnlyWhenEnabled) {
    const OperatorParams p{};
    // There is no reset() before this on purpose, as ResetChip would set the enable flag. The
    // shadow still takes 7 & 3 = 3 while the chip gets 0.
    SetSlotParam(record, 0, &p, 7);  // zeroed record: wave selects disabled
    EXPECT_EQ(d().slotParams[0].waveSelect, 3);
    EXPECT_EQ(writes().back(), (RegisterWrite{0xE0, 0}));
    d().waveSelectEnable = 0x20;
    // Resending the slot without loading it again is enough, because the wave select was kept in
    // the shadow.
    SndSSlotRegisters(record, 0);
    EXPECT_EQ(writes().back(), (RegisterWrite{0xE0, 3}));
}

TEST_F(Driver, SetFreqStoresNoteAndKeyAndClampsTheShiftedIndex) {
    reset();
    // Index 95 reads 650 (0x28A): 0xA0 gets 0x8A, and 0xB0 gets 2 | 7 << 2 | 0x20 = 0x3E. The
    // stored note stays at the unclamped 120.
    SetFreq(record, 0, 120, 1);  // above 95: block 7, semitone 11
    EXPECT_EQ(writes(), (Writes{{0xA0, 0x8A}, {0xB0, 0x3E}}));
    EXPECT_EQ(d().voiceLastNote[0], 120);
    EXPECT_EQ(d().voiceKeyDown[0], 1);

    clearChipRecorder();
    // Index 1 shifted by -2 is -1 and clamps to 0, so 343 is played in block 0. Without a key that
    // leaves 0x01 in 0xB2.
    d().voiceBendSemitones[2] = -2;
    SetFreq(record, 2, 1, 0);  // shifted below 0: index 0
    EXPECT_EQ(writes(), (Writes{{0xA2, 0x57}, {0xB2, 0x01}}));
    EXPECT_EQ(d().voiceLastNote[2], 1);
}

TEST_F(Driver, MelodicNoteOnAndOff) {
    struct Case {
        uint8_t note;
        Writes on;
    };
    // Note 60 is index 48: 343 in block 4 with the key bit gives 0x57 and 0x31. Note 5 plays the
    // same number in block 0, hence 0x21.
    const Case cases[] = {
        {60, {{0xA0, 0x57}, {0xB0, 0x31}}},
        {5, {{0xA0, 0x57}, {0xB0, 0x21}}},    // below 12: index 0
        {127, {{0xA0, 0x8A}, {0xB0, 0x3E}}},  // index 115 plays 95
    };
    for (const Case &c : cases) {
        reset();
        NoteOn(record, 0, c.note);
        EXPECT_EQ(writes(), c.on) << int(c.note);
        EXPECT_EQ(d().voiceKeyDown[0], 1);
        clearChipRecorder();
        NoteOff(record, 0);
        Writes off = c.on;
        // Clearing bit 5 is the whole difference between on and off; the pitch bits have to stay
        // as they were.
        off[1].value &= 0xDF;
        EXPECT_EQ(writes(), off) << int(c.note);
        EXPECT_EQ(d().voiceKeyDown[0], 0);
    }
}

TEST_F(Driver, PitchBendMovesAHeldNoteAtOnce) {
    struct Case {
        uint16_t bend;
        uint8_t low, high;
    };
    // With index 48 held, 16383 is step 49: one semitone up in row 24, which reads 385 (0x181).
    // 12288 is step 25, exactly one semitone, reading 364 (0x16C). 8191 is step -1: one semitone
    // down in row 24, reading 688 (0x2B0) in block 3. Bend 0 is two semitones down, reading 614
    // (0x266). Values above 16383 play as 16383.
    const Case cases[] = {{16383, 0x81, 0x31}, {12288, 0x6C, 0x31}, {8191, 0xB0, 0x2E}, {0, 0x66, 0x2E},
                          {8192, 0x57, 0x31},  {20000, 0x81, 0x31}, {65535, 0x81, 0x31}};
    reset();
    // One note is held through all cases, so the return to 0x57 and 0x31 at bend 8192 also shows
    // that bends do not add up.
    NoteOn(record, 0, 60);
    for (const Case &c : cases) {
        clearChipRecorder();
        SetVoicePitch(record, 0, c.bend);
        EXPECT_EQ(writes(), (Writes{{0xA0, c.low}, {0xB0, c.high}})) << c.bend;
    }
}

TEST_F(Driver, PitchBendOfAReleasedNoteDoesNotKeyItAgain) {
    reset();
    NoteOn(record, 3, 60);
    NoteOff(record, 3);
    clearChipRecorder();
    SetVoicePitch(record, 3, 12288);
    // The pitch moves up a semitone to 364 in block 4, but the high byte is 0x11 instead of 0x31
    // because the key stays off.
    EXPECT_EQ(writes(), (Writes{{0xA3, 0x6C}, {0xB3, 0x11}}));
}

TEST_F(Driver, PitchBendBelowTheLowestNotePlaysIndexZero) {
    reset();
    // Note 12 is already index 0, so the two semitones down of bend 0 lead to -2 and the clamp.
    NoteOn(record, 0, 12);
    clearChipRecorder();
    SetVoicePitch(record, 0, 0);
    EXPECT_EQ(writes(), (Writes{{0xA0, 0x57}, {0xB0, 0x21}}));
}

TEST_F(Driver, BendCacheIsComputedWhenEmptyAndReusedForTheSameStep) {
    reset();
    // The step is preset to the very -1 the next call computes, so a comparison by step alone
    // would wrongly take the 7 semitones from here.
    bendCache() = BendCache{-1, 7, nullptr};  // empty, whatever the step reads
    // (8100 - 8192) * 50 = -4600, which shifts down to -1: one semitone lower plus row 24.
    SetVoicePitch(record, 0, 8100);           // step -1
    EXPECT_EQ(d().voiceBendSemitones[0], -1);
    EXPECT_EQ(d().voiceFnumRow[0], d().fnumTable[24]);
    EXPECT_EQ(bendCache().bendCacheStep, -1);
    EXPECT_EQ(bendCache().bendCacheSemitones, -1);
    EXPECT_EQ(bendCache().bendCacheRow, d().fnumTable[24]);

    // A marked cache shows that the same step reads it instead of computing.
    bendCache().bendCacheSemitones = 1;
    bendCache().bendCacheRow = d().fnumTable[5];
    SetVoicePitch(record, 1, 8029);  // step -1 too
    EXPECT_EQ(d().voiceBendSemitones[1], 1);
    EXPECT_EQ(d().voiceFnumRow[1], d().fnumTable[5]);

    // 8029 gives -8150, still step -1, but 8028 gives -8200 and so step -2. The changed step
    // forces a new computation: one semitone down plus row 23.
    SetVoicePitch(record, 1, 8028);  // step -2
    EXPECT_EQ(d().voiceBendSemitones[1], -1);
    EXPECT_EQ(d().voiceFnumRow[1], d().fnumTable[23]);
}

TEST_F(Driver, TomTomTunesItsChannelAndTheSnareChannelThenKeysInRhythmRegister) {
    reset();
    NoteOn(record, 8, 60);
    // The tom-tom takes index 48 and the snare channel index 55, which reads 515 in block 4. Both
    // high bytes, 0x11 and 0x12, lack the key bit; the sound starts with 0x04 in 0xBD.
    EXPECT_EQ(writes(), (Writes{{0xA8, 0x57}, {0xB8, 0x11}, {0xA7, 0x03}, {0xB7, 0x12}, {0xBD, 0x24}}));
    EXPECT_EQ(d().voiceLastNote[8], 48);
    EXPECT_EQ(d().voiceLastNote[7], 55);
    clearChipRecorder();
    NoteOff(record, 8);
    // Releasing touches the rhythm register alone; the two channels keep their pitches.
    EXPECT_EQ(writes(), (Writes{{0xBD, 0x20}}));
}

TEST_F(Driver, BassDrumHasItsOwnPitchButNoChannelKey) {
    reset();
    NoteOn(record, 6, 36);
    // Note 36 is index 24, block 2, sent without a channel key; bit 0x10 in 0xBD strikes the drum.
    EXPECT_EQ(writes(), (Writes{{0xA6, 0x57}, {0xB6, 0x09}, {0xBD, 0x30}}));
    clearChipRecorder();
    SetVoicePitch(record, 6, 16383);
    // Step 49 moves index 24 to 25 in row 24, reading 385 in block 2. The drum's key bit in 0xBD
    // is not resent.
    EXPECT_EQ(writes(), (Writes{{0xA6, 0x81}, {0xB6, 0x09}}));
    clearChipRecorder();
    // Voices 7 to 10 share two channels, so a bend for one of them is ignored.
    for (uint8_t v = 7; v <= 10; ++v) SetVoicePitch(record, v, 0);
    EXPECT_TRUE(writes().empty());
}

TEST_F(Driver, OneSlotRhythmVoicesKeyOnlyInRhythmRegister) {
    struct Case {
        uint8_t voice, rhythmRegister;
    };
    for (const Case &c : {Case{7, 0x28}, Case{9, 0x22}, Case{10, 0x21}}) {
        reset();
        NoteOn(record, c.voice, 60);
        // The different pitch leaves no trace, since these voices write no frequency.
        NoteOn(record, c.voice, 72);  // already keyed: the same value again
        EXPECT_EQ(writes(), (Writes{{0xBD, c.rhythmRegister}, {0xBD, c.rhythmRegister}})) << int(c.voice);
        clearChipRecorder();
        NoteOff(record, c.voice);
        EXPECT_EQ(writes(), (Writes{{0xBD, 0x20}}));
    }
}

TEST_F(Driver, VolumeOfFrequencyModulationTimbreSetsOnlyTheCarrier) {
    reset();
    // Slots 0 and 3 are the modulator and carrier of voice 0. A nonzero connection in the
    // modulator makes the volume stop at the carrier.
    d().slotParams[0].params = operatorWith(10, 1);
    d().slotParams[3].params = operatorWith(0, 1);
    // 128 and 255 are cut to 127, so all three must leave the carrier's level at 0.
    for (uint8_t loudest : {127, 128, 255}) {
        clearChipRecorder();
        SetVoiceVolume(record, 0, loudest);
        EXPECT_EQ(writes(), (Writes{{0x43, 0}})) << int(loudest);
    }
    clearChipRecorder();
    SetVoiceVolume(record, 0, 64);
    EXPECT_EQ(writes(), (Writes{{0x43, 31}}));
    // The modulator's stored volume has to stay at the full 127 the reset gave it.
    EXPECT_EQ(d().slotVolume[0], 127);
}

TEST_F(Driver, VolumeOfAdditiveTimbreSetsCarrierThenModulator) {
    reset();
    // Slot 12 is the bass drum's modulator. Its level 10 at volume 64 becomes 36, and the
    // carrier's level 0 becomes 31; the carrier is written first.
    d().slotParams[12].params = operatorWith(10, 0);
    SetVoiceVolume(record, 6, 64);
    EXPECT_EQ(writes(), (Writes{{0x53, 31}, {0x50, 36}}));
    clearChipRecorder();
    SetVoiceVolume(record, 7, 64);  // snare drum: its single slot
    EXPECT_EQ(writes(), (Writes{{0x54, 31}}));
    EXPECT_EQ(d().slotVolume[16], 64);
}

TEST_F(Driver, ModulatorKeepsItsLastAdditiveVolumeUnderALaterFrequencyModulationTimbre) {
    reset();
    OPERATOR additive{};
    additive.modulator = operatorWith(10, 0);
    // The timbre comes before the volume because SetVoiceVolume looks at the loaded connection to
    // decide whether the modulator follows.
    SetVoiceTimbre(record, 0, &additive);
    SetVoiceVolume(record, 0, 64);
    OPERATOR fm{};
    fm.modulator = operatorWith(10, 1);
    clearChipRecorder();
    SetVoiceTimbre(record, 0, &fm);
    ASSERT_EQ(writes().size(), 15u);
    // Loading the second timbre uses the modulator volume of 64 left by the first, so its level is
    // 36 and not the plain 10.
    EXPECT_EQ(writes()[2], (RegisterWrite{0x40, 36}));
}

TEST_F(Driver, TimbreLoadsTheSlotsOfEachVoiceKind) {
    struct Case {
        uint8_t voice;
        Writes regs;
    };
    // Two-slot voices write 15 registers. Of the one-slot voices, 8 and 10 use modulator slots and
    // so write a connection register, while 7 and 9 use carrier slots and do not.
    const Case cases[] = {
        {0, registers({0xBD, 0x08, 0x40, 0xC0, 0x60, 0x80, 0x20, 0xE0, 0xBD, 0x08, 0x43, 0x63, 0x83, 0x23, 0xE3})},
        {5, registers({0xBD, 0x08, 0x4A, 0xC5, 0x6A, 0x8A, 0x2A, 0xEA, 0xBD, 0x08, 0x4D, 0x6D, 0x8D, 0x2D, 0xED})},
        {6, registers({0xBD, 0x08, 0x50, 0xC6, 0x70, 0x90, 0x30, 0xF0, 0xBD, 0x08, 0x53, 0x73, 0x93, 0x33, 0xF3})},
        {7, registers({0xBD, 0x08, 0x54, 0x74, 0x94, 0x34, 0xF4})},
        {8, registers({0xBD, 0x08, 0x52, 0xC8, 0x72, 0x92, 0x32, 0xF2})},
        {9, registers({0xBD, 0x08, 0x55, 0x75, 0x95, 0x35, 0xF5})},
        {10, registers({0xBD, 0x08, 0x51, 0xC7, 0x71, 0x91, 0x31, 0xF1})},
    };
    // The two halves differ in every field set here, so that a value taken from the wrong half is
    // noticed.
    OPERATOR timbre{};
    timbre.modulator.feedback = 3;
    timbre.modulator.fmConnection = 0;
    timbre.modulator.totalLevel = 11;
    timbre.carrier.feedback = 6;
    timbre.carrier.fmConnection = 1;
    timbre.carrier.totalLevel = 22;
    timbre.modulatorWave = 1;
    timbre.carrierWave = 2;
    for (const Case &c : cases) {
        reset();
        SetVoiceTimbre(record, c.voice, &timbre);
        EXPECT_EQ(registersOf(writes()), c.regs) << int(c.voice);
        for (const RegisterWrite &w : writes())
            if (w.reg >= 0xC0 && w.reg <= 0xC8) {
                // The modulator's feedback 3 with an additive connection gives 3 << 1 | 1 = 0x07;
                // the carrier's fields would give 0x0C.
                EXPECT_EQ(w.value, 0x07) << "from the modulator half only";
            }
    }
    reset();
    // The hi-hat's slot 13 takes the modulator half, and the bass drum's carrier slot 15 the
    // carrier half.
    SetVoiceTimbre(record, 10, &timbre);
    EXPECT_EQ(d().slotParams[13].params.totalLevel, 11);
    EXPECT_EQ(d().slotParams[13].waveSelect, 1);
    SetVoiceTimbre(record, 6, &timbre);
    EXPECT_EQ(d().slotParams[15].params.totalLevel, 22);
    EXPECT_EQ(d().slotParams[15].waveSelect, 2);
}

TEST_F(Driver, VoicesOutsideTheVoicesInUseWriteNothing) {
    reset();
    const OPERATOR timbre{};
    // 11 is the first number past the rhythm voices and 255 the largest a byte can hold.
    for (uint8_t voice : {11, 12, 255}) {
        SetVoiceTimbre(record, voice, &timbre);
        SetVoicePitch(record, voice, 0);
        SetVoiceVolume(record, voice, 64);
        NoteOn(record, voice, 60);
        NoteOff(record, voice);
        SetFreq(record, voice, 48, 1);
    }
    // Slot 18 is the first one past the tables. These functions check slots themselves, apart from
    // the voice checks above.
    SndSKslLevel(record, 18);
    SndSSlotRegisters(record, 200);
    EXPECT_TRUE(writes().empty());

    d().rhythmMode = 0;  // nine melodic voices: 6 to 8 are channels, 9 and 10 do not exist
    NoteOn(record, 7, 60);
    // Outside rhythm mode voice 7 is keyed in its own channel register, 0x31, and 0xBD is left
    // alone.
    EXPECT_EQ(writes(), (Writes{{0xA7, 0x57}, {0xB7, 0x31}}));
    clearChipRecorder();
    // 9 and 10 are valid in rhythm mode, so silence here shows that the limit follows the mode.
    SetVoiceTimbre(record, 9, &timbre);
    NoteOn(record, 10, 60);
    EXPECT_TRUE(writes().empty());
}

}  // namespace
