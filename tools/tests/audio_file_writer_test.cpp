/*
 * Writes audio files into a directory of the test's own and checks what is left there, reading
 * finished files back with libsndfile. A file takes its final name only through commit; a writer
 * destroyed before that must leave the directory as it was. The tests therefore put writers in
 * inner scopes and look at the directory after the scope has closed.
 */
#include "audio_file_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace quorbell {
namespace {

namespace fs = std::filesystem;

class AudioFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory = fs::path(::testing::TempDir()) /
                    ("audio_writer_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an earlier run may have left if it ended before TearDown, since the tests
        // count the files here.
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    std::vector<std::string> filesInDirectory() const
    {
        // Directory order is unspecified, so callers compare only the number of names or a list of
        // one.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path directory;
};

TEST_F(AudioFileWriterTest, CommittedFilesHoldTheFramesInTheFormatTheNameAsksFor)
{
    const std::vector<int16_t> frames = {0, 0, 1000, -1000, 32767, -32768, -5, 5};
    struct Case {
        const char* name;
        int majorFormat;
    };
    // The upper-case extension checks that the format is chosen without regard to case.
    for (const Case& c : {Case{"song.wav", SF_FORMAT_WAV}, Case{"song.FLAC", SF_FORMAT_FLAC}}) {
        const std::string path = (directory / c.name).string();
        {
            AudioFileWriter writer(path, 22050);
            writer.write(frames);
            // Four samples are two stereo frames, so the file holds 4 + 2 = 6 frames from two
            // writes.
            writer.write(std::span(frames).first(4));
            writer.commit();
        }
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << c.name << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.majorFormat) << c.name;
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << c.name;
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 22050);
        std::vector<int16_t> read(16);
        // Asks for 8 frames and expects 6, which also proves that nothing follows the written
        // audio.
        ASSERT_EQ(sf_readf_short(file, read.data(), 8), 6) << c.name;
        read.resize(12);
        EXPECT_EQ(read, (std::vector<int16_t>{0, 0, 1000, -1000, 32767, -32768, -5, 5, 0, 0, 1000, -1000}));
        sf_close(file);
    }
    EXPECT_EQ(filesInDirectory().size(), 2u) << "temporary files left behind";
}

TEST_F(AudioFileWriterTest, AnUncommittedFileLeavesNothingBehindAndKeepsAnOlderFile)
{
    const std::string path = (directory / "song.wav").string();
    {
        AudioFileWriter writer(path, 44100);
        writer.write(std::vector<int16_t>(200));
    }
    EXPECT_TRUE(filesInDirectory().empty());

    { std::ofstream(path) << "older"; }
    {
        AudioFileWriter writer(path, 44100);
        writer.write(std::vector<int16_t>(200));
    }
    // Five bytes are the text "older", so the abandoned writer did not touch the existing file.
    EXPECT_EQ(fs::file_size(path), 5u);
    EXPECT_EQ(filesInDirectory().size(), 1u);
}

TEST_F(AudioFileWriterTest, UnwritablePlacesAreReportedBeforeAnyAudio)
{
    EXPECT_THROW(AudioFileWriter((directory / "missing" / "song.wav").string(), 44100), AudioFileError);
    // A directory under the target name lets the writer open and write, and makes only the commit
    // fail.
    fs::create_directory(directory / "taken.wav");
    AudioFileWriter writer((directory / "taken.wav").string(), 44100);
    writer.write(std::vector<int16_t>(20));
    EXPECT_THROW(writer.commit(), AudioFileError);
    // The writer still exists here, so the failed commit itself must have removed the temporary
    // file.
    EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"taken.wav"});
}

}  // namespace
}  // namespace quorbell
