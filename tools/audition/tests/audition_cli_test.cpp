// Runs the quorbell-audition program itself.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bank.h"
#include "temporary_directory.h"

namespace {

using quorbell::testing::TemporaryDirectoryTest;

// run() sends both of the program's streams into files in the temporary directory, then reads them
// back into output and errors. Each run overwrites both strings, so a test that compares two runs
// has to copy the first result.
class AuditionProgram : public TemporaryDirectoryTest {
protected:
    // Runs the program with the arguments (already quoted as needed); returns its exit code.
    int run(const std::string &arguments) {
        // The macro has to expand to a string literal, because it is joined to the quotes around
        // it at compile time.
        const std::string command =
            "'" QUORBELL_AUDITION_PROGRAM "' " + arguments + " >'" + path("out.txt") + "' 2>'" + path("err.txt") + "'";
        const int status = std::system(command.c_str());
        output = readText("out.txt");
        errors = readText("err.txt");
        // std::system returns a wait status, not the exit code itself. Anything but a normal exit
        // becomes -1, which matches no code these tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A file that cannot be opened reads as an empty string, so callers that compare two files
    // must also check that there is something in them.
    std::string readText(const std::string &name) const {
        std::ifstream file(path(name));
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // The unnamed stream closes at the end of the statement, so the bytes are in the file before a
    // following run() starts the program.
    void writeBytes(const std::string &name, const uint8_t *bytes, size_t size) const {
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char *>(bytes), std::streamsize(size));
    }

    // The file's path in single quotes, for a command line.
    std::string quoted(const std::string &name) const {
        std::string text = "'";
        text += path(name);
        text += "'";
        return text;
    }

    static size_t lines(const std::string &text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

    std::string output, errors;
};

TEST_F(AuditionProgram, PlaysAProgramOverItsRangeIntoAWavFile) {
    ASSERT_EQ(run("-r 8000 -p 1 -o " + quoted("piano.wav")), 0) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_NE(output.find("program 1 Acoustic Grand Piano"), std::string::npos) << output;
    // Two heading lines, the measured note, a blank line, five keys at three velocities.
    EXPECT_EQ(lines(output), 2u + 1 + 1 + 15) << output;
    SF_INFO info{};
    SNDFILE *file = sf_open(path("piano.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 8000);
    // Each note takes 16000 + 4000 = 20000 frames, so the fifteen notes make 300000.
    EXPECT_EQ(info.frames,
              15 * (2 * 8000 + 8000 / 2));  // each note held 1 s, released 1 s, then half a second of silence
    sf_close(file);
}

TEST_F(AuditionProgram, PlaysADrumKeyThroughTheDrumMap) {
    ASSERT_EQ(run("-r 8000 -d 41"), 0) << errors;
    EXPECT_NE(output.find("drum key 41 High Tom"), std::string::npos) << output;
    // A drum is one key at three velocities, so three rows stand where a program has fifteen.
    EXPECT_EQ(lines(output), 2u + 1 + 1 + 3) << output;
}

TEST_F(AuditionProgram, ABankFileReplacesTheBuiltInBank) {
    ASSERT_EQ(run("-r 8000 -p 17"), 0) << errors;
    // The next run() overwrites output, hence the copy.
    const std::string builtIn = output;
    writeBytes("copy.bnk", bankImage, sizeof bankImage);
    ASSERT_EQ(run("-r 8000 -p 17 --bank " + quoted("copy.bnk")), 0) << errors;
    EXPECT_EQ(output, builtIn);

    // The same bank with both operators of the organ never leaving silence (attack rate 0).
    uint8_t quiet[sizeof bankImage];
    std::copy(std::begin(bankImage), std::end(bankImage), quiet);
    // Records are 30 bytes apart from byte 2332 on. Program 17 has index 16, so its record starts
    // at 2332 + 480 = 2812.
    const size_t organ = 2332 + 30 * 16;
    // The two operators start at bytes 2 and 15 of the record with the attack rate 3 bytes into
    // each, which gives bytes 2817 and 2830 of the image.
    quiet[organ + 2 + 3] = 0;
    quiet[organ + 15 + 3] = 0;
    writeBytes("quiet.bnk", quiet, sizeof quiet);
    ASSERT_EQ(run("-r 8000 -p 17 --bank " + quoted("quiet.bnk")), 0) << errors;
    EXPECT_NE(output.find("SILENT"), std::string::npos) << output;
}

TEST_F(AuditionProgram, TheTableFits80ColumnsAndTheWideOneHoldsEveryMeasurement) {
    // Measures in bytes and without the newline: "ab\nabcd\n" gives 4. Text after the last newline
    // is not measured.
    const auto widest = [](const std::string &text) {
        size_t widest = 0, start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            widest = std::max(widest, end - start);
        return widest;
    };
    ASSERT_EQ(run("-r 8000 -p 17 --bank " + quoted("silent.bnk")), 1);  // no such bank yet
    std::vector<uint8_t> silent(bankImage, bankImage + BANK_IMAGE_SIZE);
    // Only the part from the first record on is cleared. What precedes it stays intact, so the
    // file still loads as a bank.
    std::fill(silent.begin() + 2332, silent.end(), 0);
    writeBytes("silent.bnk", silent.data(), silent.size());
    ASSERT_EQ(run("-r 8000 -p 17 --bank " + quoted("silent.bnk")), 0) << errors;
    EXPECT_NE(output.find("SILENT"), std::string::npos) << output;
    EXPECT_LT(widest(output), 80u) << output;
    ASSERT_EQ(run("-r 8000 -d 38"), 0) << errors;
    EXPECT_LT(widest(output), 80u) << output;
    ASSERT_EQ(run("-r 8000 -d 38 --wide"), 0) << errors;
    EXPECT_GT(widest(output), 100u) << output;
    EXPECT_NE(output.find("key Hz"), std::string::npos) << output;
    ASSERT_EQ(run("--version"), 0);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(output.rfind("quorbell-audition ", 0), 0u) << output;
}

TEST_F(AuditionProgram, TheExportedBuiltInBankPlaysAsTheBuiltInBank) {
    ASSERT_EQ(run("--export-bank " + quoted("built-in.bnk")), 0) << errors;
    // The explicit length keeps a zero byte in the image from ending the string early.
    EXPECT_EQ(readText("built-in.bnk"), std::string(reinterpret_cast<const char *>(bankImage), sizeof bankImage));
    ASSERT_EQ(run("-r 8000 -d 38 -o " + quoted("built-in.wav")), 0) << errors;
    ASSERT_EQ(run("-r 8000 -d 38 --bank " + quoted("built-in.bnk") + " -o " + quoted("exported.wav")), 0) << errors;
    const std::string played = readText("built-in.wav");
    // Two missing files would both read as empty and compare equal; the size check rules that out.
    EXPECT_GT(played.size(), 1000u);
    EXPECT_EQ(readText("exported.wav"), played);
}

TEST_F(AuditionProgram, BadInputFailsWithOneLine) {
    writeBytes("garbage.bnk", reinterpret_cast<const uint8_t *>("not a bank"), 10);
    // Status 2 stands for a mistake on the command line, 1 for a file that cannot be read or
    // written. The expected text is only part of the line, so the temporary directory's path in
    // front of a file name does not matter.
    const struct {
        std::string arguments;
        int status;
        const char *says;
    } cases[] = {
        {"--program 0", 2, "--program takes a number from 1 to 128"},
        {"--program 129", 2, "--program takes a number from 1 to 128"},
        {"--drum 34", 2, "--drum takes a number from 35 to 81"},
        {"--rate 100", 2, "--rate takes a number from 8000 to 192000"},
        {"--program", 2, "--program needs a value"},
        {"--loud", 2, "unknown option --loud"},
        {"-p 1 -d 36", 2, "choose one of"},
        {"piano", 2, "unknown option piano"},
        {"--bank " + quoted("missing.bnk"), 1, "missing.bnk: cannot open"},
        {"--bank " + quoted("garbage.bnk"), 1, "garbage.bnk: byte 10: not an AdLib BNK instrument bank"},
        {"--export-bank " + quoted("missing/built-in.bnk"), 1, "built-in.bnk: cannot write"},
    };
    // The checks do not stop the test, so one failing case still lets the later ones run.
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.arguments), c.status) << c.arguments;
        EXPECT_NE(errors.find(c.says), std::string::npos) << c.arguments << ": " << errors;
        EXPECT_EQ(lines(errors), 1u) << c.arguments << ": " << errors;
        EXPECT_EQ(output, "") << c.arguments;
    }
}

}  // namespace
