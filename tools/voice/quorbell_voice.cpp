// quorbell-voice: measures the bank against a General MIDI SoundFont played by
// libfluidsynth, and refits its instruments to it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <chrono>
#include <filesystem>
#include <set>

#include "audio_file_writer.h"
#include "bank_source.h"
#include "fit.h"
#include "measure.h"
#include "quorbell.h"
#include "reference.h"
#include "scoring.h"
#include "tour.h"
#include "voicing_rules.h"

using namespace quorbell;
using namespace quorbell::voice;
using audition::Instrument;

namespace {

constexpr const char *DefaultSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// 1 MiB, inclusive: readBank accepts a file of exactly this size.
constexpr size_t MaxBankFileSize = 1u << 20;

const char Usage[] =
    "usage: quorbell-voice COMMAND [options]\n"
    "Measures the bank against a General MIDI SoundFont (rendered by libfluidsynth)\n"
    "and refits its instruments to it.\n"
    "commands:\n"
    "  score          every program and drum: distance to its own reference, its rank\n"
    "                 among all reference programs (drums: all reference drums) and the\n"
    "                 nearest reference instrument; then the means and the kit levels\n"
    "  kit            the drum kit's levels: loudest 50 ms at velocity 100\n"
    "  fit            searches the operator values of the chosen records for a smaller\n"
    "                 distance, within the bank's constraints (pitch, no clipping, the\n"
    "                 melodic level band, the kit balance, the voicing rules)\n"
    "  tour           writes a tour of the bank to --output: every program plays a short\n"
    "                 phrase in its register, every drum a short pattern; with\n"
    "                 --reference-output the reference plays the same tour there\n"
    "  rows           writes the rows of every record that may change from --bank into\n"
    "                 the bank source named by --source, in the source's own form\n"
    "tour options:\n"
    "  --output FILE.wav            our tour\n"
    "  --reference-output FILE.wav  the reference's tour\n"
    "fit options:\n"
    "  --program N | --programs A-B   programs, 1..128\n"
    "  --drum KEY | --drums A-B       drum keys, 35..81 (the record the key plays)\n"
    "  --all                          every record that may change\n"
    "  --seed N              the search's seed (default 1): the same seed, the same fit\n"
    "  --restarts N          searches from a perturbed best after the first (default 1)\n"
    "  --output FILE.bnk     write the fitted bank as an AdLib BNK file\n"
    "  --source FILE         rewrite the fitted records' rows of this bank source\n"
    "options:\n"
    "  --bank FILE.bnk       measure an AdLib BNK bank instead of the built-in one\n"
    "  --baseline FILE.bnk   score: also show this bank's figures, as 'before'\n"
    "  --soundfont FILE.sf2  the reference (default: Debian's FluidR3_GM.sf2)\n"
    "  --threads N           worker threads (default: the machine's cores)\n"
    "  -h, --help            this text\n";

// Thrown for a faulty command line. main answers it with status 2 and a pointer to the help text,
// while a VoiceError gives status 1.
struct UsageError {
    std::string message;
};

struct Options {
    std::string command;
    // Zero-based bank record indices, not program numbers or drum keys. The set keeps them sorted
    // and free of duplicates, so a record chosen twice is fitted once.
    std::set<int> records;
    uint64_t seed = 1;
    int restarts = 1;
    std::optional<std::string> output, source, referenceOutput;
    std::optional<std::string> bank, baseline;
    std::string soundFont = DefaultSoundFont;
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one
    // thread.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    bool help = false;
};

// Both bounds are inclusive, and what names the option in the message.
int parseNumber(const std::string &text, int low, int high, const std::string &what) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check makes the whole text count, so "12x" is refused instead of being read as 12;
    // an empty text or a number too large for int comes back as an error code.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError{what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not '" + text + "'"};
    return value;
}

// "A-B" or "A" within the bounds.
std::pair<int, int> parseRange(const std::string &text, int low, int high, const std::string &what) {
    // A leading minus is taken for the dash as well: "-5" leaves an empty first part, which
    // parseNumber refuses.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        const int value = parseNumber(text, low, high, what);
        return {value, value};
    }
    const int first = parseNumber(text.substr(0, dash), low, high, what);
    // The first number serves as the lower bound of the last, so a reversed range such as "20-10"
    // is refused and first <= last holds for the callers.
    const int last = parseNumber(text.substr(dash + 1), first, high, what);
    return {first, last};
}

// Turns the 1-based numbers of the command line into zero-based records. Records that may not
// change are passed over without a message; if nothing else was chosen, the set stays empty and
// parseOptions refuses the fit.
void selectPrograms(Options &options, int first, int last) {
    for (int number = first; number <= last; ++number)
        if (isFittable(number - 1)) options.records.insert(number - 1);
}

void selectDrums(Options &options, int first, int last) {
    for (int key = first; key <= last; ++key) {
        // Several keys may play one record, so a range of keys can add fewer records than it has
        // keys.
        const int record = Instrument::ofDrumKey(key).record();
        if (isFittable(record)) options.records.insert(record);
    }
}

Options parseOptions(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the option's value, so the loop does not read that value as an argument of
        // its own. Each option must call it exactly once.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--bank")
            options.bank = value();
        else if (arg == "--baseline")
            options.baseline = value();
        else if (arg == "--soundfont")
            options.soundFont = value();
        else if (arg == "--program" || arg == "--programs") {
            const auto [first, last] = parseRange(value(), 1, audition::ProgramCount, arg);
            selectPrograms(options, first, last);
        } else if (arg == "--drum" || arg == "--drums") {
            const auto [first, last] = parseRange(value(), audition::FirstDrumKey, audition::LastDrumKey, arg);
            selectDrums(options, first, last);
        } else if (arg == "--all") {
            selectPrograms(options, 1, audition::ProgramCount);
            selectDrums(options, audition::FirstDrumKey, audition::LastDrumKey);
        } else if (arg == "--seed")
            options.seed = uint64_t(parseNumber(value(), 0, 1 << 30, "--seed"));
        else if (arg == "--restarts")
            options.restarts = parseNumber(value(), 0, 20, "--restarts");
        else if (arg == "--output")
            options.output = value();
        else if (arg == "--source")
            options.source = value();
        else if (arg == "--reference-output")
            options.referenceOutput = value();
        else if (arg == "--threads")
            options.threads = unsigned(parseNumber(value(), 1, 256, "--threads"));
        else if (!arg.empty() && arg[0] != '-' && options.command.empty())
            options.command = arg;
        else
            throw UsageError{"unknown argument '" + arg + "'"};
    }
    // These checks wait until all arguments are read, so the command and its options may come in
    // any order. Each one gives way to --help, which needs no command.
    const bool known = options.command == "score" || options.command == "kit" || options.command == "fit" ||
                       options.command == "tour" || options.command == "rows";
    if (!options.help && !known)
        throw UsageError{options.command.empty() ? "no command given" : "unknown command '" + options.command + "'"};
    if (options.command == "fit" && options.records.empty() && !options.help)
        throw UsageError{"fit needs the records to fit: --program, --programs, --drum, --drums or --all"};
    if (options.command == "tour" && !options.output && !options.help) throw UsageError{"tour needs --output FILE.wav"};
    if (options.command == "rows" && (!options.bank || !options.source) && !options.help)
        throw UsageError{"rows needs --bank FILE.bnk and --source FILE"};
    return options;
}

// The bank's image, checked the way the engine checks it; empty for the built-in bank.
std::vector<uint8_t> readBank(const std::optional<std::string> &path) {
    // An empty image stands for the built-in bank throughout: BankImage copies that bank for it,
    // and printKit loads nothing.
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    if (!in) throw VoiceError("cannot read the bank " + *path);
    std::vector<uint8_t> image;
    char byte;
    while (image.size() <= MaxBankFileSize && in.get(byte)) image.push_back(uint8_t(byte));
    // The loop reads at most one byte beyond the limit, which is enough to tell a file that is too
    // large without holding all of it.
    if (image.size() > MaxBankFileSize) throw VoiceError("the bank " + *path + " is too large for a BNK file");
    // This engine serves for the check alone and is dropped on return; the caller gets the file's
    // bytes unchanged.
    audition::Audition check(AnalysisRate);
    if (!check.loadBank(image)) throw VoiceError("the bank " + *path + " fails validation");
    return image;
}

// Cuts to 34 characters so that a label leaves at least two blanks in the 36-character columns of
// the tables.
std::string shortLabel(const Instrument &instrument) {
    std::string label = instrument.label();
    return label.size() > 34 ? label.substr(0, 34) : label;
}

constexpr int KitKeys[] = {35, 36, 37, 38, 39, 40, 41, 42, 44, 45, 46, 48, 49, 50, 51, 57};

void printKit(const std::vector<uint8_t> &bank) {
    audition::Audition engine(44100);
    // The image comes from readBank, where an engine has already accepted it.
    if (!bank.empty()) engine.loadBank(bank);
    std::printf("%-36s %s\n", "drum", "loudest 50 ms at velocity 100 (dB full scale)");
    for (int key : KitKeys) {
        const Instrument drum = Instrument::ofDrumKey(key);
        // The same one-second note for each drum, so the levels printed can be compared with one
        // another.
        const audition::Take take = engine.render(drum, audition::Note{60, 100, 1.0, 0.0});
        std::printf("%-36s %7.1f\n", shortLabel(drum).c_str(), audition::loudestStretchDecibels(take, 0.05));
    }
}

// Both lists must be in bank order, with the 128 programs first and the drums after them, because
// entries are found by index. A null baseline selects the narrower table with a single column of
// figures.
void printFamilies(const std::vector<Score> &scores, const std::vector<Score> *baseline) {
    static const char *families[] = {"piano",         "chromatic percussion",
                                     "organ",         "guitar",
                                     "bass",          "strings",
                                     "ensemble",      "brass",
                                     "reed",          "pipe",
                                     "synth lead",    "synth pad",
                                     "synth effects", "ethnic",
                                     "percussive",    "sound effects"};
    std::printf("\n%-22s %s\n", "family", baseline ? "mean rank before  after" : "mean rank");
    double total = 0, totalBefore = 0;
    int top20 = 0, top20Before = 0;
    for (int family = 0; family < 16; ++family) {
        double sum = 0, sumBefore = 0;
        // A family is eight consecutive programs: family 4, the basses, covers programs 32 to 39.
        for (int p = family * 8; p < family * 8 + 8; ++p) {
            sum += scores[size_t(p)].rank;
            if (baseline) sumBefore += (*baseline)[size_t(p)].rank;
        }
        if (baseline)
            std::printf("%-22s %16.1f %6.1f\n", families[family], sumBefore / 8, sum / 8);
        else
            std::printf("%-22s %9.1f\n", families[family], sum / 8);
        // Adds the family's undivided sum, so the division by 128 further down gives the mean over
        // all programs.
        total += sum;
        totalBefore += sumBefore;
    }
    for (int p = 0; p < audition::ProgramCount; ++p) {
        // The comparison adds 1 or 0, so this counts the programs ranked 20th or better.
        top20 += scores[size_t(p)].rank <= 20;
        if (baseline) top20Before += (*baseline)[size_t(p)].rank <= 20;
    }
    int groups = 0, groupsBefore = 0;
    for (int i = audition::ProgramCount; i < audition::InstrumentCount; ++i) {
        // Compares groups and not keys: a drum whose nearest reference is a different drum of the
        // same group still counts as a match.
        const auto matches = [&](const Score &s) {
            return drumGroupOf(s.nearest.drumKey) == drumGroupOf(s.instrument.drumKey);
        };
        groups += matches(scores[size_t(i)]);
        if (baseline) groupsBefore += matches((*baseline)[size_t(i)]);
    }
    if (baseline) {
        std::printf("%-22s %16.1f %6.1f\n", "all programs", totalBefore / 128, total / 128);
        std::printf("%-22s %16d %6d\n", "programs in top 20", top20Before, top20);
        std::printf("%-22s %16d %6d\n", "drums in their group", groupsBefore, groups);
    } else {
        std::printf("%-22s %9.1f\n", "all programs", total / 128);
        std::printf("%-22s %9d\n", "programs in top 20", top20);
        std::printf("%-22s %9d of 47\n", "drums in their group", groups);
    }
}

// With a baseline, its figures stand to the left of the bar and the measured bank's to the right.
void printScores(const std::vector<Score> &scores, const std::vector<Score> *baseline) {
    if (baseline)
        std::printf("%-36s %8s %5s %-28s | %8s %5s %s\n", "instrument", "distance", "rank", "nearest before",
                    "distance", "rank", "nearest after");
    else
        std::printf("%-36s %8s %5s %s\n", "instrument", "distance", "rank", "nearest reference");
    for (size_t i = 0; i < scores.size(); ++i) {
        const Score &s = scores[i];
        if (baseline) {
            // Rows are paired by position, so both lists must hold the same instruments in the
            // same order.
            const Score &b = (*baseline)[i];
            std::printf("%-36s %8.3f %5d %-28s | %8.3f %5d %s\n", shortLabel(s.instrument).c_str(), b.distance, b.rank,
                        shortLabel(b.nearest).substr(0, 28).c_str(), s.distance, s.rank, shortLabel(s.nearest).c_str());
        } else {
            std::printf("%-36s %8.3f %5d %s\n", shortLabel(s.instrument).c_str(), s.distance, s.rank,
                        shortLabel(s.nearest).c_str());
        }
    }
    printFamilies(scores, baseline);
}

std::string readText(const std::string &path) {
    // Binary mode keeps the line ends as they are; writeFile is binary too, so lines that are not
    // rewritten return to the file byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw VoiceError("cannot read the bank source " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Through a temporary file beside the target, so a failed write leaves the old file whole.
void writeFile(const std::string &path, const void *data, size_t size) {
    // The temporary file lies in the target's own directory, which lets the rename replace the
    // target without copying across file systems.
    const std::string temporary = path + ".partial";
    {
        // The inner block closes the stream before the rename, so the file is complete when it
        // takes the target's name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char *>(data), std::streamsize(size));
        // Flushing brings out errors still held in the buffer, such as a full disk. A file that
        // could not be opened shows up here as well, since the stream stays in its failed state.
        if (!out.flush()) {
            std::filesystem::remove(temporary);
            throw VoiceError("cannot write " + path);
        }
    }
    std::error_code error;
    // The overload with an error code does not throw, so a failure can be reported as a
    // VoiceError, the type main catches.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary);
        throw VoiceError("cannot write " + path + ": " + error.message());
    }
}

// Each record is fitted from the same starting image, and the results are merged only after all
// workers are done. No fit sees another's changes, so the order in which workers finish does not
// affect the bank.
int runFit(const Options &options, const std::vector<uint8_t> &bank) {
    // The source must take the fitted rows before any time is spent on the fit.
    const std::string source = options.source ? readText(*options.source) : std::string();
    const BankImage start(bank);
    // A trial run with the starting bytes; its result is dropped.
    if (options.source) rewriteBankRows(source, start.bytes(), {options.records.begin(), options.records.end()});

    const auto began = std::chrono::steady_clock::now();
    const ReferenceLibrary library(options.soundFont, options.threads);
    FitSettings settings;
    settings.seed = options.seed;
    settings.restarts = options.restarts;
    // Both level targets are read once from the starting bank, so all records are brought to the
    // same ones.
    settings.melodicLevelDecibels = medianMelodicLevel(start.bytes());
    settings.drumLevels = drumLevelTargets(start.bytes(), options.soundFont);

    const std::vector<int> records(options.records.begin(), options.records.end());
    // Sized in advance so that each worker writes its own element and needs no lock for it.
    std::vector<RecordFit> fits(records.size());
    std::mutex progress;
    size_t done = 0;
    forEachInParallel(records.size(), options.threads, [&](size_t i, unsigned) {
        fits[i] = fitRecord(start, records[i], library, settings);
        // Guards the counter and the progress line, which the carriage return overwrites in place.
        // The fit itself runs outside the lock, or the workers would wait for one another.
        const std::lock_guard lock(progress);
        std::fprintf(stderr, "\r%zu of %zu records fitted", ++done, records.size());
        if (done == records.size()) std::fprintf(stderr, "\n");
    });
    BankImage fitted(start.bytes());
    std::printf("%-6s %-40s %8s %8s %11s\n", "record", "instrument", "before", "after", "evaluations");
    for (const RecordFit &fit : fits) {
        // Replaces just this record's 30 bytes; everything else in the image stays as it was in
        // the starting bank.
        std::copy(fit.fitted.begin(), fit.fitted.end(), fitted.record(fit.record).begin());
        // A drum record can sound under several keys, and the table names the first of them. The
        // list is not empty here, because a drum record without a key is not fittable and so was
        // never selected.
        std::printf("%-6d %-40s %8.3f %8.3f %11d\n", fit.record, shortLabel(instrumentsOf(fit.record).front()).c_str(),
                    fit.startDistance, fit.fittedDistance, fit.evaluations);
    }
    std::printf("%zu records fitted in %.0f s\n", fits.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (options.output) writeFile(*options.output, fitted.bytes().data(), fitted.bytes().size());
    if (options.source) {
        // The rows go into the text read before the fit, the same text the trial run was given.
        const std::string rewritten = rewriteBankRows(source, fitted.bytes(), records);
        writeFile(*options.source, rewritten.data(), rewritten.size());
    }
    return 0;
}

void writeTour(const std::string &path, const std::vector<float> &samples) {
    // Turns the writer's own exception into a VoiceError, so main prints it and returns 1.
    try {
        AudioFileWriter writer(path, TourRate);
        // The tour is mono, so each sample is written to both channels. 0.5 becomes 16384, while
        // 1.0 would become 32768, one more than int16_t holds, and is clamped to 32767.
        std::vector<int16_t> frames(2 * samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            frames[2 * i] = frames[2 * i + 1] = int16_t(std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f));
        writer.write(frames);
        writer.commit();
    } catch (const AudioFileError &error) {
        throw VoiceError(error.what());
    }
}

int runTour(const Options &options, const std::vector<uint8_t> &bank) {
    // The reference is read first: a SoundFont it cannot read leaves no file behind.
    std::vector<float> reference;
    if (options.referenceOutput) reference = referenceTour(options.soundFont);
    writeTour(*options.output, ourTour(bank));
    if (options.referenceOutput) writeTour(*options.referenceOutput, reference);
    // One start time in seconds per instrument, in the bank order the loop below walks through.
    const std::vector<double> starts = tourStarts();
    for (int index = 0; index < audition::InstrumentCount; ++index) {
        // Minutes and seconds come from the whole seconds, and the tenth is cut off, not rounded:
        // 75.46 s prints as 1:15.4.
        const int seconds = int(starts[size_t(index)]);
        std::printf("%2d:%02d.%d  %s\n", seconds / 60, seconds % 60, int((starts[size_t(index)] - seconds) * 10),
                    Instrument::inBankOrder(index).label().c_str());
    }
    return 0;
}

int run(const Options &options) {
    // Read before the command is chosen, so a faulty bank ends any command before a SoundFont is
    // loaded or a file written.
    const std::vector<uint8_t> bank = readBank(options.bank);
    if (options.command == "tour") return runTour(options, bank);
    if (options.command == "rows") {
        std::vector<int> records;
        // Program records come first and drum records follow, so this passes over the whole bank
        // in ascending order. For this command parseOptions has made sure that both a bank and a
        // source were given.
        for (int record = 0; record < audition::ProgramCount + DRUM_MAP_SIZE; ++record)
            if (isFittable(record)) records.push_back(record);
        const std::string rewritten = rewriteBankRows(readText(*options.source), bank, records);
        // The new text is complete before the source is touched, so an exception during the
        // rewrite leaves the file as it was.
        writeFile(*options.source, rewritten.data(), rewritten.size());
        return 0;
    }
    if (options.command == "fit") return runFit(options, bank);
    if (options.command == "kit") {
        printKit(bank);
        return 0;
    }
    // What remains is the score command. The baseline is read ahead of the reference library, so a
    // bad file is reported before the costlier work starts.
    const std::vector<uint8_t> baselineBank = readBank(options.baseline);
    const ReferenceLibrary library(options.soundFont, options.threads);
    const std::vector<Score> scores = scoreBank(bank, library, options.threads);
    if (options.baseline) {
        // Uses the same library as the first scoring, so the two sets of ranks are measured
        // against the same references.
        const std::vector<Score> before = scoreBank(baselineBank, library, options.threads);
        printScores(scores, &before);
    } else {
        printScores(scores, nullptr);
    }
    std::printf("\n");
    printKit(bank);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        const Options options = parseOptions(argc, argv);
        // Help goes to standard output with status 0, but an unknown argument or a bad value
        // elsewhere on the line has already thrown by now and takes precedence.
        if (options.help) {
            std::fputs(Usage, stdout);
            return 0;
        }
        return run(options);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "quorbell-voice: %s\n%s", error.message.c_str(), "try 'quorbell-voice --help'\n");
        return 2;
    } catch (const VoiceError &error) {
        std::fprintf(stderr, "quorbell-voice: %s\n", error.what());
        return 1;
    }
}
