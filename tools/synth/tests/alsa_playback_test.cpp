// The ALSA output on alsa-lib's "null" device, which keeps the pace of a sound card
// without one.
#include "alsa_playback.h"
#include "alsa_sequencer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quorbell {
namespace {

using namespace std::chrono_literals;

// Plays one note through the whole output path and checks the error text for a device that cannot
// be opened. The device opens first, because the synthesizer starts at the rate it reports; the
// note is then queued while playback runs. Success shows in the synthesizer's meters, not in
// captured sound.
TEST(AlsaPlayback, PlaysQueuedMidiOnTheNullDeviceAndStopsPromptly) {
    AlsaPlayback playback;
    const std::string error = playback.open("null", 44100, 128);
    if (!error.empty()) GTEST_SKIP() << "alsa-lib offers no null device here: " << error;
    EXPECT_EQ(playback.sampleRate(), 44100u);
    EXPECT_EQ(playback.periodFrames(), 128u);
    EXPECT_EQ(playback.outputLatencyFrames(), 128u * AlsaPlayback::Periods);

    LiveSynth synth;
    ASSERT_TRUE(synth.start(playback.sampleRate(), LiveSettings{}));
    playback.start(synth);  // with or without real-time priority
    QueuedMidi note;
    note.arrivalMicroseconds = monotonicMicroseconds();
    note.length = 3;
    note.bytes[0] = 0x90;
    note.bytes[1] = 60;
    note.bytes[2] = 100;
    ASSERT_TRUE(synth.queue().push(note));
    // Playback takes the note in its own time, so the meter is polled; after two seconds the loop
    // gives up and the next check fails.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (synth.readMeters().voices == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(synth.readMeters().voices, 1) << "the note never played";
    EXPECT_FALSE(playback.failed()) << playback.failure();

    const auto stopStart = std::chrono::steady_clock::now();
    // Closed by hand, to time it and because synth, declared later, would otherwise be destroyed
    // first.
    playback.close();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 1s);
}

TEST(AlsaPlayback, NamesTheDeviceItCannotOpen) {
    AlsaPlayback playback;
    silenceAlsaMessages();
    EXPECT_EQ(playback.open("hw:97", 0, 0).rfind("cannot open ALSA device 'hw:97': ", 0), 0u);
}

}  // namespace
}  // namespace quorbell
