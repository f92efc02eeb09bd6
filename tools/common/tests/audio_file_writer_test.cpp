#include "audio_file_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "temporary_directory.h"

namespace quorbell {
namespace {

namespace fs = std::filesystem;

using AudioFileWriterTest = testing::TemporaryDirectoryTest;

TEST_F(AudioFileWriterTest, CommittedFilesHoldTheFramesInTheFormatTheNameAsksFor) {
    const std::vector<int16_t> frames = {0, 0, 1000, -1000, 32767, -32768, -5, 5};
    struct Case {
        const char *name;
        int majorFormat;
    };
    for (const Case &c : {Case{"song.wav", SF_FORMAT_WAV}, Case{"song.FLAC", SF_FORMAT_FLAC}}) {
        const std::string file = path(c.name);
        {
            AudioFileWriter writer(file, 22050);
            writer.write(frames);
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
        ASSERT_EQ(sf_readf_short(sound, read.data(), 8), 6) << c.name;
        read.resize(12);
        EXPECT_EQ(read, (std::vector<int16_t>{0, 0, 1000, -1000, 32767, -32768, -5, 5, 0, 0, 1000, -1000}));
        sf_close(sound);
    }
    EXPECT_EQ(fileNames().size(), 2u) << "temporary files left behind";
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
    EXPECT_EQ(fs::file_size(file), 5u);
    EXPECT_EQ(fileNames().size(), 1u);
}

TEST_F(AudioFileWriterTest, UnwritablePlacesAreReportedBeforeAnyAudio) {
    EXPECT_THROW(AudioFileWriter((directory / "missing" / "song.wav").string(), 44100), AudioFileError);
    fs::create_directory(directory / "taken.wav");
    AudioFileWriter writer(path("taken.wav"), 44100);
    writer.write(std::vector<int16_t>(20));
    EXPECT_THROW(writer.commit(), AudioFileError);
    EXPECT_EQ(fileNames(), std::vector<std::string>{"taken.wav"});
}

}  // namespace
}  // namespace quorbell
