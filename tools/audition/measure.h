// Auditioning the bank: an instrument as a listener reaches it (a program on the
// first channel or a key on the drum channel), rendered through the engine's
// exported functions, and the measurements a sound designer reads from a take.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct QUORBELL QUORBELL;

namespace quorbell::audition {

constexpr int ProgramCount = 128;
constexpr int FirstDrumKey = 35;
constexpr int LastDrumKey = 81;
// The bank in General MIDI order: programs 0..127, then drum keys 35..81.
constexpr int InstrumentCount = ProgramCount + (LastDrumKey - FirstDrumKey + 1);

struct Instrument {
    int program = 0;  // 0..127; unused for a drum key
    int drumKey = 0;  // 35..81 for a drum key, 0 for a program

    static Instrument inBankOrder(int index);  // 0..InstrumentCount-1
    static Instrument ofProgram(int program) { return {program, 0}; }
    static Instrument ofDrumKey(int key) { return {0, key}; }

    bool isDrum() const { return drumKey != 0; }
    int bankOrder() const { return isDrum() ? ProgramCount + drumKey - FirstDrumKey : program; }
    // The bank record it plays: the program's, or the one the drum map names for the key.
    int record() const;
    // "program 1 Acoustic Grand Piano" or "drum key 36 Bass Drum 1", GM numbering from 1 for programs.
    std::string label() const;
    // The key the listener hears for a struck key: the key itself for a program, the
    // drum map's key for a drum.
    int soundingKey(int struckKey) const;
    // The key the engine plays after the program's transposition (drums: the map's key).
    int playedKey(int struckKey) const;
};

double keyFrequency(double key);  // equal temperament, A4 = key 69 = 440 Hz

struct Note {
    int key = 60;  // ignored for drums, which play their own key
    int velocity = 100;
    double holdSeconds = 1.5;     // key down, from the start of the take
    double releaseSeconds = 1.0;  // after the key-off
};

// One note of one instrument: mono samples in -1..1 and where the key went up.
struct Take {
    std::vector<float> samples;
    uint32_t sampleRate = 0;
    size_t keyOffFrame = 0;
    int soundingKey = 0;
};

// Renders takes through a fresh engine each time, so takes never hear each other.
class Audition {
public:
    explicit Audition(uint32_t sampleRate);
    ~Audition();
    Audition(const Audition &) = delete;
    Audition &operator=(const Audition &) = delete;

    // Plays the instruments of a BNK image instead of the built-in bank; false (and
    // the bank unchanged) when the engine does not accept the image.
    bool loadBank(std::span<const uint8_t> image);
    Take render(const Instrument &instrument, const Note &note);
    uint32_t sampleRate() const { return sampleRate_; }

private:
    void start();

    uint32_t sampleRate_;
    std::unique_ptr<QUORBELL> record_;
    std::vector<uint8_t> bank_;  // empty: the built-in bank
};

struct Measurement {
    double peakDecibels = 0;              // highest sample, dB full scale
    double rmsDecibels = 0;               // loudest tenth of a second while the key is down, dB full scale
    double attackSeconds = 0;             // key-on to within 3 dB of the loudest moment
    double levelAt500msDecibels = 0;      // short-term level 0.5 s after key-on, relative to the loudest moment
    double levelAt1sDecibels = 0;         // the same 1 s after key-on (when the key is still down)
    double releaseSeconds = 0;            // key-off to 40 dB below the level at key-off
    bool releaseEnded = true;             // false: still sounding at the end of the take
    double ringSeconds = 0;               // key-on to 40 dB below the loudest moment (drums)
    bool ringEnded = true;                // false: still sounding at the end of the take
    std::optional<double> fundamentalHz;  // periodicity on the early sustained stretch
    double intendedHz = 0;                // the sounding key's equal-tempered frequency
    std::optional<double> centsOff;       // measured against intended
    double centroidHz = 0;                // spectral centroid of the early sustained stretch
    double centroidRatio = 0;             // centroid over the fundamental (the intended one when unpitched)
    bool silent = false;                  // nothing above -60 dB full scale
    bool clipped = false;                 // a sample reached full scale
};

Measurement measure(const Take &take);
// RMS in dB full scale of the loudest stretch of the given length, read after the
// offset is taken away: how loud a hit strikes a listener.
double loudestStretchDecibels(const Take &take, double seconds);

// Short-term level in dB full scale over consecutive blocks of blockSeconds.
std::vector<double> levelEnvelope(std::span<const float> samples, uint32_t sampleRate, double blockSeconds);
// Fundamental by the cumulative mean normalised difference, interpolated; none when
// the stretch has no clear period between minHz and maxHz.
std::optional<double> periodicityHz(std::span<const float> samples, uint32_t sampleRate, double minHz, double maxHz);
// Power-weighted mean frequency of a Hann-windowed stretch: a faint noise floor
// spread over many bins does not drag it up.
double spectralCentroidHz(std::span<const float> samples, uint32_t sampleRate);
// In-place radix-2 transform; the size must be a power of two.
void fft(std::vector<std::complex<double>> &x);
// The samples after a gentle high-pass that takes away the chip's constant offset.
std::vector<float> withoutOffset(std::span<const float> samples, uint32_t sampleRate);

}  // namespace quorbell::audition
