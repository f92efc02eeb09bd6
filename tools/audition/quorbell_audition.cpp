// quorbell-audition: plays the instruments of a BNK bank (the built-in one unless a
// file is named) through the Quorbell engine, prints what a sound designer measures
// of each, and writes what it played to a WAV file on request.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "audio_file_writer.h"
#include "bank.h"
#include "engine_port.h"
#include "measure.h"

using namespace quorbell;
using namespace quorbell::audition;

namespace {

// In bytes, so 1,048,576. A bank of exactly this size is still accepted, because the reader
// refuses only what goes past it.
constexpr size_t MaxBankFileSize = 1u << 20;
constexpr uint32_t MinSampleRate = 8000, MaxSampleRate = 192000;
// The measured note: middle C at velocity 100, long enough to read the sustain at 1 s.
constexpr Note MeasuredNote{60, 100, 1.5, 1.5};
// Songs often send no drum note-offs, so drums are measured held.
constexpr Note MeasuredDrum{60, 100, 3.0, 0.5};
// Together with RangeVelocities this sets how many takes one program gets: 5 keys at 3 velocities
// make 15 rows, while a drum key gets 3.
constexpr int RangeKeys[] = {36, 48, 60, 72, 84};  // C2 to C6
constexpr int RangeVelocities[] = {40, 80, 127};
// Played only for the recording of the whole bank. It is shorter than the measured notes, so the
// levels in the table come from a different take than the one heard in the file.
constexpr Note BankTourNote{60, 100, 1.0, 0.8};
constexpr double GapSeconds = 0.5;

// The limits, keys and velocities are typed out in this text rather than built from the constants
// above, so a change to MinSampleRate, RangeKeys or RangeVelocities has to be repeated here.
const char Usage[] =
    "usage: quorbell-audition [options]\n"
    "Plays instruments of a BNK bank (the built-in bank by default) through the engine\n"
    "and prints for each: peak and RMS level at velocity 100, attack, level after 0.5 s\n"
    "and 1 s against the loudest moment, release, ring (key-on to 40 dB below the loudest\n"
    "moment), spectral centroid over the fundamental and the fundamental against the\n"
    "key's pitch (drums: the drum map's key).\n"
    "  -p, --program N   one program, 1..128: C2 to C6 at velocities 40, 80, 127, held 1 s\n"
    "  -d, --drum KEY    one drum key, 35..81, at velocities 40, 80, 127\n"
    "  -a, --all         every instrument in General MIDI order (the default)\n"
    "  -o, --output F    write what was played to F (WAV, or the format its ending names),\n"
    "                    with silence between notes\n"
    "  -r, --rate HZ     sample rate, 8000..192000 (default 44100)\n"
    "  --bank FILE.bnk   play the instruments of an AdLib BNK bank instead of the built-in one\n"
    "  -w, --wide        every measurement in a wider table (127 columns): RMS, the level\n"
    "                    after 0.5 s, ring, brightness, the fundamental and the key's pitch\n"
    "  --export-bank F   write the built-in bank to F as a BNK file to start a bank from, and stop\n"
    "  -h, --help        this text\n"
    "  --version         the version\n";

// With neither program nor drumKey set, the whole bank is played. The parser lets at most one of
// the two through, so run can test them in turn.
struct Options {
    std::optional<int> program;  // 0..127
    std::optional<int> drumKey;
    std::optional<std::string> bank;
    std::optional<std::string> output;
    std::optional<std::string> exportBank;
    uint32_t sampleRate = 44100;
    bool wide = false;
    bool help = false;
    bool version = false;
};

// A command line that cannot be run (exit status 2) and a failure while running (1).
struct UsageError {
    std::string message;
};
// Neither this nor UsageError derives from std::exception, so main needs a catch clause for each
// by name.
struct Failure {
    std::string message;
};

// Accepts the text only if all of it is one decimal number within low..high, both ends included.
// Empty text, "12x", a leading plus sign or space, and a number too large for int all end in the
// same UsageError, which quotes the text as typed.
int parseNumber(const std::string &option, const std::string &text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError{option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not \"" + text + "\""};
    return value;
}

Options parseOptions(const std::vector<std::string> &arguments) {
    Options options;
    bool all = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // Takes the argument after the option and moves the loop index past it, so the value is
        // not read again as an option. The name in the messages stays right because argument
        // refers to the vector element and not to the index.
        const auto value = [&]() -> const std::string & {
            if (i + 1 >= arguments.size()) throw UsageError{argument + " needs a value"};
            return arguments[++i];
        };
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "-w" || argument == "--wide") {
            options.wide = true;
        } else if (argument == "--export-bank") {
            options.exportBank = value();
        } else if (argument == "-p" || argument == "--program") {
            // Users count programs from 1 and the engine side from 0: "-p 1" is stored as 0 and
            // "-p 128" as 127. Drum keys below are stored as typed.
            options.program = parseNumber(argument, value(), 1, ProgramCount) - 1;
        } else if (argument == "-d" || argument == "--drum") {
            options.drumKey = parseNumber(argument, value(), FirstDrumKey, LastDrumKey);
        } else if (argument == "-a" || argument == "--all") {
            all = true;
        } else if (argument == "-o" || argument == "--output") {
            options.output = value();
        } else if (argument == "-r" || argument == "--rate") {
            options.sampleRate = uint32_t(parseNumber(argument, value(), int(MinSampleRate), int(MaxSampleRate)));
        } else if (argument == "--bank") {
            options.bank = value();
        } else {
            throw UsageError{"unknown option " + argument};
        }
    }
    // --all leaves no trace in Options, since it is also the default; it is tracked only so that
    // it can clash with the other two. Repeating the same option is no clash, and the last value
    // wins.
    if (int(all) + int(options.program.has_value()) + int(options.drumKey.has_value()) > 1)
        throw UsageError{"choose one of --program, --drum and --all"};
    return options;
}

std::vector<uint8_t> readBankFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure{path + ": cannot open"};
    std::vector<uint8_t> bytes;
    char chunk[4096];
    // The last read of a file usually comes up short and sets the fail state, though it did
    // deliver bytes. Testing gcount as well keeps that tail: a 5000-byte file arrives as 4096
    // bytes and then 904, and the next read gives 0 and ends the loop.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + file.gcount());
        // Checked after every chunk, so an endless or huge input is dropped at most one chunk past
        // the limit instead of filling memory.
        if (bytes.size() > MaxBankFileSize) throw Failure{path + ": too large for an instrument bank"};
    }
    // Reaching the end also leaves the stream in a failed state, so only bad() tells a real read
    // error from a normal end.
    if (file.bad()) throw Failure{path + ": cannot read"};
    return bytes;
}

std::string formatDecibels(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%6.1f", value);
    return text;
}

// The table fits 80 columns; the wide one holds every measurement.
bool wideTable = false;

void printHeading() {
    if (!wideTable) {
        std::printf("%-32s %6s %6s %6s %7s %6s\n", "instrument (velocity 100)", "peak", "attack", "@1s", "release",
                    "cents");
        std::printf("%-32s %6s %6s %6s %7s %6s\n", "", "dBFS", "ms", "dB", "s", "");
        return;
    }
    std::printf("%-36s %6s %6s %6s %6s %6s %7s %6s %6s %8s %8s %6s\n", "instrument (C4 or drum map key, velocity 100)",
                "peak", "rms", "attack", "@0.5s", "@1s", "release", "ring", "bright", "f0", "key Hz", "cents");
    std::printf("%-36s %6s %6s %6s %6s %6s %7s %6s %6s %8s %8s %6s\n", "", "dBFS", "dBFS", "ms", "dB", "dB", "s", "s",
                "x f0", "Hz", "", "");
}

void printMeasurement(const std::string &label, const Measurement &m) {
    char release[16];
    // A leading ">" marks a lower bound: the sound had not died away when the take ended, so
    // ">1.50" means at least 1.5 s. The ring below is written the same way.
    std::snprintf(release, sizeof release, "%s%.2f", m.releaseEnded ? "" : ">", m.releaseSeconds);
    char ring[16];
    std::snprintf(ring, sizeof ring, "%s%.2f", m.ringEnded ? "" : ">", m.ringSeconds);
    // The dash stays when no clear pitch was found, which keeps an unpitched sound apart from one
    // measured at 0 cents off.
    char fundamental[16] = "-", cents[16] = "-";
    if (m.fundamentalHz) std::snprintf(fundamental, sizeof fundamental, "%.1f", *m.fundamentalHz);
    if (m.centsOff) std::snprintf(cents, sizeof cents, "%+.0f", *m.centsOff);
    // One flag at most, and silence wins over clipping.
    const char *flag = m.silent ? "  SILENT" : m.clipped ? "  CLIPS" : "";
    if (!wideTable) {
        // The label is both padded and cut to 32 characters, so a long instrument name cannot push
        // the numbers out of their columns. A row takes 68 columns, or 76 with the longest flag.
        std::printf("%-32.32s %6s %6.0f %6s %7s %6s%s\n", label.c_str(), formatDecibels(m.peakDecibels).c_str(),
                    m.attackSeconds * 1000, formatDecibels(m.levelAt1sDecibels).c_str(), release, cents, flag);
        return;
    }
    std::printf("%-36.36s %6s %6s %6.0f %6s %6s %7s %6s %6.1f %8s %8.1f %6s%s\n", label.c_str(),
                formatDecibels(m.peakDecibels).c_str(), formatDecibels(m.rmsDecibels).c_str(), m.attackSeconds * 1000,
                formatDecibels(m.levelAt500msDecibels).c_str(), formatDecibels(m.levelAt1sDecibels).c_str(), release,
                ring, m.centroidRatio, fundamental, m.intendedHz, cents, flag);
}

// Collects what was played for the WAV file, with silence between the takes.
class Recording {
public:
    explicit Recording(uint32_t sampleRate) : sampleRate_(sampleRate) {}
    // Each mono sample is stored twice, as the left and right of one stereo frame; a sample of
    // -0.5 becomes the pair -16384, -16384.
    void add(const Take &take) {
        for (float s : take.samples) {
            const auto value = int16_t(s * 32768.0f);
            frames_.push_back(value);
            frames_.push_back(value);
        }
        // The gap is cut to whole frames before it is doubled, so left and right stay paired at
        // odd rates: at 11025 Hz, 5512.5 becomes 5512 frames, or 11024 values. The last take is
        // followed by a gap too.
        frames_.resize(frames_.size() + 2 * size_t(GapSeconds * sampleRate_), 0);
    }
    void write(const std::string &path) const {
        AudioFileWriter writer(path, sampleRate_);
        writer.write(frames_);
        writer.commit();
    }

private:
    uint32_t sampleRate_;
    std::vector<int16_t> frames_;
};

// The first row is the reference note that can be compared with the bank table; it is measured but
// not recorded. The recording, when there is one, gets just the range takes, in the order of their
// rows.
void auditionOne(Audition &audition, const Instrument &instrument, Recording *recording) {
    const Measurement measured =
        measure(audition.render(instrument, instrument.isDrum() ? MeasuredDrum : MeasuredNote));
    printHeading();
    printMeasurement(instrument.label(), measured);
    std::printf("\n");
    for (int velocity : RangeVelocities) {
        // A drum plays its own key whatever the note says, so going through the five keys would
        // only repeat the same sound.
        const auto keys = instrument.isDrum() ? std::vector<int>{instrument.drumKey}
                                              : std::vector<int>(std::begin(RangeKeys), std::end(RangeKeys));
        for (int key : keys) {
            // Held for a full second so that the level at 1 s can still be read with the key down.
            const Take take = audition.render(instrument, Note{key, velocity, 1.0, 1.0});
            char label[64];
            // The wording is fitted to the label column: with two-digit keys and velocity 127 the
            // short form is exactly 32 characters and the long one exactly 36, the widths at which
            // printMeasurement cuts.
            if (wideTable)
                std::snprintf(label, sizeof label, "  key %d (plays key %d) velocity %d", key,
                              instrument.playedKey(key), velocity);
            else
                std::snprintf(label, sizeof label, "  key %d (plays %d) velocity %d", key, instrument.playedKey(key),
                              velocity);
            printMeasurement(label, measure(take));
            if (recording) recording->add(take);
        }
    }
}

void auditionBank(Audition &audition, Recording *recording) {
    printHeading();
    for (int index = 0; index < InstrumentCount; ++index) {
        const Instrument instrument = Instrument::inBankOrder(index);
        printMeasurement(instrument.label(),
                         measure(audition.render(instrument, instrument.isDrum() ? MeasuredDrum : MeasuredNote)));
        // A second rendering of the same instrument, done only when recording. It can follow the
        // measured one directly because each take gets a fresh engine.
        if (recording) recording->add(audition.render(instrument, BankTourNote));
        // Rendering the bank takes a while, and output to a pipe or file is buffered; flushing
        // shows each row as soon as it is measured.
        std::fflush(stdout);
    }
}

// The built-in bank as a file, put in place whole like any output.
void exportBuiltInBank(const std::string &path) {
    // Written beside the target so that the rename stays within one directory, and an existing
    // file keeps its contents until the new one is complete.
    const std::string temporary = path + ".part";
    {
        // The inner block closes the stream before the rename below.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(bankImage), sizeof bankImage);
        // A failed open is caught here as well, since writing to a stream that never opened leaves
        // it failed.
        if (!file.flush()) {
            std::remove(temporary.c_str());
            throw Failure{path + ": cannot write"};
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Failure{path + ": cannot write"};
    }
}

int run(const Options &options) {
    // Exporting comes before everything else and ends the run, so a bank, instrument or output
    // named on the same command line is ignored.
    if (options.exportBank) {
        exportBuiltInBank(*options.exportBank);
        return 0;
    }
    wideTable = options.wide;
    Audition audition(options.sampleRate);
    if (options.bank) {
        const std::vector<uint8_t> image = readBankFile(*options.bank);
        // Checked before loading because loadBank answers only yes or no, while the check gives
        // the byte offset and the reason for the message.
        const BankCheck check = checkBank(image);
        if (!check.fault.empty())
            throw Failure{*options.bank + ": byte " + std::to_string(check.offset) +
                          ": not an AdLib BNK instrument bank this synthesizer can use: " + check.fault};
        if (!audition.loadBank(image)) throw Failure{*options.bank + ": the engine refused the bank"};
    }
    std::optional<Recording> recording;
    if (options.output) recording.emplace(options.sampleRate);
    // A null pointer tells the audition functions that nothing is to be recorded. Otherwise it
    // points into the optional above, which has to outlive both calls.
    Recording *into = recording ? &*recording : nullptr;
    if (options.program)
        auditionOne(audition, Instrument::ofProgram(*options.program), into);
    else if (options.drumKey)
        auditionOne(audition, Instrument::ofDrumKey(*options.drumKey), into);
    else
        auditionBank(audition, into);
    // The output file is first touched here, after all takes are rendered, so a failure on the way
    // leaves an earlier file of that name alone.
    if (recording) recording->write(*options.output);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        // The whole command line is parsed before help or version is looked at, so "--help" next
        // to an unknown option still ends with status 2.
        const Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (options.version) {
            std::printf("quorbell-audition %s\n", QUORBELL_VERSION);
            return 0;
        }
        return run(options);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "quorbell-audition: %s\n", error.message.c_str());
        return 2;
    } catch (const Failure &failure) {
        // This handler and the two after it fall through to the shared return of 1; only usage
        // errors return 2.
        std::fprintf(stderr, "quorbell-audition: %s\n", failure.message.c_str());
    } catch (const AudioFileError &error) {
        std::fprintf(stderr, "quorbell-audition: %s\n", error.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "quorbell-audition: out of memory\n");
    }
    return 1;
}
