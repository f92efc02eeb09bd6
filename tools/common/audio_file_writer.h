// 16-bit stereo audio through libsndfile, in the format the output's name ends in
// (WAV, FLAC, Ogg Vorbis, Opus, MP3) or the one asked for.
//
// A regular file, or a name not yet taken, is written into an anonymous file in the
// target's folder that only commit() links into place, so a failed, interrupted or
// killed render leaves nothing behind and an older file stays as it was until then.
// A symbolic link is followed to the file it names. Anything else (standard output,
// a FIFO, a character device, a socket) is written as a stream while the audio comes;
// WAV then carries "length unknown" in its header, as WAV on a pipe does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace quorbell {

class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reader of a stream went away (a closed pipe): nobody wants the rest.
class OutputClosed : public AudioFileError {
public:
    using AudioFileError::AudioFileError;
};

enum class AudioFormat : uint8_t { Wav, Flac, OggVorbis, Opus, Mp3 };

// The formats this machine's libsndfile writes, in the order they are listed.
std::vector<AudioFormat> writableFormats();
// "wav", "flac", "ogg", "opus", "mp3": the names --format takes.
std::string_view formatName(AudioFormat format);
// The ending a file of the format gets: ".wav", ".flac", ".ogg", ".opus", ".mp3".
std::string_view formatExtension(AudioFormat format);
// The writable format of a name (case-insensitive, ".oga" counts as Ogg Vorbis).
std::optional<AudioFormat> formatNamed(std::string_view name);
// The writable format a path's ending names, if any.
std::optional<AudioFormat> formatOfPath(std::string_view path);
// "wav, flac, ogg, opus, mp3": the writable formats, for messages.
std::string writableFormatList();

class AudioFileWriter {
public:
    // "-" is standard output. Without a format the name's ending chooses it; a stream
    // whose name names none gets WAV, a file whose name names none is an error.
    // Throws AudioFileError.
    AudioFileWriter(const std::string &path, uint32_t sampleRate, std::optional<AudioFormat> format = std::nullopt);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    // Interleaved stereo frames, left then right. Throws OutputClosed when a stream's
    // reader has gone (with SIGPIPE ignored, as the programs do), AudioFileError for
    // any other failure.
    void write(std::span<const int16_t> frames);
    // Finishes the output and, for a file, puts it in place.
    void commit();

    AudioFormat format() const { return format_; }
    // Written as a stream, not as a file put in place at the end.
    bool isStream() const { return stream_; }

private:
    void openFile(const std::string &target);
    void openStream(const std::string &path);
    void startSoundFile();
    void writeWavStreamHeader();
    void writeAll(const void *bytes, size_t size);
    void linkIntoPlace();
    void discard();

    std::string path_;    // as given, for messages
    std::string target_;  // the regular file to put in place, links followed
    uint32_t sampleRate_;
    AudioFormat format_ = AudioFormat::Wav;
    bool stream_ = false;
    bool rawWav_ = false;               // a WAV stream, written here rather than by libsndfile
    std::optional<uint32_t> keepMode_;  // the replaced file's permissions
    std::string temporaryName_;         // a named temporary file, where anonymous ones are not possible
    int descriptor_ = -1;
    bool ownsDescriptor_ = true;
    SNDFILE *file_ = nullptr;
    std::vector<uint8_t> buffer_;
};

}  // namespace quorbell
