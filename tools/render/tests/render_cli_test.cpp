// Runs the quorbell-render program itself.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "midi_fixtures.h"
#include "bank.h"
#include "temporary_directory.h"

namespace quorbell {
namespace {

namespace fs = std::filesystem;
using namespace quorbell::testing;

class RenderProgram : public TemporaryDirectoryTest {
protected:
    // Runs the program with the arguments (already quoted as needed); returns its exit code.
    int run(const std::string &arguments) {
        const std::string command =
            "'" QUORBELL_RENDER_PROGRAM "' " + arguments + " 2>'" + (directory / "stderr.txt").string() + "'";
        const int status = std::system(command.c_str());
        errors.clear();
        std::ifstream file(directory / "stderr.txt");
        errors.assign(std::istreambuf_iterator<char>(file), {});
        fs::remove(directory / "stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void write(const std::string &name, const Bytes &bytes) const {
        std::ofstream(directory / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::string errors;
};

TEST_F(RenderProgram, RendersTheDemoSongToAWavFile) {
    ASSERT_EQ(run("-q -o '" + path("demo.wav") + "'"), 0) << errors;
    EXPECT_EQ(errors, "");
    SF_INFO info{};
    SNDFILE *file = sf_open(path("demo.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_GE(info.frames, 30 * 44100);
    EXPECT_LE(info.frames, 70 * 44100);
    sf_close(file);
    EXPECT_EQ(fileNames().size(), 1u) << "temporary files left behind";
}

TEST_F(RenderProgram, PlaysWithABankFileAndWritesFlac) {
    write("song.mid", midiFile(0, 96, {join({{0x00, 0x90, 0x3C, 0x64}, {0x60, 0x80, 0x3C, 0x00}, EndOfTrack})}));
    write("copy.bnk", Bytes(bankImage, bankImage + BANK_IMAGE_SIZE));
    ASSERT_EQ(run("'" + path("song.mid") + "' --bank '" + path("copy.bnk") + "' -q --tail 0 -r 22050 -o '" +
                  path("song.flac") + "'"),
              0)
        << errors;
    SF_INFO info{};
    SNDFILE *file = sf_open(path("song.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, 11025);  // half a second, no tail
    sf_close(file);

    // The same render as WAV through a pipe.
    ASSERT_EQ(run("'" + path("song.mid") + "' -q --tail 0 -r 22050 -o - | cat > '" + path("piped.wav") + "'"), 0)
        << errors;
    file = sf_open(path("piped.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, 11025);
    sf_close(file);
}

TEST_F(RenderProgram, BadInputFailsWithOneLineNamingTheFileAndLeavesNoOutput) {
    const Bytes good = midiFile(0, 96, {join({{0x00, 0x90, 0x3C, 0x64}, {0x60, 0x80, 0x3C, 0x00}, EndOfTrack})});
    write("not-midi.mid", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    write("truncated.mid", Bytes(good.begin(), good.end() - 2));
    write("format2.mid", midiFile(2, 96, {EndOfTrack}));
    write("running.mid", midiFile(0, 96, {{0x00, 0x3C, 0x64}}));
    write("good.mid", good);
    // One quarter note a tick, the slowest tempo, and the longest delta: years of silence.
    write("endless.mid",
          midiFile(0, 1, {{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00}}));
    // Seven hours at 192 ticks a second: more than a WAV file holds at 44100 Hz.
    write("seven-hours.mid", midiFile(0, 96, {{0x82, 0xA7, 0xA8, 0x00, 0xFF, 0x2F, 0x00}}));
    write("bad.bnk", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'a', 'n', 'k'});
    struct Case {
        std::string arguments;
        std::string mentions;
    };
    const Case cases[] = {
        {"'" + path("missing.mid") + "'", "missing.mid: cannot open"},
        {"'" + path("not-midi.mid") + "'", "not-midi.mid: byte 0: not a Standard MIDI File"},
        {"'" + path("truncated.mid") + "'", "truncated.mid: byte 14: chunk length"},
        {"'" + path("format2.mid") + "'", "format2.mid: byte 8: format 2"},
        {"'" + path("running.mid") + "'", "running.mid: byte 23: "},
        {"'" + path("good.mid") + "' --bank '" + path("bad.bnk") + "'", "bad.bnk: not an AdLib BNK"},
        {"'" + path("good.mid") + "' --rate 4000", "--rate"},
        {"'" + path("endless.mid") + "'", "endless.mid: the song lasts"},
        {"'" + path("seven-hours.mid") + "'", "seven-hours.mid: the song lasts 7:00:00, more than a WAV file holds"},
        {"'" + path("good.mid") + "' -o '" + path("good.mid") + "'", "good.mid: is an input of this render"},
    };
    const size_t filesBefore = fileNames().size();
    for (const Case &c : cases) {
        EXPECT_NE(run("-o '" + path("out.wav") + "' " + c.arguments), 0) << c.arguments;
        EXPECT_NE(errors.find(c.mentions), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_FALSE(fs::exists(path("out.wav"))) << c.arguments;
        EXPECT_EQ(fileNames().size(), filesBefore) << c.arguments;
    }
    EXPECT_EQ(fs::file_size(path("good.mid")), good.size());
}

}  // namespace
}  // namespace quorbell
