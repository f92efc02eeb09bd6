#include "audio_file_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorbell {
namespace {

std::string systemError() { return std::strerror(errno); }

std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Files the program creates get the permissions the user's umask allows.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool AudioFileWriter::isFlacName(const std::string &path) {
    if (path.size() < 5) return false;
    std::string extension = path.substr(path.size() - 5);
    for (char &c : extension) c = char(std::tolower(uint8_t(c)));
    return extension == ".flac";
}

AudioFileWriter::AudioFileWriter(const std::string &path, uint32_t sampleRate)
    : path_(path), toStandardOutput_(path == "-") {
    if (toStandardOutput_) {
        if (isatty(STDOUT_FILENO))
            throw AudioFileError("standard output is a terminal; redirect it to a file or a program");
        // WAV needs its lengths written at the end, which a pipe does not allow: the
        // file is made in an unnamed temporary file and copied out when complete.
        const char *directory = std::getenv("TMPDIR");
        std::string pattern = std::string(directory && *directory ? directory : "/tmp") + "/quorbell-render-XXXXXX";
        descriptor_ = mkstemp(pattern.data());
        if (descriptor_ < 0)
            throw AudioFileError("cannot create a temporary file in " + directoryOf(pattern) + ": " + systemError());
        unlink(pattern.c_str());
    } else {
        std::string pattern = directoryOf(path) + "/." + baseNameOf(path) + ".XXXXXX";
        descriptor_ = mkstemp(pattern.data());
        if (descriptor_ < 0) throw AudioFileError("cannot create " + path + ": " + systemError());
        temporaryPath_ = pattern;
    }

    SF_INFO info{};
    info.samplerate = int(sampleRate);
    info.channels = 2;
    info.format = (isFlacName(path) ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    file_ = sf_open_fd(descriptor_, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        const std::string reason = sf_strerror(nullptr);
        closeAndDiscard();
        throw AudioFileError("cannot write " + path + ": " + reason);
    }
}

AudioFileWriter::~AudioFileWriter() { closeAndDiscard(); }

void AudioFileWriter::closeAndDiscard() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

void AudioFileWriter::write(std::span<const int16_t> frames) {
    const sf_count_t count = sf_count_t(frames.size() / 2);
    if (sf_writef_short(file_, frames.data(), count) != count)
        throw AudioFileError("cannot write " + path_ + ": " + sf_strerror(file_));
}

void AudioFileWriter::commit() {
    try {
        finish();
    } catch (const AudioFileError &) {
        closeAndDiscard();
        throw;
    }
}

void AudioFileWriter::finish() {
    const int closeResult = sf_close(file_);
    file_ = nullptr;
    if (closeResult != 0) throw AudioFileError("cannot write " + path_ + ": " + sf_error_number(closeResult));
    if (toStandardOutput_) {
        copyToStandardOutput();
        closeAndDiscard();
        return;
    }
    if (fchmod(descriptor_, newFileMode()) != 0 || fsync(descriptor_) != 0)
        throw AudioFileError("cannot write " + path_ + ": " + systemError());
    const int closed = close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) throw AudioFileError("cannot write " + path_ + ": " + systemError());
    if (rename(temporaryPath_.c_str(), path_.c_str()) != 0)
        throw AudioFileError("cannot create " + path_ + ": " + systemError());
    temporaryPath_.clear();
}

void AudioFileWriter::copyToStandardOutput() {
    if (lseek(descriptor_, 0, SEEK_SET) != 0)
        throw AudioFileError("cannot read back the temporary file: " + systemError());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(descriptor_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw AudioFileError("cannot read back the temporary file: " + systemError());
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(STDOUT_FILENO, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) throw AudioFileError("cannot write to standard output: " + systemError());
            done += put;
        }
    }
}

}  // namespace quorbell
