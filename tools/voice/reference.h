// The sampled reference: a General MIDI SoundFont played by libfluidsynth, dry (no
// reverb, no chorus), one note at a time, so its takes line up with the engine's.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace quorbell::voice {

// A failure the user can mend: a missing file, a bad argument, an untrusted bank.
class VoiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReferenceSynth {
public:
    // Throws VoiceError when the file is missing or is no SoundFont fluidsynth reads.
    ReferenceSynth(const std::string &soundFontPath, uint32_t sampleRate);
    ~ReferenceSynth();
    ReferenceSynth(const ReferenceSynth &) = delete;
    ReferenceSynth &operator=(const ReferenceSynth &) = delete;

    // A program on the first channel, a drum key on the General MIDI drum channel.
    audition::Take render(const audition::Instrument &instrument, const audition::Note &note);

    // A phrase by steps: a clean start for the instrument, notes, and mono frames.
    void start(const audition::Instrument &instrument);
    void send(const audition::Instrument &instrument, bool noteOn, int key, int velocity);
    void renderInto(std::span<float> samples);

private:
    uint32_t sampleRate_;
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr;
    int fontId_ = -1;
    std::vector<float> right_;
};

}  // namespace quorbell::voice
