// quorbell-render: renders a Standard MIDI File, or the built-in demo song, through
// the Quorbell engine to a 16-bit stereo WAV or FLAC file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio_file_writer.h"
#include "demo_song.h"
#include "engine_port.h"
#include "midi_file.h"
#include "output_level.h"
#include "progress_display.h"
#include "render_options.h"
#include "song_player.h"

using namespace quorbell;

namespace {

constexpr size_t MaxMidiFileSize = 64u << 20;
constexpr size_t MaxBankFileSize = 1u << 20;
constexpr double MaxSongSeconds = 24 * 3600;
constexpr size_t BlockFrames = 4096;
constexpr uint64_t WavHeaderSize = 44;

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// Any failure that ends the program: one line on standard error.
struct Failure {
    std::string message;
};

std::vector<uint8_t> readWholeFile(const std::string &path, size_t maxSize, const char *what) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw Failure{path + ": cannot open: " + std::strerror(errno)};
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        throw Failure{path + ": not a regular file"};
    }
    if (uint64_t(status.st_size) > maxSize) {
        close(descriptor);
        throw Failure{path + ": " + std::to_string(status.st_size) + " bytes is too large for " + what};
    }
    std::vector<uint8_t> bytes(size_t(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(descriptor, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const std::string reason = std::strerror(errno);
            close(descriptor);
            throw Failure{path + ": cannot read: " + reason};
        }
        if (got == 0) break;  // the file shrank while being read
        done += size_t(got);
    }
    close(descriptor);
    bytes.resize(done);
    return bytes;
}

bool sameFile(const std::string &a, const std::string &b) {
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The output replaces its file only at the end, but never one the render reads.
void checkOutputIsNotAnInput(const RenderOptions &options) {
    if (options.output == "-") return;
    for (const auto &input : {options.input, options.bank}) {
        if (input && sameFile(*input, options.output))
            throw Failure{options.output + ": is an input of this render; choose another output file"};
    }
}

MidiSong loadSong(const RenderOptions &options, const std::string &name) {
    const std::vector<uint8_t> bytes =
        options.input ? readWholeFile(*options.input, MaxMidiFileSize, "a MIDI file") : demoSongMidiFile();
    MidiReadResult result = readMidiFile(bytes);
    if (const auto *error = std::get_if<MidiFileError>(&result))
        throw Failure{name + ": byte " + std::to_string(error->offset) + ": " + error->message};
    return std::get<MidiSong>(std::move(result));
}

void checkSongLength(const RenderOptions &options, const std::string &name, uint64_t songFrames) {
    const double seconds = double(songFrames) / options.sampleRate;
    if (seconds > MaxSongSeconds)
        throw Failure{name + ": the song lasts " + formatDuration(seconds) + ", longer than the " +
                      formatDuration(MaxSongSeconds) + " this renderer accepts"};
    const uint64_t longestOutput = songFrames + uint64_t(options.maxTailSeconds * options.sampleRate) + 1;
    if (!AudioFileWriter::isFlacName(options.output) && longestOutput * 4 + WavHeaderSize > UINT32_MAX)
        throw Failure{name + ": the song lasts " + formatDuration(seconds) + ", more than a WAV file holds at " +
                      std::to_string(options.sampleRate) + " Hz; write FLAC (-o NAME.flac) or lower the rate"};
}

int run(const RenderOptions &options) {
    const std::string songName = options.input.value_or("demo song");
    checkOutputIsNotAnInput(options);
    const MidiSong song = loadSong(options, songName);

    auto engine = std::make_unique<EnginePort>();
    if (!engine->start(options.sampleRate)) throw Failure{"the synthesizer could not load its instrument bank"};
    if (options.bank) {
        const std::vector<uint8_t> bank = readWholeFile(*options.bank, MaxBankFileSize, "an instrument bank");
        if (!engine->loadBank(bank))
            throw Failure{*options.bank + ": not an AdLib BNK instrument bank this synthesizer can use"};
    }

    PlaybackOptions playback;
    playback.sampleRate = options.sampleRate;
    playback.drums = options.drums;
    playback.maxTailSeconds = options.maxTailSeconds;
    SongPlayer player(song, *engine, playback);
    checkSongLength(options, songName, player.songFrames());

    AudioFileWriter writer(options.output, options.sampleRate);
    OutputLevel level(options.gainDecibels);
    ProgressDisplay progress(!options.quiet && isatty(STDERR_FILENO), player.songFrames());
    std::vector<int16_t> block(BlockFrames * 2);
    const auto start = std::chrono::steady_clock::now();
    while (const size_t frames = player.render(block)) {
        if (interrupted) throw Failure{"interrupted; no output written"};
        const std::span<int16_t> rendered(block.data(), frames * 2);
        level.process(rendered);
        writer.write(rendered);
        progress.update(player.position());
    }
    writer.commit();
    progress.finish();
    const double renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!options.quiet) {
        const double outputSeconds = double(player.position()) / options.sampleRate;
        const std::string destination = options.output == "-" ? "standard output" : options.output;
        std::fprintf(stderr,
                     "quorbell-render: %s (%s) -> %s in %.2f s, %.1fx real time, peak %.1f dBFS, "
                     "%llu clipped samples\n",
                     songName.c_str(), formatDuration(double(player.songFrames()) / options.sampleRate, true).c_str(),
                     destination.c_str(), renderSeconds, renderSeconds > 0 ? outputSeconds / renderSeconds : 0.0,
                     level.peakDecibels(), static_cast<unsigned long long>(level.clippedSamples()));
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parseRenderOptions(arguments);
    if (const auto *error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "quorbell-render: %s\n", error->message.c_str());
        return 2;
    }
    const RenderOptions &options = std::get<RenderOptions>(parsed);
    if (options.help) {
        std::fputs(renderUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quorbell-render %s\n", QUORBELL_VERSION);
        return 0;
    }

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::signal(SIGHUP, onInterrupt);
    // A closed standard output shows up as a write error, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(options);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "quorbell-render: %s\n", failure.message.c_str());
    } catch (const AudioFileError &error) {
        std::fprintf(stderr, "quorbell-render: %s\n", error.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "quorbell-render: out of memory\n");
    }
    return 1;
}
