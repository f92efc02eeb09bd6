// quorbell-render: renders Standard MIDI Files, or the built-in demo song, through
// the Quorbell engine to 16-bit stereo audio files or a stream.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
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
// Stop signals and progress are handled once a block, so its length sets how soon they take
// effect: at 44100 Hz it holds about 93 ms of audio.
constexpr size_t BlockFrames = 4096;
constexpr uint64_t WavHeaderSize = 44;

// The signal that asks the program to stop, 0 while none has come.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

// Only stores the number; the cleanup happens where normal code polls it. A later stop signal
// replaces an earlier one.
void onStopSignal(int signal) { stopSignal = signal; }
void onResize(int) { ProgressDisplay::noteResize(); }

// Without SA_RESTART, so that a wait in open or read (a FIFO without its writer) ends
// when a signal comes.
void installSignalHandlers() {
    // One struct serves both handlers, so the order matters: the flags are still zero for the stop
    // signals, and SA_RESTART is added just before SIGWINCH, so that resizing a window does not
    // break off a read.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStopSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    action.sa_handler = onResize;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    // A closed pipe shows up as a write error, which ends the render quietly.
    std::signal(SIGPIPE, SIG_IGN);
}

// A stop signal came: the program cleans up and then dies of the signal.
struct Stopped {};

// Turns the flag into an exception outside the handler, so that the stack unwinds and destructors
// run. Long work has to call this at intervals to stay interruptible.
void checkStopped() {
    if (stopSignal) throw Stopped{};
}

// Any failure that ends one song's render: one line on standard error.
struct Failure {
    std::string message;
};

// Reads a regular file, a FIFO, a device or standard input ("-") to its end.
std::vector<uint8_t> readInput(const std::string &path, size_t maxSize, const char *what) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    int descriptor = STDIN_FILENO;
    // Opening a FIFO waits for its writer. An interrupted wait either ends in Stopped or is tried
    // again; no descriptor is held at that point, so nothing has to be closed.
    while (!standardInput && (descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        if (errno != EINTR) throw Failure{name + ": cannot open: " + std::strerror(errno)};
        checkStopped();
    }
    // The descriptor is closed by hand, so a throw added below has to call this first. Standard
    // input is left open.
    const auto closeInput = [&] {
        if (!standardInput) close(descriptor);
    };
    // Zeroed, so that after a failed fstat the input counts as neither a folder nor a regular file
    // and is read into a growing buffer.
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        closeInput();
        throw Failure{name + ": is a folder"};
    }
    if (S_ISREG(status.st_mode) && uint64_t(status.st_size) > maxSize) {
        closeInput();
        throw Failure{name + ": " + std::to_string(status.st_size) + " bytes is too large for " + what};
    }
    // Room for a regular file and one byte more, so that its end is seen without growing.
    std::vector<uint8_t> bytes(S_ISREG(status.st_mode) ? size_t(status.st_size) + 1 : 0);
    size_t done = 0;
    for (;;) {
        // A full buffer means there may be more to read. Input of unknown size starts at 65536
        // bytes and doubles; a regular file gets here only if it grew after fstat.
        if (done == bytes.size()) {
            if (bytes.size() > maxSize) {
                closeInput();
                throw Failure{name + ": more than " + std::to_string(maxSize) + " bytes is too large for " + what};
            }
            bytes.resize(std::max<size_t>(bytes.size() * 2, 1 << 16));
        }
        const ssize_t got = read(descriptor, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            // The descriptor has to be closed before checkStopped throws. Without a stop signal
            // the read is simply repeated.
            if (stopSignal) closeInput();
            checkStopped();
            continue;
        }
        if (got < 0) {
            // The reason is copied before close, which may change errno.
            const std::string reason = std::strerror(errno);
            closeInput();
            throw Failure{name + ": cannot read: " + reason};
        }
        if (got == 0) break;
        done += size_t(got);
    }
    closeInput();
    bytes.resize(done);
    // Doubling can take the buffer past the limit, so the total is checked again. With a limit of
    // 1048576, the buffer grows to 2097152 and an input of 1572864 bytes ends inside it, seen only
    // here.
    if (done > maxSize) throw Failure{name + ": " + std::to_string(done) + " bytes is too large for " + what};
    return bytes;
}

bool sameFile(const std::string &a, const std::string &b) {
    struct stat first {
    }, second{};
    // Device and inode are compared instead of the paths, so links and different spellings of one
    // file match. An output that does not exist yet matches nothing, and devices and FIFOs are
    // left out by the test for a regular file.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && S_ISREG(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Written as the audio comes rather than put in place at the end.
bool isStream(const std::string &path) {
    struct stat status {};
    // A path that does not exist yet is no stream: a regular file will be created there.
    return path == "-" || (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode));
}

bool isFolder(const std::string &path) {
    struct stat status {};
    // A trailing slash is enough, even if nothing exists there; songJobs then reports the missing
    // folder instead of taking the path for a file name.
    return path.ends_with('/') || (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// One song to render: where it comes from and where it goes.
struct SongJob {
    std::optional<std::string> input;  // none: the demo song
    std::string name;                  // for messages
    std::string output;
};

// What the renderer prints about a song.
struct SongReport {
    // Stays false for a stopped song as well as for a failed one.
    bool ok = false;
    bool stopped = false;
    // Warnings from loading come first, followed by the summary or the reason for a failure.
    std::vector<std::string> lines;
    double audioSeconds = 0;  // written
};

std::string summaryLine(const SongJob &job, const RenderOptions &options, double songSeconds, uint64_t frames,
                        double renderSeconds, const OutputLevel &level) {
    const std::string destination = job.output == "-" ? "standard output" : job.output;
    // Measured on the frames written, tail included, so 180 s of output rendered in 2 s gives
    // 90.0x.
    const double outputSeconds = double(frames) / options.sampleRate;
    char text[512];
    std::snprintf(text, sizeof text,
                  "quorbell-render: %s (%s) -> %s in %.2f s, %.1fx real time, peak %.1f dBFS, %llu clipped samples",
                  job.name.c_str(), formatDuration(songSeconds, true).c_str(), destination.c_str(), renderSeconds,
                  renderSeconds > 0 ? outputSeconds / renderSeconds : 0.0, level.peakDecibels(),
                  static_cast<unsigned long long>(level.clippedSamples()));
    return text;
}

// Runs before the writer is created, so a refused song never touches its output. A maximum length
// lifts both duration limits, as it bounds the render itself; fullLength lifts only the second.
// The WAV size check applies in either case.
void checkSongLength(const RenderOptions &options, const SongJob &job, uint64_t songFrames, AudioFormat format,
                     bool stream) {
    const double seconds = double(songFrames) / options.sampleRate;
    if (seconds > MaxSongSeconds && !options.maxLengthSeconds)
        throw Failure{job.name + ": the song lasts " + formatDuration(seconds) + ", longer than the " +
                      formatDuration(MaxSongSeconds) + " this renderer accepts; use --max-length"};
    if (seconds > LongRenderSeconds && !options.maxLengthSeconds && !options.fullLength)
        throw Failure{job.name + ": the song lasts " + formatDuration(seconds) +
                      "; render it with --max-length LENGTH, or with --full-length to take it all"};
    double longest = seconds + options.maxTailSeconds;
    if (options.maxLengthSeconds) longest = std::min(longest, *options.maxLengthSeconds);
    // One frame more makes up for the fraction that the conversion drops.
    const uint64_t longestOutput = uint64_t(longest * options.sampleRate) + 1;
    // Each frame takes 4 bytes, two channels of 16 bits, and a WAV file's size fields have 32
    // bits. At 44100 Hz that is room for about 6 hours 45 minutes. Streams are exempt.
    if (format == AudioFormat::Wav && !stream && longestOutput * 4 + WavHeaderSize > UINT32_MAX)
        throw Failure{job.name + ": the song lasts " + formatDuration(seconds) + ", more than a WAV file holds at " +
                      std::to_string(options.sampleRate) + " Hz; write FLAC (-o NAME.flac) or lower the rate"};
}

MidiSong loadSong(const SongJob &job, SongReport &report) {
    const std::vector<uint8_t> bytes =
        job.input ? readInput(*job.input, MaxMidiFileSize, "a MIDI file") : demoSongMidiFile();
    MidiReadResult result = readMidiFile(bytes);
    if (const auto *error = std::get_if<MidiFileError>(&result))
        throw Failure{job.name + ": byte " + std::to_string(error->offset) + ": " + error->message};
    MidiSong song = std::get<MidiSong>(std::move(result));
    // Warnings go straight into the report, so they are still shown if a later step of the render
    // fails.
    for (const MidiFileWarning &warning : song.warnings)
        report.lines.push_back("quorbell-render: " + job.name + ": warning: byte " + std::to_string(warning.offset) +
                               ": " + warning.message +
                               (warning.count > 1 ? " (" + std::to_string(warning.count) + " times)" : ""));
    return song;
}

// The bank is read once and checked before any song renders.
struct Bank {
    std::vector<uint8_t> image;
    unsigned silentInstruments = 0;
};

std::optional<Bank> loadBank(const RenderOptions &options) {
    // No bank is a normal result: renderSong then keeps the instruments the engine started with. A
    // bank that cannot be used throws, which ends the run before any song is rendered.
    if (!options.bank) return std::nullopt;
    Bank bank{readInput(*options.bank, MaxBankFileSize, "an instrument bank")};
    const BankCheck check = checkBank(bank.image);
    if (!check.fault.empty())
        throw Failure{*options.bank + ": byte " + std::to_string(check.offset) +
                      ": not an AdLib BNK instrument bank this synthesizer can use: " + check.fault};
    bank.silentInstruments = check.silentInstruments;
    return bank;
}

std::string bankWarning(const RenderOptions &options, const Bank &bank) {
    const unsigned silent = bank.silentInstruments;
    // An empty string means there is nothing to warn about, and run tests for it.
    if (silent == 0) return {};
    return "quorbell-render: " + *options.bank + ": warning: " + std::to_string(silent) +
           (silent == 1 ? " instrument plays" : " instruments play") +
           " nothing (an operator without attack or at the lowest level)";
}

// The failures caught below become lines of the report, so that one bad song does not end the
// others; an exception leaving a worker thread would end the whole program. The output is opened
// only after the song has loaded and its length has been accepted.
SongReport renderSong(const SongJob &job, const RenderOptions &options, const std::optional<Bank> &bank,
                      ProgressDisplay &progress) {
    SongReport report;
    try {
        checkStopped();
        // Checked before the writer exists, because writing to the output could destroy the input
        // still to be read.
        for (const auto &input : {job.input, options.bank})
            if (input && job.output != "-" && sameFile(*input, job.output))
                throw Failure{job.output + ": is an input of this render; choose another output file"};
        const MidiSong song = loadSong(job, report);

        // Each song has an engine of its own, so songs rendering at the same time share no
        // synthesizer state.
        auto engine = std::make_unique<EnginePort>();
        if (!engine->start(options.sampleRate)) throw Failure{"the synthesizer could not load its instrument bank"};
        if (bank && !engine->loadBank(bank->image)) throw Failure{*options.bank + ": the engine refused the bank"};

        PlaybackOptions playback;
        playback.sampleRate = options.sampleRate;
        playback.drums = options.drums;
        playback.channels = options.channels;
        playback.maxTailSeconds = options.maxTailSeconds;
        playback.fullLength = options.fullLength;
        playback.maxLengthSeconds = options.maxLengthSeconds.value_or(0);
        SongPlayer player(song, *engine, playback);
        const double songSeconds = double(player.songFrames()) / options.sampleRate;

        checkSongLength(options, job, player.songFrames(),
                        options.format.value_or(formatOfPath(job.output).value_or(AudioFormat::Wav)),
                        isStream(job.output));
        AudioFileWriter writer(job.output, options.sampleRate, options.format);
        // The level is measured only for the summary that shows it.
        OutputLevel level(options.gainDecibels, !options.quiet);
        // Without a maximum length this is the largest value, so the minimum below picks the
        // song's own length. With 10 s at 44100 Hz it is 441000, and the bar of a longer song
        // fills at that frame instead of stopping partway.
        const uint64_t lastFrame =
            options.maxLengthSeconds ? uint64_t(*options.maxLengthSeconds * options.sampleRate) : UINT64_MAX;
        const size_t slot = progress.start(job.name, std::min(player.songFrames(), lastFrame), options.sampleRate);
        std::vector<int16_t> block(BlockFrames * 2);
        const auto start = std::chrono::steady_clock::now();
        try {
            // The loop ends when the player returns no frames. The last block may be short, so
            // only the part that was filled goes on to the meter and the writer.
            while (const size_t frames = player.render(block)) {
                checkStopped();
                const std::span<int16_t> rendered(block.data(), frames * 2);
                // Has to come before the write, since the gain changes the block in place.
                level.process(rendered);
                writer.write(rendered);
                progress.update(slot, player.position());
            }
            // Reached only when every block was written; a stop signal or an error leaves the loop
            // by an exception and skips it.
            writer.commit();
        } catch (const OutputClosed &) {
            // The reader has all it wants: a render to a pipe ends quietly.
            progress.stop(slot);
            // Counts as a success, so the exit status is not affected. The early return leaves out
            // the summary, and audioSeconds stays 0.
            report.ok = true;
            return report;
        } catch (...) {
            // Frees the slot before the outer handlers run; otherwise the display would go on
            // showing this song as active.
            progress.stop(slot);
            throw;
        }
        progress.stop(slot);
        report.audioSeconds = double(player.position()) / options.sampleRate;
        // Taken after the commit, so the time includes finishing the file.
        const double renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!options.quiet)
            report.lines.push_back(summaryLine(job, options, songSeconds, player.position(), renderSeconds, level));
        report.ok = true;
    } catch (const Failure &failure) {
        report.lines.push_back("quorbell-render: " + failure.message);
    } catch (const AudioFileError &error) {
        report.lines.push_back("quorbell-render: " + std::string(error.what()));
    } catch (const std::bad_alloc &) {
        report.lines.push_back("quorbell-render: " + job.name + ": out of memory");
    } catch (const Stopped &) {
        // No line is added: the program's death by the signal tells the user enough.
        report.stopped = true;
    }
    return report;
}

std::string baseName(const std::string &path) {
    std::string name = path;
    while (name.size() > 1 && name.ends_with('/')) name.pop_back();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes, so songs/tune.v2.mid gives tune.v2. A name that begins with
    // its only dot, such as .mid, is kept whole, as the result would otherwise be empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::vector<SongJob> songJobs(const RenderOptions &options) {
    const bool toFolder = isFolder(options.output);
    if (options.inputs.size() > 1 && !toFolder)
        throw Failure{"several input files need a folder as the output (-o FOLDER/)"};
    const std::string folder = options.output.ends_with('/') ? options.output : options.output + "/";
    if (toFolder) {
        struct stat status {};
        // isFolder accepts a trailing slash without looking, so the folder's existence is settled
        // here, before any time is spent on rendering.
        if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            throw Failure{options.output + ": no such folder"};
    }
    const std::string extension(formatExtension(options.format.value_or(AudioFormat::Wav)));
    std::vector<SongJob> jobs;
    if (options.inputs.empty()) {
        jobs.push_back({std::nullopt, "demo song", toFolder ? folder + "demo" + extension : options.output});
        return jobs;
    }
    for (const std::string &input : options.inputs) {
        const std::string name = input == "-" ? "standard input" : input;
        // The input's folder is dropped, so a/tune.mid and b/tune.mid both lead to tune.wav in the
        // output folder, which the comparison below refuses.
        const std::string stem = input == "-" ? "standard-input" : baseName(input);
        jobs.push_back({input, name, toFolder ? folder + stem + extension : options.output});
    }
    // Two inputs of one name would write one file twice.
    for (size_t i = 0; i < jobs.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (jobs[i].output == jobs[j].output)
                throw Failure{jobs[j].name + " and " + jobs[i].name + " would both be written to " + jobs[i].output};
    return jobs;
}

// After cleaning up, the program ends as the signal's default action ends it, so that
// a shell loop sees it killed by the signal and stops too.
[[noreturn]] void dieOfSignal(int signal) {
    // The default action has to be restored first, or raise would only call onStopSignal again and
    // return.
    std::signal(signal, SIG_DFL);
    raise(signal);
    // Reached only if the signal did not end the process, for example because it is blocked. The
    // status follows the shell's convention: 130 for SIGINT, which is 2.
    _exit(128 + signal);
}

int run(const RenderOptions &options) {
    // The jobs and the bank are settled before any thread starts, so a mistake in either throws to
    // main with nothing rendered.
    const std::vector<SongJob> jobs = songJobs(options);
    const std::optional<Bank> bank = loadBank(options);
    const bool several = jobs.size() > 1;
    ProgressDisplay progress(!options.quiet && isatty(STDERR_FILENO), jobs.size());
    if (bank && !options.quiet)
        if (const std::string warning = bankWarning(options, *bank); !warning.empty()) progress.print(warning);

    // Sized in advance, so that each worker writes only the element of its own job and needs no
    // lock. The totals are read after the workers have joined.
    std::vector<SongReport> reports(jobs.size());
    std::atomic<size_t> nextJob{0};
    const auto start = std::chrono::steady_clock::now();
    const auto work = [&] {
        // The atomic increment gives each index to one worker: with three songs and two threads,
        // whichever finishes first takes the third. After a stop signal the remaining jobs are
        // still taken, but renderSong returns at once.
        for (size_t i; (i = nextJob++) < jobs.size();) {
            reports[i] = renderSong(jobs[i], options, bank, progress);
            progress.fileDone();
            // Failures are always reported; everything else only without -q.
            for (const std::string &line : reports[i].lines)
                if (!options.quiet || !reports[i].ok) progress.print(line);
        }
    };
    // hardware_concurrency may return 0 when the number is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // More threads than songs would have nothing to do: 3 songs on 8 cores start 3.
    const size_t threads = std::min<size_t>(jobs.size(), options.jobs ? options.jobs : cores);
    // A single worker runs on the main thread, where a stop signal can interrupt its wait directly
    // and no grace period is needed.
    if (threads <= 1) {
        work();
    } else {
        // Counted so that the main thread can poll; blocked in join, it could not give up on a
        // worker that never returns.
        std::atomic<size_t> finished{0};
        std::vector<std::thread> workers;
        for (size_t t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                work();
                ++finished;
            });
        // A stop signal interrupts only the thread it lands on: a worker waiting for a
        // FIFO may not see it, so after a grace period the program ends without it
        // (its anonymous output file goes with the process).
        std::chrono::steady_clock::time_point stopAsked{};
        while (finished < threads) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!stopSignal) continue;
            const auto now = std::chrono::steady_clock::now();
            // The clock's zero time stands for no signal seen yet, so the grace period starts at
            // the first pass that notices one.
            if (stopAsked == std::chrono::steady_clock::time_point{}) stopAsked = now;
            if (now - stopAsked > std::chrono::seconds(1)) {
                // Called here because dieOfSignal does not return, so the destructor that would
                // clear the line never runs.
                progress.finish();
                dieOfSignal(stopSignal);
            }
        }
        for (std::thread &worker : workers) worker.join();
    }
    // Clears the line before the totals are printed, or before the check below throws. After a
    // stop signal no totals appear.
    progress.finish();
    checkStopped();

    const size_t failed =
        size_t(std::count_if(reports.begin(), reports.end(), [](const SongReport &r) { return !r.ok; }));
    if (several && !options.quiet) {
        double audio = 0;
        for (const SongReport &report : reports) audio += report.audioSeconds;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char text[256];
        std::snprintf(text, sizeof text, "quorbell-render: %zu files: %zu rendered, %zu failed; %s of audio in %.2f s",
                      jobs.size(), jobs.size() - failed, failed, formatDuration(audio, true).c_str(), seconds);
        std::fprintf(stderr, "%s\n", text);
    }
    // One failed song is enough for status 1, even if the others were written.
    return failed ? 1 : 0;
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

    // Installed after the help and version exits, as only a render has anything to clean up.
    installSignalHandlers();
    // Stands when an exception keeps run from returning a status.
    int status = 1;
    try {
        status = run(options);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "quorbell-render: %s\n", failure.message.c_str());
    } catch (const Stopped &) {
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "quorbell-render: out of memory\n");
    }
    // Checked however run ended, and only after its objects are destroyed, so the cleanup is
    // complete before the process dies.
    if (const int signal = stopSignal) dieOfSignal(signal);
    return status;
}
