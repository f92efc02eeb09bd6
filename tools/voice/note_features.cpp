/*
 * Reduces a rendered note to a set of figures and measures how far two such sets lie apart. The
 * take is cut into level frames, and the loudest one up to the key-off becomes the zero point for
 * the levels and the place where harmonics, noisiness and pitch are read, so that search has to
 * come first. The note plan fixes which notes are compared and in what order; the distance pairs
 * two lists purely by index, so both sides must follow the same plan. Two window tables, built on
 * first use, are the only state kept between calls.
 */
#include "note_features.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace quorbell::voice {

namespace {

using audition::Instrument;
using audition::Note;

constexpr size_t FrameLength = 512;  // 23 ms at the analysis rate
constexpr size_t SpectrumWindow = 1024;
// At 22050 Hz a bin is about 5.4 Hz wide, so the harmonics of key 36 (65 Hz) lie some 12 bins
// apart; the 1024 window, with 21.5 Hz bins, follows changes in time better.
constexpr size_t HarmonicWindow = 4096;
constexpr double FloorDecibels = -60;
constexpr double HarmonicFloorDecibels = -50;
constexpr double FlatnessFloorDecibels = -40;
constexpr double LowestBandHz = 60, HighestBandHz = 11000;
constexpr double LevelTimes[4] = {0.1, 0.25, 0.5, 1.0};
constexpr double ReleaseDropDecibels = 30;
constexpr double CentsCap = 1200;

// Held long enough for attack, decay and sustain to show; then released.
constexpr Note ProgramNote{60, 100, 1.05, 0.3};
constexpr int Velocities[] = {64, 112};
constexpr int RegisterKeys[RegisterCount][3] = {{36, 48, 60}, {48, 60, 72}, {60, 72, 84}};

// The limit of -200 dB keeps silence finite, so two levels can be subtracted without yielding NaN.
double powerDecibels(double power) { return power > 0 ? std::max(-200.0, 10 * std::log10(power)) : -200.0; }

std::vector<double> hannWindow(size_t length) {
    std::vector<double> window(length);
    for (size_t i = 0; i < length; ++i)
        window[i] = 0.5 * (1 - std::cos(2 * std::numbers::pi * double(i) / double(length - 1)));
    return window;
}

// Power spectrum of the stretch at start (zeros past the end), bins 0..length/2.
std::vector<double> powerSpectrum(const std::vector<float> &samples, size_t start, const std::vector<double> &window) {
    const size_t length = window.size();
    std::vector<std::complex<double>> bins(length);
    for (size_t i = 0; i < length && start + i < samples.size(); ++i) bins[i] = samples[start + i] * window[i];
    audition::fft(bins);
    // The input is real, so the upper half of the transform mirrors the lower. Powers are left
    // unscaled because callers only compare them with each other.
    std::vector<double> power(length / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k) power[k] = std::norm(bins[k]);
    return power;
}

// The edges grow by a constant factor of about 1.385: edge 0 is 60 Hz, edge 8 about 812 Hz, edge
// 16 11000 Hz.
double bandEdgeHz(size_t band) {
    return LowestBandHz * std::pow(HighestBandHz / LowestBandHz, double(band) / double(SpectrumBands));
}

// The added 10 ms keeps a time of zero finite and damps differences between very short times.
double logSeconds(double seconds) { return std::log2(seconds + 0.01); }

}  // namespace

// Takes the zero-based program. The result indexes RegisterKeys, so a range has to be 0, 1 or 2;
// unlisted programs get the middle one.
int registerOf(int program) {
    constexpr struct {
        int first, last, range;
    } ranges[] = {
        {8, 15, 2},  {32, 39, 0}, {40, 40, 2}, {42, 43, 0}, {47, 47, 0}, {57, 58, 0},   {64, 64, 2},
        {67, 67, 0}, {68, 68, 2}, {70, 70, 0}, {72, 79, 2}, {87, 87, 0}, {116, 117, 0}, {123, 123, 2},
    };
    for (const auto &r : ranges)
        if (program >= r.first && program <= r.last) return r.range;
    return 1;
}

bool isPitched(const Instrument &instrument) {
    if (instrument.isDrum()) return false;
    const int p = instrument.program;
    return p < 119 || p == 124;
}

std::vector<Note> notePlan(const Instrument &instrument) {
    std::vector<Note> notes;
    // Velocity is the outer loop: a program yields its three keys at 64 and then at 112, six
    // notes, while a drum yields two.
    for (int velocity : Velocities) {
        if (instrument.isDrum()) {
            notes.push_back(Note{60, velocity, ProgramNote.holdSeconds, ProgramNote.releaseSeconds});
            continue;
        }
        for (int key : RegisterKeys[registerOf(instrument.program)])
            notes.push_back(Note{key, velocity, ProgramNote.holdSeconds, ProgramNote.releaseSeconds});
    }
    return notes;
}

NoteFeatures noteFeatures(const audition::Take &take, bool pitched) {
    NoteFeatures f;
    f.pitched = pitched;
    const std::vector<float> samples = audition::withoutOffset(take.samples, take.sampleRate);
    const double rate = take.sampleRate;
    const double frameSeconds = double(FrameLength) / rate;

    // Level frames over the whole take.
    std::vector<double> frameLevels;
    for (size_t start = 0; start + FrameLength <= samples.size(); start += FrameLength) {
        double power = 0;
        for (size_t i = start; i < start + FrameLength; ++i) power += double(samples[i]) * samples[i];
        frameLevels.push_back(powerDecibels(power / FrameLength));
    }
    // A take shorter than one frame returns the defaults with bands empty.
    if (frameLevels.empty()) return f;
    // Turns a sample position into a level frame: a key-off at 1.05 s, near sample 23152, falls in
    // frame 45.
    const size_t keyOffFrame = std::min(frameLevels.size() - 1, size_t(double(take.keyOffFrame) / FrameLength));
    const size_t loudest = size_t(std::max_element(frameLevels.begin(), frameLevels.begin() + long(keyOffFrame) + 1) -
                                  frameLevels.begin());
    const double top = frameLevels[loudest];
    // A frame past the end reads the last one, so the level at 1 s is defined for shorter takes
    // too.
    const auto relative = [&](size_t frame) {
        return std::max(FloorDecibels, frameLevels[std::min(frame, frameLevels.size() - 1)] - top);
    };

    size_t attack = 0;
    while (attack < loudest && frameLevels[attack] < top - 3) ++attack;
    f.attackSeconds = double(attack) * frameSeconds;
    for (size_t i = 0; i < 4; ++i) f.levels[i] = relative(size_t(LevelTimes[i] / frameSeconds));
    // Reads the frame before the key-off, since the key-off's own frame may already hold part of
    // the release.
    f.levelAtKeyOff = relative(keyOffFrame > 0 ? keyOffFrame - 1 : 0);
    size_t releaseEnd = keyOffFrame;
    // A level of -10 dB at key-off ends the release at -40 dB. From -45 dB the target of -75 dB
    // lies below the floor and could not be reached, so the floor ends it instead.
    while (releaseEnd < frameLevels.size() && relative(releaseEnd) > f.levelAtKeyOff - ReleaseDropDecibels &&
           relative(releaseEnd) > FloorDecibels)
        ++releaseEnd;
    f.releaseSeconds = double(releaseEnd - keyOffFrame) * frameSeconds;

    // Band levels per frame over the first second, against the loudest frame's total.
    static const std::vector<double> spectrumWindow = hannWindow(SpectrumWindow);
    std::array<size_t, SpectrumBands + 1> edges{};
    // Rounds to the nearest bin, so 60 Hz (2.8) becomes bin 3; the lower limit of 1 keeps the
    // constant component out.
    for (size_t b = 0; b <= SpectrumBands; ++b)
        edges[b] = std::clamp<size_t>(size_t(bandEdgeHz(b) * SpectrumWindow / rate + 0.5), 1, SpectrumWindow / 2);
    std::vector<double> bandPower(SpectrumFrames * SpectrumBands, 0);
    double loudestFrame = 0;
    for (size_t frame = 0; frame < SpectrumFrames; ++frame) {
        const std::vector<double> power = powerSpectrum(samples, frame * FrameLength, spectrumWindow);
        double total = 0;
        for (size_t b = 0; b < SpectrumBands; ++b) {
            double sum = 0;
            // A band whose two edges fall on the same bin still takes that bin, so no band is
            // empty.
            for (size_t k = edges[b]; k < std::max(edges[b] + 1, edges[b + 1]); ++k) sum += power[k];
            bandPower[frame * SpectrumBands + b] = sum;
            total += sum;
        }
        loudestFrame = std::max(loudestFrame, total);
    }
    f.bands.resize(bandPower.size());
    for (size_t i = 0; i < bandPower.size(); ++i)
        f.bands[i] = std::max(FloorDecibels, powerDecibels(bandPower[i]) - powerDecibels(loudestFrame));

    // Harmonics and noisiness of the stretch that starts at the loudest frame.
    static const std::vector<double> harmonicWindow = hannWindow(HarmonicWindow);
    const size_t stretchStart = loudest * FrameLength;
    const std::vector<double> power = powerSpectrum(samples, stretchStart, harmonicWindow);
    const double binHz = rate / HarmonicWindow;
    double logSum = 0, sum = 0;
    size_t count = 0;
    // Flatness is the geometric mean of the bins over their arithmetic mean: powers 1 and 0.01
    // give 0.1 / 0.505, about -7 dB. The tiny addend keeps the logarithm of an empty bin finite.
    for (size_t k = size_t(100 / binHz); k < power.size() && double(k) * binHz < 10000; ++k, ++count) {
        logSum += std::log(power[k] + 1e-20);
        sum += power[k] + 1e-20;
    }
    if (count > 0 && sum > 0)
        f.flatnessDecibels = std::max(
            FlatnessFloorDecibels, 10 * (logSum / double(count) - std::log(sum / double(count))) / std::numbers::ln10);
    if (!pitched) return f;
    const double fundamental = audition::keyFrequency(take.soundingKey);
    double strongest = 0;
    std::array<double, HarmonicCount> harmonicPower{};
    for (size_t h = 0; h < HarmonicCount; ++h) {
        // The peak is sought within a quarter of the harmonic spacing, so a slightly detuned note
        // still counts. For key 60 the second harmonic is centred on bin 97.2 and searched from 85
        // to 109.
        const double centre = fundamental * double(h + 1) / binHz;
        const size_t low = size_t(std::max(1.0, centre - std::max(1.0, fundamental / binHz / 4)));
        const size_t high = size_t(centre + std::max(1.0, fundamental / binHz / 4));
        for (size_t k = low; k <= high && k < power.size(); ++k)
            harmonicPower[h] = std::max(harmonicPower[h], power[k]);
        strongest = std::max(strongest, harmonicPower[h]);
    }
    for (size_t h = 0; h < HarmonicCount; ++h)
        f.harmonics[h] = std::max(HarmonicFloorDecibels, powerDecibels(harmonicPower[h]) - powerDecibels(strongest));

    const size_t pitchLength = size_t(0.15 * rate);
    // Without a full 0.15 s after the loudest frame, centsOff stays empty, which noteDistance
    // treats as no pitch found.
    if (stretchStart + pitchLength <= samples.size()) {
        const std::span<const float> stretch(samples.data() + stretchStart, pitchLength);
        if (const auto hz =
                audition::periodicityHz(stretch, take.sampleRate, std::max(20.0, fundamental / 2), rate / 4))
            f.centsOff = std::clamp(1200 * std::log2(*hz / fundamental), -CentsCap, CentsCap);
    }
    return f;
}

double noteDistance(const NoteFeatures &a, const NoteFeatures &b) {
    // Each part in units of a clearly heard difference (6 dB, a doubling of a time).
    double bands = 0;
    for (size_t i = 0; i < a.bands.size() && i < b.bands.size(); ++i) bands += std::abs(a.bands[i] - b.bands[i]);
    bands /= 6.0 * double(std::max<size_t>(1, a.bands.size()));

    double levels = 0;
    for (size_t i = 0; i < 4; ++i) levels += std::abs(a.levels[i] - b.levels[i]);
    levels /= 4 * 6.0;
    // A release only counts as far as something is still heard at the key-off.
    const double releaseWeight = std::clamp((std::min(a.levelAtKeyOff, b.levelAtKeyOff) + 40) / 30, 0.0, 1.0);
    // The release weight is 0 when the quieter side is at -40 dB or lower at key-off, 0.5 at -25
    // dB and 1 from -10 dB up.
    const double envelope = levels + 0.5 * std::abs(logSeconds(a.attackSeconds) - logSeconds(b.attackSeconds)) +
                            0.5 * releaseWeight * std::abs(logSeconds(a.releaseSeconds) - logSeconds(b.releaseSeconds));

    const double flatness = std::abs(a.flatnessDecibels - b.flatnessDecibels) / 6.0;
    double total = 2 * bands + envelope + 0.5 * flatness;
    if (a.pitched && b.pitched) {
        double harmonics = 0;
        for (size_t h = 0; h < HarmonicCount; ++h) harmonics += std::abs(a.harmonics[h] - b.harmonics[h]);
        harmonics /= HarmonicCount * 6.0;
        double pitch = 0;
        // A semitone counts as 1, up to 3. Pitch found on one side alone counts as 1, on neither
        // side as 0.
        if (a.centsOff && b.centsOff)
            pitch = std::min(3.0, std::abs(*a.centsOff - *b.centsOff) / 100);
        else if (a.centsOff.has_value() != b.centsOff.has_value())
            pitch = 1;
        total += harmonics + 0.5 * pitch;
    }
    return total;
}

double distance(const Features &ours, const Features &reference) {
    const size_t count = std::min(ours.notes.size(), reference.notes.size());
    // Zero here means nothing was compared, not a perfect match.
    if (count == 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += noteDistance(ours.notes[i], reference.notes[i]);
    return sum / double(count);
}

}  // namespace quorbell::voice
