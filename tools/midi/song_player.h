// Plays a read MIDI song into a synthesizer: renders up to each event's frame,
// hands the event over, and after the last event renders the sound's tail.
#pragma once

#include <cstdint>
#include <span>

#include "channel_list.h"
#include "midi_file.h"

namespace quorbell {

// General MIDI files drum on channel 10; the engine drums on 16 unless told otherwise.
enum class DrumChannel { Ten, Sixteen };

// The synthesizer as the player sees it; the renderer wires it to the engine.
class SynthesizerPort {
public:
    virtual ~SynthesizerPort() = default;
    // A channel message packed as status | data1 << 8 | data2 << 16.
    virtual void sendMessage(uint32_t message) = 0;
    // One whole system-exclusive message, F0 through F7.
    virtual void sendSysex(std::span<const uint8_t> message) = 0;
    // Fills frames.size() / 2 stereo frames, left then right.
    virtual void generate(std::span<int16_t> frames) = 0;
    // The channel the song's drums are on; the player selects it before anything else.
    virtual void selectDrumChannel(DrumChannel drums) = 0;
};

struct PlaybackOptions {
    uint32_t sampleRate = 44100;
    DrumChannel drums = DrumChannel::Ten;
    // The file's channels that play; the others' messages are not sent.
    ChannelMask channels = AllChannels;
    // The song lasts to its last event of any kind, not only to its last note.
    bool fullLength = false;
    // The whole render, tail included, stops here; 0: no limit.
    double maxLengthSeconds = 0;
    // After the last event: stop once the output has been silent this long ...
    double silenceSeconds = 0.5;
    // ... or once the tail has lasted this long.
    double maxTailSeconds = 10.0;
};

// Exact tick-to-frame conversion, following the tempo events as they come.
class SongClock {
public:
    using Wide = unsigned __int128;

    SongClock(const TimeDivision &division, uint32_t sampleRate);
    // Ticks must not decrease from one call to the next.
    uint64_t frameAt(uint64_t tick);
    void setTempo(uint32_t microsecondsPerQuarter);

private:
    TimeDivision division_;
    uint32_t sampleRate_;
    uint64_t lastTick_ = 0;
    uint32_t microsecondsPerQuarter_ = DefaultMicrosecondsPerQuarter;
    // Time since the start in units of 1 / unitsPerSecond_ seconds.
    Wide elapsedUnits_ = 0;
    Wide unitsPerSecond_;
};

// The frame at which the song's last note event on one of the channels happens (its
// last event of any kind when fullLength): a controller, meta or stray event long after
// the music does not make it last longer.
uint64_t songLengthInFrames(const MidiSong &song, uint32_t sampleRate, ChannelMask channels = AllChannels,
                            bool fullLength = true);

class SongPlayer {
public:
    SongPlayer(const MidiSong &song, SynthesizerPort &synthesizer, const PlaybackOptions &options);

    // Renders the next stretch into frames (interleaved stereo, at least one frame)
    // and returns the number of frames written; 0 once the song and its tail are done.
    size_t render(std::span<int16_t> frames);

    uint64_t songFrames() const { return songFrames_; }
    uint64_t position() const { return position_; }

private:
    void applyEventsDue();
    void apply(const MidiEvent &event);
    size_t renderTail(std::span<int16_t> frames);

    const MidiSong &song_;
    SynthesizerPort &synthesizer_;
    PlaybackOptions options_;
    SongClock clock_;
    size_t nextEvent_ = 0;
    uint64_t nextEventFrame_ = 0;
    uint64_t position_ = 0;
    uint64_t songFrames_;
    uint64_t silenceFrames_;
    uint64_t maxTailFrames_;
    uint64_t maxFrames_;
    uint64_t silentRun_ = 0;
};

}  // namespace quorbell
