// quorbell-synth: a live General MIDI synthesizer. MIDI from the ALSA sequencer and
// JACK, audio to JACK or an ALSA device, one engine playing in real time.
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "alsa_playback.h"
#include "alsa_sequencer.h"
#include "jack_session.h"
#include "live_synth.h"
#include "synth_options.h"

using namespace quorbell;

namespace {

constexpr size_t MaxBankFileSize = 1u << 20;
constexpr long StatusIntervalNanoseconds = 250'000'000;
// At one update every 250 ms, drops are reported about once a second at most.
constexpr int StatusUpdatesPerDropReport = 4;
constexpr const char *PriorityAdvice = "; members of the audio group, or a higher ulimit -r, get it";

// Any failure that ends the program: one line on standard error.
struct Failure {
    std::string message;
};

void say(const std::string &line) { std::fprintf(stderr, "quorbell-synth: %s\n", line.c_str()); }

// Checks the size after each piece, so an endless source is given up soon after the limit instead
// of filling memory.
std::vector<uint8_t> readBank(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure{path + ": cannot open: " + std::strerror(errno)};
    std::vector<uint8_t> bytes;
    char piece[4096];
    // The last, shorter piece makes read() fail though it delivered bytes; the gcount() test keeps
    // that tail.
    while (file.read(piece, sizeof piece) || file.gcount() > 0) {
        bytes.insert(bytes.end(), piece, piece + file.gcount());
        if (bytes.size() > MaxBankFileSize) throw Failure{path + ": too large for an instrument bank"};
    }
    if (file.bad()) throw Failure{path + ": cannot read"};
    return bytes;
}

// Silence is handled apart because its logarithm is minus infinity. Both forms are six characters
// wide, which keeps the line steady; a peak of 0.5 reads -6.0.
std::string formatPeak(double peak) {
    if (peak <= 0) return "  -inf";
    char text[16];
    std::snprintf(text, sizeof text, "%6.1f", 20 * std::log10(peak));
    return text;
}

// 256 frames at 48000 Hz read "256 frames (5.3 ms)". The rate must not be zero.
std::string formatLatency(uint32_t frames, uint32_t sampleRate) {
    char text[64];
    std::snprintf(text, sizeof text, "%u frames (%.1f ms)", frames, 1000.0 * frames / sampleRate);
    return text;
}

// Redraws one terminal line in place. drawn_ records that the cursor may be resting on it, so that
// messages clear it first and the destructor ends it with a newline.
class StatusLine {
public:
    explicit StatusLine(bool shown) : shown_(shown) {}
    ~StatusLine() {
        if (drawn_) std::fputc('\n', stderr);
    }

    void update(const LiveMeters &meters) {
        if (!shown_) return;
        // Returns to the line's start and, after the text, erases what a longer earlier line left
        // behind.
        std::fprintf(stderr, "\rvoices %2d/%d  peak %s dBFS  xruns %llu  load %5.1f %%  dropped %llu \x1b[K",
                     meters.voices, VOICE_COUNT, formatPeak(meters.peak).c_str(),
                     static_cast<unsigned long long>(meters.xruns), 100 * meters.load,
                     static_cast<unsigned long long>(meters.dropped));
        drawn_ = true;
    }
    // A message line that the status line does not overwrite.
    void message(const std::string &line) {
        if (drawn_) std::fputs("\r\x1b[K", stderr);
        say(line);
    }

private:
    bool shown_;
    bool drawn_ = false;
};

// Sets everything up in dependency order, then waits for a stop signal or a lost audio output.
// Setup failures are thrown as Failure, which main turns into status 1; losing the output later
// returns 1 from here.
int run(const SynthOptions &options, const sigset_t &stopSignals) {
    std::optional<std::vector<uint8_t>> bank;
    if (options.bank) bank = readBank(*options.bank);

    // On the heap because the queue lies inside the object: 4096 entries of 32 bytes make 128 KiB.
    // Declared before the audio and MIDI objects that receive it, it outlives them on every way
    // out, exceptions included.
    auto synth = std::make_unique<LiveSynth>();
    LiveSettings settings;
    settings.gainDecibels = options.gainDecibels;
    settings.drums = options.drums;
    settings.channels = options.channels;
    // With a bank this runs twice: once at a default rate to test the bank, then at the rate the
    // output really has. Each start is followed by loading the bank again.
    auto startEngine = [&](uint32_t sampleRate) {
        if (!synth->start(sampleRate, settings)) throw Failure{"the synthesizer could not load its instrument bank"};
        if (bank && !synth->loadBank(*bank))
            throw Failure{*options.bank + ": not an AdLib BNK instrument bank this synthesizer can use"};
    };
    const bool jackAudio = !options.alsaDevice;
    if (bank) startEngine(AlsaPlayback::DefaultSampleRate);  // a bad bank is refused before any port opens

    JackSession jack;
    AlsaPlayback alsa;
    uint32_t sampleRate = 0;
    uint32_t periodFrames = 0;
    uint32_t latencyFrames = 0;
    if (jackAudio) {
        if (const std::string error = jack.open(); !error.empty()) throw Failure{error};
        // A refused period size is reported but not fatal; the server's own size is read back
        // later.
        if (options.periodFrames != 0)
            if (const std::string error = jack.requestPeriodFrames(options.periodFrames); !error.empty()) say(error);
        sampleRate = jack.sampleRate();
    } else {
        if (const std::string error = alsa.open(*options.alsaDevice, options.sampleRate, options.periodFrames);
            !error.empty())
            throw Failure{error};
        sampleRate = alsa.sampleRate();
    }
    // Has to precede activate() and both start() calls below, since loading the engine is not
    // real-time work and those hand synth to other threads.
    startEngine(sampleRate);

    AlsaSequencerInput sequencer;
    bool sequencerOpen = false;
    if (options.midi != MidiInputs::Jack) {
        const std::string error = sequencer.open();
        sequencerOpen = error.empty();
        if (!sequencerOpen && !jackAudio) throw Failure{error + " (with --alsa-device, MIDI comes only from it)"};
        // A sequencer asked for by --midi must open; one tried by default may be missing.
        if (!sequencerOpen && options.midiGiven) throw Failure{error};
        // With JACK's MIDI port still there, a missing sequencer is no reason to stop.
        if (!sequencerOpen) say(error + "; MIDI from JACK only");
    }
    const bool jackMidi = jackAudio && options.midi != MidiInputs::Alsa;

    if (jackAudio) {
        if (const std::string error = jack.activate(*synth, jackMidi); !error.empty()) throw Failure{error};
        if (options.autoconnect)
            if (const std::string error = jack.connectToPlayback(); !error.empty()) say(error);
        // Read after any connecting, because the latency reported depends on what the outputs are
        // connected to.
        periodFrames = jack.periodFrames();
        latencyFrames = jack.outputLatencyFrames();
    } else {
        periodFrames = alsa.periodFrames();
        latencyFrames = alsa.outputLatencyFrames();
    }
    if (sequencerOpen) {
        // Arrival stamps are compared with the period starts given to beginPeriod, so both must
        // come from one clock, in microseconds. Hence JACK's own clock with JACK audio and the
        // monotonic clock otherwise.
        const std::string refusal =
            sequencer.start(*synth, jackAudio ? [] { return uint64_t(jack_get_time()); } : monotonicMicroseconds);
        if (!refusal.empty()) say("the MIDI thread runs without real-time priority (" + refusal + ")" + PriorityAdvice);
    }
    if (!jackAudio) {
        const std::string refusal = alsa.start(*synth);
        if (!refusal.empty())
            say("the audio thread runs without real-time priority (" + refusal + ")" + PriorityAdvice);
    }
    for (const std::string &source : options.connections) {
        // A JACK port by that name, else a sequencer port: "system:midi_capture_1" would
        // also read as the sequencer's System client.
        const bool throughJack = jackMidi && (jack.hasPort(source) || !sequencerOpen);
        // A source named on the command line that cannot be connected ends the program, unlike a
        // failed --autoconnect, which is just reported.
        const std::string error = throughJack ? jack.connectMidiFrom(source) : sequencer.connectFrom(source);
        if (!error.empty()) throw Failure{error};
    }

    if (!options.quiet) {
        std::string inputs;
        if (jackMidi) inputs = "JACK port " + jack.clientName() + ":midi_in";
        if (sequencerOpen)
            inputs += (inputs.empty() ? "" : " and ") + std::string("ALSA sequencer port ") + sequencer.address();
        say(std::string(jackAudio ? "JACK" : "ALSA device " + *options.alsaDevice) + " at " +
            std::to_string(sampleRate) + " Hz, " + std::to_string(periodFrames) + "-frame periods, output latency " +
            formatLatency(latencyFrames, sampleRate) + "; MIDI from " + inputs);
        if (sequencerOpen) say("sequencer MIDI is placed one period late, to keep its timing even");
    }

    StatusLine status(!options.quiet && isatty(STDERR_FILENO));
    uint64_t reportedDrops = 0;
    int updates = 0;
    int exitStatus = 0;
    const timespec interval{0, StatusIntervalNanoseconds};
    while (true) {
        // Serves as both the stop check and the timer: it returns the signal's number, or -1 after
        // 250 ms, when the loop goes on to health checks and meters.
        const int signal = sigtimedwait(&stopSignals, nullptr, &interval);
        if (signal > 0) break;
        if (jackAudio && jack.serverGone()) {
            status.message("the JACK server went away");
            exitStatus = 1;
            break;
        }
        if (!jackAudio && alsa.failed()) {
            status.message(alsa.failure());
            exitStatus = 1;
            break;
        }
        const LiveMeters meters = synth->readMeters();
        status.update(meters);
        // meters.dropped is a running total, so the difference is what is new: with 5 reported and
        // 12 now, the message says 7 dropped, 12 in all.
        if (++updates % StatusUpdatesPerDropReport == 0 && meters.dropped > reportedDrops) {
            status.message("dropped " + std::to_string(meters.dropped - reportedDrops) +
                           " MIDI messages (more than the queue holds, or SysEx too long to matter); " +
                           std::to_string(meters.dropped) + " in all");
            reportedDrops = meters.dropped;
        }
    }
    // All three are closed whichever were opened, while synth still exists.
    sequencer.close();
    jack.close();
    alsa.close();
    return exitStatus;
}

}  // namespace

// Returns 2 for a bad command line, 1 for a failure and 0 after help, version or a normal stop.
int main(int argc, char **argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parseSynthOptions(arguments);
    if (const auto *error = std::get_if<SynthUsageError>(&parsed)) {
        say(error->message);
        return 2;
    }
    const SynthOptions &options = std::get<SynthOptions>(parsed);
    if (options.help) {
        std::fputs(synthUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quorbell-synth %s\n", QUORBELL_VERSION);
        return 0;
    }

    // Every thread started from here on leaves these signals to the main loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signal);
    // Blocking is also what lets sigtimedwait collect the signals. One that arrives during setup
    // stays pending and ends the loop at its first wait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The libraries' own complaints would repeat, less clearly, what the program reports.
    silenceAlsaMessages();
    silenceJackMessages();
    try {
        return run(options, stopSignals);
    } catch (const Failure &failure) {
        say(failure.message);
    } catch (const std::bad_alloc &) {
        say("out of memory");
    }
    return 1;
}
