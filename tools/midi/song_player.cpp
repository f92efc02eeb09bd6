/*
 * Renders a song by turns: events due at the current frame go to the synthesizer, then sound is
 * generated up to the next event's frame. The constructor first runs a separate clock over the
 * whole song to find its end. The player's own clock stays one event ahead of playback and carries
 * the tempo, so each event must be applied before the next one's tick is converted. Once no event
 * is left up to the song's end, the tail is rendered until silence or a limit stops it.
 */
#include "song_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorbell {
namespace {

// Output below -60 dBFS counts as silence: the emulator idles a few steps off zero and
// a released note fades through this level quickly.
constexpr int SilenceThreshold = 32768 / 1000;

uint64_t secondsToFrames(double seconds, uint32_t sampleRate) {
    return uint64_t(std::llround(std::max(seconds, 0.0) * sampleRate));
}

}  // namespace

// Units are chosen so that a tick is a whole number of them and no rounding error builds up. At
// 480 ticks per quarter a second has 480,000,000 units and a tick at the default tempo 500,000,
// which is 1/960 s.
SongClock::SongClock(const TimeDivision &division, uint32_t sampleRate)
    : division_(division),
      sampleRate_(sampleRate),
      unitsPerSecond_(division.smpte ? Wide(division.secondsPerTickDenominator)
                                     : Wide(division.ticksPerQuarter) * 1000000) {}

uint64_t SongClock::frameAt(uint64_t tick) {
    const uint64_t unitsPerTick = division_.smpte ? division_.secondsPerTickNumerator : microsecondsPerQuarter_;
    // The ticks since the last call are charged at the tempo in force, so a tempo event's own tick
    // must be converted before setTempo is called.
    elapsedUnits_ += Wide(tick - lastTick_) * unitsPerTick;
    lastTick_ = tick;
    // Adding half the divisor rounds to the nearest frame: tick 1 of the example above falls at
    // 45.94 frames at 44100 Hz and gives 46.
    const Wide frame = (elapsedUnits_ * sampleRate_ * 2 + unitsPerSecond_) / (unitsPerSecond_ * 2);
    return frame > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : uint64_t(frame);
}

void SongClock::setTempo(uint32_t microsecondsPerQuarter) { microsecondsPerQuarter_ = microsecondsPerQuarter; }

namespace {

// Note-offs count too, so the last note's release still lies within the song.
bool isNoteEvent(const MidiEvent &event, ChannelMask channels) {
    const uint32_t kind = event.message & 0xF0;
    return event.kind == MidiEventKind::Channel && (kind == 0x80 || kind == 0x90) &&
           hasChannel(channels, event.message & 0x0F);
}

}  // namespace

uint64_t songLengthInFrames(const MidiSong &song, uint32_t sampleRate, ChannelMask channels, bool fullLength) {
    SongClock clock(song.division, sampleRate);
    uint64_t end = 0;
    for (const MidiEvent &event : song.events) {
        const uint64_t frame = clock.frameAt(event.tick);
        if (event.kind == MidiEventKind::Tempo) clock.setTempo(event.message);
        // Ticks ascend, so the last match wins; a song without a match has length 0.
        if (fullLength || isNoteEvent(event, channels)) end = frame;
    }
    return end;
}

SongPlayer::SongPlayer(const MidiSong &song, SynthesizerPort &synthesizer, const PlaybackOptions &options)
    : song_(song),
      synthesizer_(synthesizer),
      options_(options),
      clock_(song.division, options.sampleRate),
      songFrames_(songLengthInFrames(song, options.sampleRate, options.channels, options.fullLength)),
      silenceFrames_(secondsToFrames(options.silenceSeconds, options.sampleRate)),
      maxTailFrames_(secondsToFrames(options.maxTailSeconds, options.sampleRate)),
      maxFrames_(options.maxLengthSeconds > 0 ? secondsToFrames(options.maxLengthSeconds, options.sampleRate)
                                              : std::numeric_limits<uint64_t>::max()) {
    synthesizer_.selectDrumChannel(options.drums);
    if (!song_.events.empty()) nextEventFrame_ = clock_.frameAt(song_.events.front().tick);
}

void SongPlayer::apply(const MidiEvent &event) {
    switch (event.kind) {
    case MidiEventKind::Channel:
        if (hasChannel(options_.channels, event.message & 0x0F)) synthesizer_.sendMessage(event.message);
        break;
    case MidiEventKind::SysEx: synthesizer_.sendSysex(song_.sysex(event)); break;
    case MidiEventKind::Tempo: clock_.setTempo(event.message); break;
    case MidiEventKind::EndOfTrack: break;
    }
}

void SongPlayer::applyEventsDue() {
    while (nextEvent_ < song_.events.size() && nextEventFrame_ <= position_ && nextEventFrame_ <= songFrames_) {
        apply(song_.events[nextEvent_]);
        // Converted only after the event above is applied, so that a tempo change governs the
        // ticks that follow it.
        if (++nextEvent_ < song_.events.size()) nextEventFrame_ = clock_.frameAt(song_.events[nextEvent_].tick);
    }
}

size_t SongPlayer::render(std::span<int16_t> frames) {
    if (position_ >= maxFrames_) return 0;
    // Whole stereo frames only, and no more than the length limit leaves: with 100 frames left,
    // 1024 samples shrink to 200.
    frames = frames.first(size_t(std::min<uint64_t>(frames.size() / 2, maxFrames_ - position_)) * 2);
    applyEventsDue();
    // Events after the song's end (by the length rule) are not played: the tail begins.
    if (nextEvent_ < song_.events.size() && nextEventFrame_ <= songFrames_) {
        // The next event lies beyond position_ here, so count is not 0, which a caller would take
        // for the end, unless frames is empty.
        const size_t count = size_t(std::min<uint64_t>(frames.size() / 2, nextEventFrame_ - position_));
        synthesizer_.generate(frames.first(count * 2));
        position_ += count;
        return count;
    }
    return renderTail(frames);
}

size_t SongPlayer::renderTail(std::span<int16_t> frames) {
    // Up to the song's end, which the events before it may not reach (a last note-off
    // at the song's end is an event, so this happens only without events there).
    if (position_ < songFrames_) {
        const size_t count = size_t(std::min<uint64_t>(frames.size() / 2, songFrames_ - position_));
        synthesizer_.generate(frames.first(count * 2));
        position_ += count;
        return count;
    }
    const uint64_t tailSoFar = position_ - songFrames_;
    // silentRun_ is kept between calls, so a silence may span several buffers.
    if (tailSoFar >= maxTailFrames_ || silentRun_ >= silenceFrames_) return 0;
    size_t count = size_t(std::min<uint64_t>(frames.size() / 2, maxTailFrames_ - tailSoFar));
    synthesizer_.generate(frames.first(count * 2));
    for (size_t frame = 0; frame < count; ++frame) {
        const bool silent =
            std::abs(frames[2 * frame]) <= SilenceThreshold && std::abs(frames[2 * frame + 1]) <= SilenceThreshold;
        silentRun_ = silent ? silentRun_ + 1 : 0;
        if (silentRun_ >= silenceFrames_) {
            // The tail ends on the frame that completes the silence; later frames in the buffer
            // are generated but not counted.
            count = frame + 1;
            break;
        }
    }
    position_ += count;
    return count;
}

}  // namespace quorbell
