/*
 * Runs AudioFileWriter against real files, devices, pipes and sockets, then checks what arrived
 * through libsndfile, file sizes or raw bytes. Each test works in the fixture's own directory,
 * whose sorted listing reveals leftovers. Writers live in inner scopes where the checks after them
 * depend on the destructor having run. The pipe and socket checks put the other end on a thread,
 * which is joined before its results are read.
 */
#include "audio_file_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "temporary_directory.h"

namespace quorbell {
namespace {

namespace fs = std::filesystem;

using AudioFileWriterTest = testing::TemporaryDirectoryTest;

TEST_F(AudioFileWriterTest, CommittedFilesHoldTheFramesInTheFormatTheNameAsksFor) {
    // Four stereo frames with both extremes of the sample range and small values of either sign,
    // so clipping, lost signs or swapped channels would show.
    const std::vector<int16_t> frames = {0, 0, 1000, -1000, 32767, -32768, -5, 5};
    struct Case {
        const char *name;
        int majorFormat;
    };
    // Both formats are lossless, which is what allows an exact comparison of samples below. The
    // upper-case ending checks that case does not matter.
    for (const Case &c : {Case{"song.wav", SF_FORMAT_WAV}, Case{"song.FLAC", SF_FORMAT_FLAC}}) {
        const std::string file = path(c.name);
        {
            AudioFileWriter writer(file, 22050);
            writer.write(frames);
            // A second, shorter write must append: 8 samples and then 4 make 12, or 6 stereo
            // frames.
            writer.write(std::span(frames).first(4));
            writer.commit();
        }
        SF_INFO info{};
        SNDFILE *sound = sf_open(file.c_str(), SFM_READ, &info);
        ASSERT_NE(sound, nullptr) << c.name << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.majorFormat) << c.name;
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << c.name;
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 22050);
        std::vector<int16_t> read(16);
        // The count is in frames, not samples. Asking for 8 when 6 are expected would also expose
        // a file that is too long.
        ASSERT_EQ(sf_readf_short(sound, read.data(), 8), 6) << c.name;
        read.resize(12);
        EXPECT_EQ(read, (std::vector<int16_t>{0, 0, 1000, -1000, 32767, -32768, -5, 5, 0, 0, 1000, -1000}));
        sf_close(sound);
    }
    EXPECT_EQ(fileNames().size(), 2u) << "temporary files left behind";
}

TEST_F(AudioFileWriterTest, EveryWritableFormatIsChosenByTheNamesEndingOrAskedForByName) {
    const std::vector<int16_t> tone = [] {
        std::vector<int16_t> frames(2 * 4800);
        // i / 2 gives left and right the same value. The ramp climbs from -15000 to 14700 in steps
        // of 300 and restarts after 100 frames, so it stays within 16 bits.
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t((i / 2 % 100) * 300 - 15000);
        return frames;
    }();
    const auto majorFormatOf = [](const std::string &file) {
        SF_INFO info{};
        SNDFILE *sound = sf_open(file.c_str(), SFM_READ, &info);
        if (!sound) return 0;
        sf_close(sound);
        return info.format & SF_FORMAT_TYPEMASK;
    };
    const std::vector<AudioFormat> formats = writableFormats();
    // WAV and FLAC are required here; the other formats may be absent, so the loop covers whatever
    // is listed.
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[0], AudioFormat::Wav);
    EXPECT_EQ(formats[1], AudioFormat::Flac);
    for (AudioFormat format : formats) {
        const std::string byEnding = path("take" + std::string(formatExtension(format)));
        // ".audio" names no format, so this file can be written just because the format is passed
        // explicitly.
        const std::string byName = path("take-" + std::string(formatName(format)) + ".audio");
        for (const auto &[file, asked] :
             {std::pair{byEnding, std::optional<AudioFormat>{}}, std::pair{byName, std::optional{format}}}) {
            // 48000 Hz is one of the few rates Opus takes; 44100 would make that case fail.
            AudioFileWriter writer(file, 48000, asked);
            EXPECT_EQ(writer.format(), format);
            writer.write(tone);
            writer.commit();
        }
        // The helper returns 0 for a file it cannot open, so this check keeps two unreadable files
        // from passing as equal.
        EXPECT_NE(majorFormatOf(byEnding), 0) << byEnding;
        EXPECT_EQ(majorFormatOf(byEnding), majorFormatOf(byName)) << byName;
    }
    // Without Ogg Vorbis support both sides are empty and still equal, so this holds on any
    // machine.
    EXPECT_EQ(formatNamed("OGA"), formatNamed("ogg"));
    EXPECT_FALSE(formatNamed("aiff"));
    // The dot belongs to a folder here, and a format must come from the last part of the path.
    EXPECT_FALSE(formatOfPath("folder.flac/take"));
}

TEST_F(AudioFileWriterTest, AnUncommittedFileLeavesNothingBehindAndKeepsAnOlderFile) {
    const std::string file = path("song.wav");
    {
        AudioFileWriter writer(file, 44100);
        writer.write(std::vector<int16_t>(200));
    }
    EXPECT_TRUE(fileNames().empty());

    { std::ofstream(file) << "older"; }
    {
        AudioFileWriter writer(file, 44100);
        writer.write(std::vector<int16_t>(200));
    }
    // Five bytes is the length of "older": the 200 samples written since have not touched the
    // file.
    EXPECT_EQ(fs::file_size(file), 5u);
    EXPECT_EQ(fileNames().size(), 1u);
}

TEST_F(AudioFileWriterTest, UnwritablePlacesAreReportedBeforeAnyAudio) {
    // Constructing the writer must be enough to fail, as nothing is written. "accepted" contains
    // none of the fragments searched for below, so a missing error fails the test.
    const auto refusal = [](const std::string &path) -> std::string {
        try {
            AudioFileWriter writer(path, 44100);
        } catch (const AudioFileError &error) {
            return error.what();
        }
        return "accepted";
    };
    fs::create_directory(directory / "taken.wav");
    { std::ofstream(directory / "locked.wav") << "keep"; }
    // Replacing a file by name needs write permission on its folder, not on the file, so this
    // refusal depends on the file's own permissions being looked at.
    fs::permissions(directory / "locked.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_NE(refusal(path("missing/song.wav")).find("cannot create"), std::string::npos);
    EXPECT_NE(refusal(path("taken.wav")).find("it is a folder"), std::string::npos);
    EXPECT_NE(refusal(path("locked.wav")).find("the file is read-only"), std::string::npos);
    EXPECT_NE(refusal(path("song.aiff")).find("names no audio format this program writes (wav, flac"),
              std::string::npos);
    // The refused attempts must neither leave a temporary file nor create the folder "missing".
    EXPECT_EQ(fileNames(), (std::vector<std::string>{"locked.wav", "taken.wav"}));
    EXPECT_EQ(fs::file_size(directory / "locked.wav"), 4u);
}

TEST_F(AudioFileWriterTest, NothingIsVisibleBeforeTheCommitAndALinkIsFollowedToItsTarget) {
    fs::create_directory(directory / "takes");
    // The relative target is resolved from the link's own folder, and nothing exists there yet, so
    // the writer has to follow a dangling link.
    fs::create_symlink("takes/real.wav", directory / "link.wav");
    {
        AudioFileWriter writer(path("link.wav"), 44100);
        writer.write(std::vector<int16_t>(200));
        // Checked while the writer is still open. fileNames() does not descend into folders, hence
        // the separate look into "takes".
        EXPECT_EQ(fileNames(), (std::vector<std::string>{"link.wav", "takes"})) << "a partial file is visible";
        EXPECT_FALSE(fs::exists(directory / "takes" / "real.wav"));
        writer.commit();
    }
    EXPECT_TRUE(fs::is_symlink(directory / "link.wav"));
    // A 44-byte WAV header and 200 samples of 2 bytes.
    EXPECT_EQ(fs::file_size(directory / "takes" / "real.wav"), 44u + 400u);
    EXPECT_EQ(fs::directory_iterator(directory / "takes")->path().filename(), "real.wav");
}

TEST_F(AudioFileWriterTest, StreamsStayWhatTheyAreAndWavOnAPipeHasNoLength) {
    // A character device stays one.
    {
        AudioFileWriter writer("/dev/null", 44100);
        EXPECT_TRUE(writer.isStream());
        writer.write(std::vector<int16_t>(20));
        writer.commit();
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A copy of the device node, where the test may make one, stays one too.
    const std::string nullCopy = path("null");
    // Device 1, 3 is the null device on Linux. Making a node usually needs privileges, so a
    // failure skips this part instead of failing the test.
    if (mknod(nullCopy.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        AudioFileWriter writer(nullCopy, 44100);
        writer.write(std::vector<int16_t>(20));
        writer.commit();
        EXPECT_TRUE(fs::is_character_file(nullCopy));
        fs::remove(nullCopy);
    }

    // A FIFO is written while its reader reads, and stays a FIFO.
    const std::string fifo = path("stream.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> received;
    // Opening a FIFO for reading waits for a writer, so doing it on this thread would block before
    // the writer exists.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    {
        AudioFileWriter writer(fifo, 8000);
        writer.write(std::vector<int16_t>{1, -1, 2, -2});
        writer.commit();
    }
    // The reader sees the end of its input once the writing side is closed, so the join has to
    // come after the writer's scope.
    reader.join();
    EXPECT_TRUE(fs::is_fifo(fifo));
    ASSERT_EQ(received.size(), 44u + 8u);
    // Bytes 4 to 7 are the RIFF size and 40 to 43 the data size; all ones in both stand for an
    // unknown length. The samples follow in little-endian order, 1 as 1, 0 and -1 as two 0xFF
    // bytes.
    EXPECT_EQ(std::vector<uint8_t>(received.begin() + 4, received.begin() + 8), (std::vector<uint8_t>(4, 0xFF)));
    EXPECT_EQ(std::vector<uint8_t>(received.begin() + 40, received.begin() + 48),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF}));

    // A listening socket is connected to and written as a stream.
    const std::string socketPath = path("stream.socket");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding and listening before the writer starts lets its connection queue up even if the
    // acceptor thread has not reached accept yet.
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::vector<uint8_t> overSocket;
    std::thread acceptor([&] {
        const int connection = accept(listener, nullptr, nullptr);
        uint8_t bytes[256];
        for (ssize_t got; (got = read(connection, bytes, sizeof bytes)) > 0;)
            overSocket.insert(overSocket.end(), bytes, bytes + got);
        close(connection);
    });
    {
        AudioFileWriter writer(socketPath, 8000);
        EXPECT_TRUE(writer.isStream());
        writer.write(std::vector<int16_t>{1, -1});
        writer.commit();
    }
    acceptor.join();
    close(listener);
    EXPECT_EQ(overSocket.size(), 44u + 4u);
    EXPECT_TRUE(fs::is_socket(socketPath));

    // A reader that goes away ends the stream with its own error (where, as in the
    // programs, a closed pipe is not a signal).
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(unlink(fifo.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opens the FIFO and closes it again without reading a byte.
    std::thread quitter([&] { std::ifstream in(fifo, std::ios::binary); });
    bool closed = false;
    try {
        AudioFileWriter writer(fifo, 8000);
        // 100 writes of 8192 bytes come to 819200, far more than the usual 64 KiB pipe buffer, so
        // they cannot all be absorbed before the reader's departure is noticed.
        for (int i = 0; i < 100; ++i) writer.write(std::vector<int16_t>(4096));
    } catch (const OutputClosed &) {
        closed = true;
    }
    quitter.join();
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace quorbell
