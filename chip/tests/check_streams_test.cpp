// The chip's sample against a die-shot based reference: nineteen short register streams,
// each with the reference's first audible words and the SHA-256 of its whole output.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "opl3_functions.h"
#include "reference_chip.h"
#include "sha256.h"

namespace {

// A stream is checked three ways by expect_check_streams: its length, then a short window of words
// (or a near-silence test), then the digest of the whole. The words make a difference readable,
// and the digest finds one anywhere.
struct CheckStream {
    const char *name;
    // Must equal the sum of the script's g counts: m08 renders 3000 + 3000 + 3000 = 9000.
    uint32_t frames;
    // Counted from 0 over the whole stream. This plus the number of words must not exceed frames,
    // since the window is cut out with unchecked iterators; it is not used when words is empty.
    uint32_t first_frame;    // where the words below start
    std::vector<int> words;  // empty: every word of the stream is within +-1 instead (the attack stalls)
    const char *sha256;      // of the left channel, 16-bit little-endian words
    // RR and VV are hexadecimal, both N decimal. Adjacent literals in the table join into one
    // string, so a piece that is continued has to end with its semicolon.
    const char *script;      // "w RR VV" queues a write, "w RR VV x N" N of them, "g N" makes N frames
};

// Register B0 carries the key bit 0x20, the block in bits 2-4 and the top two F-number bits. With
// A0 at 00, "w B0 32" keys channel 0 on at block 4, F-number 0x200, and "w B0 12" drops only the
// key and keeps the pitch. In m06 the key stays down while B0 goes from 26 to 3E, which moves the
// block from 1 to 7 after four frames.
const CheckStream check_streams[] = {
    {"m01",
     2000,
     16,
     {0, 0, 213, 413, 612, 809, 1005, 1198},
     "0cc7f68cd940a7a275f720abec0b7c7cad0f657f84092b937e785e10c7dc51de",
     "w 20 21; w 40 3F; w 23 21; w 43 00; w 63 F0; w 83 00; w A0 00; w B0 32; g 2000"},
    {"m02",
     60000,
     38,
     {2, 2, 5, 5, 5, 6, 13, 14},
     "3bc92a60298bc2d381bce514b2c734fb300ae9f3b2d6ac1af59c52b5a94187aa",
     "w 20 21; w 40 3F; w 23 01; w 43 00; w 63 A6; w 83 47; w A0 00; w B0 32; "
     "g 30000; w B0 12; g 30000"},
    {"m03",
     4000,
     16,
     {0, 0, 213, 413, 612, 809, 1005, 1198},
     "4cd02bac235a25c648810f0b0edb4fe191d3b3496a3f9e3a915b5e910f349263",
     "w 20 21; w 40 3F; w 23 21; w 43 00; w 63 F0; w 83 00; w A0 00; w B0 32; "
     "w 30 21; w 50 3F; w 33 21; w 53 00; w 73 F0; w 93 00; w A6 00; w B6 2E; g 2000; "
     "w 31 21; w 51 00; w 71 F0; w 91 00; w 34 22; w 54 00; w 74 F0; w 94 00; "
     "w C7 01; w A7 80; w B7 31; g 2000"},
    {"m04",
     1000,
     16,
     {0, 0, 809, 1575, 2186, 2656, 2992, 3176},
     "102ad9314696b3485bbba1362824313e698041580d6f6c680d8cb7143c80b06b",
     "w 20 21; w 40 3F; w 23 21; w 43 00; w 63 FD; w 83 F0; w A0 00; w B0 3A; g 1000"},
    {"m05",
     400,
     22,
     {0, 1, 4, 5, 12, 25, 48, 52},
     "5eeb112a05983e36129c629282b00e9ca1332281f1700958d6da275916532b7c",
     "w 20 21; w 40 3F; w 23 21; w 43 00; w 63 CF; w 83 40; w A0 00; w B0 32; g 400"},
    {"m05b",
     400,
     16,
     {0, 0, 213, 413, 599, 792, 962, 1123},
     "adcba467777cf999a0ddedf622c94818d45d54622523ea4955bc2102a0e799cb",
     "w 20 21; w 40 3F; w 23 01; w 43 00; w 63 FC; w 83 1C; w A0 00; w B0 32; g 400"},
    {"m06",
     3004,
     0,
     {},
     "01617edc6210d341f9ede1c89da4e07a20820fc73d0f35d8ec2179b47d2f5e34",
     "w 20 21; w 40 3F; w 23 31; w 43 00; w 63 D0; w 83 00; w A0 00; w B0 26; g 4; "
     "w B0 3E; g 3000"},
    {"m07",
     30000,
     18,
     {0, 0, 213, 413, 612, 809, 1005, 1198},
     "0e4efd5e1873e6b5695cd04b6859f43b99a4a543371dcd38ec59631159b2de94",
     "w BD 80; w 20 21; w 40 3F; w 23 A1; w 43 00; w 63 F0; w 83 00; w A0 00; "
     "w B0 32; g 30000"},
    {"m08",
     9000,
     18,
     {0, 0, 213, 413, 612, 809, 1005, 1198},
     "2d08b243c89e270f22d30596618fca89b66a0fb8ed4e9f9d89b7db137c11ccd3",
     "w BD 80; w 20 21; w 40 3F; w 23 A1; w 43 00; w 63 F0; w 83 00; w A0 00; "
     "w B0 32; g 3000; w BD 00; g 3000; w BD 80; g 3000"},
    {"m09",
     10000,
     18,
     {0, 0, 388, 785, 1172, 1550, 1914, 2258},
     "573f5d298088ee520a01b16e94674b2b172ad2deb2578d9319f9a0fff9811fc2",
     "w BD 40; w 20 21; w 40 3F; w 23 61; w 43 00; w 63 F0; w 83 00; w A0 FF; "
     "w B0 33; g 10000"},
    {"m10",
     3000,
     14,
     {0, -2, -4, 22, 22, 20, 8164, 8166},
     "6862cc5834bea5470d3c55173187c3f83069e5cd697d9965ae511cd692cd1e16",
     "w A7 00; w B7 12; w 34 21; w 54 00; w 74 F0; w 94 00; w BD 28; g 3000"},
    {"m11",
     3000,
     18,
     {0, -2, 7824, -2586, -7828, -2588, 7822, -2586},
     "c72fc1fa6ae4245e1a1b769d2fc6efb9396137b500d2fea4b6d8c5e0eb404efb",
     "w A7 00; w B7 12; w A8 00; w B8 12; w 31 21; w 51 00; w 71 F0; w 91 00; "
     "w BD 21; g 3000"},
    {"m13",
     21000,
     16,
     {0, 0, 112, 213, 312, 413, 512, 612},
     "a2afbe373e4cbf6d3c2e8b65232c3b728a0d87bfcf40988ab0b68c779d37aac5",
     "w 20 21; w 40 3F; w 23 31; w 43 00; w 63 F5; w 83 F0; w A0 00; w B0 31; g 1000; "
     "w 08 40; g 20000"},
    {"e02",
     2200,
     16,
     {0, 0, 213, 413, 612, 809, 1005, 1198},
     "5e9673cd47f7e8da0dbbc3505f57d826d7e2282ba77863463086baa27440ab53",
     "w 20 21; w 40 3F; w 23 21; w 43 00; w 63 F0; w 83 0F; w A0 00; w B0 32; g 2000; "
     "w B0 12; g 200"},
    {"e02b",
     5000,
     16,
     {0, 0, 213, 413, 612, 809, 1005, 1198},
     "984765cb252356e54f0d6a8969b5dd1cd9189fee17b6c63004f843bf361ad2ea",
     "w 20 21; w 40 3F; w 23 21; w 43 00; w 63 F0; w 83 00; w A0 00; w B0 32; g 2000; "
     "w B0 12; w B0 32; w 40 3F x 1024; g 3000"},
    {"e05",
     28000,
     16,
     {0, 0, 213, 413, 612, 809, 1005, 1198},
     "7284b2f3edf663ada1a9ea6cee5145e382ed18c91662da53d35c23b724cfe27b",
     "w 20 21; w 40 3F; w 23 21; w 43 00; w 63 F6; w 83 80; w A0 00; w B0 32; g 8000; "
     "w 83 20; g 20000"},
    {"e06",
     3274,
     38,
     {2, 2, 5, 5, 5, 6, 13, 14},
     "9654674f66564b379dee8d6e9ee0371e85bd9f1bc412ee59109613ac7aed83e3",
     "w 20 21; w 40 3F; w 23 21; w 43 00; w 63 A0; w 83 0C; w A0 00; w B0 32; g 2000; "
     "w B0 12; g 674; w B0 32; g 600"},
    {"e09",
     5002,
     18,
     {0, -2, 7824, -2586, -7828, -2588, 7822, -2586},
     "b6a6a68aac0223d0daea2f89b70963bb8592a28a2a566cd216fbd8284d30f524",
     "w A7 00; w B7 12; w A8 00; w B8 12; w 31 21; w 51 00; w 71 F0; w 91 00; "
     "w BD 21; g 3000; w BD 00; g 1001; w BD 21; g 1001"},
    {"e10",
     3000,
     18,
     {0, -2, -4, -5796, 5790, -5796, -5796, -5796},
     "14bb4a761610ac2b1190b961a91d649bb06cc842913683d4be6d06bec4871e65",
     "w A7 00; w B7 12; w A8 00; w B8 12; w 35 21; w 55 00; w 75 F0; w 95 00; "
     "w BD 22; g 3000"},
};

using Generator = void (*)(OplChip *, int16_t *, uint32_t);

// Adapts the reference, which takes the chip by reference, to the Generator signature, so that
// both generators run through the same replay and checks.
void plain_form(OplChip *chip, int16_t *frames, uint32_t count) { reference::generate_stream(*chip, frames, count); }

// Replays a script from reset at the native rate; returns the left channel.
std::vector<int16_t> replay(const char *script, Generator generate) {
    // A new chip for each replay, so no state passes from one stream to the next.
    auto chip = std::make_unique<OplChip>();
    OPL3_Reset(chip.get(), OPL_NATIVE_RATE);
    std::vector<int16_t> left;
    std::istringstream commands(script);
    std::string command;
    // Splits at semicolons; the blank left in front of a command is skipped by the >> extraction
    // below.
    while (std::getline(commands, command, ';')) {
        std::istringstream fields(command);
        std::string kind, a, b, times;
        fields >> kind >> a >> b;
        if (kind == "w") {
            unsigned repeat = 1;
            // For a plain write the fields are used up after b, so reading times fails and repeat
            // keeps its 1. "w 40 3F x 1024" yields "x" and 1024.
            if (fields >> times >> repeat) {
                EXPECT_EQ(times, "x");
            }
            // The writes are only queued here and no frame is made between them; they take effect
            // while later g commands generate frames.
            for (unsigned i = 0; i < repeat; ++i)
                OPL3_WriteRegBuffered(chip.get(), static_cast<uint16_t>(std::stoul(a, nullptr, 16)),
                                      static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
        } else {
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value. An unknown command is reported, then still read as a g.
            EXPECT_EQ(kind, "g");
            uint32_t n = static_cast<uint32_t>(std::stoul(a));
            std::vector<int16_t> frames(2 * n);
            generate(chip.get(), frames.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                // Both sides must agree in each frame, which is why keeping and hashing the left
                // one is enough.
                EXPECT_EQ(frames[2 * i], frames[2 * i + 1]);
                left.push_back(frames[2 * i]);
            }
        }
    }
    return left;
}

void expect_check_streams(Generator generate) {
    for (const CheckStream &stream : check_streams) {
        SCOPED_TRACE(stream.name);
        std::vector<int16_t> left = replay(stream.script, generate);
        // Fatal, since the window below relies on this length; a mismatch leaves the function and
        // the remaining streams are not run.
        ASSERT_EQ(left.size(), stream.frames);
        if (stream.words.empty()) {
            int loud = 0;  // beyond +-1 in ones' complement: outside -2..1
            // In ones' complement minus zero is stored as -1 and minus one as -2, so the four
            // accepted words are -2, -1, 0 and 1.
            for (int16_t word : left) loud += word < -2 || word > 1;
            EXPECT_EQ(loud, 0);
        } else {
            // Widened to int to compare with words directly; for m01 this takes frames 16 to 23.
            std::vector<int> shown(left.begin() + stream.first_frame,
                                   left.begin() + stream.first_frame + stream.words.size());
            EXPECT_EQ(shown, stream.words);
        }
        std::vector<uint8_t> bytes;
        // Bytes are put out low first by hand, so the digest does not depend on the host's byte
        // order. The word -2 is 0xFFFE and gives FE, FF.
        for (int16_t word : left) {
            bytes.push_back(static_cast<uint8_t>(word & 0xFF));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(word) >> 8));
        }
        EXPECT_EQ(sha256::hex_digest(bytes), stream.sha256);
    }
}

TEST(CheckStreams, EmulatorGivesTheReferenceWordsAndDigests) { expect_check_streams(OPL3_GenerateStream); }

// Only the generating function differs from the test above: reset and register writes still go
// through the OPL3_ functions.
TEST(CheckStreams, PlainFormGivesTheReferenceWordsAndDigests) { expect_check_streams(plain_form); }

// Checks the hash helper by itself with the standard "abc" example, so that a digest mismatch in
// the stream tests can be put down to the samples.
TEST(CheckStreams, DigestOfAKnownMessage) {
    std::vector<uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_EQ(sha256::hex_digest(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
