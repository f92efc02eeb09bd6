// The ALSA ends: the output on alsa-lib's "null" device, which keeps the pace of a
// sound card without one, and the reading of sequencer events, which needs no kernel.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "alsa_playback.h"
#include "alsa_sequencer.h"

// After the engine's header: alsa-lib defines MIDI_CHANNELS as a macro.
#include <alsa/asoundlib.h>

namespace quorbell {
namespace {

using namespace std::chrono_literals;

// Checks playback by its effect on the synthesizer's meters, and the event reader by the bytes it
// leaves in the synthesizer's queue. The reader tests start no synthesizer and no playback, so
// nothing else empties the queue: each step hands over events with a made-up arrival time, then
// drains and compares. One event can become one message, two or none, and several SysEx events can
// become one.
TEST(AlsaPlayback, PlaysQueuedMidiOnTheNullDeviceAndStopsPromptly) {
    AlsaPlayback playback;
    const std::string error = playback.open("null", 44100, 128);
    if (!error.empty()) GTEST_SKIP() << "alsa-lib offers no null device here: " << error;
    EXPECT_EQ(playback.sampleRate(), 44100u);
    EXPECT_EQ(playback.periodFrames(), 128u);
    EXPECT_EQ(playback.outputLatencyFrames(), 128u * AlsaPlayback::Periods);

    LiveSynth synth;
    // The synthesizer runs at the rate the opened device reports, so open must come first.
    ASSERT_TRUE(synth.start(playback.sampleRate(), LiveSettings{}));
    playback.start(synth);  // with or without real-time priority
    QueuedMidi note;
    note.arrivalMicroseconds = monotonicMicroseconds();
    note.length = 3;
    note.bytes[0] = 0x90;
    note.bytes[1] = 60;
    note.bytes[2] = 100;
    ASSERT_TRUE(synth.queue().push(note));
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (synth.readMeters().voices == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(synth.readMeters().voices, 1) << "the note never played";
    EXPECT_FALSE(playback.failed()) << playback.failure();

    const auto stopStart = std::chrono::steady_clock::now();
    playback.close();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 1s);
}

TEST(AlsaPlayback, NamesTheDeviceItCannotOpen) {
    AlsaPlayback playback;
    silenceAlsaMessages();
    // A match at position 0 tests the prefix only; the reason after it is alsa-lib's and may vary.
    EXPECT_EQ(playback.open("hw:97", 0, 0).rfind("cannot open ALSA device 'hw:97': ", 0), 0u);
}

// Every message in the queue, as bytes, emptying it.
std::vector<std::vector<uint8_t>> drain(LiveSynth &synth, uint64_t arrivalMicroseconds) {
    std::vector<std::vector<uint8_t>> messages;
    while (const QueuedMidi *queued = synth.queue().front()) {
        EXPECT_EQ(queued->arrivalMicroseconds, arrivalMicroseconds);
        // Copied before pop, since the pointer refers to the queue's own entry.
        messages.emplace_back(queued->bytes, queued->bytes + queued->length);
        synth.queue().pop();
    }
    return messages;
}

TEST(SequencerEventReader, QueuesEachEventAsTheMessagesItStandsFor) {
    LiveSynth synth;
    SequencerEventReader reader(synth);
    using Bytes = std::vector<std::vector<uint8_t>>;
    snd_seq_event_t event{};

    snd_seq_ev_set_noteon(&event, 2, 60, 100);
    reader.take(event, 7);
    EXPECT_EQ(drain(synth, 7), (Bytes{{0x92, 60, 100}}));

    snd_seq_ev_clear(&event);
    snd_seq_ev_set_controller(&event, 0, 7, 0x1234);
    // Set after the macro, which writes the plain controller type. 0x1234 splits into 0x1234 >> 7
    // = 0x24 for controller 7 and 0x1234 & 0x7F = 0x34 for controller 7 + 32 = 39.
    event.type = SND_SEQ_EVENT_CONTROL14;  // a 14-bit controller: its coarse and fine halves
    reader.take(event, 8);
    EXPECT_EQ(drain(synth, 8), (Bytes{{0xB0, 7, 0x24}, {0xB0, 39, 0x34}}));

    snd_seq_ev_clear(&event);
    // ALSA's bend is centred on 0 and MIDI's on 8192, so -8192 becomes 0, two zero data bytes.
    snd_seq_ev_set_pitchbend(&event, 15, -8192);
    reader.take(event, 9);
    snd_seq_ev_set_pgmchange(&event, 4, 19);
    reader.take(event, 9);
    EXPECT_EQ(drain(synth, 9), (Bytes{{0xEF, 0, 0}, {0xC4, 19}}));

    snd_seq_ev_clear(&event);
    // A clock event leaves nothing in the queue.
    event.type = SND_SEQ_EVENT_CLOCK;
    reader.take(event, 10);
    EXPECT_TRUE(drain(synth, 10).empty());
}

TEST(SequencerEventReader, JoinsSysexPiecesAndCountsTheTooLong) {
    LiveSynth synth;
    SequencerEventReader reader(synth);
    uint8_t first[] = {0xF0, 0x7E, 0x7F};
    uint8_t second[] = {0x09, 0x01, 0xF7};
    snd_seq_event_t event{};
    // The event only points at the array, which must outlive the call. This piece lacks the
    // closing 0xF7, so the message is complete only with the second.
    snd_seq_ev_set_sysex(&event, sizeof first, first);
    reader.take(event, 5);
    snd_seq_ev_set_sysex(&event, sizeof second, second);
    reader.take(event, 5);
    EXPECT_EQ(drain(synth, 5), (std::vector<std::vector<uint8_t>>{{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}));

    std::vector<uint8_t> longMessage(100000, 0x10);
    longMessage.front() = 0xF0;
    longMessage.back() = 0xF7;
    snd_seq_ev_set_sysex(&event, longMessage.size(), longMessage.data());
    reader.take(event, 6);
    EXPECT_TRUE(drain(synth, 6).empty());
    // The whole message counts as one drop, and no part of it is queued.
    EXPECT_EQ(synth.readMeters().dropped, 1u);
}

}  // namespace
}  // namespace quorbell
