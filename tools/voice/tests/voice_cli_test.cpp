// Runs the quorbell-voice program itself: bad input gets one clear line and a
// non-zero exit, and touches nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "temporary_directory.h"

namespace {

using quorbell::testing::TemporaryDirectoryTest;

// Gives each test a directory of its own and a way to run the program there through the shell. The
// text of the latest run stays in the two members, so a second run replaces it.
class VoiceProgram : public TemporaryDirectoryTest {
protected:
    int run(const std::string &arguments) {
        // The single quotes keep spaces in a path from splitting it. Arguments are pasted in as
        // they are, so a test must quote the paths it passes.
        const std::string command =
            "'" QUORBELL_VOICE_PROGRAM "' " + arguments + " >'" + path("out.txt") + "' 2>'" + path("err.txt") + "'";
        const int status = std::system(command.c_str());
        output = readText("out.txt");
        errors = readText("err.txt");
        // A program ended by a signal has no exit status. It gives -1, which matches none of the
        // expected codes, so a crash cannot pass as a refusal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A file that cannot be opened reads as empty text. Binary mode keeps the bytes unchanged for
    // exact comparison.
    std::string readText(const std::string &name) const {
        std::ifstream file(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    void writeText(const std::string &name, const std::string &text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    std::string output, errors;
};

TEST_F(VoiceProgram, HelpListsTheCommands) {
    EXPECT_EQ(run("--help"), 0);
    for (const char *command : {"score", "kit", "fit", "tour"})
        EXPECT_NE(output.find(command), std::string::npos) << command;
}

TEST_F(VoiceProgram, BadInputGetsOneClearLineAndAFailingExit) {
    writeText("bad.bnk", "ADLIB- but nothing else");
    writeText("not-a-font.sf2", "RIFF....sfbk nothing");
    // Status 2 goes with mistakes in the command line itself, status 1 with files that cannot be
    // read or used. In the row for program 2 the message speaks of record 1, so the test also pins
    // the step from numbers counted from one to records counted from zero.
    const struct {
        std::string arguments;
        int status;
        const char *says;
    } cases[] = {
        {"", 2, "no command"},
        {"sing", 2, "unknown command"},
        {"score --threads 0", 2, "--threads"},
        {"score --soundfont '" + path("missing.sf2") + "'", 1, "cannot read the SoundFont"},
        {"score --soundfont '" + path("not-a-font.sf2") + "'", 1, "cannot read the SoundFont"},
        {"kit --bank '" + path("bad.bnk") + "'", 1, "fails validation"},
        {"kit --bank '" + path("missing.bnk") + "'", 1, "cannot read the bank"},
        {"fit", 2, "needs the records"},
        {"fit --program 129", 2, "--program"},
        {"fit --drums 81-35", 2, "--drums"},
        {"fit --drum 34", 2, "--drum"},
        {"fit --program 2 --source '" + path("missing.cpp") + "'", 1, "cannot read the bank source"},
        {"fit --program 2 --source '" + path("bad.bnk") + "'", 1, "no row for record 1"},
        {"tour", 2, "needs --output"},
        {"tour --output '" + path("ours.wav") + "' --reference-output '" + path("theirs.wav") + "' --soundfont '" +
             path("missing.sf2") + "'",
         1, "cannot read the SoundFont"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.arguments), c.status) << c.arguments;
        EXPECT_NE(errors.find(c.says), std::string::npos) << c.arguments << ": " << errors;
        // Errors belong on the error stream alone; standard output must stay empty.
        EXPECT_TRUE(output.empty()) << c.arguments;
    }
    EXPECT_EQ(readText("bad.bnk"), "ADLIB- but nothing else");
    // The four are the two fixtures plus out.txt and err.txt. A tour that created either sound
    // file before finding its SoundFont missing would raise the count.
    EXPECT_EQ(fileNames().size(), 4u) << "only the fixtures and the captured output";
}

}  // namespace
