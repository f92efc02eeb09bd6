#include "reference.h"

#include <fluidsynth.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace quorbell::voice {

namespace {

constexpr int MelodicChannel = 0, DrumChannel = 9;

// The synthesizer renders in blocks of this many frames and keeps the rest of a
// block for the next call; takes made of whole blocks start afresh.
constexpr size_t BlockFrames = 64;
// Silence rendered after a reset, in which the voices stopped by it are let go.
constexpr size_t FlushFrames = 16 * BlockFrames;

size_t wholeBlocksOf(double seconds, uint32_t sampleRate) {
    const size_t frames = size_t(std::max(0.0, seconds) * sampleRate + 0.5);
    return (frames + BlockFrames - 1) / BlockFrames * BlockFrames;
}

// fluidsynth reports through its own log, which would interleave with our table.
void silenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

uint32_t littleEndian32(const char *bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[i]);
    return value;
}

// The file's outline: a RIFF "sfbk" form that fills the file and holds the INFO,
// sdta and pdta lists. The library's own loader reports a damaged file on its own
// terms, so a file without that outline never reaches it.
bool hasSoundFontOutline(const std::string &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    char header[12];
    in.seekg(0);
    if (size < 12 || !in.read(header, 12)) return false;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "sfbk", 4) != 0) return false;
    if (std::streamoff(littleEndian32(header + 4)) + 8 > size) return false;
    bool info = false, samples = false, presets = false;
    for (std::streamoff at = 12; at + 12 <= size;) {
        char chunk[12];
        in.seekg(at);
        if (!in.read(chunk, 12)) return false;
        const std::streamoff length = littleEndian32(chunk + 4);
        if (at + 8 + length > size) return false;
        if (std::memcmp(chunk, "LIST", 4) == 0) {
            info = info || std::memcmp(chunk + 8, "INFO", 4) == 0;
            samples = samples || std::memcmp(chunk + 8, "sdta", 4) == 0;
            presets = presets || std::memcmp(chunk + 8, "pdta", 4) == 0;
        }
        at += 8 + length + (length & 1);
    }
    return info && samples && presets;
}

}  // namespace

ReferenceSynth::ReferenceSynth(const std::string &soundFontPath, uint32_t sampleRate) : sampleRate_(sampleRate) {
    silenceLibraryLog();
    if (!hasSoundFontOutline(soundFontPath) || !fluid_is_soundfont(soundFontPath.c_str()))
        throw VoiceError("cannot read the SoundFont " + soundFontPath + ": missing or not a SoundFont file");
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", double(sampleRate));
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings_, "synth.gain", 1.0);
    synth_ = new_fluid_synth(settings_);
    if (synth_ != nullptr) fontId_ = fluid_synth_sfload(synth_, soundFontPath.c_str(), 1);
    if (synth_ == nullptr || fontId_ == FLUID_FAILED) {
        if (synth_ != nullptr) delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
        throw VoiceError("cannot load the SoundFont " + soundFontPath);
    }
}

ReferenceSynth::~ReferenceSynth() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

void ReferenceSynth::start(const audition::Instrument &instrument) {
    // No tail of an earlier take may reach this one.
    fluid_synth_all_sounds_off(synth_, -1);
    fluid_synth_system_reset(synth_);
    std::vector<float> flush(FlushFrames);
    renderInto(flush);
    if (!instrument.isDrum()) fluid_synth_program_change(synth_, MelodicChannel, instrument.program);
}

void ReferenceSynth::send(const audition::Instrument &instrument, bool noteOn, int key, int velocity) {
    const int channel = instrument.isDrum() ? DrumChannel : MelodicChannel;
    if (noteOn)
        fluid_synth_noteon(synth_, channel, key, velocity);
    else
        fluid_synth_noteoff(synth_, channel, key);
}

void ReferenceSynth::renderInto(std::span<float> samples) {
    right_.resize(samples.size());
    fluid_synth_write_float(synth_, int(samples.size()), samples.data(), 0, 1, right_.data(), 0, 1);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * (samples[i] + right_[i]);
}

audition::Take ReferenceSynth::render(const audition::Instrument &instrument, const audition::Note &note) {
    start(instrument);
    const int key = instrument.isDrum() ? instrument.drumKey : note.key;
    audition::Take take;
    take.sampleRate = sampleRate_;
    take.keyOffFrame = wholeBlocksOf(note.holdSeconds, sampleRate_);
    take.soundingKey = key;
    take.samples.resize(take.keyOffFrame + wholeBlocksOf(note.releaseSeconds, sampleRate_));
    send(instrument, true, key, note.velocity);
    renderInto(std::span<float>(take.samples).first(take.keyOffFrame));
    send(instrument, false, key, 0);
    renderInto(std::span<float>(take.samples).subspan(take.keyOffFrame));
    return take;
}

}  // namespace quorbell::voice
