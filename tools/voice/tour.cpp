/*
 * Renders the same timed phrases through two synthesizers, giving one long mono track from each. A
 * phrase is a list of note events with a length; one shared loop turns event times into frame
 * counts, renders up to each event and then sends it. Two small adapters give the loop the same
 * start, note and render calls for the engine and for the reference. Every instrument fills a slot
 * whose size depends on its phrase alone, so both tracks line up and the start times can be
 * computed without rendering.
 */
#include "tour.h"

#include <fluidsynth.h>

#include <algorithm>
#include <memory>

#include "note_features.h"
#include "quorbell.h"
#include "reference.h"

namespace quorbell::voice {

namespace {

using audition::Instrument;

// One note-on or note-off, timed from the start of its own phrase rather than of the tour.
struct Event {
    double seconds;
    bool on;
    int key, velocity;
};

constexpr double NoteSeconds = 0.3, LastNoteSeconds = 0.9, HitSeconds = 0.25, GapSeconds = 0.6;

// A rising arpeggio ending on a held octave for a program, four hits for a drum.
std::vector<Event> phraseOf(const Instrument &instrument, double &length) {
    std::vector<Event> events;
    if (instrument.isDrum()) {
        constexpr int velocities[] = {100, 70, 100, 120};
        for (int i = 0; i < 4; ++i) {
            events.push_back({i * HitSeconds, true, instrument.drumKey, velocities[i]});
            events.push_back({i * HitSeconds + 0.1, false, instrument.drumKey, 0});
        }
        // The last hit is at 0.75 s and the phrase lasts 1.8 s, which leaves it about a second to
        // ring.
        length = 4 * HitSeconds + 0.8;
        return events;
    }
    // The second entry of the note plan sets the register, so the plan must hold at least two
    // notes for a program.
    const int root = notePlan(instrument)[1].key;
    constexpr int steps[] = {0, 4, 7, 12};
    for (int i = 0; i < 4; ++i) {
        const double held = i == 3 ? LastNoteSeconds : NoteSeconds;
        events.push_back({i * NoteSeconds, true, root + steps[i], 100});
        // Releasing at nine tenths separates the notes: the first ends at 0.27 s and the second
        // begins at 0.3 s. The last starts at 0.9 s and is released at 1.71 s, well inside the
        // length of 2.3 s.
        events.push_back({i * NoteSeconds + held * 0.9, false, root + steps[i], 0});
    }
    length = 3 * NoteSeconds + LastNoteSeconds + 0.5;
    return events;
}

// Rounds to the nearest frame, for times that are not negative: 0.25 s becomes frame 11025.
size_t frameOf(double seconds) { return size_t(seconds * TourRate + 0.5); }

// Plays every instrument's phrase through the player, which starts the instrument,
// sends notes and renders frames.
template <typename Player>
std::vector<float> tourThrough(Player &player) {
    std::vector<float> samples;
    for (int index = 0; index < audition::InstrumentCount; ++index) {
        const Instrument instrument = Instrument::inBankOrder(index);
        double length = 0;
        std::vector<Event> events = phraseOf(instrument, length);
        // The loop below only moves forward, so times must ascend. A stable sort keeps events of
        // equal time in the order the phrase gave them.
        std::ranges::stable_sort(events, {}, &Event::seconds);
        player.start(instrument);
        const size_t begin = samples.size();
        size_t done = 0;
        for (const Event &event : events) {
            const size_t at = frameOf(event.seconds);
            // Sound up to the event is rendered before the event is sent, so the note takes effect
            // at its own frame. Events that share a frame need no rendering between them.
            if (at > done) player.render(samples, at - done);
            done = std::max(done, at);
            player.note(instrument, event);
        }
        const size_t total = frameOf(length + GapSeconds);
        // Fills the rest of the slot. A drum slot is 2.4 s or 105840 frames; the last event falls
        // at frame 37485, so 68355 frames remain. The events must end before the slot does, or
        // this unsigned subtraction would wrap.
        player.render(samples, total - (samples.size() - begin));
    }
    return samples;
}

class OurPlayer {
public:
    explicit OurPlayer(std::span<const uint8_t> bank)
        : bank_(bank.begin(), bank.end()), record_(std::make_unique<QUORBELL>()) {}

    void start(const Instrument &instrument) {
        // Initializing for every instrument keeps the previous one's notes out of the next slot.
        // The bank is loaded after that and before the program is chosen, and an empty bank leaves
        // the built-in one in use.
        synthInit(record_.get(), int32_t(TourRate));
        if (!bank_.empty()) LoadPatchImage(record_.get(), bank_.data(), bank_.size());
        if (!instrument.isDrum()) synthMidiData(record_.get(), 0xC0u | uint32_t(instrument.program) << 8);
    }
    void note(const Instrument &instrument, const Event &event) {
        const uint32_t channel = instrument.isDrum() ? uint32_t(DRUM_CHANNEL) : 0;
        // Packs a MIDI message with the status in the lowest byte, then key, then velocity. Key 60
        // at velocity 100 on channel 0 gives 0x643C90.
        synthMidiData(record_.get(),
                      (event.on ? 0x90u : 0x80u) | channel | uint32_t(event.key) << 8 | uint32_t(event.velocity) << 16);
    }
    void render(std::vector<float> &samples, size_t count) {
        // The engine writes two interleaved samples a frame; the first of each pair becomes the
        // mono sample, scaled so that -32768 maps to -1.
        frames_.resize(2 * count);
        synthGeneratePCM(record_.get(), frames_.data(), uint32_t(count));
        for (size_t i = 0; i < count; ++i) samples.push_back(float(frames_[2 * i]) / 32768.0f);
    }

private:
    std::vector<uint8_t> bank_;
    std::unique_ptr<QUORBELL> record_;
    std::vector<int16_t> frames_;
};

class ReferencePlayer {
public:
    explicit ReferencePlayer(const std::string &path) : synth_(path, TourRate) {}

    void start(const Instrument &instrument) { synth_.start(instrument); }
    void note(const Instrument &instrument, const Event &event) {
        synth_.send(instrument, event.on, event.key, event.velocity);
    }
    void render(std::vector<float> &samples, size_t count) {
        const size_t at = samples.size();
        // The resize comes before the span is formed, because growing the vector may move its
        // storage.
        samples.resize(at + count);
        synth_.renderInto(std::span<float>(samples.data() + at, count));
    }

private:
    ReferenceSynth synth_;
};

}  // namespace

std::vector<float> ourTour(std::span<const uint8_t> bankImage) {
    OurPlayer player(bankImage);
    return tourThrough(player);
}

std::vector<float> referenceTour(const std::string &soundFontPath) {
    ReferencePlayer player(soundFontPath);
    return tourThrough(player);
}

std::vector<double> tourStarts() {
    std::vector<double> starts;
    double at = 0;
    for (int index = 0; index < audition::InstrumentCount; ++index) {
        starts.push_back(at);
        double length = 0;
        phraseOf(Instrument::inBankOrder(index), length);
        // Adds the rounded frame count that the rendering loop uses, not the raw seconds, so
        // rounding cannot make the starts drift from the sound. A program's slot is 127890 frames,
        // or 2.9 s.
        at += double(frameOf(length + GapSeconds)) / TourRate;
    }
    return starts;
}

}  // namespace quorbell::voice
