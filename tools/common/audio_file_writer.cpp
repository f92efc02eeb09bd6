/*
 * Writes 16-bit stereo samples to a regular file, a pipe, a socket or standard output, and lets a
 * regular file appear under its name only once it is complete. The constructor settles the target
 * and the format, opens a descriptor, and starts either libsndfile or a hand-made WAV header for
 * streams that cannot seek. write() then feeds whichever of the two was started, and commit()
 * finishes the encoding and moves the file into place. discard() is the shared cleanup for the
 * destructor and for failures, so a writer destroyed without commit() leaves an existing target as
 * it was.
 */
#include "audio_file_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace quorbell {
namespace {

struct FormatRow {
    AudioFormat format;
    std::string_view name;
    std::string_view extension;
    int sndfileFormat;
};

// The order of the rows is the order in which formats are listed in error messages, and the first
// row is what rowOf() falls back to.
constexpr FormatRow formatRows[] = {
    {AudioFormat::Wav, "wav", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {AudioFormat::Flac, "flac", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {AudioFormat::OggVorbis, "ogg", ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {AudioFormat::Opus, "opus", ".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {AudioFormat::Mp3, "mp3", ".mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

const FormatRow &rowOf(AudioFormat format) {
    for (const FormatRow &row : formatRows)
        if (row.format == format) return row;
    return formatRows[0];
}

// Which encoders exist depends on how libsndfile was built, so it is asked. The probe uses 48000
// Hz, a rate Opus accepts, and says nothing about the rate of the file to be written.
bool libraryWrites(const FormatRow &row) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = row.sndfileFormat;
    return sf_format_check(&info) != 0;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII.
    for (char &c : lower) c = char(std::tolower(uint8_t(c)));
    return lower;
}

std::string systemError() { return std::strerror(errno); }

// "song.wav" gives ".", "/song.wav" gives "/" and "out/song.wav" gives "out".
std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Files the program creates get the permissions the user's umask allows.
mode_t newFileMode() {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The path a chain of symbolic links ends at (which need not exist yet).
std::string followLinks(const std::string &path) {
    // The final rename would replace a symbolic link itself, so the path it leads to is worked out
    // first. The hop limit ends links that point in a circle.
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;
        target.resize(size_t(length));
        // A relative link counts from the directory it lies in: out/a.wav pointing to b.wav leads
        // to out/b.wav.
        current = target.starts_with('/') ? target : directoryOf(current) + "/" + target;
    }
    throw AudioFileError("cannot write " + path + ": too many levels of symbolic links");
}

// Whether the user may replace the file: root is held to the permission bits too, so
// that a file made read-only is not overwritten by accident.
bool mayReplace(const std::string &path, const struct stat &status) {
    // Renaming over a file needs write permission only on its directory, so without this check a
    // read-only file would be replaced. For root, access() would ignore the permission bits.
    if (geteuid() == 0) return (status.st_mode & 0222) != 0;
    return access(path.c_str(), W_OK) == 0;
}

uint32_t littleEndian32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
    return value;
}

void littleEndian16(uint8_t *at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

}  // namespace

std::vector<AudioFormat> writableFormats() {
    std::vector<AudioFormat> formats;
    for (const FormatRow &row : formatRows)
        if (libraryWrites(row)) formats.push_back(row.format);
    return formats;
}

std::string_view formatName(AudioFormat format) { return rowOf(format).name; }
std::string_view formatExtension(AudioFormat format) { return rowOf(format).extension; }

// Returns nothing both for an unknown name and for a format this libsndfile cannot write; the
// constructor uses it to test the latter.
std::optional<AudioFormat> formatNamed(std::string_view name) {
    const std::string lower = lowerCase(name);
    for (const FormatRow &row : formatRows)
        if ((row.name == lower || (row.format == AudioFormat::OggVorbis && lower == "oga")) && libraryWrites(row))
            return row.format;
    return std::nullopt;
}

std::optional<AudioFormat> formatOfPath(std::string_view path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory, so "takes.v2/piano" has no ending.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    return formatNamed(path.substr(dot + 1));
}

std::string writableFormatList() {
    std::string list;
    for (AudioFormat format : writableFormats()) list += (list.empty() ? "" : ", ") + std::string(formatName(format));
    return list;
}

AudioFileWriter::AudioFileWriter(const std::string &path, uint32_t sampleRate, std::optional<AudioFormat> format)
    : path_(path), sampleRate_(sampleRate) {
    if (path == "-") {
        if (isatty(STDOUT_FILENO))
            throw AudioFileError("standard output is a terminal; redirect it to a file or a program");
        stream_ = true;
        descriptor_ = STDOUT_FILENO;
        // Standard output belongs to the process, so discard() must not close it.
        ownsDescriptor_ = false;
    } else {
        target_ = followLinks(path);
        struct stat status {};
        if (stat(target_.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) throw AudioFileError("cannot write " + path + ": it is a folder");
            stream_ = !S_ISREG(status.st_mode);
        } else if (errno != ENOENT) {
            throw AudioFileError("cannot write " + path + ": " + systemError());
        }
    }
    // An explicit format wins over the ending, which is read from the path as given, not from the
    // link's target. Only a stream may have neither and keeps the value format_ already holds. All
    // this happens before anything is opened, so a bad name creates no file.
    if (format)
        format_ = *format;
    else if (const auto named = formatOfPath(path))
        format_ = *named;
    else if (!stream_)
        throw AudioFileError(path + ": the name's ending names no audio format this program writes (" +
                             writableFormatList() + ")");
    if (!formatNamed(formatName(format_)))
        throw AudioFileError(std::string(formatName(format_)) + " is not a format this machine's libsndfile writes");

    // The destructor does not run when a constructor throws, so an open descriptor or temporary
    // file has to be released here.
    try {
        if (!stream_)
            openFile(target_);
        else if (path != "-")
            openStream(target_);
        // Where the stream cannot seek back to fill in the lengths (a pipe, a socket).
        rawWav_ = stream_ && format_ == AudioFormat::Wav && lseek(descriptor_, 0, SEEK_CUR) < 0;
        // Standard output redirected to a regular file can seek and therefore goes through
        // libsndfile.
        if (rawWav_)
            writeWavStreamHeader();
        else
            startSoundFile();
    } catch (...) {
        discard();
        throw;
    }
}

AudioFileWriter::~AudioFileWriter() { discard(); }

void AudioFileWriter::openFile(const std::string &target) {
    struct stat status {};
    if (stat(target.c_str(), &status) == 0) {
        if (!mayReplace(target, status)) throw AudioFileError("cannot write " + path_ + ": the file is read-only");
        // An empty keepMode_ also tells linkIntoPlace() that no file existed at the target.
        keepMode_ = uint32_t(status.st_mode & 07777);
    }
    const std::string directory = directoryOf(target);
    // The file is made in the target's own directory because links and renames cannot cross file
    // systems. It has no name, so closing the descriptor is enough to get rid of it.
    descriptor_ = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor_ >= 0) return;
    // These errors can mean that the kernel or file system lacks O_TMPFILE. A missing directory
    // also ends up here, and mkostemp then fails and reports it.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        throw AudioFileError("cannot create " + path_ + ": " + systemError());
    // A file system without anonymous files: a hidden one beside the target instead.
    const size_t slash = target.rfind('/');
    std::string pattern =
        directory + "/." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".XXXXXX";
    descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) throw AudioFileError("cannot create " + path_ + ": " + systemError());
    // Recorded only after mkostemp has succeeded and filled in the name, so discard() unlinks
    // nothing this writer did not create.
    temporaryName_ = pattern;
}

void AudioFileWriter::openStream(const std::string &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The name must leave room for its terminating zero, which the copy below includes.
        if (path.size() >= sizeof address.sun_path)
            throw AudioFileError("cannot write " + path_ + ": the socket's name is too long");
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        descriptor_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor_ < 0 || connect(descriptor_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            throw AudioFileError("cannot write " + path_ + ": " + systemError());
        return;
    }
    // A FIFO blocks here until its reader comes; a signal ends the wait.
    descriptor_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor_ < 0) throw AudioFileError("cannot write " + path_ + ": " + systemError());
    if (isatty(descriptor_)) throw AudioFileError(path_ + " is a terminal; write to a file or a program");
}

void AudioFileWriter::startSoundFile() {
    SF_INFO info{};
    info.samplerate = int(sampleRate_);
    info.channels = 2;
    info.format = rowOf(format_).sndfileFormat;
    // SF_FALSE keeps sf_close from closing the descriptor, which linkIntoPlace() still needs
    // afterwards.
    file_ = sf_open_fd(descriptor_, SFM_WRITE, &info, SF_FALSE);
    if (!file_)
        throw AudioFileError("cannot write " + path_ + " as " + std::string(formatName(format_)) + ": " +
                             sf_strerror(nullptr));
}

// The RIFF and data lengths are the largest values, which readers of WAV on a pipe
// take as "until the stream ends".
void AudioFileWriter::writeWavStreamHeader() {
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    littleEndian32(header + 4, UINT32_MAX);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    littleEndian32(header + 16, 16);
    littleEndian16(header + 20, 1);  // integer PCM
    littleEndian16(header + 22, 2);
    littleEndian32(header + 24, sampleRate_);
    // Two channels of two bytes make 4 bytes a frame, so 48000 Hz gives 192000 bytes per second.
    littleEndian32(header + 28, sampleRate_ * 4);
    littleEndian16(header + 32, 4);
    littleEndian16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    littleEndian32(header + 40, UINT32_MAX);
    writeAll(header, sizeof header);
}

// A pipe or socket may take only part of the bytes, so the loop goes on from where the last call
// stopped. A reader that has gone away raises its own exception type, which lets callers tell it
// from a real failure.
void AudioFileWriter::writeAll(const void *bytes, size_t size) {
    const auto *at = static_cast<const uint8_t *>(bytes);
    while (size > 0) {
        const ssize_t put = ::write(descriptor_, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EPIPE) throw OutputClosed(path_ + ": the reader closed the stream");
        if (put < 0) throw AudioFileError("cannot write " + path_ + ": " + systemError());
        at += put;
        size -= size_t(put);
    }
}

// The span holds interleaved samples, two to a frame: 480 values are 240 frames, or 960 bytes in
// the raw stream.
void AudioFileWriter::write(std::span<const int16_t> frames) {
    if (rawWav_) {
        buffer_.resize(frames.size() * 2);
        for (size_t i = 0; i < frames.size(); ++i) littleEndian16(buffer_.data() + 2 * i, uint16_t(frames[i]));
        writeAll(buffer_.data(), buffer_.size());
        return;
    }
    const sf_count_t count = sf_count_t(frames.size() / 2);
    // libsndfile reports its own errors, so a stale EPIPE in errno could be mistaken for a closed
    // reader.
    errno = 0;
    if (sf_writef_short(file_, frames.data(), count) != count) {
        if (stream_ && errno == EPIPE) throw OutputClosed(path_ + ": the reader closed the stream");
        throw AudioFileError("cannot write " + path_ + ": " + sf_strerror(file_));
    }
}

void AudioFileWriter::commit() {
    try {
        if (file_) {
            errno = 0;
            const int closeResult = sf_close(file_);
            // Cleared before the result is checked, so that discard() does not close the handle a
            // second time.
            file_ = nullptr;
            if (closeResult != 0) {
                if (stream_ && errno == EPIPE) throw OutputClosed(path_ + ": the reader closed the stream");
                throw AudioFileError("cannot write " + path_ + ": " + sf_error_number(closeResult));
            }
        }
        // This has to follow sf_close, which writes out the last of the encoded data and the final
        // header.
        if (!stream_) linkIntoPlace();
    } catch (...) {
        discard();
        throw;
    }
    discard();
}

void AudioFileWriter::linkIntoPlace() {
    // The temporary file was created with mode 0600, so it gets its real permissions here. Syncing
    // before the name appears keeps a crash from leaving the name on incomplete data.
    if (fchmod(descriptor_, mode_t(keepMode_.value_or(newFileMode()))) != 0 || fsync(descriptor_) != 0)
        throw AudioFileError("cannot write " + path_ + ": " + systemError());
    if (!temporaryName_.empty()) {
        if (rename(temporaryName_.c_str(), target_.c_str()) != 0)
            throw AudioFileError("cannot create " + path_ + ": " + systemError());
        temporaryName_.clear();
        return;
    }
    // An anonymous file gets a name only by a link, and a link never replaces: a new
    // name is linked directly, an existing file is replaced by renaming a fresh link
    // over it.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
    // True means the file now has this name, false that the name is taken; any other failure
    // throws. The second linkat covers systems where the /proc path does not work.
    const auto link = [&](const std::string &name) {
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno == EEXIST) return false;
        if (linkat(descriptor_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno == EEXIST) return false;
        throw AudioFileError("cannot create " + path_ + ": " + systemError());
    };
    // If another process has created the target in the meantime, the link reports it as taken and
    // the loop below replaces it.
    if (!keepMode_ && link(target_)) return;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = target_ + "." + std::to_string(random()) + ".part";
        if (!link(name)) continue;
        if (rename(name.c_str(), target_.c_str()) != 0) {
            // The message is taken before unlink, which may change errno.
            const std::string reason = systemError();
            unlink(name.c_str());
            throw AudioFileError("cannot create " + path_ + ": " + reason);
        }
        return;
    }
    throw AudioFileError("cannot create " + path_ + ": no free temporary name beside it");
}

// Safe to call repeatedly, since each member is reset once released. The sound file goes first
// because closing it may still write to the descriptor.
void AudioFileWriter::discard() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (descriptor_ >= 0 && ownsDescriptor_) close(descriptor_);
    descriptor_ = -1;
    if (!temporaryName_.empty()) unlink(temporaryName_.c_str());
    temporaryName_.clear();
}

}  // namespace quorbell
