// 16-bit stereo audio files through libsndfile: WAV, or FLAC for names ending in .flac.
// The audio goes to a temporary file that only commit() puts in place, so a failed
// or interrupted render leaves no output file behind.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace quorbell {

class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AudioFileWriter {
public:
    // "-" writes WAV to standard output once committed. Throws AudioFileError.
    AudioFileWriter(const std::string &path, uint32_t sampleRate);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    // Interleaved stereo frames, left then right.
    void write(std::span<const int16_t> frames);
    // Finishes the file and moves it to its name (or copies it to standard output).
    void commit();

    static bool isFlacName(const std::string &path);

private:
    void finish();
    void closeAndDiscard();
    void copyToStandardOutput();

    std::string path_;
    std::string temporaryPath_;  // empty for standard output's unnamed file
    int descriptor_ = -1;
    SNDFILE *file_ = nullptr;
    bool toStandardOutput_;
};

}  // namespace quorbell
