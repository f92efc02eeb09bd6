// Runs the quorbell-render program itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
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

// The text as a part of a single-quoted shell word.
std::string escapeQuotes(const std::string &text) {
    // A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
    // escaped quote and opens the word again: it's becomes it'\''s.
    std::string escaped;
    for (char c : text) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return escaped;
}

// Each test works in the fixture's temporary directory, starts the real program, and then looks at
// the exit code, the text in errors and the files left behind.
class RenderProgram : public TemporaryDirectoryTest {
protected:
    // Runs the program with the arguments (already quoted as needed); returns its exit code.
    int run(const std::string &arguments) {
        const std::string command =
            "'" QUORBELL_RENDER_PROGRAM "' " + arguments + " 2>'" + (directory / "stderr.txt").string() + "'";
        // The command goes to bash by name because std::system uses sh, and a test below needs
        // PIPESTATUS, which is a bash feature. The whole command becomes one quoted word, so its
        // own quotes have to be escaped.
        const std::string quoted = "bash -c '" + escapeQuotes(command) + "'";
        const int status = std::system(quoted.c_str());
        errors.clear();
        std::ifstream file(directory / "stderr.txt");
        errors.assign(std::istreambuf_iterator<char>(file), {});
        // Removed at once, because tests compare the names and the number of files in the
        // directory.
        fs::remove(directory / "stderr.txt");
        // A shell that did not exit normally gives -1, which matches none of the exit codes the
        // tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the program is run.
    void write(const std::string &name, const Bytes &bytes) const {
        std::ofstream(directory / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Frames of a sound file, -1 if it cannot be read.
    static long long framesOf(const std::string &file) {
        // libsndfile wants the format field to be zero when a file is opened for reading.
        SF_INFO info{};
        SNDFILE *sound = sf_open(file.c_str(), SFM_READ, &info);
        if (!sound) return -1;
        sf_close(sound);
        // The header was read by sf_open, so the count stays valid after the file is closed.
        return info.frames;
    }

    // What the latest run left in stderr.txt; each call of run replaces it.
    std::string errors;
};

// The delta 0x60 is 96 ticks, one quarter note at 96 ticks a quarter. With no tempo event MIDI's
// default of 120 quarters a minute applies, hence 192 ticks a second and 22050 frames at 44100 Hz.
const Bytes shortSong =
    midiFile(0, 96, {join({{0x00, 0x90, 0x3C, 0x64}, {0x60, 0x80, 0x3C, 0x00}, EndOfTrack})});  // half a second

TEST_F(RenderProgram, RendersTheDemoSongToAWavFile) {
    // No input is named, which selects the demo song.
    ASSERT_EQ(run("-q -o '" + path("demo.wav") + "'"), 0) << errors;
    EXPECT_EQ(errors, "");
    SF_INFO info{};
    SNDFILE *file = sf_open(path("demo.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_GE(info.frames, 30 * 44100);
    // The demo song may last 60 seconds, and the default tail adds up to 10 more.
    EXPECT_LE(info.frames, 70 * 44100);
    sf_close(file);
    EXPECT_EQ(fileNames().size(), 1u) << "temporary files left behind";
}

TEST_F(RenderProgram, PlaysWithABankFileAndWritesFlac) {
    write("song.mid", midiFile(0, 96, {join({{0x00, 0x90, 0x3C, 0x64}, {0x60, 0x80, 0x3C, 0x00}, EndOfTrack})}));
    // The bank is the built-in image written out as a file, so the program has to accept its own
    // data through --bank.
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
    // Standard output has no name whose ending could choose a format; WAV is expected then.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, 11025);
    sf_close(file);
}

TEST_F(RenderProgram, BadInputFailsWithOneLineNamingTheFileAndLeavesNoOutput) {
    const Bytes good = midiFile(0, 96, {join({{0x00, 0x90, 0x3C, 0x64}, {0x60, 0x80, 0x3C, 0x00}, EndOfTrack})});
    write("not-midi.mid", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    // The first 14 bytes are the whole MThd chunk: 8 bytes of chunk header and 6 of data. The file
    // thus ends just where a track should begin, which is the byte 14 in the expected message.
    write("no-track.mid", Bytes(good.begin(), good.begin() + 14));
    write("good.mid", good);
    // One quarter note a tick, the slowest tempo, and the longest delta: years of silence.
    write("endless.mid", midiFile(0, 1,
                                  {{0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0x7F, 0x80, 0x3C, 0x00}}));
    // A note held three hours (at 192 ticks a second).
    write("three-hours.mid",
          midiFile(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0xFE, 0xC8, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
    // Seven hours, asked for in full: more than a WAV file holds at 44100 Hz.
    write(
        "seven-hours.mid",
        midiFile(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0x82, 0xA7, 0xA8, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
    struct Case {
        std::string arguments;
        std::string mentions;
    };
    // The lengths follow from the variable-length deltas. FE C8 00 is 126 * 16384 + 72 * 128 =
    // 2073600 ticks, which at 192 ticks a second is 10800 seconds, or 3:00:00. Seven hours at
    // 44100 Hz with 4 bytes a frame is 4445280000 bytes, more than the 4294967295 that a 32-bit
    // RIFF size can express.
    const Case cases[] = {
        {"'" + path("missing.mid") + "'", "missing.mid: cannot open"},
        {"'" + path("not-midi.mid") + "'", "not-midi.mid: byte 0: not a Standard MIDI File"},
        {"'" + path("no-track.mid") + "'", "no-track.mid: byte 14: truncated chunk header"},
        {"'" + path("good.mid") + "' --rate 4000", "--rate"},
        {"'" + path("endless.mid") + "'", "endless.mid: the song lasts"},
        {"'" + path("three-hours.mid") + "'",
         "three-hours.mid: the song lasts 3:00:00; render it with --max-length LENGTH, or with --full-length"},
        {"'" + path("seven-hours.mid") + "' --full-length",
         "seven-hours.mid: the song lasts 7:00:00, more than a WAV file holds"},
        {"'" + path("good.mid") + "' -o '" + path("good.mid") + "'", "good.mid: is an input of this render"},
        {"'" + path("good.mid") + "' -o '" + path("good.aiff") + "'",
         "good.aiff: the name's ending names no audio "
         "format this program writes (wav, flac"},
    };
    // Counted after all the inputs are written, so that any file added by a failed run shows up.
    const size_t filesBefore = fileNames().size();
    for (const Case &c : cases) {
        // The common -o comes first so that a case can bring its own: a later -o replaces the
        // earlier one.
        EXPECT_NE(run("-o '" + path("out.wav") + "' " + c.arguments), 0) << c.arguments;
        EXPECT_NE(errors.find(c.mentions), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_FALSE(fs::exists(path("out.wav"))) << c.arguments;
        // Catches leftovers under any name, such as a temporary file or good.aiff, not just
        // out.wav.
        EXPECT_EQ(fileNames().size(), filesBefore) << c.arguments;
    }
    // One case names good.mid as both input and output; the refusal must come before the file is
    // truncated.
    EXPECT_EQ(fs::file_size(path("good.mid")), good.size());
}

TEST_F(RenderProgram, AReaderThatClosesThePipeEarlyEndsTheRenderQuietly) {
    // head stops after 1000 bytes and closes its end of the pipe while the render is still
    // writing. PIPESTATUS[0] is the exit code of the render; without it the pipeline would report
    // that of head.
    ASSERT_EQ(run("-o - | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}"), 0) << errors;
    EXPECT_EQ(errors, "");
}

TEST_F(RenderProgram, ReadsSongsFromAFifoAndFromStandardInput) {
    write("song.mid", shortSong);
    ASSERT_EQ(mkfifo(path("song.fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer opens it, so the render runs in the
    // background while cat supplies the song. "wait $!" then returns the exit code of the render,
    // not of cat.
    ASSERT_EQ(run("--tail 0 -q -o '" + path("from-fifo.wav") + "' '" + path("song.fifo") + "' & cat '" +
                  path("song.mid") + "' > '" + path("song.fifo") + "'; wait $!"),
              0)
        << errors;
    EXPECT_EQ(framesOf(path("from-fifo.wav")), 22050);
    // Here "-" is an input, not an option, and the shell connects the song to standard input.
    ASSERT_EQ(run("--tail 0 -q -o '" + path("from-stdin.wav") + "' - < '" + path("song.mid") + "'"), 0) << errors;
    EXPECT_EQ(framesOf(path("from-stdin.wav")), 22050);
}

// Waiting for a FIFO's writer, or for the end of its data, the program still ends at
// a signal, and ends as killed by it.
TEST_F(RenderProgram, AStopSignalEndsTheProgramAsKilledByItLeavingNoOutput) {
    // One FIFO serves all six runs, two ways of waiting with three signals each.
    ASSERT_EQ(mkfifo(path("input.fifo").c_str(), 0600), 0);
    for (const bool writerWaiting : {false, true}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const std::string output = path("out.wav"), input = path("input.fifo");
            // The program is spawned directly, without run and its shell, so that child is its own
            // process id and waitpid sees how it really ended. A shell would turn death by a
            // signal into an ordinary exit code.
            const char *arguments[] = {QUORBELL_RENDER_PROGRAM, "-q", "-o", output.c_str(), input.c_str(), nullptr};
            pid_t child = 0;
            ASSERT_EQ(
                posix_spawn(&child, QUORBELL_RENDER_PROGRAM, nullptr, nullptr, const_cast<char **>(arguments), environ),
                0);
            // A writer that keeps the FIFO open makes the program wait in read rather than open.
            const int writer = writerWaiting ? open(input.c_str(), O_WRONLY) : -1;
            // Gives the program 0.2 seconds to start and to block on the FIFO; a signal sent at
            // once could arrive before it had set anything up.
            usleep(200000);
            kill(child, signal);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // Closed only after the program has ended. Closing it earlier would deliver the end of
            // the data and let the read return without the signal.
            if (writer >= 0) close(writer);
            EXPECT_TRUE(WIFSIGNALED(status)) << signal;
            // WTERMSIG has a meaning only for a process killed by a signal, so any other ending is
            // compared as 0.
            EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal);
            // The FIFO alone may remain: neither out.wav nor a temporary file.
            EXPECT_EQ(fileNames(), std::vector<std::string>{"input.fifo"});
        }
    }
}

// With several songs at once the signal lands on one thread; the others, waiting for
// their FIFOs, do not hold the program up.
TEST_F(RenderProgram, AStopSignalEndsARenderOfSeveralSongsWaitingForTheirInputs) {
    fs::create_directory(directory / "out");
    // The trailing slash marks the output as a folder, which several inputs need.
    const std::string first = path("first.fifo"), second = path("second.fifo"), output = path("out") + "/";
    ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
    // Two jobs for two songs, so that both are waiting at the same time. Neither FIFO ever gets a
    // writer, and the program can end only through the signal.
    const char *arguments[] = {QUORBELL_RENDER_PROGRAM, "-q",          "-j",           "2",    "-o",
                               output.c_str(),          first.c_str(), second.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, QUORBELL_RENDER_PROGRAM, nullptr, nullptr, const_cast<char **>(arguments), environ),
              0);
    usleep(200000);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(fs::is_empty(directory / "out"));
}

TEST_F(RenderProgram, TheRenderEndsWithTheLastNoteNotWithAnEventHoursLater) {
    // One note, and the end of its track six hours later.
    write("stray-end.mid", midiFile(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0x81, 0xFD, 0x90, 0x00, 0xFF, 0x2F, 0x00}}));
    // The delta 81 FD 90 00 is 4147200 ticks, or 21600 seconds at 192 ticks a second: the six
    // hours. No --full-length is given, so the long silence must neither be rendered nor be
    // refused as too long.
    ASSERT_EQ(run("-q -o '" + path("short.wav") + "' '" + path("stray-end.mid") + "'"), 0) << errors;
    // The note starts at tick 0 and is never released, which leaves at most the default tail of 10
    // seconds; one more frame is allowed for rounding.
    EXPECT_LE(framesOf(path("short.wav")), 10 * 44100 + 1);
    // In full it lasts to the end of the track, here cut short.
    ASSERT_EQ(
        run("-q --full-length --max-length 2.5 -r 8000 -o '" + path("cut.wav") + "' '" + path("stray-end.mid") + "'"),
        0)
        << errors;
    // 2.5 seconds at 8000 Hz are 20000 frames. The length limit is what keeps --full-length from
    // rendering six hours.
    EXPECT_EQ(framesOf(path("cut.wav")), 20000);
}

TEST_F(RenderProgram, LenientlyReadFilesPlayWithOneWarningLine) {
    write("high-bit.mid", midiFile(0, 96,
                                   {join({{0x00, 0xB0, 0x00, 0xFF},
                                          {0x00, 0x90, 0x3C, 0x64},
                                          {0x00, 0xB1, 0x07, 0xFE},
                                          {0x60, 0x80, 0x3C, 0x00},
                                          EndOfTrack})}));
    // Run without -q, because the summary is one of the two lines counted below.
    ASSERT_EQ(run("--tail 0 -o '" + path("out.wav") + "' '" + path("high-bit.mid") + "'"), 0) << errors;
    // The header chunk takes 14 bytes and the track's chunk header 8, so the first event starts at
    // byte 22 and its 0xFF is byte 25. The 0xFE on the second channel is the other of the 2 times,
    // reported in the same line.
    EXPECT_NE(errors.find("high-bit.mid: warning: byte 25: channel messages with a byte of 0x80 or more among their "
                          "data are dropped (2 times)\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << "a warning and the summary: " << errors;
    EXPECT_EQ(framesOf(path("out.wav")), 22050);
}

TEST_F(RenderProgram, RefusedBanksSayWhichCheckFailedAndWhereAndSilentOnesAreCounted) {
    write("song.mid", shortSong);
    const Bytes builtIn(bankImage, bankImage + BANK_IMAGE_SIZE);
    // Bytes 16 and 17 of the bank, low byte first, tell where the instrument records start. The
    // edits below are placed relative to this offset.
    const size_t records = builtIn[16] | builtIn[17] << 8;
    Bytes badVoice = builtIn;
    // Records are 30 bytes long, so this is byte 1 of record 5, counted from 0. The value 11 is
    // the first one beyond the limit of 10 named in the expected message.
    badVoice[records + 30 * 5 + 1] = 11;
    Bytes silent = builtIn;
    // Clears everything from the first record on and keeps the header and names, so the bank still
    // passes the checks but has no sounding instrument.
    std::fill(silent.begin() + long(records), silent.end(), 0);
    write("bad-signature.bnk", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'b', 'a', 'n', 'k', 0, 0, 0, 0,
                                     0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0});
    write("bad-voice.bnk", badVoice);
    // Cuts into the records at the end. The error is reported at byte 16, where their offset is
    // stored, not at the place where the data stops.
    write("cut.bnk", Bytes(builtIn.begin(), builtIn.end() - 100));
    write("silent.bnk", silent);
    struct Case {
        const char *bank;
        std::string mentions;
    };
    for (const Case &c : {Case{"bad-signature.bnk",
                               "bad-signature.bnk: byte 0: not an AdLib BNK instrument bank "
                               "this synthesizer can use: no AdLib bank signature"},
                          Case{"bad-voice.bnk", "bad-voice.bnk: byte " + std::to_string(records + 30 * 5 + 1) +
                                                    ": not an AdLib BNK instrument bank this synthesizer can use: "
                                                    "an instrument's voice number is beyond 10"},
                          Case{"cut.bnk",
                               "cut.bnk: byte 16: not an AdLib BNK instrument bank this synthesizer can "
                               "use: the instrument records run past the end"}}) {
        // Status 1 means that the render failed; a bad command line would give 2.
        EXPECT_EQ(run("-q -o '" + path("out.wav") + "' --bank '" + path(c.bank) + "' '" + path("song.mid") + "'"), 1);
        EXPECT_NE(errors.find(c.mentions), std::string::npos) << errors;
    }
    // A silent bank is a warning and not an error, so the render succeeds and counts all 175
    // records.
    ASSERT_EQ(run("-o '" + path("out.wav") + "' --bank '" + path("silent.bnk") + "' '" + path("song.mid") + "'"), 0)
        << errors;
    EXPECT_NE(errors.find("silent.bnk: warning: 175 instruments play nothing"), std::string::npos) << errors;
}

TEST_F(RenderProgram, SeveralSongsGoToAFolderAndAFailureLeavesTheOthersRendered) {
    write("a.mid", shortSong);
    // Wraps the same song in a RIFF file with a data chunk. The chunk size is written in one byte
    // followed by three zeros, so shortSong must stay below 256 bytes. The RIFF size is left at 0,
    // and the song is still expected to be read.
    write("b.rmi",
          join({{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', uint8_t(shortSong.size()),
                 0,   0,   0},
                shortSong}));
    // Only the four letters of the chunk name, too short for a header, so the error points at byte
    // 0.
    write("broken.mid", {'M', 'T', 'h', 'd'});
    fs::create_directory(directory / "out");
    // The broken song stands between the two good ones, to show that the one after it is still
    // rendered. One failure is enough for exit status 1.
    EXPECT_EQ(run("--tail 0 -j 2 --format flac -o '" + path("out") + "/' '" + path("a.mid") + "' '" +
                  path("broken.mid") + "' '" + path("b.rmi") + "'"),
              1);
    EXPECT_EQ(framesOf(path("out/a.flac")), 22050);
    EXPECT_EQ(framesOf(path("out/b.flac")), 22050);
    EXPECT_FALSE(fs::exists(path("out/broken.flac")));
    // One line for each of the three songs and one for the total.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 4) << errors;
    EXPECT_NE(errors.find("broken.mid: byte 0: not a Standard MIDI File"), std::string::npos) << errors;
    EXPECT_NE(errors.find("a.mid (0:00.5) -> " + path("out") + "/a.flac"), std::string::npos) << errors;
    EXPECT_NE(errors.find("quorbell-render: 3 files: 2 rendered, 1 failed"), std::string::npos) << errors;
    // Several inputs need a folder.
    EXPECT_EQ(run("-o '" + path("one.wav") + "' '" + path("a.mid") + "' '" + path("b.rmi") + "'"), 1);
    EXPECT_NE(errors.find("several input files need a folder"), std::string::npos) << errors;
}

TEST_F(RenderProgram, OnlyTheChosenChannelsPlay) {
    // The same note on channel 1 for half a second and on channel 13 for a second.
    write("two.mid", midiFile(0, 96,
                              {join({{0x00, 0x90, 0x3C, 0x64},
                                     {0x00, 0x9C, 0x3C, 0x64},
                                     {0x60, 0x80, 0x3C, 0x00},
                                     {0x60, 0x8C, 0x3C, 0x00},
                                     EndOfTrack})}));
    // The status 0x9C is channel 13, as the low four bits count from 0. With that note left out
    // the song ends at tick 96, which is 22050 frames.
    ASSERT_EQ(run("-q --tail 0 --channels 1-10 -o '" + path("base.wav") + "' '" + path("two.mid") + "'"), 0) << errors;
    EXPECT_EQ(framesOf(path("base.wav")), 22050);
    ASSERT_EQ(run("-q --tail 0 --channels 13-16 -o '" + path("extended.wav") + "' '" + path("two.mid") + "'"), 0)
        << errors;
    // The second note is released another 96 ticks later, at tick 192, one full second. The length
    // therefore follows the chosen channels, not the whole file.
    EXPECT_EQ(framesOf(path("extended.wav")), 44100);
    // Channels are numbered from 1, so 0 is a bad command line and gives 2.
    EXPECT_EQ(run("-q --channels 0 -o '" + path("none.wav") + "' '" + path("two.mid") + "'"), 2);
}

}  // namespace
}  // namespace quorbell
