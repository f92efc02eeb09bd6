/*
 * Plays single notes on the synthesizer and measures the recorded sound. Audition::render starts
 * the synth afresh, reloads the bank, plays one note and returns a Take holding the samples and
 * the frame of the key-off. measure then reads a Take in stages: peak from the raw samples, then
 * the level envelope of the filtered ones, from it the attack, release and ring times, and last
 * the pitch and brightness around places the envelope has pointed out. The later stages rely on
 * the earlier ones, so their order matters.
 */
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "quorbell.h"

namespace quorbell::audition {

namespace {

constexpr uint32_t NoteOn = 0x90, NoteOff = 0x80, ProgramChange = 0xC0;
constexpr uint32_t MelodicChannel = 0;
constexpr double FloorDecibels = -120;
constexpr double SilentDecibels = -60;
constexpr double InaudibleDecibels = -80;
// Times in the envelope are block numbers times this length, so attack, release and ring are known
// to 10 ms at best.
constexpr double EnvelopeBlockSeconds = 0.01;
constexpr double RmsWindowSeconds = 0.1;
constexpr double DcBlockerHz = 10;

// Packs a message with the status in the lowest byte: a note-on on channel 9 with key 36 and
// velocity 100 gives 0x642499. The data bytes are masked to seven bits, so a value out of range
// cannot spill into its neighbour.
uint32_t message(uint32_t status, uint32_t channel, int data1, int data2 = 0) {
    return status | channel | uint32_t(data1 & 0x7F) << 8 | uint32_t(data2 & 0x7F) << 16;
}

// A key outside the map reads as record 0 at key 0 instead of reading past it.
DrumMapEntry drumEntry(int key) {
    DrumMapEntry entry{};
    synthDrumMapEntry(key, &entry);
    return entry;
}

double decibels(double amplitude) {
    return amplitude > 0 ? std::max(FloorDecibels, 20 * std::log10(amplitude)) : FloorDecibels;
}

// Rounds to the nearest frame: 0.01 s at 44100 Hz is 441. Negative times count as none.
size_t framesOf(double seconds, uint32_t sampleRate) { return size_t(std::max(0.0, seconds) * sampleRate + 0.5); }

}  // namespace

// Programs come first, then the drum keys: index ProgramCount is FirstDrumKey. The upper end is
// not checked, so the caller keeps index within the bank.
Instrument Instrument::inBankOrder(int index) {
    return index < ProgramCount ? ofProgram(index) : ofDrumKey(FirstDrumKey + index - ProgramCount);
}

int Instrument::record() const { return isDrum() ? drumEntry(drumKey).patch : program; }

std::string Instrument::label() const {
    const std::string name = synthBankRecordName(record());
    if (isDrum()) return "drum key " + std::to_string(drumKey) + " " + name;
    return "program " + std::to_string(program + 1) + " " + name;
}

int Instrument::soundingKey(int struckKey) const { return isDrum() ? drumEntry(drumKey).pitch : struckKey; }

// The struck key moved by the program's transpose. A result outside 0 to 127 falls back to the
// struck key: key 120 with a transpose of 12 would be 132, so 120 is used.
int Instrument::playedKey(int struckKey) const {
    if (isDrum()) return drumEntry(drumKey).pitch;
    const int shifted = struckKey + synthProgramTranspose(program);
    return shifted >= 0 && shifted <= 127 ? shifted : struckKey;
}

// Equal temperament around key 69 at 440 Hz, so key 81 gives 880 Hz; fractional keys work too.
double keyFrequency(double key) { return 440.0 * std::exp2((key - 69) / 12); }

Audition::Audition(uint32_t sampleRate) : sampleRate_(sampleRate), record_(std::make_unique<QUORBELL>()) {}

Audition::~Audition() = default;

bool Audition::loadBank(std::span<const uint8_t> image) {
    start();
    if (!LoadPatchImage(record_.get(), image.data(), image.size())) return false;
    // Kept only after a successful load, so a refused image leaves the former bank in place for
    // the next start.
    bank_.assign(image.begin(), image.end());
    return true;
}

// Each take begins from a newly initialised synth, so nothing of the last note is carried over.
// The bank is loaded again after that, never before.
void Audition::start() {
    synthInit(record_.get(), int32_t(sampleRate_));
    if (!bank_.empty()) LoadPatchImage(record_.get(), bank_.data(), bank_.size());
}

Take Audition::render(const Instrument &instrument, const Note &note) {
    start();
    Take take;
    take.sampleRate = sampleRate_;
    take.keyOffFrame = framesOf(note.holdSeconds, sampleRate_);
    take.soundingKey = instrument.soundingKey(note.key);
    const size_t total = take.keyOffFrame + framesOf(note.releaseSeconds, sampleRate_);
    const uint32_t channel = instrument.isDrum() ? uint32_t(DRUM_CHANNEL) : MelodicChannel;
    const int key = instrument.isDrum() ? instrument.drumKey : note.key;
    if (!instrument.isDrum()) synthMidiData(record_.get(), message(ProgramChange, channel, instrument.program));
    synthMidiData(record_.get(), message(NoteOn, channel, key, note.velocity));

    std::vector<int16_t> frames(2 * total);
    // The sound is generated in two parts so that the note-off falls exactly on keyOffFrame. The
    // buffer holds two values per frame: after 22050 frames the second part starts at value 44100.
    synthGeneratePCM(record_.get(), frames.data(), uint32_t(take.keyOffFrame));
    synthMidiData(record_.get(), message(NoteOff, channel, key));
    synthGeneratePCM(record_.get(), frames.data() + 2 * take.keyOffFrame, uint32_t(total - take.keyOffFrame));
    take.samples.resize(total);
    // Keeps the first channel only and scales it so that -32768 becomes -1.
    for (size_t i = 0; i < total; ++i) take.samples[i] = float(frames[2 * i]) / 32768.0f;
    return take;
}

// One RMS level per full block; a shorter rest is dropped. With blocks of 441, 1000 samples give
// two levels and the last 118 are not read.
std::vector<double> levelEnvelope(std::span<const float> samples, uint32_t sampleRate, double blockSeconds) {
    const size_t block = std::max<size_t>(1, framesOf(blockSeconds, sampleRate));
    std::vector<double> levels;
    for (size_t start = 0; start + block <= samples.size(); start += block) {
        double power = 0;
        for (size_t i = start; i < start + block; ++i) power += double(samples[i]) * samples[i];
        levels.push_back(decibels(std::sqrt(power / double(block))));
    }
    return levels;
}

// Finds the shift at which the signal best matches itself, using the normalised difference known
// from the YIN pitch method, and returns the rate divided by that shift. Gives no value when the
// stretch is too short or no shift matches well enough.
std::optional<double> periodicityHz(std::span<const float> samples, uint32_t sampleRate, double minHz, double maxHz) {
    // At least 2, so the neighbour before the best lag is never lag 0.
    const size_t minLag = std::max<size_t>(2, size_t(sampleRate / maxHz));
    const size_t maxLag = size_t(sampleRate / minHz) + 1;
    // The window has to cover the longest lag and still leave room to shift: at 44100 Hz and 20 Hz
    // the longest lag is 2206, so at least 4414 samples are needed.
    if (samples.size() < 2 * maxLag + 2 || minLag + 2 >= maxLag) return std::nullopt;
    const size_t window = samples.size() - maxLag - 1;
    std::vector<double> normalised(maxLag + 2, 1.0);
    double running = 0;
    for (size_t lag = 1; lag <= maxLag + 1; ++lag) {
        double difference = 0;
        for (size_t j = 0; j < window; ++j) {
            const double d = double(samples[j]) - samples[j + lag];
            difference += d * d;
        }
        running += difference;
        // Divides by the mean difference of the lags so far. Very short lags match trivially, and
        // this keeps them near 1, so they do not win. Constant input has no differences at all and
        // reads as 1, not periodic.
        normalised[lag] = running > 0 ? difference * double(lag) / running : 1.0;
    }
    // The first dip that is clearly periodic; otherwise the deepest one, if it is deep enough.
    constexpr double Clear = 0.15, Acceptable = 0.35;
    size_t best = 0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        if (normalised[lag] < Clear) {
            while (lag + 1 <= maxLag && normalised[lag + 1] < normalised[lag]) ++lag;
            best = lag;
            break;
        }
    }
    if (best == 0) {
        best = size_t(std::min_element(normalised.begin() + long(minLag), normalised.begin() + long(maxLag) + 1) -
                      normalised.begin());
        if (normalised[best] >= Acceptable) return std::nullopt;
    }
    const double left = normalised[best - 1], centre = normalised[best], right = normalised[best + 1];
    const double curvature = left - 2 * centre + right;
    // Fits a parabola through the dip and its neighbours to get a fraction of a lag. With 0.2, 0.1
    // and 0.3 the curvature is 0.3 and the offset -0.167; at lag 100 and 44100 Hz that moves the
    // result from 441 to about 441.7 Hz.
    const double offset = curvature > 0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
    return double(sampleRate) / (double(best) + offset);
}

// Transforms in place, without scaling. The size has to be a power of two: both the reordering and
// the doubling lengths depend on it.
void fft(std::vector<std::complex<double>> &x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        // Steps j through the bit-reversed order of i: for n = 8, i = 1 gives j = 4 and i = 3
        // gives j = 6. Swapping only when i < j keeps a pair from being swapped back.
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    // The twiddles of the last size used, per thread; products spelled out in real
    // arithmetic, since the library's complex product guards against infinities at
    // a cost this loop cannot afford.
    thread_local std::vector<double> cosines, sines;
    if (cosines.size() != n / 2) {
        cosines.resize(n / 2);
        sines.resize(n / 2);
        for (size_t k = 0; k < n / 2; ++k) {
            cosines[k] = std::cos(2 * std::numbers::pi * double(k) / double(n));
            sines[k] = -std::sin(2 * std::numbers::pi * double(k) / double(n));
        }
    }
    const double *cosine = cosines.data(), *sine = sines.data();
    std::complex<double> *data = x.data();
    for (size_t length = 2; length <= n; length <<= 1) {
        // One table serves all stages: for n = 8 the stage of length 4 has stride 2 and reads
        // entries 0 and 2.
        const size_t half = length / 2, stride = n / length;
        for (size_t start = 0; start < n; start += length) {
            for (size_t k = 0; k < half; ++k) {
                const double wr = cosine[k * stride], wi = sine[k * stride];
                // Taken as copies, because the first store below overwrites the place a came from.
                const std::complex<double> a = data[start + k], b = data[start + k + half];
                const double br = b.real() * wr - b.imag() * wi, bi = b.real() * wi + b.imag() * wr;
                data[start + k] = {a.real() + br, a.imag() + bi};
                data[start + k + half] = {a.real() - br, a.imag() - bi};
            }
        }
    }
}

// The mean frequency weighted by power. Only the first n samples are used, n being the largest
// power of two that fits, up to 8192: 5000 samples give 4096. Fewer than 64 samples give 0.
double spectralCentroidHz(std::span<const float> samples, uint32_t sampleRate) {
    size_t n = 1;
    while (n * 2 <= samples.size() && n < 8192) n *= 2;
    if (n < 64) return 0;
    std::vector<std::complex<double>> bins(n);
    for (size_t i = 0; i < n; ++i)
        bins[i] = samples[i] * 0.5 * (1 - std::cos(2 * std::numbers::pi * double(i) / double(n - 1)));
    fft(bins);
    double weighted = 0, total = 0;
    // Starts at 1 to leave out the constant part. Bin k stands for k * sampleRate / n, so bin 100
    // of 4096 at 44100 Hz is about 1077 Hz.
    for (size_t k = 1; k < n / 2; ++k) {
        const double power = std::norm(bins[k]);
        weighted += power * double(k) * sampleRate / double(n);
        total += power;
    }
    return total > 0 ? weighted / total : 0;
}

// The chip's silent operators still put out -1 in their negative half-waves; that
// offset is no sound, so levels are read after a gentle high-pass.
std::vector<float> withoutOffset(std::span<const float> samples, uint32_t sampleRate) {
    const double pole = std::exp(-2 * std::numbers::pi * DcBlockerHz / sampleRate);
    std::vector<float> out(samples.size());
    // Starting from the first sample makes a constant offset come out as zero at once, without a
    // step that would read as an attack.
    double previousIn = samples.empty() ? 0 : samples[0], previousOut = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        previousOut = samples[i] - previousIn + pole * previousOut;
        previousIn = samples[i];
        out[i] = float(previousOut);
    }
    return out;
}

Measurement measure(const Take &take) {
    Measurement m;
    const uint32_t rate = take.sampleRate;
    const std::vector<float> filtered = withoutOffset(take.samples, rate);
    const std::span<const float> all(filtered);
    const size_t keyOff = std::min(take.keyOffFrame, all.size());
    m.intendedHz = keyFrequency(take.soundingKey);

    float peak = 0;
    // Peak and clipping come from the unfiltered samples, since the filter would move the values
    // off the 16-bit limits tested here.
    for (float s : take.samples) {
        peak = std::max(peak, std::abs(s));
        m.clipped = m.clipped || s >= 32767.0f / 32768.0f || s <= -1.0f;
    }
    m.peakDecibels = decibels(peak);
    m.silent = m.peakDecibels < SilentDecibels;

    const std::vector<double> envelope = levelEnvelope(all, rate, EnvelopeBlockSeconds);
    const size_t heldBlocks =
        std::min(envelope.size(), std::max<size_t>(1, keyOff / framesOf(EnvelopeBlockSeconds, rate)));
    // A take shorter than one block ends here with only the intended pitch, peak, silence and
    // clipping filled in.
    if (envelope.empty()) return m;
    // Searched among the held blocks only, so nothing after the key-off can become the reference
    // level.
    const size_t loudest =
        size_t(std::max_element(envelope.begin(), envelope.begin() + long(heldBlocks)) - envelope.begin());
    const double loudestDecibels = envelope[loudest];
    const auto blockTime = [&](size_t block) { return double(block) * EnvelopeBlockSeconds; };
    const auto levelAt = [&](double seconds) {
        const size_t block = std::min(envelope.size() - 1, size_t(seconds / EnvelopeBlockSeconds));
        return envelope[block] - loudestDecibels;
    };

    // The attack ends at the first block within 3 dB of the loudest: for levels -20, -8, -2 and 0
    // that is block 2, so 0.02 s.
    size_t attackBlock = 0;
    while (attackBlock < loudest && envelope[attackBlock] < loudestDecibels - 3) ++attackBlock;
    m.attackSeconds = blockTime(attackBlock);
    m.levelAt500msDecibels = levelAt(0.5);
    m.levelAt1sDecibels = levelAt(1.0);

    // The loudest tenth of a second of the held note, from the block powers.
    const size_t windowBlocks = std::max<size_t>(1, size_t(RmsWindowSeconds / EnvelopeBlockSeconds + 0.5));
    double bestPower = 0;
    for (size_t start = 0; start < heldBlocks; ++start) {
        double power = 0;
        const size_t end = std::min(heldBlocks, start + windowBlocks);
        for (size_t b = start; b < end; ++b) power += std::pow(10.0, envelope[b] / 10);
        // Divides by the full window even where it is cut short, so a brief note reads lower:
        // three blocks at -10 dB give 0.3 / 10 = 0.03, about -15.2 dB.
        bestPower = std::max(bestPower, power / double(windowBlocks));
    }
    m.rmsDecibels = decibels(std::sqrt(bestPower));

    // The first block at or below the threshold, which is never taken lower than -80 dB: a note at
    // -50 dB at key-off would need -90 dB, but -80 is enough.
    const auto fallsBelow = [&](size_t from, double threshold) -> std::optional<size_t> {
        for (size_t b = from; b < envelope.size(); ++b)
            if (envelope[b] <= std::max(threshold, InaudibleDecibels)) return b;
        return std::nullopt;
    };
    const size_t keyOffBlock = std::min(heldBlocks, envelope.size() - 1);
    const double keyOffDecibels = envelope[keyOffBlock > 0 ? keyOffBlock - 1 : 0];
    if (const auto end = fallsBelow(keyOffBlock, keyOffDecibels - 40)) {
        m.releaseSeconds = blockTime(*end - keyOffBlock);
    } else {
        // The sound outlasts the take, so this is only a lower bound, and releaseEnded says so.
        m.releaseSeconds = blockTime(envelope.size() - keyOffBlock);
        m.releaseEnded = false;
    }
    const auto ringEnd = fallsBelow(loudest, loudestDecibels - 40);
    // Counted from the start of the take, although the search begins at the loudest block.
    m.ringSeconds = blockTime(ringEnd ? *ringEnd : envelope.size());
    m.ringEnded = ringEnd.has_value();

    // Pitch from the stretch just after the attack, where even a struck note still
    // sounds fully; a slow swell is read while it still rises, before the key-off.
    const double stretchSeconds = 0.15;
    // The last start that still leaves a full stretch before the key-off. With the key-off at 0.5
    // s that is 0.35 s, so an attack of 0.4 s is read from 0.35 and not from 0.41. For very short
    // notes it turns negative and the 0.02 s minimum applies.
    const double latestStart = double(keyOff) / rate - stretchSeconds;
    const size_t stretchStart =
        std::min(all.size(), framesOf(std::max(0.02, std::min(m.attackSeconds + 0.01, latestStart)), rate));
    const size_t stretchEnd = std::min(keyOff, stretchStart + framesOf(stretchSeconds, rate));
    if (!m.silent && stretchEnd > stretchStart) {
        const auto stretch = all.subspan(stretchStart, stretchEnd - stretchStart);
        // Two octaves either side of the intended pitch show any fault worth reporting.
        m.fundamentalHz = periodicityHz(stretch, rate, std::max(20.0, m.intendedHz / 4), rate / 4.0);
        // 100 cents are a semitone: 442 Hz against 440 Hz is about 7.9 cents sharp.
        if (m.fundamentalHz) m.centsOff = 1200 * std::log2(*m.fundamentalHz / m.intendedHz);
        // Brightness around the loudest moment, over at most a tenth of a second and no
        // longer than the sound stays within 30 dB of it, so a short drum is heard whole.
        size_t lastLoud = loudest;
        while (lastLoud + 1 < heldBlocks && lastLoud < loudest + 10 && envelope[lastLoud + 1] > loudestDecibels - 30)
            ++lastLoud;
        const size_t spectrumLength = framesOf(blockTime(lastLoud + 1 - loudest), rate);
        const size_t loudestFrame = framesOf(blockTime(loudest), rate);
        // Begins a quarter of the length before the loudest block to take in the onset, but not
        // before the start of the take.
        const size_t spectrumStart = loudestFrame - std::min(loudestFrame, spectrumLength / 4);
        const size_t spectrumEnd = std::min(keyOff, spectrumStart + spectrumLength);
        const double centroid = spectralCentroidHz(all.subspan(spectrumStart, spectrumEnd - spectrumStart), rate);
        m.centroidHz = centroid;
        // Falls back to the intended pitch when no period was found, as can happen with a noisy
        // drum.
        m.centroidRatio = centroid / m.fundamentalHz.value_or(m.intendedHz);
    }
    return m;
}

// Slides a window over the filtered samples one at a time, adding the sample that enters and
// subtracting the one that leaves, so the cost does not grow with the window.
double loudestStretchDecibels(const Take &take, double seconds) {
    const std::vector<float> filtered = withoutOffset(take.samples, take.sampleRate);
    const size_t length = std::max<size_t>(1, framesOf(seconds, take.sampleRate));
    double power = 0, loudest = 0;
    for (size_t i = 0; i < filtered.size(); ++i) {
        power += double(filtered[i]) * filtered[i];
        if (i >= length) power -= double(filtered[i - length]) * filtered[i - length];
        // Only full windows count: with a length of 441 the first is complete at i = 440. A take
        // shorter than the window leaves loudest at 0 and gives the floor of -120 dB.
        if (i + 1 >= length) loudest = std::max(loudest, power);
    }
    return decibels(std::sqrt(std::max(0.0, loudest) / double(length)));
}

}  // namespace quorbell::audition
